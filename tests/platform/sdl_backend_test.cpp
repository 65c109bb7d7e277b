// Real windows under an X server (Xvfb) with Mesa's GL: what the SDL2 backend makes is checked by
// reading pixels back and by driving the window system with xdotool.
#include "platform/sdl_backend.h"

#include "display_support.h"
#include "dropped_input.h"

#include "general/assertion.h"
#include "general/thread_system.h"
#include "platform/core_services.h"
#include "support/allocation_failure.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

using namespace Platform;
using DisplaySupport::pumpUntil;

// No message box may ever wait for a user during these tests.
const int nonInteractive = setenv("VESTREL_NONINTERACTIVE", "1", 1);

// Shared by the window procedure and the tests, in order of arrival. SetUp empties it, so a test
// sees only its own messages.
std::vector<TMessage> received;

// Logs first and then passes the message on, so default handling still happens and its result goes
// back unchanged.
std::intptr_t recordingProcedure(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                 std::intptr_t lParam)
{
    received.push_back({window, message, wParam, lParam});
    return defaultProcedure(window, message, wParam, lParam);
}

// Gives each test a new backend with an empty log and shuts it down afterwards. The class "test"
// has to be registered before openWindow, which creates its windows by that name.
class SdlBackend : public testing::Test
{
protected:
    void SetUp() override
    {
        useBackend(makeSdlBackend());
        registerClass("test", recordingProcedure);
        received.clear();
    }
    void TearDown() override { shutdown(); }

    // The rectangle holds left, top, right and bottom, so {20, 20, 84, 84} is 64 by 64 outside.
    // The window is shown and given its pixel format but no context; callers create one and make
    // it current before any GL call. A failed step is recorded without stopping the test.
    WindowHandle openWindow(const char* caption, TRect outer, const TDisplayDescriptor& descriptor = {})
    {
        const WindowHandle window = createWindow("test", caption, outer, Frame::Resizable);
        EXPECT_TRUE(showWindow(window));
        EXPECT_TRUE(setPixelFormat(window, descriptor)) << SDL_GetError();
        return window;
    }

    // Searches the whole log, so once a message has arrived the answer stays true. That makes it
    // usable as a condition for pumpUntil.
    bool receivedMessage(std::uint32_t id) const
    {
        for (const TMessage& message : received)
            if (message.message == id)
                return true;
        return false;
    }

    // Keeps two ranges of ids, keyboard and mouse buttons, in order of arrival. Paint messages and
    // the pointer moves that xdotool causes are left out, so a test can compare the rest entry by
    // entry.
    std::vector<TMessage> receivedInput() const
    {
        std::vector<TMessage> input;
        for (const TMessage& message : received)
            if ((message.message >= Message::KeyDown && message.message <= Message::SystemKeyUp) ||
                (message.message >= Message::LeftButtonDown && message.message <= Message::ExtraButtonUp))
                input.push_back(message);
        return input;
    }
};

// Reads the back buffer, so it has to run before swapBuffers, after which the contents are
// undefined. As usual in GL, y counts from the bottom.
std::uint32_t pixelAt(int x, int y)
{
    std::uint32_t pixel = 0;
    glReadBuffer(GL_BACK);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
    return pixel;
}

// In memory the bytes are FF 00 00 FF: full red, no green, no blue, full alpha. Pure blue is 00 00
// FF FF, which reads as 0xFFFF0000.
constexpr std::uint32_t opaqueRed = 0xFF0000FF; // RGBA bytes read as a little-endian word

