// The CGS geometry loader on arbitrary bytes. A load that succeeds must leave a sound geometry (valid
// hulls, every render object with its target and its indices inside its vertex pool) that saves, and
// what it saves must load again: a damaged file may lose parts, never leave broken ones behind.
#include "geometry/cgs_file.h"
#include "memory_file.h"

#include <cstdio>
#include <cstdlib>

namespace {

using Geometry = CGS::Geometry<CGS::StdDef>;
using Object = CGS::SubGeometryA<CGS::StdDef>;

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "unsound geometry after a successful load: %s\n", what);
        std::abort();
    }
}

void checkObject(const Object& object, unsigned depth)
{
    require(object.hull.valid(), "hull");
    for (const auto& hull : object.vs_hull_field)
        require(hull.valid(), "detail hull");
    if (depth < 256)
        for (const Object& child : object.child_field)
            checkObject(child, depth + 1);
}

void checkSound(const Geometry& geometry)
{
    for (const Object& object : geometry.object_field)
        checkObject(object, 0);
    for (const auto& material : geometry.material_field) {
        for (const auto& renderObject : material.object_field) {
            require(renderObject.target != nullptr, "render object target");
            require(renderObject.indices.count() == 3 * renderObject.triangles + 4 * renderObject.quads,
                    "index count");
            for (unsigned index : renderObject.indices)
                require(index < renderObject.vpool.vcnt, "index in pool");
            require(renderObject.vpool.vdata.count() == renderObject.vpool.vcnt * renderObject.vpool.vsize(),
                    "pool size");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static MemoryFile input;
    static MemoryFile saved;
    StringTemplate<char> report;
    Geometry geometry;
    if (!CGS::loadFromFile(geometry, input.hold(data, size).c_str(), &report))
        return 0;
    checkSound(geometry);

    // What saveToFile writes, into memory: the sizes first, then the tree. A geometry whose XML text
    // cannot be compressed is refused there, and not written here.
    RiffChunk root(nullptr, "RIFF", nullptr, 0);
    if (!CGS::saveEmbedded(geometry, root))
        return 0;
    require(root.computeSize(true) - 8 <= 0xFFFFFFFFu, "saved size");
    char* bytes = nullptr;
    std::size_t length = 0;
    FILE* stream = open_memstream(&bytes, &length);
    const bool written = root.toFile(stream, true);
    std::fclose(stream);
    const std::string& savedPath = saved.hold(reinterpret_cast<const std::uint8_t*>(bytes), length);
    std::free(bytes);
    require(written, "save");
    Geometry reloaded;
    require(CGS::loadFromFile(reloaded, savedPath.c_str(), &report), "reload of the saved geometry");
    checkSound(reloaded);
    return 0;
}
