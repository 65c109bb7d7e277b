// The graph texture registry, the definition of its textures from image files, and the conversion of a
// height map into a tangent-space normal map.
#include "geometry/graph_mesh/graph_texture.h"

#include "general/exception.h"
#include "general/parallel_for.h"
#include "geometry/graph_mesh/graph_mesh.h"
#include "image/compressed_image.h"
#include "image/image_format.h"
#include "string/name64.h"

#include <cmath>

// Loads images into textures of one process-wide registry and hands them out by name, with an
// unknown name giving a null pointer. A definition runs as a pipeline: refuse a taken name, load
// the file, optionally turn heights into normals, encode, and only then create the entry. The
// lookup and the definition share the global registry below, so a texture can be found once its
// definition has returned.
GraphTextureResource graphTextureResource;

unsigned GraphTextureResource::count() const
{
    throw Except::Program::FunctionalityNotImplemented("The graph textures cannot be counted");
}

CGS::TextureA* GraphTextureResource::get(unsigned)
{
    throw Except::Program::FunctionalityNotImplemented("The graph textures cannot be listed by index");
}

CGS::TextureA* GraphTextureResource::find(CGS::Name64 name)
{
    // Locating a name yields a slot even when the name is absent, so the occupied flag has to be
    // tested before the value is read.
    const auto* slot = graphTextureRegistry.locate(name);
    return slot->occupied ? slot->value() : nullptr;
}

void GraphMesh::defineTexture(const StringTemplate<char>& file_name, std::int64_t name, bool height_to_normal,
                              float strength)
{
    GraphTextureResource::Registry& registry = graphTextureResource.graphTextureRegistry;
    // Tested before the file is loaded, so a duplicate name costs no disk access and the existing
    // texture stays untouched.
    if (registry.locate(name)->occupied)
        throw Except::Program::UniquenessViolation("64bit name '" + name64ToString(name) +
                                                   "' is already defined");
    GenericImage image;
    ImageFormat::loadFile(file_name, image);
    if (height_to_normal) {
        // A separate target is needed because the conversion reads neighbouring heights while it
        // writes normals.
        GenericImage normalMap;
        Graph::heightToNormalMap(normalMap, image, 1, 1, strength);
        image.adopt(normalMap);
    }
    // Encoded before the entry exists, so a failure leaves the registry as it was.
    CGS::TextureA::Face face;
    if (compressImage(image, face, ImageCodec::Uncompressed) == 0)
        throw Except::IO::DriveAccess::FileFormatFault("Unable to store the image of '" + file_name +
                                                       "' as a texture: " + imageCodecError);
    CGS::TextureA* texture = registry.define(name);
    texture->name = name;
    texture->faces.setSize(1);
    texture->faces[0] = std::move(face);
}

void Graph::heightToNormalMap(GenericImage& output, const GenericImage& height, float scale_x, float scale_y,
                              float strength)
{
    // Without a channel there is no height to read, and the output is left as it came in.
    if (height.channels() == 0)
        return;
    const unsigned width = height.width(), rows = height.height();
    output.setDimensions(width, rows, 3);
    output.setContentKind(ContentKind::TangentSpaceNormalMap);
    if (width == 0 || rows == 0)
        return;
    const float horizontal = strength / scale_x, vertical = strength / scale_y;
    const auto h = [&height](unsigned x, unsigned y) { return float(height.pixel(x, y)[0]); };
    // Each column is one iteration, writing only its own pixels.
    System::parallelFor(0, width, [&](unsigned x) {
        // Neighbours wrap around the borders, so the normals continue across the seam of a tiled
        // texture. In an image one pixel wide both neighbours are the pixel itself and the slope
        // is 0.
        const unsigned left = x == 0 ? width - 1 : x - 1;
        const unsigned right = x + 1 == width ? 0 : x + 1;
        for (unsigned y = 0; y < rows; ++y) {
            const unsigned up = y == 0 ? rows - 1 : y - 1;
            const unsigned down = y + 1 == rows ? 0 : y + 1;
            // The difference spans two pixels and is not halved. With heights 10 on the left and
            // 13 on the right, factor 1 and no vertical slope, fx is -3, length is about 3.162 and
            // the normal about (-0.949, 0, 0.316).
            const float fx = -(h(right, y) - h(left, y)) * horizontal;
            const float fy = -(h(x, down) - h(x, up)) * vertical;
            // The added 1 is the z component before scaling, which keeps the length at 1 or more
            // and the divisions below defined.
            const float length = std::sqrt(fx * fx + fy * fy + 1);
            unsigned char* pixel = output.pixel(x, y);
            pixel[0] = NormalCoding::encode(fx / length);
            pixel[1] = NormalCoding::encode(fy / length);
            pixel[2] = NormalCoding::encode(1 / length);
        }
    });
}
