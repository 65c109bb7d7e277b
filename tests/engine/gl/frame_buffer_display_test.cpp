// Render targets on Mesa: depth attachments of the three types, the shared depth renderbuffer,
// drawing into a target and using its colour texture, and targets the driver has no memory for, which
// leave none of their names behind.
#include "engine/gl/frame_buffer.h"

#include "engine/gl_window.h"
#include "engine/renderer/opengl.h"
#include "support/driver_refusal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace Engine;
using EngineDisplay::GlTest;

class FrameBuffers : public GlTest
{
protected:
    void TearDown() override
    {
        // Lifted before the base class tears down, so that a test left early by a failed assertion
        // does not hand on a refusing driver.
        DriverRefusal::lift();
        GlTest::TearDown();
    }
    // Completeness is asked of the bound framebuffer, so the target is bound for the query.
    // Afterwards 0 is bound, not whatever was bound before, so a caller in the middle of drawing
    // would lose its target.
    static GLenum statusOf(const GL::FBO& target)
    {
        Engine::glBindFramebuffer(GL_FRAMEBUFFER, target.handle);
        const GLenum status = Engine::glCheckFramebufferStatus(GL_FRAMEBUFFER);
        Engine::glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return status;
    }
    static GLint boundFrameBuffer()
    {
        // Starts at -1 because 0 is a real answer, the window's own framebuffer; a query that
        // wrote nothing would otherwise look like success.
        GLint bound = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        return bound;
    }
};

TEST_F(FrameBuffers, TargetsOfOneResolutionShareTheirDepthBuffer)
{
    GL::FBO first, second, other;
    ASSERT_TRUE(first.create({128, 128}, 3));
    ASSERT_TRUE(second.create({128, 128}, 3));
    ASSERT_TRUE(other.create({64, 32}, 3));
    EXPECT_EQ(first.depth_target.handle, second.depth_target.handle);
    EXPECT_NE(first.depth_target.handle, other.depth_target.handle);
    EXPECT_NE(first.handle, second.handle);
    EXPECT_EQ(first.color_target_count, 1);
    EXPECT_EQ(first.color_target[0].format, unsigned(GL_RGBA8));
    // Kept in a local so that the renderbuffer can still be asked about after the first target has
    // let go of it.
    const unsigned shared = first.depth_target.handle;

    first.release();
    EXPECT_EQ(first.handle, 0u);
    // The target was created with depth type 3, and release leaves 1 in its place, so the type of
    // a released target says nothing about how it was built.
    EXPECT_EQ(first.depth_type, 1u);
    // The second target is still attached to this renderbuffer, so releasing the first must not
    // delete it, and the second must stay complete.
    EXPECT_TRUE(Engine::glIsRenderbuffer(shared));
    EXPECT_EQ(statusOf(second), GLenum(GL_FRAMEBUFFER_COMPLETE));
    second.release();
    other.release();
    EXPECT_TRUE(Platform::takeMessageBoxRecords().empty());
}

