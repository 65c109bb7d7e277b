// Windows under an X server (Xvfb) with Mesa: pixel formats and their fallback, shared textures,
// the raster font, clicks and keys from xdotool reaching their actions, the open menu on screen,
// a window closed during its own long command, the window told of every teardown, and draws that
// cannot get memory.
#include "engine/interface/application.h"
#include "engine/interface/console.h"
#include "engine/interface/window.h"
#include "platform/display_support.h"
#include "platform/menu.h"
#include "platform/sdl_backend.h"
#include "support/allocation_failure.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace DisplaySupport;

class TestWindow : public Engine::Window
{
public:
    void render() override
    {
        ++renders;
        if (onRender)
            onRender();
    }
    void onChar(char character) override { typed += character; }
    void onKeyUp(unsigned key) override { releases += key == Engine::mouseButtonKey ? 1 : 0; }
    void onMouseMove() override { ++moves; }
    void onDestroy() override
    {
        ++destroys;
        destroyedWhileCreated = destroyedWhileCreated && created;
    }

    int renders = 0;
    int releases = 0; // of the left button
    int moves = 0;
    int destroys = 0;
    bool destroyedWhileCreated = true;
    std::string typed;
    std::function<void()> onRender;
};

class WindowDisplay : public testing::Test
{
protected:
    void SetUp() override { Platform::useBackend(Platform::makeSdlBackend()); }
    void TearDown() override
    {
        Engine::application().shutdown();
        Platform::shutdown();
    }

    std::unique_ptr<TestWindow>
    open(const char* caption, Platform::TRect outer,
         const Engine::TDisplayDescriptor& descriptor = Engine::defaultDisplayDescriptor)
    {
        auto window = std::make_unique<TestWindow>();
        EXPECT_TRUE(window->create(outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top,
                                   caption, descriptor))
            << window->errorCode;
        // The loop would draw the first frame; these tests dispatch messages themselves.
        window->firstFramePending = false;
        return window;
    }

    // A query in the window's context, through its lock.
    static GLint integer(Engine::Window& window, GLenum name)
    {
        GLint value = -1;
        EXPECT_TRUE(window.callInContext([&] { glGetIntegerv(name, &value); }));
        return value;
    }
};

TEST_F(WindowDisplay, PixelFormatsAndTheirFallback)
{
    struct Case
    {
        const char* name;
        std::uint8_t stencil;
        std::uint8_t samples;
        GLint expectedSamples;
        GLint leastStencil;
    };
    const Case cases[] = {
        {"default", 4, 0, 0, 4},
        {"4 samples", 0, 4, 4, 0},
        {"stencil 8", 8, 0, 0, 8},
        // Mesa has no 32-sample format: the fallback asks for 8 stencil bits and no samples.
        {"32 samples", 0, 32, 0, 8},
    };
    int x = 0;
    for (const Case& item : cases) {
        Engine::TDisplayDescriptor descriptor = Engine::defaultDisplayDescriptor;
        descriptor.stencilBits = item.stencil;
        descriptor.samples = item.samples;
        auto window = open(item.name, {x, 400, x + 64, 464}, descriptor);
        x += 80;
        ASSERT_TRUE(window->created) << item.name;
        EXPECT_EQ(window->errorCode, 0);
        EXPECT_EQ(integer(*window, GL_SAMPLES), item.expectedSamples) << item.name;
        EXPECT_GE(integer(*window, GL_STENCIL_BITS), item.leastStencil) << item.name;
        EXPECT_GE(integer(*window, GL_DEPTH_BITS), 16) << item.name;
    }
}

TEST_F(WindowDisplay, ATextureOfTheFirstWindowDrawsInALaterOne)
{
    auto first = open("first", {20, 20, 120, 120});
    auto second = open("second", {200, 20, 300, 120});
    GLuint texture = 0;
    ASSERT_TRUE(first->callInContext([&] {
        const std::uint8_t red[16] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
        texture = finishedTexture(red);
    }));
    std::uint8_t pixel[4] = {};
    second->onRender = [&] {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0), glVertex2f(-1, -1);
        glTexCoord2f(1, 0), glVertex2f(1, -1);
        glTexCoord2f(1, 1), glVertex2f(1, 1);
        glTexCoord2f(0, 1), glVertex2f(-1, 1);
        glEnd();
        glDisable(GL_TEXTURE_2D);
        glReadPixels(second->clientWidth / 2, second->clientHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                     pixel);
    };
    second->renderNow();
    EXPECT_EQ(second->renders, 1);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[1], 0);
    EXPECT_EQ(pixel[2], 0);
    EXPECT_EQ(Platform::currentContext(), Platform::ContextHandle::None);
}

