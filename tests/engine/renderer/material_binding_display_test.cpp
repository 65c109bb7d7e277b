// Material binding on Mesa under Xvfb: a textured, lit and fogged quad drawn through the composed
// program matches the lighting formula; units left over from a larger material are cleared; a
// single texture may not be bound over a material.
#include "engine/gl/extensions.h"
#include "engine/gl/shader.h"
#include "engine/gl/shader_template.h"
#include "engine/gl/texture.h"
#include "engine/gl_window.h"
#include "engine/renderer/material.h"
#include "engine/renderer/opengl.h"
#include "platform/display_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace Engine;

// The renderer is a plain member, so it is constructed before SetUp runs. Its initialize is not
// called; the tests go straight to bindMaterial.
class MaterialBindingOnMesa : public EngineDisplay::GlTest
{
protected:
    void TearDown() override
    {
        // A failed ASSERT leaves a test before its own resetState, so the program and the units
        // are also released here, while the context still exists.
        display.resetState();
        EngineDisplay::GlTest::TearDown();
    }

    // A layer-count-sized list of references to the texture.
    OpenGL::TextureReferences references(std::initializer_list<GL::Texture*> textures)
    {
        // Sized up front because the loop assigns by index. Callers pass one texture for each
        // layer of the material.
        OpenGL::TextureReferences list(static_cast<unsigned>(textures.size()));
        unsigned i = 0;
        for (GL::Texture* texture : textures)
            list[i++] = OpenGL::TextureReference(texture);
        return list;
    }

    static MaterialConfiguration material(std::initializer_list<unsigned> combines)
    {
        // One layer is made for each combine mode, with its other fields at their defaults. The
        // diffuse 0.8 set below is the factor 0.8 in the lighting formula of the first test.
        MaterialConfiguration result;
        result.layers.setSize(static_cast<unsigned>(combines.size()));
        unsigned i = 0;
        for (unsigned combine : combines)
            result.layers[i++].combine = combine;
        result.ambient = {0.2f, 0.2f, 0.2f, 1};
        result.diffuse = {0.8f, 0.8f, 0.8f, 1};
        return result;
    }

    Display<OpenGL> display;
};

// Two rows: a height of 1 would make a 1D texture.
const std::uint8_t white[16] = {255, 255, 255, 255, 255, 255, 255, 255,
                                255, 255, 255, 255, 255, 255, 255, 255};

// One omni light 100 pixels in front of the quad's plane, at the window's centre.
void omniLight()
{
    // GL multiplies a light position by the modelview matrix at the moment it is set. The identity
    // has to be loaded first for (200, 150, 100) to hold as eye coordinates.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    // The other slots are turned off so that no light left on earlier adds to the expected colour.
    for (unsigned slot = 1; slot < 8; ++slot)
        glDisable(GL_LIGHT0 + slot);
    // The last component 1 makes this a point light; with 0 it would be a direction.
    const GLfloat position[4] = {200, 150, 100, 1};
    const GLfloat white[4] = {1, 1, 1, 1};
    const GLfloat black[4] = {0, 0, 0, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_AMBIENT, black);
    glLightfv(GL_LIGHT0, GL_SPECULAR, black);
    // 180 switches the cone off, so the light shines in all directions.
    glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 180);
    glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 1);
}

void drawQuad()
{
    glBegin(GL_QUADS);
    const float corners[4][2] = {{0, 0}, {400, 0}, {400, 300}, {0, 300}};
    for (const auto& corner : corners) {
        // The corners are in pixels of the 400 by 300 window, and dividing by its size makes the
        // texture run once over the quad: (400, 300) gives (1, 1).
        const float s = corner[0] / 400, t = corner[1] / 300;
        // Normal and texture coordinates come before glVertex3f, because that call takes the
        // current values with it.
        glNormal3f(0, 0, 1);
        Engine::glMultiTexCoord2f(GL_TEXTURE0, s, t);
        Engine::glMultiTexCoord2f(GL_TEXTURE1, s, t);
        glVertex3f(corner[0], corner[1], 0);
    }
    glEnd();
}

