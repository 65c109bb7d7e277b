// The geometry templates instantiated for StdDef, the only definition in use, and the process-wide
// reports of the integrity checks.
#include "geometry/cgs.h"

#include "geometry/cgs.tpl.h"
#include "geometry/cgs_integrity.tpl.h"
#include "geometry/cgs_measure.tpl.h"

namespace CGS {

constinit StringTemplate<char> geometryReport;
constinit StringTemplate<char> objectReport;

void VertexPool::setSize(VertexPool& pool, unsigned vertices, unsigned short layers, unsigned flags)
{
    pool.vlyr = layers;
    pool.vflags = flags;
    const std::uint64_t floats = std::uint64_t{vertices} * pool.vsize();
    // Until the floats are there the pool counts no vertex, so a failed allocation leaves it empty
    // rather than claiming vertices it has no room for.
    pool.vcnt = 0;
    if (floats >= Arrays::undeterminedSize) {
        pool.vdata.setSize(0);
        throw std::bad_alloc();
    }
    pool.vdata.setSize(static_cast<unsigned>(floats));
    pool.vcnt = vertices;
}

template class Geometry<StdDef>;
template class SubGeometryA<StdDef>;
template class MaterialA<StdDef>;
template class RenderObjectA<StdDef>;
template class AnimatorA<StdDef>;
template class TraceA<SubGeometryA<StdDef>, 6>;
template class TraceA<TAccelerator<StdDef>, 1>;
template class TraceA<TWheel<StdDef>, 2>;

} // namespace CGS