TEST_F(SdlBackend, TextureMadeInOneContextDrawsInTheSharingOne)
{
    const WindowHandle first = openWindow("first", {20, 20, 84, 84});
    const WindowHandle second = openWindow("second", {120, 20, 184, 84});
    const ContextHandle firstContext = createContext(first);
    const ContextHandle secondContext = createContext(second);
    // The control: it belongs to the same window as secondContext but shares with nobody, so a
    // texture seen in one and not in the other is down to sharing.
    const ContextHandle lonelyContext = createContext(second);
    // Sharing is set up before either context holds a texture.
    ASSERT_TRUE(shareContexts(firstContext, secondContext));

    ASSERT_TRUE(makeCurrent(first, firstContext));
    // With every texel the same colour, filtering cannot change what is read back.
    const std::uint32_t red[4] = {opaqueRed, opaqueRed, opaqueRed, opaqueRed};
    const GLuint texture = DisplaySupport::finishedTexture(red);

    ASSERT_TRUE(makeCurrent(second, secondContext));
    EXPECT_EQ(currentWindow(), second);
    ASSERT_TRUE(glIsTexture(texture));
    glViewport(0, 0, 64, 64);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_QUADS); // fixed function: the compatibility profile
    // The quad runs from -1 to 0 in x and over the full height, which in a 64 pixel viewport is
    // columns 0 to 31. Column 16 therefore shows the texture and column 48 the clear colour. The
    // current colour is still white, so the texel comes through unchanged.
    glTexCoord2f(0, 0), glVertex2f(-1, -1);
    glTexCoord2f(1, 0), glVertex2f(0, -1);
    glTexCoord2f(1, 1), glVertex2f(0, 1);
    glTexCoord2f(0, 1), glVertex2f(-1, 1);
    glEnd();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(pixelAt(16, 32), opaqueRed);
    EXPECT_EQ(pixelAt(48, 32), 0xFFFF0000u); // the blue clear colour
    EXPECT_TRUE(swapBuffers(second));

    ASSERT_TRUE(makeCurrent(second, lonelyContext));
    EXPECT_FALSE(glIsTexture(texture));

    ASSERT_TRUE(makeCurrent(WindowHandle::None, ContextHandle::None));
    EXPECT_EQ(currentContext(), ContextHandle::None);
}

TEST_F(SdlBackend, MultisampleAndStencilRequestsAreHonoured)
{
    struct Case
    {
        std::uint8_t samples;
        std::uint8_t stencil;
    };
    // Multisampling alone, stencil alone, then both together.
    const Case cases[] = {{4, 0}, {0, 8}, {4, 8}};
    int x = 0;
    for (const Case& item : cases) {
        TDisplayDescriptor descriptor;
        descriptor.depthBits = 24;
        descriptor.samples = item.samples;
        descriptor.stencilBits = item.stencil;
        const WindowHandle window = openWindow("format", {x, 300, x + 32, 332}, descriptor);
        // Windows are 32 wide and stay open, so steps of 40 put them at 0, 40 and 80 without
        // overlap.
        x += 40;
        ASSERT_TRUE(makeCurrent(window, createContext(window)));
        // A failed query leaves its variable untouched. Starting at -1 keeps that from passing as
        // the 0 samples expected in the second case.
        GLint samples = -1, stencil = -1, depth = -1;
        glGetIntegerv(GL_SAMPLES, &samples);
        glGetIntegerv(GL_STENCIL_BITS, &stencil);
        glGetIntegerv(GL_DEPTH_BITS, &depth);
        // The sample count must match exactly, while stencil and depth may be larger than asked,
        // for example 8 stencil bits where 0 were requested.
        EXPECT_EQ(samples, item.samples);
        EXPECT_GE(stencil, item.stencil);
        EXPECT_GE(depth, 24);
    }
}

TEST_F(SdlBackend, ProcAddressFollowsTheAdvertisedExtensions)
{
    const WindowHandle window = openWindow("extensions", {0, 0, 16, 16});
    ASSERT_TRUE(makeCurrent(window, createContext(window)));
    ASSERT_TRUE(hasGlExtension("GL_ARB_multitexture"));
    EXPECT_NE(procAddress("glActiveTextureARB"), nullptr);
    EXPECT_NE(procAddress("glGenFramebuffers"), nullptr);
    // Mesa hands out a stub for this name; it must still count as missing unless advertised.
    EXPECT_NE(SDL_GL_GetProcAddress("glProgramParameteriEXT"), nullptr);
    EXPECT_EQ(procAddress("glProgramParameteriEXT") != nullptr, hasGlExtension("GL_EXT_geometry_shader4"));
    // The Windows name is looked up through the same call, and an interval set through the
    // returned pointer has to show in swapInterval.
    auto setInterval = reinterpret_cast<SwapIntervalProcedure>(procAddress("wglSwapIntervalEXT"));
    ASSERT_NE(setInterval, nullptr);
    setInterval(0);
    EXPECT_EQ(swapInterval(), 0);
}

