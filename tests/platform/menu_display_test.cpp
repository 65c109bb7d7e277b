// Menus in a real window under an X server (Xvfb) with Mesa: xdotool clicks where the bar and the
// popups are drawn, the window's procedure receives the commands, the drawing is read back, and menus
// that run out of memory while they are drawn.
#include "platform/menu.h"

#include "display_support.h"
#include "platform/sdl_backend.h"
#include "support/allocation_failure.h"
#include "support/driver_refusal.h"

#include <SDL_opengl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <new>
#include <string>

namespace {

using namespace Platform;
using namespace DisplaySupport;
using namespace std::chrono_literals;

std::vector<TMessage> received;
ContextHandle paintContext = ContextHandle::None;

constexpr float clearRed = 0.16f, clearGreen = 0.20f, clearBlue = 0.25f;

// Draws like a document window, into the back buffer: clears everything, then a few shapes in the client
// area.
void draw(WindowHandle window)
{
    const TWindowInfo info = *windowInfo(window);
    const int width = info.client.right - info.client.left;
    const int height = info.client.bottom - info.client.top;
    ASSERT_TRUE(makeCurrent(window, paintContext));
    glViewport(0, 0, width, height);
    glClearColor(clearRed, clearGreen, clearBlue, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3f(0.30f, 0.36f, 0.44f);
    glBegin(GL_LINES);
    for (int x = 0; x < width; x += 32)
        glVertex2i(x, 0), glVertex2i(x, height);
    for (int y = 0; y < height; y += 32)
        glVertex2i(0, y), glVertex2i(width, y);
    glEnd();
    glColor3f(0.85f, 0.55f, 0.20f);
    glRecti(width - 140, 40, width - 40, 140);
}

void paint(WindowHandle window)
{
    draw(window);
    swapBuffers(window);
}

std::intptr_t procedure(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                        std::intptr_t lParam)
{
    received.push_back({window, message, wParam, lParam});
    if (message == Message::Paint && paintContext != ContextHandle::None)
        paint(window);
    return defaultProcedure(window, message, wParam, lParam);
}

enum Id : std::uint32_t
{
    New = 101,
    Open,
    FileSeparator,
    Recent,
    Save,
    ExitSeparator,
    Console,
    Exit,
    TrackFile = 201,
    MapFile,
    Grid = 301,
    Axes,
    ViewSeparator,
    Wireframe,
    Shaded,
    FileMenu = 401,
    ViewMenu,
};

class MenuDisplay : public testing::Test
{
protected:
    void SetUp() override
    {
        useBackend(makeSdlBackend());
        registerClass("menu test", procedure);
        received.clear();
        window = createWindow("menu test", "vestrel menus", {60, 50, 60 + 520, 50 + 340}, Frame::Resizable);
        ASSERT_TRUE(showWindow(window));
        ASSERT_TRUE(setPixelFormat(window, TDisplayDescriptor{}));
        paintContext = createContext(window);

        bar = createMenu();
        file = createMenu();
        recent = createMenu();
        view = createMenu();
        const std::pair<std::uint32_t, const char*> fileItems[] = {
            {New, "&New\tCtrl+N"},      {Open, "&Open...\tCtrl+O"},
            {FileSeparator, "-"},       {Recent, "&Recent files"},
            {Save, "&Save\tCtrl+S"},    {ExitSeparator, "-"},
            {Console, "Show &console"}, {Exit, "E&xit"}};
        for (const auto& [id, caption] : fileItems)
            ASSERT_TRUE(appendMenuItem(file, id, caption));
        ASSERT_TRUE(appendMenuItem(recent, TrackFile, "track01.cgs"));
        ASSERT_TRUE(appendMenuItem(recent, MapFile, "map_alpine.cgs"));
        const std::pair<std::uint32_t, const char*> viewItems[] = {{Grid, "&Grid"},
                                                                   {Axes, "&Axes"},
                                                                   {ViewSeparator, "-"},
                                                                   {Wireframe, "&Wireframe"},
                                                                   {Shaded, "S&haded"}};
        for (const auto& [id, caption] : viewItems)
            ASSERT_TRUE(appendMenuItem(view, id, caption));
        ASSERT_TRUE(appendMenuItem(bar, FileMenu, "&File"));
        ASSERT_TRUE(appendMenuItem(bar, ViewMenu, "&View"));

        set(bar, FileMenu, {"&File", false, false, false, false, file});
        set(bar, ViewMenu, {"&View", false, false, false, false, view});
        set(bar, FileSeparator, {"-", true});
        set(bar, ExitSeparator, {"-", true});
        set(bar, ViewSeparator, {"-", true});
        set(bar, Recent, {"&Recent files", false, false, false, false, recent});
        ASSERT_TRUE(enableMenuItem(bar, Save, false));
        set(bar, Console, {"Show &console", false, false, false, true});
        set(bar, Grid, {"&Grid", false, false, false, true});
        set(bar, Wireframe, {"&Wireframe", false, true, false, true});
        set(bar, Shaded, {"S&haded", false, true, false, false});
        ASSERT_TRUE(setWindowMenu(window, bar));
        ASSERT_TRUE(drawMenuBar(window));
        ASSERT_TRUE(pumpUntil([&] { return count(Message::Paint) > 0; }));
    }

    void TearDown() override
    {
        destroyMenu(bar);
        paintContext = ContextHandle::None;
        shutdown();
    }

    void set(MenuHandle menu, std::uint32_t id, const TMenuItemInfo& info)
    {
        ASSERT_TRUE(setMenuItemInfo(menu, id, info)) << id;
    }

    int count(std::uint32_t message) const
    {
        int found = 0;
        for (const TMessage& item : received)
            found += item.message == message ? 1 : 0;
        return found;
    }

    std::vector<std::uint32_t> commands() const
    {
        std::vector<std::uint32_t> ids;
        for (const TMessage& item : received)
            if (item.message == Message::Command) {
                EXPECT_EQ(highWord(item.wParam), 0);
                ids.push_back(lowWord(item.wParam));
            }
        return ids;
    }

    bool shown(MenuHandle menu, std::uint32_t id) const { return menuItemRect(window, menu, id).has_value(); }

    // Clicks an item that is drawn now and waits until `done` holds.
    bool click(MenuHandle menu, std::uint32_t id, const std::function<bool()>& done)
    {
        const std::optional<TRect> rect = menuItemRect(window, menu, id);
        return rect && clickAt(centre(*rect)) && pumpUntil(done);
    }

    // Clicks an item and checks, once the click is handled, that no command arrived.
    void clickExpectingNothing(MenuHandle menu, std::uint32_t id)
    {
        const std::size_t before = commands().size();
        const std::optional<TRect> rect = menuItemRect(window, menu, id);
        ASSERT_TRUE(rect) << id;
        ASSERT_TRUE(clickAt(centre(*rect)));
        settle();
        EXPECT_EQ(commands().size(), before) << id;
    }

    bool commandArrived(std::uint32_t id) const
    {
        const std::vector<std::uint32_t> ids = commands();
        return !ids.empty() && ids.back() == id;
    }

    // Mesa's software swap copies the back buffer to the window and keeps it, so the back buffer
    // still holds what the last swap showed; the front buffer of an Xvfb window reads as black.
    std::vector<std::uint8_t> screenshot(int& width, int& height) const
    {
        const TRect drawable = windowInfo(window)->window;
        width = drawable.right - drawable.left;
        height = drawable.bottom - drawable.top;
        EXPECT_TRUE(makeCurrent(window, paintContext));
        return DisplaySupport::readBack(width, height);
    }

    WindowHandle window = WindowHandle::None;
    MenuHandle bar = MenuHandle::None;
    MenuHandle file = MenuHandle::None;
    MenuHandle recent = MenuHandle::None;
    MenuHandle view = MenuHandle::None;
};

TEST_F(MenuDisplay, ClicksAtTheDrawnItemsPostTheirIds)
{
    ASSERT_TRUE(click(bar, FileMenu, [&] { return shown(file, New); }));
    EXPECT_TRUE(commands().empty());
    ASSERT_TRUE(click(file, New, [&] { return commandArrived(New); }));
    EXPECT_FALSE(shown(file, New));

    ASSERT_TRUE(click(bar, FileMenu, [&] { return shown(file, Save); }));
    clickExpectingNothing(file, Save);
    clickExpectingNothing(file, FileSeparator);
    EXPECT_TRUE(shown(file, New));
    clickExpectingNothing(file, Recent);
    ASSERT_TRUE(pumpUntil([&] { return shown(recent, MapFile); }));
    ASSERT_TRUE(click(recent, MapFile, [&] { return commandArrived(MapFile); }));
    EXPECT_FALSE(shown(recent, MapFile));

    ASSERT_TRUE(click(bar, ViewMenu, [&] { return shown(view, Axes); }));
    ASSERT_TRUE(click(view, Axes, [&] { return commandArrived(Axes); }));
    ASSERT_TRUE(click(bar, FileMenu, [&] { return shown(file, Console); }));
    ASSERT_TRUE(click(file, Console, [&] { return commandArrived(Console); }));

    const std::vector<std::uint32_t> expected = {New, MapFile, Axes, Console};
    EXPECT_EQ(commands(), expected);
    // Every click so far hit the menus, so none of them reached the window.
    EXPECT_EQ(count(Message::LeftButtonDown), 0);
    EXPECT_EQ(count(Message::LeftButtonUp), 0);
}

TEST_F(MenuDisplay, ClickOutsideClosesTheMenuAndTheNextOneReachesTheClientArea)
{
    ASSERT_TRUE(click(bar, ViewMenu, [&] { return shown(view, Grid); }));
    const TRect client = windowInfo(window)->client;
    const TPoint inside{client.left + 40, client.top + 200};
    ASSERT_TRUE(clickAt(inside));
    ASSERT_TRUE(pumpUntil([&] { return !shown(view, Grid); }));
    settle();
    EXPECT_EQ(count(Message::LeftButtonDown), 0);
    EXPECT_EQ(count(Message::LeftButtonUp), 0);

    ASSERT_TRUE(clickAt(inside));
    ASSERT_TRUE(pumpUntil([&] { return count(Message::LeftButtonUp) == 1; }));
    for (const TMessage& message : received)
        if (message.message == Message::LeftButtonDown) {
            EXPECT_EQ(lowWord(message.lParam), 40);
            EXPECT_EQ(highWord(message.lParam), 200);
        }
    EXPECT_TRUE(commands().empty());
    // The client area starts below the bar.
    const TRect drawable = windowInfo(window)->window;
    EXPECT_EQ(client.top - drawable.top, menuItemRect(window, bar, FileMenu)->bottom - drawable.top + 1);
}

TEST_F(MenuDisplay, ScreenshotShowsTheOpenMenuOverTheWindowsDrawing)
{
    ASSERT_TRUE(click(bar, FileMenu, [&] { return shown(file, Recent); }));
    ASSERT_TRUE(moveTo(centre(*menuItemRect(window, file, Recent))));
    ASSERT_TRUE(pumpUntil([&] { return shown(recent, MapFile); }));
    ASSERT_TRUE(moveTo(centre(*menuItemRect(window, recent, MapFile))));
    settle();
    paint(window);

    int width = 0, height = 0;
    const std::vector<std::uint8_t> pixels = screenshot(width, height);
    ASSERT_TRUE(savePng("menu_open.png", width, height, pixels));
    const TRect drawable = windowInfo(window)->window;
    auto pixel = [&](TPoint screen) {
        const int x = screen.x - drawable.left, y = height - 1 - (screen.y - drawable.top);
        const std::uint8_t* p = pixels.data() + std::size_t((y * width + x) * 4);
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // The bar is light, the window's own drawing dark, the hovered item pale blue.
    const std::array<int, 3> barColour = pixel({drawable.right - 5, drawable.top + 3});
    EXPECT_GT(barColour[0], 220);
    const std::array<int, 3> clientColour = pixel({drawable.left + 5, drawable.bottom - 5});
    EXPECT_LT(clientColour[0], 60);
    const TRect hovered = *menuItemRect(window, recent, MapFile);
    const std::array<int, 3> highlight = pixel({hovered.right - 8, hovered.top + 2});
    EXPECT_GT(highlight[2], highlight[0]);
    EXPECT_GT(highlight[0], 180);

    // Moving along the bar while a menu is open opens the next one.
    ASSERT_TRUE(moveTo(centre(*menuItemRect(window, bar, ViewMenu))));
    ASSERT_TRUE(pumpUntil([&] { return shown(view, Wireframe); }));
    EXPECT_FALSE(shown(file, New));
    ASSERT_TRUE(moveTo(centre(*menuItemRect(window, view, Axes))));
    settle();
    paint(window);
    ASSERT_TRUE(savePng("menu_view.png", width, height, screenshot(width, height)));
}

// Resized by the window system, the window is painted and shows its own drawing under the bar
// without any further event, whether it grew or shrank.
TEST_F(MenuDisplay, AResizedWindowShowsItsDrawingUnderTheBar)
{
    ASSERT_TRUE(moveTo({1, 1}));
    const std::string id = "$(xdotool search --name '^vestrel menus$' | head -1)";
    for (const auto& [width, height] : {std::pair{640, 420}, std::pair{400, 300}}) {
        SCOPED_TRACE(width);
        ASSERT_TRUE(xdotool("windowsize " + id + " " + std::to_string(width) + " " + std::to_string(height)));
        ASSERT_TRUE(pumpUntil([&] {
            const TRect drawable = windowInfo(window)->window;
            return drawable.right - drawable.left == width && drawable.bottom - drawable.top == height;
        }));
        // Near the lower left corner, where the grid leaves the clear colour.
        const TRect client = windowInfo(window)->client;
        const TPoint inside = {client.left + 12, client.bottom - 12};
        const std::array<int, 3> cleared = {int(clearRed * 255 + 0.5f), int(clearGreen * 255 + 0.5f),
                                            int(clearBlue * 255 + 0.5f)};
        std::array<int, 3> shown{};
        const auto showsDrawing = [&] {
            shown = screenColour(inside);
            for (int c = 0; c < 3; ++c)
                if (std::abs(shown[c] - cleared[c]) > 2)
                    return false;
            return true;
        };
        EXPECT_TRUE(pumpUntil(showsDrawing)) << shown[0] << " " << shown[1] << " " << shown[2];
    }
}

// Resized by the window system while a frame is drawn, before the window has read of it: the frame shows
// what the window drew, under the bar, at the size it drew it; then the window is painted at its new size.
TEST_F(MenuDisplay, AWindowResizedWhileAFrameIsDrawnShowsThatFrameWhole)
{
    ASSERT_TRUE(moveTo({1, 1}));
    settle();
    const std::string id = "$(xdotool search --name '^vestrel menus$' | head -1)";
    const std::array<int, 3> cleared = {int(clearRed * 255 + 0.5f), int(clearGreen * 255 + 0.5f),
                                        int(clearBlue * 255 + 0.5f)};
    // A point 12 pixels right of the view's left edge and above the bottom of what the window shows, where
    // the grid leaves the clear colour.
    std::array<int, 3> shown{};
    const auto showsDrawing = [&](int bottom) {
        shown = screenColour({windowInfo(window)->client.left + 12, bottom - 12});
        for (int c = 0; c < 3; ++c)
            if (std::abs(shown[c] - cleared[c]) > 2)
                return false;
        return true;
    };
    for (const auto& [width, height] : {std::pair{600, 400}, std::pair{440, 320}}) {
        SCOPED_TRACE(width);
        const TRect drawn = windowInfo(window)->window;
        draw(window);
        ASSERT_TRUE(xdotool("windowsize " + id + " " + std::to_string(width) + " " + std::to_string(height)));
        ScreenSupport::sync();
        ASSERT_TRUE(swapBuffers(window));
        ScreenSupport::sync();
        // The frame as drawn, cut at the window's new bottom.
        EXPECT_TRUE(showsDrawing(std::min(drawn.bottom, drawn.top + height)))
            << shown[0] << " " << shown[1] << " " << shown[2];
        ASSERT_TRUE(pumpUntil([&] {
            const TRect drawable = windowInfo(window)->window;
            return drawable.right - drawable.left == width && drawable.bottom - drawable.top == height;
        }));
        EXPECT_TRUE(pumpUntil([&] { return showsDrawing(windowInfo(window)->window.bottom); }))
            << shown[0] << " " << shown[1] << " " << shown[2];
    }
}

TEST_F(MenuDisplay, DrawingTheMenusLeavesTheWindowsGlStateAlone)
{
    ASSERT_TRUE(click(bar, FileMenu, [&] { return shown(file, New); }));
    ASSERT_TRUE(makeCurrent(window, paintContext));
    glViewport(3, 4, 50, 60);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glTranslatef(0.5f, 0, 0);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glColor4f(0.25f, 0.5f, 0.75f, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    ASSERT_TRUE(swapBuffers(window));

    EXPECT_EQ(currentContext(), paintContext);
    EXPECT_EQ(currentWindow(), window);
    GLint viewport[4] = {}, mode = 0, alignment = 0;
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(viewport[0], 3);
    EXPECT_EQ(viewport[3], 60);
    EXPECT_EQ(mode, GL_TEXTURE);
    EXPECT_EQ(alignment, 8);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    GLfloat matrix[16] = {}, colour[4] = {};
    glGetFloatv(GL_TEXTURE_MATRIX, matrix);
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(matrix[12], 0.5f);
    EXPECT_EQ(colour[2], 0.75f);
}

// Menus that run out of memory while they are drawn over a window's first frame (their glyph atlas
// among it) throw before the swap and leave the window's own context current, for every allocation
// that drawing makes.
TEST_F(MenuDisplay, MenusWithoutMemoryLeaveTheWindowsContextCurrent)
{
    const WindowHandle fresh =
        createWindow("menu test", "vestrel menus again", {620, 50, 620 + 320, 50 + 240}, Frame::Resizable);
    ASSERT_TRUE(showWindow(fresh));
    ASSERT_TRUE(setPixelFormat(fresh, TDisplayDescriptor{}));
    const ContextHandle context = createContext(fresh);
    ASSERT_TRUE(setWindowMenu(fresh, bar));
    ASSERT_TRUE(makeCurrent(fresh, context));
    glClearColor(clearRed, clearGreen, clearBlue, 1);
    for (std::uint64_t failing = 1;; ++failing) {
        SCOPED_TRACE("allocation " + std::to_string(failing));
        // The driver compiles the new context's shaders meanwhile: its own allocations are spared.
        AllocationFailure::arm(failing, AllocationFailure::Counting::SparingLoadedLibraries);
        bool thrown = false;
        try {
            EXPECT_TRUE(swapBuffers(fresh));
        } catch (const std::bad_alloc&) {
            thrown = true;
        }
        AllocationFailure::disarm();
        EXPECT_EQ(thrown, AllocationFailure::failed());
        EXPECT_EQ(currentContext(), context);
        GLfloat clear[4] = {};
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        EXPECT_EQ(clear[2], clearBlue) << "another context is current";
        if (!thrown || testing::Test::HasFailure())
            break;
    }
    makeCurrent(WindowHandle::None, ContextHandle::None);
    deleteContext(context);
    destroyWindow(fresh);
}

// The unpack alignment the menus' context holds at the first call of the frame's atlas making; 0 before.
GLint alignmentAtAtlas = 0;

// An atlas the driver refuses for memory (its name or its image), alone or with every later call: the
// frames go on with one line on standard error for the run of refusals, the atlas is not taken as made,
// and the next draw once the driver accepts makes it, in a context whose unpack state the failed making
// left as it found it: the window shows what one never refused shows.
TEST_F(MenuDisplay, AnAtlasTheDriverRefusesIsMadeAgainByTheNextDraw)
{
    const auto open = [this](ContextHandle& context) {
        const WindowHandle fresh = createWindow("menu test", "vestrel menus again",
                                                {620, 50, 620 + 320, 50 + 240}, Frame::Resizable);
        EXPECT_TRUE(showWindow(fresh));
        EXPECT_TRUE(setPixelFormat(fresh, TDisplayDescriptor{}));
        context = createContext(fresh);
        EXPECT_TRUE(setWindowMenu(fresh, bar));
        EXPECT_TRUE(makeCurrent(fresh, context));
        glClearColor(clearRed, clearGreen, clearBlue, 1);
        return fresh;
    };
    // A frame cleared to one colour, with the menus drawn over it, and what it shows.
    const auto frame = [](WindowHandle fresh) {
        alignmentAtAtlas = 0;
        glClear(GL_COLOR_BUFFER_BIT);
        EXPECT_TRUE(swapBuffers(fresh));
        const TRect drawable = windowInfo(fresh)->window;
        const int width = drawable.right - drawable.left, height = drawable.bottom - drawable.top;
        const std::vector<std::uint8_t> pixels = DisplaySupport::readBack(width, height);
        // A refused atlas made in this frame left the unpack state of its context as it found it.
        EXPECT_TRUE(alignmentAtAtlas == 0 || alignmentAtAtlas == 4) << alignmentAtAtlas;
        return pixels;
    };
    const auto close = [](WindowHandle fresh, ContextHandle context) {
        makeCurrent(WindowHandle::None, ContextHandle::None);
        deleteContext(context);
        destroyWindow(fresh);
    };
    DriverRefusal::watch([](DriverRefusal::Kind) {
        if (alignmentAtAtlas == 0)
            glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignmentAtAtlas);
    });
    ContextHandle context = ContextHandle::None;
    WindowHandle fresh = open(context);
    const std::vector<std::uint8_t> never = frame(fresh);
    close(fresh, context);

    for (const DriverRefusal::Failing mode :
         {DriverRefusal::Failing::One, DriverRefusal::Failing::FromThenOn})
        for (const std::uint64_t first : {1, 2}) {
            SCOPED_TRACE(
                std::string(first == 1 ? "its name" : "its image") +
                (mode == DriverRefusal::Failing::One ? " refused" : " and every later call refused"));
            fresh = open(context);
            testing::internal::CaptureStderr();
            DriverRefusal::arm(DriverRefusal::Kind::Textures, first, mode);
            frame(fresh);
            frame(fresh);
            EXPECT_GT(DriverRefusal::refused(), 0u);
            DriverRefusal::lift();
            EXPECT_TRUE(frame(fresh) == never)
                << "the menus are not drawn as a window never refused draws them";
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      "The menus are drawn without their captions: out of memory\n");
            close(fresh, context);
        }
    DriverRefusal::watch(nullptr);
}

} // namespace
