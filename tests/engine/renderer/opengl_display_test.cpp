// The renderer on Mesa: cameras and viewports, the state reset, vertex binding across texture
// units, single textures and the textured unit quad.
#include "engine/renderer/opengl.h"

#include "engine/gl_window.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Engine;
using EngineDisplay::GlTest;

class Renderer : public GlTest
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        display = std::make_unique<Display<OpenGL>>();
        // Viewports are computed from these sizes, so the pixel numbers in the camera tests hold
        // for 400 by 300.
        display->windowWidth = display->width = 400;
        display->windowHeight = display->height = 300;
        display->initialize();
    }
    void TearDown() override
    {
        // The reset needs the GL context, so it runs before the renderer is destroyed and the base
        // fixture is torn down.
        display->resetState();
        display.reset();
        GlTest::TearDown();
    }

    static GLint integer(GLenum name)
    {
        GLint value = 0;
        glGetIntegerv(name, &value);
        return value;
    }
    static bool enabledOnUnit(unsigned unit, GLenum capability)
    {
        // Capabilities such as GL_TEXTURE_2D follow the active unit and coordinate arrays follow
        // the client unit. Both are switched so that either kind can be asked for, and both go
        // back to unit 0 so that later plain GL calls act there.
        Engine::glActiveTexture(GL_TEXTURE0 + unit);
        Engine::glClientActiveTexture(GL_TEXTURE0 + unit);
        const bool enabled = glIsEnabled(capability);
        Engine::glActiveTexture(GL_TEXTURE0);
        Engine::glClientActiveTexture(GL_TEXTURE0);
        return enabled;
    }
    static const void* coordinatePointer(unsigned unit)
    {
        // Array pointers are client state, so this selector is enough. With a buffer object bound
        // the pointer read back is a byte offset into it.
        Engine::glClientActiveTexture(GL_TEXTURE0 + unit);
        void* pointer = nullptr;
        glGetPointerv(GL_TEXTURE_COORD_ARRAY_POINTER, &pointer);
        Engine::glClientActiveTexture(GL_TEXTURE0);
        return pointer;
    }

    std::unique_ptr<Display<OpenGL>> display;
};

Aspect cameraWithRegion(float x0, float y0, float x1, float y1, int depthMode = 1)
{
    // The region is given as fractions of the display's size, from corner (x0, y0) to corner (x1,
    // y1). Matrices and other fields keep the defaults of Aspect.
    Aspect aspect;
    aspect.region = {x0, y0, x1, y1};
    aspect.depthMode = depthMode;
    return aspect;
}

TEST_F(Renderer, ConstructionMakesTheCurrentDisplay)
{
    EXPECT_EQ(OpenGL::currentDisplay, display.get());
    EXPECT_EQ(display->activeGroupId, 0u);
    EXPECT_EQ(display->nextGroupId, 1u);
    EXPECT_EQ(display->activeGroup->count(), 0u);
    EXPECT_EQ(display->activeLights.count(), 8u);
    {
        // The newest display takes over as the current one. When it is destroyed, currentDisplay
        // becomes null and does not go back to the fixture's display, which is still alive.
        Display<OpenGL> later;
        EXPECT_EQ(OpenGL::currentDisplay, &later);
    }
    EXPECT_EQ(OpenGL::currentDisplay, nullptr);
}

TEST_F(Renderer, LoadsTheCameraViewportFromItsRegion)
{
    struct TCase
    {
        float x0, y0, x1, y1;
        GLint viewport[4];
    };
    // The edges are truncated first and then subtracted. In the last case left is 49 and right is
    // 300, so the width is 251, whereas truncating 0.6266 x 400 = 250.64 would give 250. The
    // height is 299 - 75 = 224.
    const TCase cases[] = {
        {0, 0, 1, 1, {0, 0, 400, 300}},
        {0.5f, 0, 1, 0.5f, {200, 0, 200, 150}},
        // Products truncate toward zero: 0.1234 x 400 = 49.36, 0.999 x 300 = 299.7.
        {0.1234f, 0.25f, 0.75f, 0.999f, {49, 75, 251, 224}},
    };
    for (const TCase& entry : cases) {
        display->loadCamera(cameraWithRegion(entry.x0, entry.y0, entry.x1, entry.y1));
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(viewport[i], entry.viewport[i]) << entry.x0 << " " << i;
    }
    // y counts upwards as in GL, so the region's y0 = 0 becomes bottom and y1 = 0.5 becomes top,
    // 150 of 300.
    const TPixelRect pixels = display->regionToPixels({0.5f, 0, 1, 0.5f});
    EXPECT_EQ(pixels.left, 200);
    EXPECT_EQ(pixels.top, 150);
    EXPECT_EQ(pixels.right, 400);
    EXPECT_EQ(pixels.bottom, 0);
    // An explicit size replaces the display's own 400 by 300.
    const TPixelRect window = display->regionToPixels({0, 0, 1, 1}, 640, 480);
    EXPECT_EQ(window.right, 640);
    EXPECT_EQ(window.top, 480);
}