TEST_F(FrameBuffers, BuildsAndDeletesPrivateDepthAttachments)
{
    GL::FBO texture, renderbuffer;
    // Depth type 1 attaches a depth texture and type 2 a renderbuffer of the target's own. Neither
    // is shared, so release has to delete it together with the target.
    ASSERT_TRUE(texture.create({32, 32}, 1));
    ASSERT_TRUE(renderbuffer.create({32, 32}, 2));
    EXPECT_TRUE(glIsTexture(texture.depth_target.handle));
    EXPECT_TRUE(Engine::glIsRenderbuffer(renderbuffer.depth_target.handle));
    EXPECT_EQ(statusOf(texture), GLenum(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(statusOf(renderbuffer), GLenum(GL_FRAMEBUFFER_COMPLETE));

    // The names are copied before release, so that GL can be asked afterwards whether the objects
    // are really gone.
    const unsigned depthTexture = texture.depth_target.handle;
    const unsigned colorTexture = texture.color_target[0].handle;
    const unsigned depthRenderbuffer = renderbuffer.depth_target.handle;
    texture.release();
    renderbuffer.release();
    EXPECT_FALSE(glIsTexture(depthTexture));
    EXPECT_FALSE(glIsTexture(colorTexture));
    EXPECT_FALSE(Engine::glIsRenderbuffer(depthRenderbuffer));
}

TEST_F(FrameBuffers, WithoutFrameBufferObjectsNothingIsBuilt)
{
    const PFNGLGENFRAMEBUFFERSPROC generate = Engine::glGenFramebuffers;
    // A null entry point stands for a driver without framebuffer objects. The pointer is global,
    // so it is put back straight after the call and before the expectations.
    Engine::glGenFramebuffers = nullptr;
    GL::FBO target;
    EXPECT_FALSE(target.create({16, 16}, 2));
    Engine::glGenFramebuffers = generate;
    EXPECT_EQ(target.handle, 0u);
    EXPECT_EQ(target.color_target[0].handle, 0u);
    EXPECT_TRUE(Platform::takeMessageBoxRecords().empty());
}

TEST_F(FrameBuffers, AnIncompleteTargetIsReportedAndReleased)
{
    GLint maximum = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maximum);
    GL::FBO target;
    // One texel beyond the largest renderbuffer makes the driver reject the depth storage with an
    // error that is not a lack of memory. The attachment then has no image, and the framebuffer is
    // incomplete.
    EXPECT_FALSE(target.create({unsigned(maximum) + 1, 16}, 2));
    EXPECT_EQ(target.handle, 0u);
    const auto boxes = Platform::takeMessageBoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "error");
    EXPECT_EQ(boxes[0].text,
              "Frame buffer construction failed: OpenGL reports: \"Not all framebuffer attachment "
              "points are framebuffer attachment complete.\"");
    EXPECT_EQ(boundFrameBuffer(), 0);
    // The rejected storage may have left an error behind; it is drained so that it is not read as
    // a later failure.
    while (glGetError() != GL_NO_ERROR) {
    }
}

