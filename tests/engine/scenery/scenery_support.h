// Geometries built in code for the scenery tests: top-level objects placed by translation, each with
// a detail-0 visual mesh, and materials whose render objects are flat squares in the object's
// z = 0 plane, with a diffuse colour, a detail level and optional texture layers.
#pragma once

#include "geometry/cgs.h"
#include "image/compressed_image.h"

#include <array>
#include <cstring>
#include <initializer_list>

namespace ScenerySupport {

using Geometry = CGS::Geometry<CGS::StdDef>;
using CgsMaterial = CGS::MaterialA<CGS::StdDef>;
using RenderObject = CGS::RenderObjectA<CGS::StdDef>;

// An object at (x, y, z) whose detail-0 mesh spans the square of half side `half`.
inline CGS::SubGeometryA<CGS::StdDef>& addObject(Geometry& geometry, const char* name, double x, double y,
                                                 double z, float half = 1)
{
    geometry.object_field.resizePreserveContent(geometry.object_field.count() + 1);
    CGS::SubGeometryA<CGS::StdDef>& object = geometry.object_field[geometry.object_field.count() - 1];
    object.name = name;
    object.meta.system[12] = x;
    object.meta.system[13] = y;
    object.meta.system[14] = z;
    object.vs_hull_field.setSize(1);
    auto& mesh = object.vs_hull_field[0];
    mesh.vertex_field.setSize(4);
    const float corners[4][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
    for (unsigned i = 0; i < 4; ++i) {
        mesh.vertex_field[i].position[0] = corners[i][0];
        mesh.vertex_field[i].position[1] = corners[i][1];
        mesh.vertex_field[i].position[2] = 0;
    }
    return object;
}

// A square of half side `half` as one quad (or two triangles), with normals (0, 0, 1) when flags has
// bit 0, colour white with bit 2, and `layers` coordinate layers (s, t from 0 to 1).
inline void fillSquare(RenderObject& renderObject, float half, unsigned flags, unsigned short layers,
                       bool triangles = false)
{
    CGS::VertexPool::setSize(renderObject.vpool, 4, layers, flags);
    const unsigned size = renderObject.vpool.vsize();
    const float corners[4][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
    for (unsigned v = 0; v < 4; ++v) {
        float* out = renderObject.vpool.vdata.begin() + v * size;
        *out++ = corners[v][0];
        *out++ = corners[v][1];
        *out++ = 0;
        if (flags & 1) {
            *out++ = 0;
            *out++ = 0;
            *out++ = 1;
        }
        if (flags & 2) {
            *out++ = 1;
            *out++ = 0;
            *out++ = 0;
        }
        if (flags & 4)
            for (unsigned c = 0; c < 4; ++c)
                *out++ = 1;
        for (unsigned l = 0; l < layers; ++l) {
            *out++ = corners[v][0] < 0 ? 0.0f : 1.0f;
            *out++ = corners[v][1] < 0 ? 0.0f : 1.0f;
        }
    }
    if (triangles) {
        const unsigned indices[6] = {0, 1, 2, 0, 2, 3};
        renderObject.indices.setSize(6);
        std::memcpy(renderObject.indices.begin(), indices, sizeof indices);
        renderObject.triangles = 2;
        renderObject.quads = 0;
    } else {
        renderObject.indices.setSize(4);
        for (unsigned i = 0; i < 4; ++i)
            renderObject.indices[i] = i;
        renderObject.triangles = 0;
        renderObject.quads = 1;
    }
}

// A material of that diffuse colour (no ambient), one square per (target, detail).
struct TSquare
{
    const char* target;
    unsigned detail = 0;
    float half = 1;
    unsigned flags = 1;
};

inline CgsMaterial& addMaterial(Geometry& geometry, const char* name, std::array<float, 4> colour,
                                std::initializer_list<TSquare> squares, unsigned short layers = 0)
{
    geometry.material_field.resizePreserveContent(geometry.material_field.count() + 1);
    CgsMaterial& material = geometry.material_field[geometry.material_field.count() - 1];
    material.name = name;
    material.info.ambient = {0, 0, 0, 1};
    material.info.diffuse = {colour[0], colour[1], colour[2], colour[3]};
    material.coord_layers = layers;
    material.object_field.setSize(static_cast<unsigned>(squares.size()));
    unsigned i = 0;
    for (const TSquare& square : squares) {
        RenderObject& renderObject = material.object_field[i++];
        renderObject.targetName = square.target;
        renderObject.detail = square.detail;
        fillSquare(renderObject, square.half, square.flags, layers);
    }
    return material;
}

// A compressed-image face of one colour.
inline CGS::TextureA::Face face(unsigned width, unsigned height, std::initializer_list<unsigned char> pixel)
{
    GenericImage image(width, height, static_cast<unsigned char>(pixel.size()));
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            image.setPixel(x, y, pixel.begin());
    CGS::TextureA::Face field;
    compressImage(image, field, ImageCodec::Uncompressed);
    return field;
}

// A named local texture of `count` faces of one colour, linked into layer `layer` of the material.
inline CGS::TextureA& addTexture(Geometry& geometry, const char* name, unsigned count, unsigned width,
                                 unsigned height, std::initializer_list<unsigned char> pixel)
{
    auto& textures = geometry.localTextures.textures;
    textures.resizePreserveContent(textures.count() + 1);
    CGS::TextureA& texture = textures[textures.count() - 1];
    std::int64_t name64 = 0x2020202020202020;
    std::memcpy(&name64, name, std::min<std::size_t>(std::strlen(name), 8));
    texture.name = name64;
    texture.faces.setSize(count);
    for (unsigned f = 0; f < count; ++f)
        texture.faces[f] = face(width, height, pixel);
    return texture;
}

inline void addLayer(CgsMaterial& material, CGS::Name64 textureName, unsigned combiner = 0x2100)
{
    auto& layers = material.info.layer_field;
    layers.resizePreserveContent(layers.count() + 1);
    layers[layers.count() - 1] = CGS::TLayer();
    layers[layers.count() - 1].combiner = combiner;
    layers[layers.count() - 1].textureName = textureName;
}

// Names, links (render-object targets, layer textures, cube flags) and world systems.
inline void finishGeometry(Geometry& geometry)
{
    geometry.remap(-1);
    for (CgsMaterial& material : geometry.material_field)
        for (CGS::TLayer& layer : material.info.layer_field)
            layer.cubeMap = layer.texture && layer.texture->faces.count() == 6;
    geometry.resetSystems();
}

} // namespace ScenerySupport