TEST_F(SdlBackend, KeysAndClicksFromTheWindowSystemArriveAsMessages)
{
    // The caption is what DisplaySupport::focus looks for, so it must differ from other windows'
    // captions.
    const WindowHandle window = openWindow("vestrel xdotool keys", {100, 100, 300, 250});
    ASSERT_TRUE(makeCurrent(window, createContext(window)));
    ASSERT_TRUE(swapBuffers(window));
    ASSERT_TRUE(pumpUntil([&] { return receivedMessage(Message::Paint); }));
    // Read after the first paint, in screen coordinates, because xdotool moves the pointer on the
    // screen and not within the window.
    const TRect client = windowInfo(window)->client;
    ASSERT_TRUE(DisplaySupport::focus("vestrel xdotool keys"));
    ASSERT_TRUE(DisplaySupport::xdotool("key a shift+b mousemove " + std::to_string(client.left + 50) + " " +
                                        std::to_string(client.top + 60) + " click 1 click 3"));
    // The right button's release is the last input sent, so once it is logged the earlier input is
    // there too.
    ASSERT_TRUE(pumpUntil([&] { return receivedMessage(Message::RightButtonUp); }));

    // A wParam of 0 means that the value is not compared. Key messages carry the upper-case letter
    // whatever the Shift state, while Character carries what was typed: 'a', then 'B'.
    struct Expected
    {
        std::uint32_t message;
        std::uintptr_t wParam;
    };
    // xdotool lets go of Shift before the letter.
    const Expected expected[] = {
        {Message::KeyDown, 'A'},        {Message::Character, 'a'},     {Message::KeyUp, 'A'},
        {Message::KeyDown, Key::Shift}, {Message::KeyDown, 'B'},       {Message::Character, 'B'},
        {Message::KeyUp, Key::Shift},   {Message::KeyUp, 'B'},         {Message::LeftButtonDown, 0},
        {Message::LeftButtonUp, 0},     {Message::RightButtonDown, 0}, {Message::RightButtonUp, 0},
    };
    std::vector<TMessage> input = receivedInput();
    // Has to stop the test on a mismatch, since the loop and the checks of input[8] index by
    // position.
    ASSERT_EQ(input.size(), std::size(expected));
    for (std::size_t i = 0; i < input.size(); ++i) {
        EXPECT_EQ(input[i].message, expected[i].message) << i;
        if (expected[i].wParam) {
            EXPECT_EQ(input[i].wParam, expected[i].wParam) << i;
        }
        EXPECT_EQ(input[i].window, window);
    }
    // Entry 8 is the left button press. Its lParam packs x in the low word and y in the high word,
    // relative to the client area, whereas cursorPosition answers in screen coordinates.
    EXPECT_EQ(lowWord(input[8].lParam), 50);
    EXPECT_EQ(highWord(input[8].lParam), 60);
    EXPECT_EQ(cursorPosition(), (TPoint{client.left + 50, client.top + 60}));
}

TEST_F(SdlBackend, HookSeesAReleaseOutsideTheWindow)
{
    const WindowHandle window = openWindow("vestrel xdotool hook", {100, 100, 300, 250});
    ASSERT_TRUE(makeCurrent(window, createContext(window)));
    ASSERT_TRUE(swapBuffers(window));
    ASSERT_TRUE(pumpUntil([&] { return receivedMessage(Message::Paint); }));
    std::vector<std::pair<std::uint32_t, TPoint>> hooked;
    // Declared before the callback, which captures it by reference and needs the finished handle
    // to call the next hook.
    HookHandle hook = HookHandle::None;
    hook = setMouseHook([&](int code, std::uint32_t message, const TMouseHookEvent& event) {
        hooked.emplace_back(message, event.point);
        return callNextMouseHook(hook, code, message, event);
    });
    const TRect client = windowInfo(window)->client;
    // The button is left down here and released by a second command, so the pointer can leave the
    // window in between.
    const std::string command = "timeout 60 xdotool mousemove " + std::to_string(client.left + 20) + " " +
                                std::to_string(client.top + 20) + " mousedown 1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(pumpUntil([&] { return receivedMessage(Message::LeftButtonDown); }));
    // The window spans 100 to 300 across and 100 to 250 down, so 600, 600 lies well outside.
    ASSERT_EQ(std::system("timeout 60 xdotool mousemove 600 600 mouseup 1"), 0);
    const auto releasedOutside = [&] {
        for (const auto& [message, point] : hooked)
            if (message == Message::LeftButtonUp && point == TPoint{600, 600})
                return true;
        return false;
    };
    ASSERT_TRUE(pumpUntil(releasedOutside));
    // Checked only after the hook has seen the release, so its absence from the log is not just a
    // matter of timing.
    EXPECT_FALSE(receivedMessage(Message::LeftButtonUp));
    // The callback refers to locals of this test, so it must not outlive them.
    EXPECT_TRUE(removeMouseHook(hook));
}