TEST_F(MaterialBindingOnMesa, AColourAndADecalLayerUnderOneOmniLightFollowTheFormula)
{
    GL::Texture base, decal;
    // Four equal texels, so the base colour is the same wherever it is sampled.
    const std::uint8_t baseTexels[] = {200, 100, 50, 255, 200, 100, 50, 255,
                                       200, 100, 50, 255, 200, 100, 50, 255};
    // In both rows the left texel is green with alpha 0 and the right one blue with alpha 255.
    // GL_DECAL mixes by alpha, so the left half shows the base colour and the right half plain
    // blue; any green on the left means that alpha was ignored.
    const std::uint8_t decalTexels[] = {0, 255, 0, 0, 0, 0, 255, 255, 0, 255, 0, 0, 0, 0, 255, 255};
    base.load(baseTexels, 2, 2, 4, 1.0f, 0);
    decal.load(decalTexels, 2, 2, 4, 1.0f, 0);
    MaterialConfiguration configuration = material({GL_MODULATE, GL_DECAL});
    const OpenGL::TextureReferences textures = references({&base, &decal});
    GL::ShaderComposition composition;
    GL::Shader::compose(configuration, composition);
    GL::Shader shader;
    ASSERT_TRUE(shader.create(composition)) << shader.report().c_str();

    for (bool fog : {false, true}) {
        SCOPED_TRACE(fog ? "fog" : "no fog");
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        omniLight();
        const GLfloat fogColour[4] = {1, 0, 1, 1};
        glFogi(GL_FOG_MODE, GL_LINEAR);
        // The quad lies at z = 0, so linear fog from -1 to 1 gives (1 - 0) / (1 - (-1)) = 0.5,
        // half fog and half surface colour.
        glFogf(GL_FOG_START, -1);
        glFogf(GL_FOG_END, 1);
        glFogfv(GL_FOG_COLOR, fogColour);
        fog ? glEnable(GL_FOG) : glDisable(GL_FOG);
        display.bindMaterial(configuration, shader, &textures);
        ASSERT_TRUE(OpenGL::programBound);
        EXPECT_EQ(OpenGL::shared.materialUnits, 2u);
        drawQuad();
        display.resetState();
        const std::vector<std::uint8_t> pixels = gl->readPixels();
        DisplaySupport::savePng(std::string("material_binding") + (fog ? "_fog" : "") + ".png", gl->width,
                                gl->height, pixels);

        // Lambert term of the omni light without attenuation: N is (0, 0, 1), the light 100 in front.
        for (const auto& point :
             {std::pair{100, 150}, std::pair{300, 150}, std::pair{30, 20}, std::pair{390, 290}}) {
            // The half moves from the pixel's corner to its centre. For pixel (100, 150) dx is
            // 99.5 and dy is -0.5, the distance is about 141.07, and lambert becomes 100 / 141.07
            // * 0.8, about 0.567.
            const float dx = 200.0f - (float(point.first) + 0.5f), dy = 150.0f - (float(point.second) + 0.5f);
            const float lambert = 100.0f / std::sqrt(dx * dx + dy * dy + 100.0f * 100.0f) * 0.8f;
            const bool right = point.first >= 200;
            // Left of x = 200 the decal is transparent and the base 200, 100, 50 remains; from
            // there on it is opaque blue.
            const float texel[3] = {right ? 0.0f : 200 / 255.0f, right ? 0.0f : 100 / 255.0f,
                                    right ? 1.0f : 50 / 255.0f};
            const std::uint8_t* drawn = gl->pixel(pixels, point.first, point.second);
            for (int c = 0; c < 3; ++c) {
                // Red at pixel (100, 150) is 0.567 * 200 / 255, about 0.445. With fog it becomes
                // 0.5 * 1 + 0.5 * 0.445, about 0.722.
                float expected = lambert * texel[c];
                if (fog)
                    expected = 0.5f * fogColour[c] + 0.5f * expected;
                // The tolerance is three steps of an 8-bit channel, which leaves room for rounding
                // and interpolation.
                EXPECT_NEAR(drawn[c] / 255.0f, expected, 3 / 255.0f)
                    << "pixel " << point.first << "," << point.second << " channel " << c;
            }
        }
    }
    shader.release();
    base.release();
    decal.release();
}

