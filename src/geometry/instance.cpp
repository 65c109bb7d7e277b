// The instance templates instantiated for StdDef, the only definition in use.
#include "geometry/instance.h"

#include "geometry/instance.tpl.h"

namespace CGS {

template class GeometryInstance<StdDef>;
template class SubGeometryInstance<StdDef>;
template class StaticSubInstanceA<StdDef>;
template class StaticInstance<StdDef>;

} // namespace CGS