TEST_F(WindowDisplay, TheRasterFontIsBuiltInTheFirstDraws)
{
    auto window = open("font", {20, 200, 220, 300});
    EXPECT_TRUE(window->loadExtensions(0x491));
    EXPECT_EQ(window->textout.font.base, 0u);
    window->renderNow();
    EXPECT_NE(window->textout.font.base, 0u);
    EXPECT_GT(window->textout.font.widths[unsigned('W')], 0);
    EXPECT_EQ(window->fontRebuilds, 1);
    const unsigned base = window->textout.font.base;
    window->renderNow();
    window->renderNow();
    EXPECT_EQ(window->fontRebuilds, 0);
    EXPECT_EQ(window->textout.font.base, base);
    // The client area excludes nothing without a menu, and the viewport follows it.
    EXPECT_GT(window->clientWidth, 0);
    EXPECT_GT(window->clientHeight, 0);
    window->destroy();
    EXPECT_EQ(window->textout.font.base, 0u);
    EXPECT_FALSE(window->created);
}

bool menuActionRan = false;
void menuAction()
{
    menuActionRan = true;
}

TEST_F(WindowDisplay, ClicksAndKeysReachTheirActions)
{
    menuActionRan = false;
    auto window = std::make_unique<TestWindow>();
    Engine::MenuEntry* act = window->addMenuFunction("Main/Act", menuAction);
    ASSERT_NE(act, nullptr);
    Engine::MenuEntry* main = act->parent;
    bool keyBound = false;
    static bool* keyFlag = nullptr;
    keyFlag = &keyBound;
    window->inputMap.bindKey('K', Engine::TKeyPointer::of(+[] { *keyFlag = true; }));
    ASSERT_TRUE(window->create(100, 100, 300, 200, "vestrel engine keys", Engine::defaultDisplayDescriptor));
    window->firstFramePending = false;
    ASSERT_TRUE(pumpUntil([&] { return window->renders > 0; }));
    // The menu strip is not part of the client area.
    const std::optional<Platform::TWindowInfo> info = Platform::windowInfo(window->handle);
    ASSERT_TRUE(info);
    EXPECT_GT(window->clientY, 0);

    ASSERT_TRUE(focus("vestrel engine keys"));
    ASSERT_TRUE(xdotool("key k shift+q"));
    ASSERT_TRUE(pumpUntil([&] { return keyBound && window->typed == "kQ"; })) << window->typed;

    // Open the menu and keep a picture of it, then choose the item.
    const std::optional<Platform::TRect> bar =
        Platform::menuItemRect(window->handle, window->menu.submenu, main->id);
    ASSERT_TRUE(bar);
    ASSERT_TRUE(clickAt(centre(*bar)));
    ASSERT_TRUE(pumpUntil(
        [&] { return Platform::menuItemRect(window->handle, main->submenu, act->id).has_value(); }));
    // The opened menu asked for a paint; its drawing goes over the window's at the swap.
    settle();
    std::vector<std::uint8_t> pixels;
    const int width = info->window.right - info->window.left;
    const int height = info->window.bottom - info->window.top;
    ASSERT_TRUE(window->callInContext([&] {
        pixels.resize(std::size_t(width) * std::size_t(height) * 4);
        glFinish();
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }));
    EXPECT_TRUE(savePng("engine_menu_open.png", width, height, pixels));
    const std::optional<Platform::TRect> item =
        Platform::menuItemRect(window->handle, main->submenu, act->id);
    ASSERT_TRUE(item);
    ASSERT_TRUE(clickAt(centre(*item)));
    ASSERT_TRUE(pumpUntil([] { return menuActionRan; }));
}

TEST_F(WindowDisplay, AWindowClosedDuringItsLongCommandGoesAfterTheUnlock)
{
    auto window = open("long command", {20, 20, 220, 220});
    auto other = open("other", {300, 20, 400, 120});
    GLenum errorInside = GL_INVALID_OPERATION;
    bool createdInside = false;
    ASSERT_TRUE(window->callInContext([&] {
        Platform::postMessage(window->handle, Platform::Message::Close, 0, 0);
        Platform::postMessage(window->handle, Platform::Message::KeyDown, 'X', 0);
        Engine::application().interruptCheckEvents();
        createdInside = window->created;
        // The context is still this window's and still works.
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
        errorInside = glGetError();
    }));
    EXPECT_TRUE(createdInside);
    EXPECT_EQ(errorInside, GLenum(GL_NO_ERROR));
    EXPECT_FALSE(window->created);
    // The context current before the command (the last created window's) is current again.
    EXPECT_EQ(Platform::currentContext(), other->glContext);
    EXPECT_EQ(Engine::application().windows.count(), 1u);
    // The other window still draws.
    const int renders = other->renders;
    other->renderNow();
    EXPECT_EQ(other->renders, renders + 1);
}