TEST_F(MaterialBindingOnMesa, AMaterialWithFewerLayersClearsTheUnitsLeftOver)
{
    GL::Texture texture;
    texture.load(white, 2, 2, 4, 1.0f, 0);
    omniLight();
    MaterialConfiguration five = material({GL_MODULATE, GL_MODULATE, GL_MODULATE, GL_MODULATE, GL_MODULATE});
    MaterialConfiguration three = material({GL_MODULATE, GL_DECAL, GL_MODULATE});
    // Gives unit 4 a matrix kind other than 1, so that its return to 1 can be seen after the
    // smaller material is bound.
    five.layers[4].coordinateSource = 2;
    const OpenGL::TextureReferences fiveTextures =
        references({&texture, &texture, &texture, &texture, &texture});
    const OpenGL::TextureReferences threeTextures = references({&texture, &texture, &texture});
    GL::ShaderComposition fiveComposition, threeComposition;
    GL::Shader::compose(five, fiveComposition);
    GL::Shader::compose(three, threeComposition);
    GL::Shader fiveShader, threeShader;
    ASSERT_TRUE(fiveShader.create(fiveComposition));
    ASSERT_TRUE(threeShader.create(threeComposition));

    display.bindMaterial(five, fiveShader, &fiveTextures);
    EXPECT_EQ(OpenGL::shared.materialUnits, 5u);
    EXPECT_EQ(OpenGL::shared.unitMatrix[4], 2u);
    ::glActiveTexture(GL_TEXTURE4);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    // Kept to show later that the second material really installed another program.
    const GLhandleARB fiveProgram = glGetHandle(GL_PROGRAM_OBJECT_ARB);
    EXPECT_NE(fiveProgram, 0u);

    // No resetState comes between the two materials: bindMaterial itself has to clear units 3 and
    // 4.
    display.bindMaterial(three, threeShader, &threeTextures);
    EXPECT_EQ(OpenGL::shared.materialUnits, 3u);
    EXPECT_NE(glGetHandle(GL_PROGRAM_OBJECT_ARB), fiveProgram);
    // The loop covers the larger material's five units. Units 0 to 2 must be enabled with a
    // texture, units 3 and 4 disabled and with texture 0.
    for (unsigned unit = 0; unit < 5; ++unit) {
        ::glActiveTexture(GL_TEXTURE0 + unit);
        // Starting at -1 means that a query which wrote nothing cannot pass for an unbound unit on
        // units 3 and 4.
        GLint bound = -1, mode = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
        EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D) == GL_TRUE, unit < 3) << unit;
        EXPECT_EQ(bound != 0, unit < 3) << unit;
        // The decal mode belongs to the second of the three layers; the larger material had
        // GL_MODULATE on this unit.
        if (unit == 1) {
            EXPECT_EQ(mode, GL_DECAL);
        }
    }
    EXPECT_EQ(OpenGL::shared.unitMatrix[4], 1u);
    display.resetState();
    EXPECT_EQ(OpenGL::shared.materialUnits, 0u);
    EXPECT_EQ(glGetHandle(GL_PROGRAM_OBJECT_ARB), 0u);
    fiveShader.release();
    threeShader.release();
    texture.release();
}

TEST_F(MaterialBindingOnMesa, NineLayersBindEightUnits)
{
    GL::Texture texture;
    texture.load(white, 2, 2, 4, 1.0f, 0);
    omniLight();
    MaterialConfiguration nine = material({GL_MODULATE, GL_MODULATE, GL_MODULATE, GL_MODULATE, GL_MODULATE,
                                           GL_MODULATE, GL_MODULATE, GL_MODULATE, GL_MODULATE});
    // The list still has nine entries, matching the layers and not the units.
    const OpenGL::TextureReferences textures = references(
        {&texture, &texture, &texture, &texture, &texture, &texture, &texture, &texture, &texture});
    GL::ShaderComposition composition;
    GL::Shader::compose(nine, composition);
    GL::Shader shader;
    ASSERT_TRUE(shader.create(composition));
    // Layers count from 0, so the ninth is layer 8, and "8 to 8" names a range of one. The shader
    // is still created for the other eight.
    EXPECT_NE(std::string(shader.report().c_str()).find("only 8 texture units: layers 8 to 8 refused"),
              std::string::npos);
    // GL keeps its errors until they are read, so older ones are drained here and the check below
    // speaks for bindMaterial alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    display.bindMaterial(nine, shader, &textures);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(OpenGL::shared.materialUnits, 8u);
    EXPECT_TRUE(OpenGL::programBound);
    display.resetState();
    shader.release();
    texture.release();
}

using MaterialBindingOnMesaDeathTest = MaterialBindingOnMesa;

TEST_F(MaterialBindingOnMesaDeathTest, ASingleTextureOverABoundMaterialIsFatal)
{
    GL::Texture texture;
    texture.load(white, 2, 2, 4, 1.0f, 0);
    MaterialConfiguration one = material({GL_MODULATE});
    const OpenGL::TextureReferences textures = references({&texture});
    GL::ShaderComposition composition;
    GL::Shader::compose(one, composition);
    GL::Shader shader;
    ASSERT_TRUE(shader.create(composition));
    display.bindMaterial(one, shader, &textures);
    // The statement dies in a child process. In this process the material stays bound, so the same
    // call can succeed further down only after resetState.
    EXPECT_DEATH(display.useTexture(texture, false), "illegal operation");
    display.resetState();
    EXPECT_TRUE(display.useTexture(texture, false));
    shader.release();
    texture.release();
}

} // namespace
