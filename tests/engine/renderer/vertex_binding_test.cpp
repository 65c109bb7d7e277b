// The vertex layout of visuals: the default, the layout of a CGS material's render objects by
// vertex flags and layer textures, and the hash.
#include "engine/renderer/vertex_binding.h"

#include "geometry/cgs.h"

#include <gtest/gtest.h>

namespace {

using Engine::TTexVertexSection;
using Engine::VertexBinding;

// Checks, in floats, how VertexBinding places the attributes of one interleaved vertex and how it
// condenses them into a hash. The expected order is position, normal, tangent, colour, then two
// floats for each section that carries coordinates, and the stride is the sum of the counts. A
// binding is filled either by setDefault, which works on sections sized beforehand, or by
// setFromMaterial, which sizes the sections to the material's layers itself.
TEST(VertexBinding, DefaultsToPositionNormalAndTwoFloatsPerSection)
{
    VertexBinding binding;
    binding.sections.setSize(2);
    binding.sections[0] = {0, 0, 1};
    binding.sections[1] = {0, 0, 0};
    binding.setDefault();
    EXPECT_EQ(binding.position.count, 3);
    EXPECT_EQ(binding.normal.offset, 3);
    EXPECT_EQ(binding.normal.count, 3);
    EXPECT_EQ(binding.tangent.count, 0);
    EXPECT_EQ(binding.color.count, 0);
    EXPECT_EQ(binding.sections[0].offset, 6);
    EXPECT_EQ(binding.sections[1].offset, 8);
    EXPECT_EQ(binding.sections[1].count, 2);
    EXPECT_EQ(binding.sections[0].reflection, 1); // left as it was
    EXPECT_EQ(binding.stride, 10);
}

TEST(VertexBinding, FollowsTheMaterialsFlagsAndTextures)
{
    CGS::TextureA flat, cube;
    flat.faces.setSize(1);
    cube.faces.setSize(6);
    CGS::MaterialA<CGS::StdDef> material;
    material.info.layer_field.setSize(3);
    material.info.layer_field[0] = CGS::TLayer{};
    material.info.layer_field[1] = CGS::TLayer{};
    // The layer holds only a pointer, so the textures are declared before the material and outlive
    // it.
    material.info.layer_field[1].texture = &cube;
    material.info.layer_field[1].mirror_map = true;
    material.info.layer_field[2] = CGS::TLayer{};
    material.info.layer_field[2].texture = &flat;

    // Each pair is an offset followed by a count; firstSection is where the coordinates of layer 0
    // begin.
    struct TCase
    {
        unsigned flags;
        std::uint16_t normal[2], tangent[2], color[2], firstSection, stride;
    };
    // Flag 1 adds a normal of 3 floats, 2 a tangent of 3 and 4 a colour of 4; an absent attribute
    // is 0/0. With flags 7 the offsets run 3, 6, 9, the sections begin at 13, and two layers of 2
    // floats give a stride of 17.
    const TCase cases[] = {
        {0, {0, 0}, {0, 0}, {0, 0}, 3, 7},   {1, {3, 3}, {0, 0}, {0, 0}, 6, 10},
        {2, {0, 0}, {3, 3}, {0, 0}, 6, 10},  {4, {0, 0}, {0, 0}, {3, 4}, 7, 11},
        {7, {3, 3}, {6, 3}, {9, 4}, 13, 17},
    };
    for (const TCase& entry : cases) {
        VertexBinding binding;
        // Leaves a normal at 3/3 behind, so the case with flags 0 also shows that setFromMaterial
        // clears what was there.
        binding.setDefault();
        binding.setFromMaterial(material, entry.flags);
        EXPECT_EQ(binding.position.offset, 0);
        EXPECT_EQ(binding.position.count, 3);
        EXPECT_EQ(binding.normal.offset, entry.normal[0]) << entry.flags;
        EXPECT_EQ(binding.normal.count, entry.normal[1]) << entry.flags;
        EXPECT_EQ(binding.tangent.offset, entry.tangent[0]) << entry.flags;
        EXPECT_EQ(binding.tangent.count, entry.tangent[1]) << entry.flags;
        EXPECT_EQ(binding.color.offset, entry.color[0]) << entry.flags;
        EXPECT_EQ(binding.color.count, entry.color[1]) << entry.flags;
        ASSERT_EQ(binding.sections.count(), 3u);
        EXPECT_EQ(binding.sections[0].offset, entry.firstSection) << entry.flags;
        EXPECT_EQ(binding.sections[0].count, 2);
        // The cube map's layer has no coordinates and asks for reflection mapping.
        EXPECT_EQ(binding.sections[1].count, 0);
        EXPECT_EQ(binding.sections[1].offset, 0);
        EXPECT_EQ(binding.sections[1].reflection, 1);
        // Layer 1 takes no room, so layer 2 follows layer 0 directly.
        EXPECT_EQ(binding.sections[2].offset, entry.firstSection + 2);
        EXPECT_EQ(binding.stride, entry.stride) << entry.flags;
    }
}

TEST(VertexBinding, OnlyLayersATextureUnitTakesHaveCoordinates)
{
    CGS::MaterialA<CGS::StdDef> material;
    material.info.layer_field.setSize(10);
    for (CGS::TLayer& layer : material.info.layer_field)
        layer = CGS::TLayer{};
    VertexBinding binding;
    binding.setFromMaterial(material, 1);
    ASSERT_EQ(binding.sections.count(), 10u);
    for (unsigned i = 0; i < 10; ++i) {
        // Layers 8 and 9 lose their coordinates without being switched to reflection mapping.
        EXPECT_EQ(VertexBinding::carriesCoordinates(material, i), i < 8) << i;
        EXPECT_EQ(binding.sections[i].count, i < 8 ? 2 : 0) << i;
        EXPECT_EQ(binding.sections[i].reflection, 0) << i;
    }
    // Position and normal take 6 floats, and seven sections of 2 precede this one.
    EXPECT_EQ(binding.sections[7].offset, 6 + 14);
    EXPECT_EQ(binding.stride, 6 + 16);
}

TEST(VertexBinding, HashesEveryPairAndTheStride)
{
    VertexBinding binding;
    binding.sections.setSize(1);
    binding.setDefault();
    // position 0/3, tangent 0/0, normal 3/3, colour 0/0, section 6/2, stride 8.
    std::uint32_t expected = 3;
    expected = expected * 17 + 0;
    // A pair is packed as offset * 65536 + count. The tangent is mixed in before the normal,
    // unlike their order in the vertex.
    expected = expected * 17 + (3 * 65536 + 3);
    expected = expected * 17 + 0;
    expected = expected * 17 + (6 * 65536 + 2);
    expected = expected * 17 + 8;
    EXPECT_EQ(binding.hash(), expected);

    VertexBinding other;
    other.sections.setSize(1);
    other.setDefault();
    EXPECT_EQ(other.hash(), binding.hash());
    // The stride stays 8, so only the section's own pair can change the hash.
    other.sections[0].count = 0;
    EXPECT_NE(other.hash(), binding.hash());
}

} // namespace
