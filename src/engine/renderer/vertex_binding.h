// Where the attributes of a visual's vertices lie: position, normal, tangent, colour and one
// texture-coordinate section per layer, always in that order in memory; offsets and counts count
// floats.
#pragma once

#include "container/array.h"

#include <cstdint>

namespace CGS {
struct StdDef;
template <typename Def> class MaterialA;
} // namespace CGS

namespace Engine {

struct TTexVertexSection
{
    std::uint16_t offset = 0;
    std::uint16_t count = 0; // 2 with vertex texture coordinates, 0 without
    // With count 0: the renderer generates reflection-map coordinates for the unit.
    std::uint8_t reflection = 0;
};

class VertexBinding
{
public:
    struct TAttribute
    {
        std::uint16_t offset = 0;
        std::uint16_t count = 0;
    };

    TAttribute position{0, 3};
    TAttribute tangent;
    TAttribute normal;
    TAttribute color;
    Array<TTexVertexSection, Strategy::Copy> sections;
    std::uint16_t stride = 0;

    // Position and normal, then two floats per existing section.
    void setDefault();
    // flags: bit 0 normal, bit 1 tangent, bit 2 colour.
    void setFromMaterial(const CGS::MaterialA<CGS::StdDef>& material, unsigned flags);
    // Whether the material's layer at the index has coordinates in the vertices: a layer without a
    // texture or with a one-face texture, among the layers a texture unit takes. GL reads no others, so
    // a material of many layers (a file may hold any number) makes no vertex longer than that.
    static bool carriesCoordinates(const CGS::MaterialA<CGS::StdDef>& material, unsigned layer);
    unsigned hash() const;
};

} // namespace Engine