// A drop of files as SDL delivers it (a begin, a name per file, the end), translated with one allocation
// failing alone or every one from it on: the window gets all the names or none, with the report of a
// dropped drop, and a later drop arrives whole.
TEST_F(SdlBackend, ADropThatCannotKeepItsNamesArrivesWholeOrNotAtAll)
{
    using AllocationFailure::Counting;
    using AllocationFailure::Failing;
    const WindowHandle window = openWindow("vestrel drop", {100, 100, 300, 250});
    ASSERT_TRUE(acceptDrops(window, true));
    // The handle is not SDL's window id, so the id is found by title. SDL never gives out 0, which
    // here means not found yet.
    Uint32 windowId = 0;
    for (Uint32 id = 1; id < 1000 && windowId == 0; ++id)
        if (SDL_Window* found = SDL_GetWindowFromID(id);
            found && std::strcmp(SDL_GetWindowTitle(found), "vestrel drop") == 0)
            windowId = id;
    ASSERT_NE(windowId, 0u);
    // The second name is too long for the usual small-string buffer, so keeping it takes an
    // allocation of its own that can fail.
    const std::vector<std::string> names = {"/tmp/one.cgs", "/tmp/a rather long name of a second file.map",
                                            "/tmp/three.gra"};
    // SDL's own events, which hand each name over for the backend to free.
    const auto pushDrop = [&] {
        SDL_Event event{};
        event.drop.windowID = windowId;
        event.type = SDL_DROPBEGIN;
        SDL_PushEvent(&event);
        for (const std::string& name : names) {
            event.type = SDL_DROPFILE;
            event.drop.file = SDL_strdup(name.c_str());
            SDL_PushEvent(&event);
        }
        event.type = SDL_DROPCOMPLETE;
        // The last name already belongs to the event before; clearing the pointer keeps it from
        // being handed over twice.
        event.drop.file = nullptr;
        SDL_PushEvent(&event);
    };
    // The drops that arrived, each with its names.
    const auto arrived = [&] {
        std::vector<std::vector<std::string>> drops;
        TMessage message;
        while (peekMessage(message)) {
            getMessage(message);
            dispatchMessage(message);
        }
        for (const TMessage& item : std::exchange(received, {}))
            if (item.message == Message::DropFiles) {
                drops.emplace_back();
                for (std::size_t i = 0; i < dropFileCount(item.wParam); ++i)
                    drops.back().push_back(dropFileName(item.wParam, i));
                finishDrop(item.wParam);
            }
        return drops;
    };
    // Clears what opening the window queued, so that the peek under failing allocations meets the
    // drop.
    arrived();
    {
        const DroppedInput::Recorder recorder;
        DroppedInput::sweepBothWays([&](std::uint64_t failing, Failing mode) {
            // Pushed before arming, so that copying the names and queuing SDL's events neither
            // fail nor count.
            pushDrop();
            AllocationFailure::arm(failing, Counting::All, mode);
            TMessage message;
            // This one call, which translates the events, is all that runs with failures armed.
            // The message stays queued for arrived to collect.
            peekMessage(message);
            // Disarmed before anything else, since arrived allocates too.
            AllocationSweep::lastCount = AllocationFailure::disarm();
            const bool failed = AllocationFailure::failed();
            const std::vector<std::vector<std::string>> drops = arrived();
            const std::vector<TMessage>& reports = DroppedInput::reports;
            // No drop is acceptable only if an allocation failed, and then needs exactly one
            // report. A failure that still lets all the names through is accepted as well,
            // provided nothing was reported.
            if (drops.empty()) {
                EXPECT_TRUE(failed);
                EXPECT_EQ(reports.size(), 1u);
                // EXPECT does not stop the test, so the emptiness check guards the index.
                EXPECT_TRUE(!reports.empty() && reports[0].window == window &&
                            reports[0].message == Message::DropFiles);
            } else {
                EXPECT_EQ(drops, std::vector<std::vector<std::string>>{names});
                EXPECT_TRUE(reports.empty());
            }
            return failed;
        });
    }
    pushDrop();
    EXPECT_EQ(arrived(), std::vector<std::vector<std::string>>{names});
}