TEST_F(FrameBuffers, ATargetTheDriverHasNoMemoryForIsALackOfMemoryShownOnceForARunOfRefusals)
{
    using DriverRefusal::Failing;
    using DriverRefusal::Kind;
    const std::string box = "Frame buffer construction failed: OpenGL reports: \"Out Of Memory\"";
    // Each call of a target's making that the driver may refuse: its kind and number among that kind's.
    const struct
    {
        const char* name;
        unsigned depthType;
        Kind kind;
        // Counted from 1 within its kind. With depth type 1 the texture calls are depth name,
        // depth storage, colour name and colour storage, so the last is 4. With type 2 the depth
        // calls are Renderbuffers and the colour storage is 2.
        std::uint64_t call;
    } refusals[] = {
        {"the frame buffer's name", 2, Kind::Framebuffers, 1},
        {"the depth renderbuffer's name", 2, Kind::Renderbuffers, 1},
        {"the depth renderbuffer's storage", 2, Kind::Renderbuffers, 2},
        {"the colour texture's name", 2, Kind::Textures, 1},
        {"the colour texture's storage", 2, Kind::Textures, 2},
        {"the depth texture's name", 1, Kind::Textures, 1},
        {"the depth texture's storage", 1, Kind::Textures, 2},
        {"the colour texture's storage beside a depth texture", 1, Kind::Textures, 4},
        {"the shared depth renderbuffer's name", 3, Kind::Renderbuffers, 1},
        {"the shared depth renderbuffer's storage", 3, Kind::Renderbuffers, 2},
        {"the colour texture's name beside the shared depth renderbuffer", 3, Kind::Textures, 1},
    };
    // Every name the refused making made is deleted, but the shared depth renderbuffer, which its table
    // keeps for the resolution.
    const auto expectNamesDeleted = [](const Resolution& resolution) {
        for (const Kind kind : {Kind::Framebuffers, Kind::Textures})
            EXPECT_EQ(DriverRefusal::undeleted(kind), std::vector<unsigned>())
                << DriverRefusal::name(kind) << " left behind";
        // Zero is the name of no renderbuffer, so as long as it stays 0 any renderbuffer left on
        // the record fails the comparison.
        unsigned shared = 0;
        depthBufferTable().query(resolution, shared);
        for (const unsigned renderbuffer : DriverRefusal::undeleted(Kind::Renderbuffers))
            EXPECT_EQ(renderbuffer, shared) << "a render buffer left behind";
    };
    // A resolution of each case's own: a shared depth renderbuffer made is kept for its resolution.
    unsigned width = 16;
    for (const auto& refusal : refusals)
        for (const Failing mode : {Failing::One, Failing::FromThenOn}) {
            SCOPED_TRACE(std::string(refusal.name) +
                         (mode == Failing::One ? " refused" : " refused from then on"));
            const Resolution resolution{++width, 16};
            GL::FBO target;
            DriverRefusal::arm(refusal.kind, refusal.call, mode);
            EXPECT_THROW(target.create(resolution, refusal.depthType), std::bad_alloc);
            // Remembered before the second attempt, which has to raise it.
            const std::uint64_t refused = DriverRefusal::refused();
            // A lasting refusal may hit further calls before the making gives up, so there the
            // count is checked from below.
            EXPECT_TRUE(mode == Failing::One ? refused == 1 : refused >= 1) << refused;
            EXPECT_EQ(target.handle, 0u);
            EXPECT_EQ(boundFrameBuffer(), 0);
            // The making has to read the error flag itself, both to recognise the lack of memory
            // and to leave none behind.
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "the refusal is left for a later check to read";
            if (mode == Failing::FromThenOn) {
                // Tried again while the refusals last: the box is not shown again.
                EXPECT_THROW(target.create(resolution, refusal.depthType), std::bad_alloc);
                // A higher count shows that the second attempt went to the driver again and did
                // not merely repeat the first answer.
                EXPECT_GT(DriverRefusal::refused(), refused);
            }
            expectNamesDeleted(resolution);
            const auto boxes = Platform::takeMessageBoxRecords();
            // One box even after two failed attempts. This assertion stops the test because the
            // lines below index the first record.
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].caption, "error");
            EXPECT_EQ(boxes[0].text, box);
            DriverRefusal::lift();
            // The same resolution can be built once memory is back, so the failure left nothing
            // that blocks it. This success also ends the run of refusals: the next pass expects a
            // box of its own.
            ASSERT_TRUE(target.create(resolution, refusal.depthType));
            EXPECT_EQ(statusOf(target), GLenum(GL_FRAMEBUFFER_COMPLETE));
            target.release();
            EXPECT_TRUE(Platform::takeMessageBoxRecords().empty());
        }

    // Mipmaps refused: the texture is sampled from its one level, and made again they are sampled.
    GL::FBO target;
    ASSERT_TRUE(target.create({64, 64}, 2));
    // Reads the filter from the texture itself, since it is the texture's state and not a field of
    // the target that decides how it is sampled.
    const auto minification = [&target] {
        GLint filter = 0;
        glBindTexture(GL_TEXTURE_2D, target.color_target[0].handle);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
        glBindTexture(GL_TEXTURE_2D, 0);
        return filter;
    };
    // Arming starts the count afresh, so the texture calls that built the target do not matter and
    // the mipmap generation is call 1.
    DriverRefusal::arm(Kind::Textures, 1);
    EXPECT_THROW(target.generateMipmaps(), std::bad_alloc);
    DriverRefusal::lift();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // A mipmap filter on a texture with a single level would make it incomplete, and it would not
    // be sampled at all. GL_LINEAR reads level 0 alone and keeps the image usable.
    EXPECT_EQ(minification(), GL_LINEAR);
    target.generateMipmaps();
    EXPECT_EQ(minification(), GL_LINEAR_MIPMAP_LINEAR);
    target.release();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(FrameBuffers, ColourOnlyTargetsHaveNoDepthAndFailWithTheirReasonButNoBox)
{
    GL::FBO target;
    std::string failure;
    // The reason for a failure comes back in the string and no box is shown, which leaves it to
    // the caller to report it or to try another format.
    ASSERT_TRUE(target.createColorOnly({64, 32}, GL_RGBA8, failure)) << failure;
    EXPECT_EQ(statusOf(target), GLenum(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(target.depth_type, 0u);
    Engine::glBindFramebuffer(GL_FRAMEBUFFER, target.handle);
    GLint depth = -1;
    Engine::glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                                  GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &depth);
    Engine::glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The query answers GL_NONE when nothing is attached. The variable starts at -1, so a query
    // that failed is not mistaken for that.
    EXPECT_EQ(depth, GL_NONE);
    glBindTexture(GL_TEXTURE_2D, target.color_target[0].handle);
    GLint filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(filter, GL_NEAREST);
    const unsigned color = target.color_target[0].handle;
    target.release();
    EXPECT_FALSE(glIsTexture(color));

    // Shared exponents are a texture format only.
    EXPECT_FALSE(target.createColorOnly({64, 32}, GL_RGB9_E5, failure));
    EXPECT_EQ(failure, "The combination of internal formats of the attached images violates an "
                       "implementation-dependent set of restrictions.");
    // A rejected format must leave the target as if it had never been created: no names, and the
    // window's framebuffer bound.
    EXPECT_EQ(target.handle, 0u);
    EXPECT_EQ(target.color_target[0].handle, 0u);
    EXPECT_EQ(boundFrameBuffer(), 0);
    EXPECT_TRUE(Platform::takeMessageBoxRecords().empty());
}

TEST_F(FrameBuffers, TheRendererDrawsIntoATargetAndReadsItAsTexture)
{
    Display<OpenGL> display;
    // The display has not been opened on a window here, so its size is set by hand. width and
    // height follow the bound target, while windowWidth and windowHeight hold what unbinding
    // returns to.
    display.windowWidth = display.width = 400;
    display.windowHeight = display.height = 300;
    GL::FBO target;
    ASSERT_TRUE(target.create({128, 128}, 3));

    ASSERT_TRUE(display.bindTarget(&target));
    EXPECT_TRUE(display.targetActive);
    EXPECT_EQ(display.width, 128u);
    EXPECT_EQ(display.height, 128u);
    EXPECT_TRUE(display.targetHasAlpha);
    EXPECT_FLOAT_EQ(display.aspect, 1.0f);
    EXPECT_EQ(boundFrameBuffer(), GLint(target.handle));
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 128);
    // While a target is bound the window size given to the region conversion does not count.
    const TPixelRect full = display.regionToPixels({0, 0, 1, 1}, 400, 300);
    EXPECT_EQ(full.right, 128);
    EXPECT_EQ(full.top, 128);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);

    display.unbindTarget();
    EXPECT_FALSE(display.targetActive);
    EXPECT_EQ(boundFrameBuffer(), 0);
    EXPECT_EQ(display.width, 400u);
    // The aspect has to return with the size: 1 for the square target, about 1.33 for the window.
    // A stale value would distort what is drawn next.
    EXPECT_FLOAT_EQ(display.aspect, 400.0f / 300.0f);

    // Generated after the drawing, because the smaller levels are computed from what level 0 holds
    // at this moment. Level 1 is half of 128, hence the 64 below.
    target.generateMipmaps();
    ASSERT_TRUE(display.useTexture(target));
    GLint levelWidth = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &levelWidth);
    EXPECT_EQ(levelWidth, 64);
    std::vector<std::uint8_t> pixels(128 * 128 * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    EXPECT_EQ(pixels[0], 255);
    EXPECT_EQ(pixels[1], 0);
    // The buffer is 128 * 128 * 4 = 65536 bytes, so this is byte 65532, the red of the last texel.
    // With the first texel also red, the clear reached both ends of the image.
    EXPECT_EQ(pixels[pixels.size() - 4], 255);
    GLint wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GL_REPEAT);
    target.release();
    // A released target has no texture. useTexture then answers false and leaves texturing
    // switched off, so later drawing does not pick up an old texture.
    EXPECT_FALSE(display.useTexture(target));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

