// The texture wrappers without GL: the format table, the fatal reports of unknown channel counts and
// filter types, and the description rules of textures and their base.
#include "engine/gl/texture.h"

#include <GL/gl.h>

#include <gtest/gtest.h>

namespace {

using namespace Engine;

TEST(TextureFormats, MapChannelCountsToFormats)
{
    // Row channels - 1 holds the pair for a channel count, internal format first and import format
    // second: 3 channels reads row 2, GL_RGB8 with GL_RGB.
    const unsigned expected[4][2] = {{GL_ALPHA8, GL_ALPHA},
                                     {GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA},
                                     {GL_RGB8, GL_RGB},
                                     {GL_RGBA8, GL_RGBA}};
    for (unsigned channels = 1; channels <= 4; ++channels) {
        unsigned internalFormat = 0, importFormat = 0;
        GL::Texture::formatAt(channels, internalFormat, importFormat);
        EXPECT_EQ(internalFormat, expected[channels - 1][0]) << channels;
        EXPECT_EQ(importFormat, expected[channels - 1][1]) << channels;
    }
}

TEST(TextureFormatsDeathTest, UnknownChannelCountsAndFiltersAreFatal)
{
    unsigned internalFormat = 0, importFormat = 0;
    // A death test runs its statement in a child process, so the fatal exit ends the child and the
    // test carries on. The text is matched against what the child wrote to standard error.
    EXPECT_DEATH(GL::Texture::formatAt(5, internalFormat, importFormat), "Unsupported channel count: 5");
    EXPECT_DEATH(GL::Texture::configureFilter(GL_TEXTURE_2D, 4, 1), "Unexpected filter type #4");
}

TEST(Texture, OnlyLoadingChangesTheDescription)
{
    GL::Texture texture;
    EXPECT_EQ(texture.handle, 0u);
    EXPECT_EQ(texture.channels, 3);
    GenericTexture& description = texture;
    // The same call takes effect on the plain object below, so what decides is the object's real
    // type, not the type of the reference.
    description.set(5, 6, 1, true);
    EXPECT_EQ(texture.width, 0u);
    EXPECT_FALSE(texture.cube);

    GenericTexture plain;
    plain.set(5, 6, 1, true);
    EXPECT_EQ(plain.width, 5u);
    EXPECT_EQ(plain.height, 6u);
    EXPECT_EQ(plain.channels, 1);
    EXPECT_TRUE(plain.cube);

    texture.handle = 7;
    texture.width = 4;
    // Back to the constructed state: handle and width are 0, while channels stays at its default
    // of 3.
    texture.reset();
    EXPECT_EQ(texture.handle, 0u);
    EXPECT_EQ(texture.width, 0u);
    EXPECT_EQ(texture.channels, 3);
}

} // namespace
