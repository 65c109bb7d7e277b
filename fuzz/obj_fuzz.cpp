// The OBJ importer on arbitrary bytes. An import either fails with an error text or leaves a sound
// geometry: valid hulls, every render object with its target, its indices inside its vertex pool and
// as many texture-coordinate layers as its material.
#include "geometry/converter/obj_converter.h"
#include "memory_file.h"

#include <cstdio>
#include <cstdlib>

namespace {

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "unsound geometry after a successful import: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static MemoryFile input;
    Converter::Geometry geometry;
    Converter::ObjConverter& converter = Converter::objConverter();
    if (!Converter::Root::timedRead(nullptr, converter, geometry, input.hold(data, size).c_str())) {
        require(!converter.errorText().isEmpty(), "failure without an error text");
        return 0;
    }
    require(geometry.object_field.count() > 0, "objects");
    for (const auto& object : geometry.object_field) {
        require(object.vs_hull_field.count() == 1, "one visual hull");
        require(object.vs_hull_field[0].valid(), "hull");
    }
    for (const auto& material : geometry.material_field) {
        for (const auto& renderObject : material.object_field) {
            require(renderObject.target != nullptr, "render object target");
            require(renderObject.vpool.vlyr == material.coord_layers, "texture-coordinate layers");
            require(renderObject.indices.count() == 3 * renderObject.triangles + 4 * renderObject.quads,
                    "index count");
            for (unsigned index : renderObject.indices)
                require(index < renderObject.vpool.vcnt, "index in pool");
        }
    }
    return 0;
}
