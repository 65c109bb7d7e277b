// Material descriptors: the shininess byte, what equality ignores and the hash does not, the three
// layer kinds read from CGS layers, and the composition's texture references.
#include "engine/renderer/material.h"

#include "engine/gl/texture.h"
#include "geometry/cgs.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

namespace {

using Engine::MaterialColors;
using Engine::MaterialConfiguration;
using Engine::MaterialLayer;
using Composition =
    Engine::MaterialComposition<Engine::GL::Reference<Engine::GL::Texture, Engine::GenericTexture>>;

TEST(MaterialColors, ShininessBecomesTheLowByteOfTheScaledValuePlusOne)
{
    // The cases fit a scale of 127 with truncation: 0.5 gives 63.5, then 63, then 64. Values wrap
    // and are not clamped: 2.1 gives 266, plus one is 267, and its low byte is 11.
    const struct
    {
        float shininess;
        unsigned byte;
    } cases[] = {{0.0f, 1}, {0.5f, 64}, {0.503f, 64}, {1.0f, 128}, {2.0f, 255}, {2.1f, 11}};
    for (const auto& item : cases) {
        CGS::MaterialInfo info;
        info.shininess = item.shininess;
        MaterialColors colours;
        colours.setFromMaterial(info);
        EXPECT_EQ(colours.shininess, item.byte) << item.shininess;
    }
}

TEST(MaterialColors, EqualityIgnoresAmbientAndThresholdsWithoutAlphaTest)
{
    struct TCase
    {
        const char* name;
        void (*change)(MaterialColors&);
        bool alphaTest;
        bool equal;
        bool sameHash;
    };
    // Equality and hash are listed apart because they can disagree. A changed ambient colour, or a
    // threshold off by 5e-7 with the alpha test on, leaves two configurations equal while their
    // hashes differ. Different hashes therefore do not prove two configurations unequal.
    const TCase cases[] = {
        {"ambient", [](MaterialColors& c) { c.ambient.x = 0.9f; }, false, true, false},
        {"diffuse", [](MaterialColors& c) { c.diffuse.y = 0.1f; }, false, false, false},
        {"threshold, test off", [](MaterialColors& c) { c.alphaThreshold = 0.9f; }, false, true, true},
        {"threshold, test on", [](MaterialColors& c) { c.alphaThreshold = 0.9f; }, true, false, false},
        {"tiny threshold, test on", [](MaterialColors& c) { c.alphaThreshold += 5e-7f; }, true, true, false},
        {"shininess", [](MaterialColors& c) { c.shininess = 17; }, false, false, false},
    };
    for (const TCase& item : cases) {
        SCOPED_TRACE(item.name);
        MaterialConfiguration a, b;
        // Both sides get the same alpha test setting, so the change applied to b stays the one
        // difference between them.
        a.alphaTest = b.alphaTest = item.alphaTest ? 1 : 0;
        item.change(b);
        EXPECT_EQ(MaterialConfiguration::equals(a, b), item.equal);
        EXPECT_EQ(a.hash() == b.hash(), item.sameHash);
    }
}

TEST(MaterialLayer, DisabledLayersAreEqualAndMatricesCompareByAddress)
{
    MaterialLayer a, b;
    EXPECT_TRUE(MaterialLayer::equals(a, b));
    b.enabled = false;
    EXPECT_FALSE(MaterialLayer::equals(a, b));
    EXPECT_EQ(b.hash(), 0u);
    a.enabled = false;
    // With both layers disabled the remaining fields no longer count, so the different dimension
    // must not matter.
    a.dimension = 3;
    EXPECT_TRUE(MaterialLayer::equals(a, b));
    // Two arrays with equal contents at different addresses. A layer stores the pointer it is
    // given, so an array has to outlive the layers that refer to it.
    const float first[16] = {1}, second[16] = {1};
    MaterialLayer c, d;
    c.coordinateSource = d.coordinateSource = 3;
    c.textureMatrix = first;
    d.textureMatrix = second;
    EXPECT_FALSE(MaterialLayer::equals(c, d));
    // The hash goes by the contents of the matrix and equality by its address, so equal hashes do
    // not prove equal layers.
    EXPECT_EQ(c.hash(), d.hash()); // same contents
    d.textureMatrix = first;
    EXPECT_TRUE(MaterialLayer::equals(c, d));
    // Set once the two layers are equal, so the clamp flag alone explains the differences that
    // follow.
    c.clampT = true;
    EXPECT_FALSE(MaterialLayer::equals(c, d));
    EXPECT_NE(c.hash(), d.hash());
}

TEST(MaterialConfiguration, ReadsFlatCubeAndUnusableLayers)
{
    CGS::TextureA flat, cube, many;
    // The number of faces and the cube flag together decide the kind: one face gives dimension 2,
    // six with the flag give dimension 4, and six without it disable the layer.
    flat.faces.setSize(1);
    cube.faces.setSize(6);
    many.faces.setSize(6);
    CGS::MaterialA<CGS::StdDef> material;
    material.info.layer_field.setSize(4);
    // Of the four flags after the combine mode, the first marks a cube map and the last two become
    // clampS and clampT.
    material.info.layer_field[0] = {GL_DECAL, false, false, true, false, 0, &flat};
    material.info.layer_field[1] = {GL_MODULATE, true, false, false, false, 0, &cube};
    material.info.layer_field[2] = {GL_BLEND, false, false, false, false, 0, &many};
    material.info.layer_field[3] = {GL_ADD, false, true, false, true, 0, nullptr};

    Composition composition;
    composition.setFromMaterial(material, 0);
    ASSERT_EQ(composition.layers.count(), 4u);
    ASSERT_TRUE(composition.isComplete());
    const MaterialLayer& a = composition.layers[0];
    EXPECT_EQ(a.dimension, 2u);
    EXPECT_EQ(a.coordinateSource, 1u);
    EXPECT_TRUE(a.clampS);
    EXPECT_FALSE(a.clampT);
    EXPECT_EQ(a.combine, unsigned(GL_DECAL));
    const MaterialLayer& b = composition.layers[1];
    EXPECT_EQ(b.dimension, 4u);
    EXPECT_EQ(b.coordinateSource, 2u);
    EXPECT_TRUE(b.enabled);
    EXPECT_FALSE(composition.layers[2].enabled); // six faces without the cube flag
    // A disabled layer still takes over its combine mode.
    EXPECT_EQ(composition.layers[2].combine, unsigned(GL_BLEND));
    const MaterialLayer& d = composition.layers[3];
    // A layer without a texture is read as an enabled flat layer, not as an unusable one.
    EXPECT_EQ(d.dimension, 2u);
    EXPECT_TRUE(d.enabled);
    EXPECT_TRUE(d.clampT);

    // No GL is involved here; any handle other than 0 counts as bound. Layer 1 therefore keeps its
    // dimension while layers 0 and 3 drop to 0.
    composition.textures[1].handle = 7;
    composition.clearUnboundLayers();
    EXPECT_EQ(composition.layers[0].dimension, 0u);
    EXPECT_EQ(composition.layers[1].dimension, 4u);
    EXPECT_EQ(composition.layers[3].dimension, 0u);
    // Clearing an unbound layer sets its dimension to 0 and leaves its enabled flag alone.
    EXPECT_TRUE(composition.layers[3].enabled);
}

TEST(MaterialConfiguration, LayerCountsResizeBothArraysButNotForTheMark)
{
    Composition composition;
    composition.setLayerCount(3);
    // Set to see whether the first layer's contents survive the two later calls.
    composition.layers[0].combine = GL_DECAL;
    EXPECT_EQ(composition.textures.count(), 3u);
    // The largest unsigned value is a mark and not a count: the call leaves the three layers in
    // place and does not try to allocate.
    composition.setLayerCount(0xFFFFFFFFu);
    EXPECT_EQ(composition.layers.count(), 3u);
    composition.setLayerCount(1);
    EXPECT_EQ(composition.layers.count(), 1u);
    EXPECT_EQ(composition.textures.count(), 1u);
    EXPECT_EQ(composition.layers[0].combine, unsigned(GL_DECAL));

    // With a handle the layer counts as bound, so its default dimension 2 is kept.
    composition.textures[0].handle = 1;
    composition.clearUnboundLayers();
    EXPECT_EQ(composition.layers[0].dimension, 2u);

    Composition other;
    other.setLayerCount(1);
    other.textures[0].width = 4;
    EXPECT_FALSE(Composition::textureFormatsEqual(composition, other));
    composition.textures[0].width = 4;
    // The handles now differ, 9 against the default, but the formats still compare equal: the
    // width matters and the handle does not.
    composition.textures[0].handle = 9;
    EXPECT_TRUE(Composition::textureFormatsEqual(composition, other));
    // With two layers against one the formats are unequal, although the first textures agree.
    other.setLayerCount(2);
    EXPECT_FALSE(Composition::textureFormatsEqual(composition, other));
    EXPECT_NE(composition.hash(), other.hash());
}

} // namespace