TEST_F(SdlBackend, MessageBoxReturnsAtOnceWhenNonInteractive)
{
    const WindowHandle window = openWindow("box owner", {0, 0, 16, 16});
    EXPECT_EQ(messageBox(window, "error", "Critical OpenGL extension exception: Pointer not found: glFoo"),
              1);
    const std::vector<TMessageBoxRecord> boxes = takeMessageBoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "error");
}

TEST_F(SdlBackend, ClipboardRoundTripsCodePageText)
{
    // SDL's clipboard holds UTF-8, in which these high bytes are not valid alone, so text must be
    // converted both ways. The space after \x80 also ends the escape, which would otherwise
    // swallow the "ca" of the word.
    setClipboardText("\x80 caf\xE9 \x93quoted\x94");
    EXPECT_EQ(clipboardText(), "\x80 caf\xE9 \x93quoted\x94");
}

TEST_F(SdlBackend, CoreClipboardKeepsTheFirst255CodePageBytes)
{
    installCoreServices();
    // This character takes two bytes in UTF-8, so 300 become 600. Cutting at 255 bytes of UTF-8
    // would keep only 127 whole characters; the limit has to apply after conversion back.
    const std::string text = std::string(300, '\xE9');
    ASSERT_TRUE(System::setClipboardText(text.c_str()));
    char buffer[System::clipboardTextSize];
    ASSERT_TRUE(System::getClipboardText(buffer));
    EXPECT_EQ(std::string(buffer), text.substr(0, 255));
}

TEST_F(SdlBackend, CoreErrorBoxGoesThroughTheLayer)
{
    installCoreServices();
    // Drops any earlier records, so that the count of one below belongs to showErrorBox.
    takeMessageBoxRecords();
    showErrorBox("Unable to decode face");
    const std::vector<TMessageBoxRecord> boxes = takeMessageBoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "error");
    EXPECT_EQ(boxes[0].text, "Unable to decode face");
}

TEST_F(SdlBackend, CursorQueriesWorkBeforeAnyWindow)
{
    // No window is open and no clip has been set, yet the rectangle must have an area and hold the
    // pointer.
    const TRect screen = cursorClip();
    EXPECT_GT(screen.right - screen.left, 0);
    EXPECT_GT(screen.bottom - screen.top, 0);
    EXPECT_TRUE(screen.contains(cursorPosition()));
    releaseCursorClip();
}

TEST_F(SdlBackend, DestroyingAWindowReleasesItsCurrentContext)
{
    const WindowHandle window = openWindow("doomed", {0, 0, 16, 16});
    const ContextHandle context = createContext(window);
    ASSERT_TRUE(makeCurrent(window, context));
    ASSERT_TRUE(destroyWindow(window));
    EXPECT_TRUE(receivedMessage(Message::Destroy));
    EXPECT_EQ(currentContext(), ContextHandle::None);
    // The window's handle is dead from here on, so using it or destroying it again must fail. The
    // context is only released, not deleted, and still has to be deleted by its owner.
    EXPECT_FALSE(makeCurrent(window, context));
    EXPECT_FALSE(destroyWindow(window));
    EXPECT_TRUE(deleteContext(context));
}

} // namespace