// Every teardown of the native side tells the window once, before the context goes: a destroy, a create
// over the created window, a Close message and a close that waits for the unlock. A window without its
// native side is not told.
TEST_F(WindowDisplay, EveryTeardownTellsTheWindowOnce)
{
    auto window = open("teardown", {20, 20, 220, 220});
    window->destroy();
    EXPECT_EQ(window->destroys, 1);
    window->destroy();
    EXPECT_EQ(window->destroys, 1);

    ASSERT_TRUE(window->show());
    ASSERT_TRUE(window->create(20, 20, 200, 200, "teardown", Engine::defaultDisplayDescriptor));
    EXPECT_EQ(window->destroys, 2);

    Platform::postMessage(window->handle, Platform::Message::Close, 0, 0);
    Engine::application().interruptCheckEvents();
    EXPECT_FALSE(window->created);
    EXPECT_EQ(window->destroys, 3);

    ASSERT_TRUE(window->show());
    int toldInside = -1;
    ASSERT_TRUE(window->callInContext([&] {
        window->destroy();
        toldInside = window->destroys;
    }));
    EXPECT_EQ(toldInside, 3);
    EXPECT_FALSE(window->created);
    EXPECT_EQ(window->destroys, 4);
    EXPECT_TRUE(window->destroyedWhileCreated);
}

TEST_F(WindowDisplay, ADragReleasedOutsideTheWindowEnds)
{
    auto window = open("vestrel engine drag", {100, 100, 400, 300});
    ASSERT_TRUE(pumpUntil([&] { return window->renders > 0; }));
    ASSERT_TRUE(
        xdotool("search --sync --onlyvisible --name '^vestrel engine drag$' mousemove --window %1 20 40 "
                "mousedown 1"));
    ASSERT_TRUE(pumpUntil([&] { return window->mouse.buttons[0]; }));
    EXPECT_NE(Engine::Hook::hook, Platform::HookHandle::None);
    // Released outside the window: only the hook hears it.
    ASSERT_TRUE(xdotool("mousemove 700 700 mouseup 1"));
    ASSERT_TRUE(pumpUntil([&] { return window->releases > 0; }));
    EXPECT_FALSE(window->mouse.buttons[0]);
    // The release updated the mouse state: right of and below the client area.
    EXPECT_GT(window->mouse.x, 1.0f);
    EXPECT_LT(window->mouse.y, 0.0f);
    EXPECT_EQ(Engine::Hook::hook, Platform::HookHandle::None);
    settle();
    EXPECT_EQ(window->releases, 1);
}

// ---- draws that cannot get memory ------------------------------------------------------------

// The lines of the console's history and of standard output that name the window as not drawn.
struct TDropLines
{
    std::size_t printed = 0;
    std::size_t copied = 0;
};

TDropLines dropLines(const std::string& caption, const std::string& output)
{
    const std::string line = "'" + caption + "' not drawn: out of memory";
    TDropLines found;
    Engine::ConsoleWindow& console = Engine::console();
    for (unsigned i = 0; i < console.history.count(); ++i)
        found.printed += console.history[i].c_str() == line;
    for (std::size_t at = output.find(line); at != std::string::npos; at = output.find(line, at + 1))
        ++found.copied;
    return found;
}

class ShortDrawDisplay : public WindowDisplay
{
protected:
    void TearDown() override
    {
        AllocationFailure::disarm();
        Engine::releaseConsole();
        WindowDisplay::TearDown();
    }
};