TEST_F(FrameBuffers, BindingNoTargetFallsBackToTheWindow)
{
    Display<OpenGL> display;
    display.windowWidth = display.width = 400;
    display.windowHeight = display.height = 300;
    GL::FBO empty;
    // A target that was never created is treated like no target: the call answers false and the
    // window stays the place drawn to.
    EXPECT_FALSE(display.bindTarget(&empty));
    EXPECT_FALSE(display.bindTarget(nullptr));
    EXPECT_FALSE(display.targetActive);
    EXPECT_EQ(boundFrameBuffer(), 0);
    // Unbinding with no target bound must change nothing, so callers need not remember whether the
    // binding succeeded.
    display.unbindTarget();
    EXPECT_EQ(display.width, 400u);
}

} // namespace

namespace {

using FrameBuffersDeathTest = FrameBuffers;

// GoogleTest runs suites whose name ends in DeathTest before the others. The alias gives this one
// such a name with the same fixture.
TEST_F(FrameBuffersDeathTest, ATargetWithoutDepthIsFatal)
{
    // Depth type 0 makes no depth attachment, so the check on its handle ends the process. The
    // statement runs in a child process and the test itself goes on. The pattern is a regular
    // expression, hence the escaped brackets.
    EXPECT_DEATH(Engine::Extension::createFrameBuffer({16, 16}, 0),
                 "\\[result.depth_target.handle != 0\\] evaluates to false");
}

} // namespace