TEST_F(Renderer, SetsTheDepthTestByMode)
{
    display->loadCamera(cameraWithRegion(0, 0, 1, 1, 1));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_LEQUAL);
    // Mode 3 keeps whatever the previous camera set. After mode 1 the test stays on with
    // GL_LEQUAL; at the end, after mode 0, it stays off. The order of the loads is therefore part
    // of the test.
    display->loadCamera(cameraWithRegion(0, 0, 1, 1, 3));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_LEQUAL);
    display->loadCamera(cameraWithRegion(0, 0, 1, 1, 2));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_GREATER);
    display->loadCamera(cameraWithRegion(0, 0, 1, 1, 0));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    display->loadCamera(cameraWithRegion(0, 0, 1, 1, 3));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
}

TEST_F(Renderer, LoadsTheMatricesAndKeepsTheCameraAxes)
{
    Aspect aspect = cameraWithRegion(0, 0, 1, 1);
    // Each element gets its own value, so a transposed or shifted matrix cannot pass.
    for (int i = 0; i < 16; ++i) {
        aspect.view[i] = float(i + 1);
        aspect.projection[i] = float(100 + i);
        aspect.cameraSystem[i] = float(i) / 2;
    }
    display->loadCamera(aspect);
    GLfloat modelview[16], projection[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    EXPECT_EQ(integer(GL_MATRIX_MODE), GL_MODELVIEW);
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(modelview[i], aspect.view[i]);
        EXPECT_FLOAT_EQ(projection[i], aspect.projection[i]);
    }
    // The upper 3x3 part of cameraSystem is kept, while elements 3, 7 and 11 become 0 and the last
    // four become 0, 0, 0, 1. The translation is held apart: elements 12 and 14, which are 6 and
    // 7, turn up in cameraPosition.
    const float expected[16] = {0, 0.5f, 1, 0, 2, 2.5f, 3, 0, 4, 4.5f, 5, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(OpenGL::shared.cameraRotation[i], expected[i]) << i;
    EXPECT_FLOAT_EQ(display->cameraPosition[0], 6);
    EXPECT_FLOAT_EQ(display->cameraPosition[2], 7);
    // Lighting is off: the load only marks the matrix as changed.
    EXPECT_TRUE(display->matrixChanged);
}

TEST_F(Renderer, ResetReturnsToTheNeutralStateTwice)
{
    // Puts GL and the renderer's records out of their neutral state. Unit 1 is used because a
    // reset that touched just the active or the first unit would miss it.
    Engine::glActiveTexture(GL_TEXTURE1);
    glEnable(GL_TEXTURE_2D);
    glMatrixMode(GL_TEXTURE);
    glScalef(2, 2, 2);
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_ALPHA_TEST);
    glDisable(GL_BLEND);
    // These records are set by hand to go with the GL changes above, as if a material with two
    // units were bound.
    OpenGL::shared.materialUnits = 2;
    OpenGL::shared.unitMatrix[1] = 2;
    OpenGL::programBound = true;
    // The address of another object serves as a non-null pointer. resetState has to clear it, not
    // follow it.
    OpenGL::installedInstance = reinterpret_cast<GLShader::Instance*>(&OpenGL::shared);

    // The second pass starts from the neutral state, so a reset with nothing to undo must give the
    // same result and raise no GL error.
    for (int pass = 0; pass < 2; ++pass) {
        display->resetState();
        EXPECT_FALSE(OpenGL::programBound);
        EXPECT_EQ(OpenGL::installedInstance, nullptr);
        EXPECT_EQ(OpenGL::shared.materialUnits, 0u);
        EXPECT_EQ(OpenGL::shared.texCoordUnits, 0u);
        EXPECT_FALSE(OpenGL::shared.indicesBound);
        EXPECT_EQ(OpenGL::shared.unitMatrix[1], 1u);
        // Both selectors are read before enabledOnUnit is called, because that helper sets them to
        // unit 0 itself.
        EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
        EXPECT_EQ(integer(GL_CLIENT_ACTIVE_TEXTURE), GL_TEXTURE0);
        EXPECT_FALSE(enabledOnUnit(1, GL_TEXTURE_2D));
        EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        GLfloat diffuse[4], shininess = 0;
        // One value is read from the front and one from the back, so a reset that covers a single
        // side is noticed.
        glGetMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
        glGetMaterialfv(GL_BACK, GL_SHININESS, &shininess);
        EXPECT_FLOAT_EQ(diffuse[0], 0.8f);
        EXPECT_FLOAT_EQ(shininess, 1);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    // The texture matrix read back is that of the active unit, so unit 1 is selected first. Its
    // scale of 2 must be gone.
    Engine::glActiveTexture(GL_TEXTURE1);
    GLfloat matrix[16];
    glGetFloatv(GL_TEXTURE_MATRIX, matrix);
    EXPECT_FLOAT_EQ(matrix[0], 1);
    Engine::glActiveTexture(GL_TEXTURE0);
}

TEST_F(Renderer, BindsTextureCoordinatesOnEightUnitsAtMost)
{
    // Nothing is drawn from this buffer; it is there so that array pointers can be set against a
    // real buffer object.
    const std::vector<float> vertices(64 * 4, 0.5f);
    GL::SmartBuffer buffer;
    buffer.loadData(vertices.data(), unsigned(vertices.size() * sizeof(float)), GL_ARRAY_BUFFER);
    ASSERT_TRUE(buffer.isBufferObject);

    VertexBinding binding;
    // Each pair is an offset and a component count, both in floats: position at 0, normal at 3,
    // tangent at 6.
    binding.position = {0, 3};
    binding.normal = {3, 3};
    binding.tangent = {6, 3};
    binding.sections.setSize(10);
    binding.stride = 9;
    // The ten sections follow the first nine floats at offsets 9, 11 and so on up to 27, and the
    // stride grows along to 29 floats, or 116 bytes.
    for (TTexVertexSection& section : binding.sections) {
        section = {binding.stride, 2, 0};
        binding.stride += 2;
    }
    // The limit of 8 below is the renderer's own only if GL offers at least as many; with fewer
    // the expected count would be wrong.
    ASSERT_GE(Extension::max_texture_coords, 8);
    display->bindVertices(buffer, binding);
    EXPECT_EQ(OpenGL::shared.texCoordUnits, 8u); // the tangent found no unit
    EXPECT_TRUE(enabledOnUnit(7, GL_TEXTURE_COORD_ARRAY));
    // Offsets are kept in floats while GL takes bytes: section 7 starts at 9 + 7 * 2 = 23 floats,
    // or 92 bytes.
    EXPECT_EQ(coordinatePointer(7),
              reinterpret_cast<const void*>(std::uintptr_t(binding.sections[7].offset * 4)));
    EXPECT_TRUE(glIsEnabled(GL_NORMAL_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
    EXPECT_EQ(integer(GL_VERTEX_ARRAY_STRIDE), 9 * 4 + 20 * 4);

    // Two layers, the second generating reflection coordinates; the tangent goes to unit 2.
    binding.sections.setSize(2);
    binding.sections[0] = {9, 2, 0};
    // This section has no data in the buffer. It still takes up unit 1, which gets texture
    // generation and no coordinate array.
    binding.sections[1] = {0, 0, 1};
    binding.stride = 11;
    display->bindVertices(buffer, binding);
    EXPECT_EQ(OpenGL::shared.texCoordUnits, 3u);
    EXPECT_TRUE(enabledOnUnit(0, GL_TEXTURE_COORD_ARRAY));
    EXPECT_FALSE(enabledOnUnit(1, GL_TEXTURE_COORD_ARRAY));
    EXPECT_TRUE(enabledOnUnit(1, GL_TEXTURE_GEN_S));
    EXPECT_TRUE(enabledOnUnit(1, GL_TEXTURE_GEN_R));
    EXPECT_TRUE(enabledOnUnit(2, GL_TEXTURE_COORD_ARRAY));
    EXPECT_EQ(coordinatePointer(2), reinterpret_cast<const void*>(std::uintptr_t(6 * 4)));
    // Units 3 to 7 were in use for the first binding, so the second one had to switch their arrays
    // off.
    EXPECT_FALSE(enabledOnUnit(3, GL_TEXTURE_COORD_ARRAY));
    EXPECT_FALSE(enabledOnUnit(7, GL_TEXTURE_COORD_ARRAY));
    EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    EXPECT_EQ(integer(GL_CLIENT_ACTIVE_TEXTURE), GL_TEXTURE0);

    display->resetState();
    EXPECT_FALSE(enabledOnUnit(1, GL_TEXTURE_GEN_S));
    EXPECT_FALSE(enabledOnUnit(2, GL_TEXTURE_COORD_ARRAY));
    // Switched off by hand so that no array still set up for this test's buffer stays enabled.
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Renderer, WithoutUnitSwitchingOnlyUnitZeroGetsCoordinates)
{
    const std::vector<float> vertices(64, 0.25f);
    GL::SmartBuffer buffer;
    buffer.loadData(vertices.data(), unsigned(vertices.size() * sizeof(float)), GL_ARRAY_BUFFER);
    VertexBinding binding;
    binding.sections.setSize(3);
    binding.setDefault();
    // Shares the position's floats. Its presence is what counts: together with the three sections
    // it asks for four units.
    binding.tangent = {0, 3};
    const PFNGLACTIVETEXTUREARBPROC activeTexture = Engine::glActiveTexture;
    // Stands for a GL without multitexturing. The renderer has to notice the null pointer and use
    // unit 0 alone.
    Engine::glActiveTexture = nullptr;
    display->bindVertices(buffer, binding);
    EXPECT_EQ(OpenGL::shared.texCoordUnits, 1u);
    display->resetState();
    // Restored after resetState, which has to manage without the function too, and before
    // TearDown. No ASSERT comes in between, so a failed check cannot skip this line.
    Engine::glActiveTexture = activeTexture;
    EXPECT_EQ(OpenGL::shared.texCoordUnits, 0u);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Renderer, UsesSingleTexturesByTheirKind)
{
    const std::vector<unsigned char> data(16 * 4, 128);
    GL::Texture flat, line, empty;
    flat.load(data.data(), 4, 4, 4, 1, 0);
    // A height of 1 makes this a 1D texture.
    line.load(data.data(), 16, 1, 4, 1, 0);

    // The second argument asks for clamping, as the wrap mode read below shows.
    EXPECT_TRUE(display->useTexture(flat, true));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), GLint(flat.handle));
    GLint wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);

    EXPECT_TRUE(display->useTexture(&line));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_1D));
    // With both targets enabled the fixed pipeline would prefer the 2D texture, so changing to a
    // 1D one has to switch GL_TEXTURE_2D off.
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), 0);
    glGetTexParameteriv(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GL_REPEAT);

    // A texture that was never loaded is refused, and the 1D target left over from the previous
    // call is switched off as well.
    EXPECT_FALSE(display->useTexture(empty, true));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_1D));
    // The cast picks the overload that takes a texture pointer; a null pointer is answered with
    // false.
    EXPECT_FALSE(display->useTexture(static_cast<const GL::Texture*>(nullptr)));
    flat.release();
    line.release();
}