// Where a draw runs out of memory: in the window's own render, while a first frame builds the window's
// font, or while the menus are drawn over the frame before the swap. Each time the frame is dropped,
// the lock freed and the context that was current made current again; the window stays marked and is
// painted again, and the line naming it is printed once until a draw of it succeeds.
TEST_F(ShortDrawDisplay, ADrawWithoutMemoryIsDroppedWithOneLineUntilADrawOfItSucceeds)
{
    struct Case
    {
        const char* caption;
        int fontRebuilds;
        bool menus;
        bool renderAllocates;
    };
    const Case cases[] = {
        {"short render", 0, false, true},
        {"short font", 2, false, false},
        {"short menus", 0, true, false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.caption);
        auto window = open(item.caption, {20, 20, 220, 220});
        if (item.menus) {
            ASSERT_NE(window->addMenuFunction("File/Open", menuAction), nullptr);
        }
        // As a document's render gathers the lines it draws.
        std::unique_ptr<std::vector<float>> lines;
        window->onRender = [&] {
            if (item.renderAllocates)
                lines = std::make_unique<std::vector<float>>(64);
        };
        window->renderNow();
        window->renderNow();
        ASSERT_EQ(window->fontRebuilds, 0);
        Engine::console().history.clear();
        testing::internal::CaptureStdout();
        // The draw's first allocation fails: the render's, the font's or the menus'.
        const auto dropped = [&] {
            window->fontRebuilds = item.fontRebuilds;
            window->needsRedraw = false;
            const int renders = window->renders;
            AllocationFailure::arm(1);
            EXPECT_NO_THROW(window->renderNow());
            AllocationFailure::disarm();
            EXPECT_TRUE(AllocationFailure::failed());
            EXPECT_EQ(window->busy, Engine::Window::Free);
            EXPECT_EQ(Platform::currentContext(), Platform::ContextHandle::None);
            EXPECT_TRUE(window->needsRedraw);
            EXPECT_EQ(window->renders, renders + (item.fontRebuilds > 0 ? 0 : 1));
        };
        dropped();
        dropped();
        const int renders = window->renders;
        ASSERT_TRUE(pumpUntil([&] { return !window->needsRedraw; }));
        EXPECT_EQ(window->renders, renders + 1);
        EXPECT_EQ(window->busy, Engine::Window::Free);
        EXPECT_EQ(window->fontRebuilds, item.fontRebuilds > 0 ? item.fontRebuilds - 1 : 0);
        EXPECT_GT(window->textout.font.widths[unsigned('W')], 0);
        const TDropLines once = dropLines(item.caption, testing::internal::GetCapturedStdout());
        EXPECT_EQ(once.printed, 1u);
        EXPECT_EQ(once.copied, 1u);

        testing::internal::CaptureStdout();
        dropped();
        const TDropLines again = dropLines(item.caption, testing::internal::GetCapturedStdout());
        EXPECT_EQ(again.printed, 2u);
        EXPECT_EQ(again.copied, 1u);
        ASSERT_TRUE(pumpUntil([&] { return !window->needsRedraw; }));
    }
}

// A drop whose paint cannot be posted, or whose line cannot be printed to the console, for lack of
// memory as well, goes on all the same: the line reaches standard output, and the next draw succeeds.
// Every allocation of a drop fails in turn, in drops one after the other. The queue takes memory for a
// posted paint only now and then, so before each draw it is filled to where its next post needs memory:
// one of each drop's failures then falls on the paint's post.
TEST_F(ShortDrawDisplay, ADropWithoutMemoryForItsLineGoesOn)
{
    auto window = open("short twice", {20, 20, 220, 220});
    bool shortOfMemory = false;
    window->onRender = [&] {
        if (shortOfMemory)
            throw std::bad_alloc();
    };
    window->renderNow();
    window->renderNow();
    ASSERT_EQ(window->fontRebuilds, 0);
    // What the X server sent as the window appeared: the paints counted below are the drops' own.
    settle();
    // Posts to no window, which draws nothing, until a post finds no memory (and leaves the queue as
    // it was); false when none does.
    const auto fillQueue = [] {
        for (int posts = 0; posts < 1000000; ++posts) {
            AllocationFailure::arm(1);
            try {
                Platform::postMessage(Platform::WindowHandle::None, Platform::Message::Paint, 0, 0);
            } catch (const std::bad_alloc&) {
            }
            AllocationFailure::disarm();
            if (AllocationFailure::failed())
                return true;
        }
        return false;
    };
    // Dispatches what the queue holds; the paints posted to the window among it.
    const auto dispatchQueued = [&] {
        int paints = 0;
        Platform::TMessage message;
        while (Platform::peekMessage(message)) {
            Platform::getMessage(message);
            paints += message.window == window->handle && message.message == Platform::Message::Paint;
            Platform::dispatchMessage(message);
        }
        return paints;
    };
    for (int drop = 0; drop < 40 && !HasFailure(); ++drop) {
        bool paintUnposted = false;
        for (std::uint64_t failing = 1;; ++failing) {
            SCOPED_TRACE("drop " + std::to_string(drop) + ", allocation " + std::to_string(failing));
            ASSERT_TRUE(fillQueue());
            Engine::console().history.clear();
            shortOfMemory = true;
            testing::internal::CaptureStdout();
            AllocationFailure::arm(failing);
            EXPECT_NO_THROW(window->renderNow());
            AllocationFailure::disarm();
            EXPECT_EQ(dropLines("short twice", testing::internal::GetCapturedStdout()).copied, 1u);
            EXPECT_TRUE(window->needsRedraw);
            shortOfMemory = false;
            const int paints = dispatchQueued();
            EXPECT_LE(paints, 1);
            window->renderNow();
            EXPECT_FALSE(window->needsRedraw);
            if (!AllocationFailure::failed() || HasFailure()) {
                EXPECT_EQ(paints, 1);
                break;
            }
            paintUnposted = paintUnposted || paints == 0;
        }
        EXPECT_TRUE(paintUnposted);
    }
}

// The loop draws a first frame, and the console draws after a print, as an event operation of the
// window: marking one as running, at any depth of nesting, takes no memory that a draw could find
// missing.
TEST_F(ShortDrawDisplay, MarkingAnOperationTakesNoMemory)
{
    auto window = open("operations", {20, 20, 220, 220});
    struct Nesting
    {
        static void run(Engine::Window* window, int depth)
        {
            const Engine::Application::OperationScope scope(Engine::application(), window);
            if (depth > 1)
                run(window, depth - 1);
        }
    };
    AllocationFailure::arm(0);
    Nesting::run(window.get(), 300);
    EXPECT_EQ(AllocationFailure::disarm(), 0u);
}

// A render stopped half way, with attributes and matrices pushed, a render target bound, lighting on
// and polygons drawn as lines, leaves OpenGL as a frame starts, however often it stops: the next frame
// draws into the window as every frame does.
TEST_F(ShortDrawDisplay, ADrawStoppedHalfWayLeavesOpenGLAsAFrameStarts)
{
    auto window = open("stopped", {20, 20, 220, 220});
    Engine::GL::FBO target;
    std::string failure;
    ASSERT_TRUE(window->callInContext([&] {
        ASSERT_TRUE(target.createColorOnly({32, 32}, GL_RGBA8, failure)) << failure;
    }));
    window->onRender = [&] {
        glPushAttrib(GL_ENABLE_BIT | GL_SCISSOR_BIT);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 1, 1);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glScalef(0.01f, 0.01f, 1);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glTranslatef(5, 5, 0);
        window->display.bindTarget(&target);
        window->display.enableLighting();
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        throw std::bad_alloc();
    };
    // More than the attribute stack holds.
    for (int stop = 0; stop < 20; ++stop)
        EXPECT_NO_THROW(window->renderNow());
    EXPECT_TRUE(window->needsRedraw);

    struct TFrameStart
    {
        GLint attributes, projections, modelviews, mode, frameBuffer, polygonMode[2];
        GLboolean scissor, lighting;
        GLenum error;
        std::uint8_t centre[4];
    } start{};
    window->onRender = [&] {
        glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &start.attributes);
        glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &start.projections);
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &start.modelviews);
        glGetIntegerv(GL_MATRIX_MODE, &start.mode);
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &start.frameBuffer);
        glGetIntegerv(GL_POLYGON_MODE, start.polygonMode);
        start.scissor = glIsEnabled(GL_SCISSOR_TEST);
        start.lighting = glIsEnabled(GL_LIGHTING);
        start.error = glGetError();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glColor4f(1, 0, 0, 1);
        glRectf(-1, -1, 1, 1);
        glReadPixels(window->clientWidth / 2, window->clientHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                     start.centre);
    };
    window->renderNow();
    EXPECT_FALSE(window->needsRedraw);
    EXPECT_EQ(start.attributes, 0);
    EXPECT_EQ(start.projections, 1);
    EXPECT_EQ(start.modelviews, 1);
    EXPECT_EQ(start.mode, GL_MODELVIEW);
    EXPECT_EQ(start.frameBuffer, 0);
    EXPECT_EQ(start.polygonMode[0], GL_FILL);
    EXPECT_EQ(start.scissor, GL_FALSE);
    EXPECT_EQ(start.lighting, GL_FALSE);
    EXPECT_FALSE(window->display.lightingEnabled);
    EXPECT_FALSE(window->display.targetActive);
    EXPECT_EQ(start.error, GLenum(GL_NO_ERROR));
    EXPECT_EQ(start.centre[0], 255);
    EXPECT_EQ(start.centre[1], 0);
    window->callInContext([&] { target.release(); });
}

} // namespace