TEST_F(Renderer, DrawsTheTexturedUnitQuadOpaqueOrHalf)
{
    const unsigned char texel[4] = {200, 100, 40, 255};
    std::vector<unsigned char> data;
    // All four texels are the same, so filtering cannot change the colour at the centre.
    for (int i = 0; i < 4; ++i)
        data.insert(data.end(), texel, texel + 4);
    GL::Texture texture;
    texture.load(data.data(), 2, 2, 4, 1, 0);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Maps the unit square to the whole viewport, so the quad covers the window.
    glOrtho(0, 1, 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    for (bool opaque : {true, false}) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // Each pass starts with blending on, whatever the draw before it left behind.
        glEnable(GL_BLEND);
        display->drawTexturedQuad(texture, opaque);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
        EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), 0);
        const auto pixels = gl->readPixels();
        const std::uint8_t* centre = gl->pixel(pixels, 200, 150);
        // The quad that is not opaque is blended half and half with black: 200 arrives as about
        // 100 and is doubled again for the comparison.
        const int scale = opaque ? 1 : 2;
        EXPECT_NEAR(centre[0] * scale, 200, 3) << opaque;
        EXPECT_NEAR(centre[1] * scale, 100, 3) << opaque;
        EXPECT_NEAR(centre[2] * scale, 40, 3) << opaque;
    }
    texture.release();
}

using RendererDeathTest = Renderer;

TEST_F(RendererDeathTest, UsingATextureWhileAMaterialIsBoundIsFatal)
{
    GL::Texture texture;
    // Set by hand in place of binding a real material. The texture was never loaded and would
    // otherwise just be refused with false, so dying here shows that the bound material is
    // checked.
    OpenGL::shared.materialUnits = 1;
    EXPECT_DEATH(display->useTexture(texture, true), "illegal operation");
    EXPECT_DEATH(display->useTexture(GL::FBO()), "illegal operation");
    // The deaths happened in child processes, so the count is still 1 here and is put back before
    // TearDown resets the state.
    OpenGL::shared.materialUnits = 0;
}

} // namespace
