// The window procedure's table, the event loop and its deferred queue, closes during long
// operations, on the fake backend.
#include "engine/interface/application.h"

#include "console_lines.h"
#include "engine/interface/console.h"
#include "engine/interface/mouse.h"
#include "engine_support.h"
#include "platform/menu.h"
#include "support/allocation_failure.h"

#include <new>
#include <stdexcept>

namespace {

using namespace EngineTesting;
using namespace Platform::Message;

// The messages that reached the default procedure, through the test seam.
std::vector<std::uint32_t> defaulted;

// Notes the message and still forwards it, so a message keeps its normal effect while a test
// counts what got this far.
std::intptr_t recordingDefault(Platform::WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                               std::intptr_t lParam)
{
    defaulted.push_back(message);
    return Platform::defaultProcedure(window, message, wParam, lParam);
}

// Puts recordingDefault in place of the default procedure for the length of each test. The base
// fixture is set up first and torn down last, so the swap happens inside its lifetime.
class ApplicationTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // The list is a global of this namespace and would otherwise still hold the messages of
        // the test before.
        defaulted.clear();
        // setDefaultProcedure returns the procedure it replaces, which TearDown needs to put back.
        previousDefault = Engine::setDefaultProcedure(recordingDefault);
    }
    void TearDown() override
    {
        // Put back before the base teardown, so nothing that teardown sends is recorded here.
        Engine::setDefaultProcedure(previousDefault);
        EngineTest::TearDown();
    }

    Platform::WindowProcedure previousDefault = nullptr;
};

// Fills the action argument of addMenuFunction where a test needs only the entry, or sets its
// memberAction afterwards.
void noAction() {}

// Hands messages straight to wExecuteEvent, without the loop, and checks three things for each
// row: the handler calls that were logged, the returned answer and whether the default procedure
// was reached. All rows share one window, so a row can depend on the state an earlier one left.
TEST_F(ApplicationTest, WindowProcedureTable)
{
    auto window = open("w");
    window->firstFramePending = false;
    window->needsRedraw = false;
    Engine::MenuEntry* removed = window->addMenuFunction("Main/Gone", noAction);
    // Copied before the removal, because the entry is not to be read afterwards. A command with
    // this id must then call nothing and answer 0.
    const std::uint32_t removedId = removed->id;
    window->removeMenuEntry(removed);

    // One message and its expected outcome. reachesDefault stands for exactly one forwarded
    // message when true and for none when false.
    struct Case
    {
        const char* name;
        std::uint32_t message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
        std::function<void()> setUp;
        std::vector<std::string> calls;
        std::intptr_t answer;
        bool reachesDefault;
    };
    // The second argument is the high word, which carries the number of the extra button. Number 1
    // becomes key 291, while 2 and 7 both become 292.
    const std::uintptr_t extra1 = Platform::makeParameter(0, 1);
    const std::uintptr_t extra2 = Platform::makeParameter(0, 2);
    const std::uintptr_t extra7 = Platform::makeParameter(0, 7);
    // Makes a setUp that forces the state of key 16. down is captured by value because it is a
    // parameter of the outer lambda and is gone by the time the row runs.
    auto shift = [&](bool down) { return [&, down] { window->inputMap.pressed[16] = down; }; };
    // The order of the rows matters. Shift set for "character with Shift" is still down for the
    // digit row, which shows that '5' stays '5', until the circumflex row lifts it. The window
    // starts focused, so the first focus row logs nothing, and the blur is what lets the next one
    // log "focus". The wheel row packs -240 as the 16-bit word 65296, which must be read back as
    // signed. Mouse leave releases all five buttons, 288 to 292, even those that were not pressed.
    const Case cases[] = {
        {"command with a high word", Command, Platform::makeParameter(5, 1), 0, nullptr, {}, 0, false},
        {"command of a removed entry", Command, removedId, 0, nullptr, {}, 0, false},
        {"erase background", EraseBackground, 0, 0, nullptr, {}, 1, false},
        {"extra button 1 press", ExtraButtonDown, extra1, 0, nullptr, {"keyDown 291"}, 0, true},
        {"extra button 1 release", ExtraButtonUp, extra1, 0, nullptr, {"keyUp 291"}, 0, false},
        {"extra button 2 press", ExtraButtonDown, extra2, 0, nullptr, {"keyDown 292"}, 0, true},
        {"extra button 7 release", ExtraButtonUp, extra7, 0, nullptr, {"keyUp 292"}, 0, false},
        {"extra button 7 press", ExtraButtonDown, extra7, 0, nullptr, {"keyDown 292"}, 0, true},
        {"character", Character, 'q', 0, shift(false), {"char q"}, 0, true},
        {"character with Shift", Character, 'q', 0, shift(true), {"char Q"}, 0, true},
        {"digit with Shift", Character, '5', 0, nullptr, {"char 5"}, 0, true},
        {"a with circumflex", Character, 0xE2, 0, shift(false), {"char a"}, 0, true},
        {"refused character", Character, '@', 0, nullptr, {}, 0, true},
        {"key press", KeyDown, 65, 0, nullptr, {"keyDown 65"}, 0, true},
        {"system key release", SystemKeyUp, 18, 0, nullptr, {"keyUp 18"}, 0, true},
        {"wheel",
         MouseWheel,
         Platform::makeParameter(0, std::uint16_t(-240)),
         0,
         nullptr,
         {"wheel -240"},
         0,
         true},
        {"moving", Moving, 0, 0, nullptr, {"move"}, 0, true},
        {"focus while focused", SetFocus, 0, 0, nullptr, {}, 0, true},
        {"focus lost", KillFocus, 0, 0, nullptr, {"blur"}, 0, true},
        {"focus", SetFocus, 0, 0, nullptr, {"focus"}, 0, true},
        {"drop refused", DropFiles, 12345, 0, nullptr, {}, 0, true},
        {"empty drop", DropFiles, 12345, 0, [&] { window->acceptsDrops = true; }, {}, 0, true},
        {"create request without a record", CreateRequest, 0, 0, nullptr, {}, 0, true},
        {"mouse leave",
         MouseLeave,
         0,
         0,
         nullptr,
         {"keyUp 288", "keyUp 289", "keyUp 290", "keyUp 291", "keyUp 292"},
         0,
         true},
        {"unknown message", 0x7777, 0, 0, nullptr, {}, 0, true},
    };
    for (const Case& item : cases) {
        if (item.setUp)
            item.setUp();
        // Cleared after setUp, so that only what the message itself causes is compared.
        log.clear();
        defaulted.clear();
        const std::intptr_t answer =
            Engine::wExecuteEvent(window->handle, item.message, item.wParam, item.lParam);
        EXPECT_EQ(log, item.calls) << item.name;
        EXPECT_EQ(answer, item.answer) << item.name;
        EXPECT_EQ(defaulted.size(), item.reachesDefault ? 1u : 0u) << item.name;
    }
    // Not even the create request without a record has cost the window its native side.
    EXPECT_TRUE(window->created);
    // A handle that is not listed goes straight to the default procedure.
    defaulted.clear();
    log.clear();
    Engine::wExecuteEvent(Platform::WindowHandle{0x7FFF}, KeyDown, 65, 0);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(defaulted.size(), 1u);
}

// Two files in one drop must give one handler call. Separate calls would log "drop a.cgs" and
// "drop b c.obj" instead of the joined line.
TEST_F(ApplicationTest, DroppedFilesArriveAsOneArray)
{
    auto window = open("w");
    window->acceptsDrops = true;
    window->show();
    // Accepting is switched on twice: the flag above is the engine window's own, this call tells
    // the platform about the native window.
    Platform::acceptDrops(window->handle, true);
    run({[&] { fake->drop(window->handle, {"a.cgs", "b c.obj"}); }});
    EXPECT_EQ(std::count(log.begin(), log.end(), "drop a.cgs b c.obj"), 1);
}

// The window that gets the message only carries it. The window that is made is the target named in
// the record, whose address travels in lParam.
TEST_F(ApplicationTest, ACreateRequestRecreatesItsTarget)
{
    auto window = open("w");
    // A log of its own keeps the target's lines apart from those of the carrying window.
    std::vector<std::string> otherLog;
    LoggingWindow target(otherLog);
    Engine::TCreateRequest request{&target, "again", 50, 60, 320, 240, Engine::defaultDisplayDescriptor,
                                   nullptr};
    // The record can live on this stack because the message is handled before the call returns.
    Engine::wExecuteEvent(window->handle, CreateRequest, 0, reinterpret_cast<std::intptr_t>(&request));
    ASSERT_TRUE(target.created);
    // The request gives position and size, the rectangle its edges: 50 + 320 = 370 and 60 + 240 =
    // 300.
    EXPECT_EQ(target.windowRect, (Platform::TRect{50, 60, 370, 300}));
    const Platform::WindowHandle first = target.handle;
    // The same record again, now with a created target: the old native window is replaced, not
    // kept beside the new one.
    Engine::wExecuteEvent(window->handle, CreateRequest, 0, reinterpret_cast<std::intptr_t>(&request));
    EXPECT_TRUE(target.created);
    EXPECT_NE(target.handle, first);
    EXPECT_FALSE(Platform::isWindow(first));
    // A record without a target is ignored.
    Engine::TCreateRequest empty;
    Engine::wExecuteEvent(window->handle, CreateRequest, 0, reinterpret_cast<std::intptr_t>(&empty));
}

TEST_F(ApplicationTest, FirstFramesAreDrawnOnceInListOrder)
{
    auto first = open("first");
    auto second = open("second");
    auto third = open("third");
    // A first frame that closes a later window and opens a new one.
    std::unique_ptr<LoggingWindow> opened;
    // This runs at every draw of the first window, so the check on opened makes the change to the
    // window list happen once.
    first->onRender = [&] {
        if (!opened) {
            // The third window is closed while its first frame is still due, during the very pass
            // that would reach it, so it must never draw.
            third->destroy();
            opened = open("opened");
        }
    };
    log.clear();
    // No paint requests: only first frames draw in the first passes.
    for (Engine::Window* window : {first.get(), second.get(), third.get()})
        Platform::validateWindow(window->handle);
    run({[] {}, [] {}});
    std::vector<std::string> renders;
    for (const std::string& line : log)
        if (line.rfind("render", 0) == 0)
            renders.push_back(line);
    // "opened" draws its own first frame in the next pass.
    const std::vector<std::string> expected = {"render first", "render second", "render opened"};
    // Must hold before the next line, which steps three places from begin().
    ASSERT_GE(renders.size(), 3u);
    // Only the first three lines are compared, since the windows may draw again before the loop
    // ends.
    EXPECT_EQ(std::vector<std::string>(renders.begin(), renders.begin() + 3), expected);
    EXPECT_EQ(std::count(renders.begin(), renders.end(), "render third"), 0);
    // No step closed the remaining windows, yet none is listed: run closes what is still open once
    // its steps are done. That is why other tests leave "close" lines out of their comparisons.
    EXPECT_EQ(Engine::application().windows.count(), 0u);
}

TEST_F(ApplicationTest, ClosingTheLastWindowEndsTheLoop)
{
    auto first = open("first");
    auto second = open("second");
    // The step closes the first window only. The second goes when run ends, and two "close" lines
    // in all mean that each window heard of its closing once.
    run({[&] { fake->close(first->handle); }});
    EXPECT_FALSE(first->created);
    EXPECT_FALSE(second->created);
    EXPECT_EQ(std::count(log.begin(), log.end(), "close"), 2);
    EXPECT_EQ(fake->contextsAlive(), 0);
}

// An exception from a binding does not pass through the platform's callbacks as it is. The loop
// ends, and run throws a std::runtime_error whose text is the original text with the type in
// brackets.
TEST_F(ApplicationTest, AThrowingKeyBindingEndsTheLoopWithItsText)
{
    auto window = open("w");
    // The unary plus turns the lambda, which captures nothing, into a plain function pointer.
    window->inputMap.bindKey(66, Engine::TKeyPointer::of(+[] { throw std::runtime_error("boom"); }));
    try {
        run({[&] { fake->key(window->handle, 66, true); }, [] { FAIL() << "the loop went on"; }});
        FAIL() << "no exception";
    } catch (const std::runtime_error& exception) {
        EXPECT_STREQ(exception.what(), "boom (std::runtime_error)");
    }
    EXPECT_TRUE(window->created);
    // The flag is down again and the window survived, so the second run below can use both.
    EXPECT_FALSE(Engine::application().exceptionPending);
    // The loop runs again.
    log.clear();
    run({[&] { fake->key(window->handle, 67, true); }});
    EXPECT_EQ(std::count(log.begin(), log.end(), "keyDown 67"), 1);
}

// An event handler, a menu command or deferred work that runs out of memory costs only what it was doing:
// what the layer above left pending is completed, one line says what was not made, the window is painted
// again and the loop goes on.
TEST_F(ApplicationTest, AnEventThatRunsOutOfMemoryCostsOnlyThatEvent)
{
    // start is a plain function pointer and cannot capture, so the backend and the window are
    // passed in. line is the whole console line expected for the failure.
    struct Case
    {
        const char* name;
        void (*start)(Platform::FakeBackend& fake, LoggingWindow& window);
        const char* line;
    };
    // Static, so that the completion hook can count without capturing anything.
    static int completions = 0;
    const Case cases[] = {
        {"key",
         [](Platform::FakeBackend& fake, LoggingWindow& window) {
             window.onKey = [](unsigned key) {
                 if (key == 66)
                     throw std::bad_alloc();
             };
             fake.key(window.handle, 66, true);
         },
         "'w': out of memory; the key press was not made"},
        {"menu command",
         [](Platform::FakeBackend&, LoggingWindow& window) {
             Engine::MenuEntry* entry = window.addMenuFunction("Insert/Light", noAction);
             // memberAction is what runs for this entry. Its path, 'Insert/Light', comes back in
             // the console line.
             entry->memberAction = [](Engine::Window&) { throw std::bad_alloc(); };
             // Posted, not sent, so that the command is dispatched by the loop and not from inside
             // this step.
             Platform::postMessage(window.handle, Command, entry->id, 0);
         },
         "'w': out of memory; the menu command 'Insert/Light' was not made"},
        {"deferred work",
         [](Platform::FakeBackend&, LoggingWindow&) {
             // Two actions are queued and just the first throws, so the line about a lost action
             // must appear once, not twice.
             Engine::application().defer([] { throw std::bad_alloc(); });
             Engine::application().defer([] { Engine::console().print("after"); });
         },
         "Out of memory; an action that waited for the one before it was not made"},
    };
    Engine::Application& owner = Engine::application();
    owner.afterLackOfMemory = []() noexcept { ++completions; };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        completions = 0;
        auto window = open("w");
        Engine::ConsoleWindow& console = Engine::console();
        // Earlier rows write to the same console, so its history is emptied before the lines are
        // counted.
        console.history.clear();
        run({[&] { test.start(*fake, *window); },
             [&] {
                 // Cleared in the second step, after the failure, so the "keyDown 67" counted
                 // below can only come from the key sent next. The "key" row's handler throws for
                 // 66 alone and lets 67 through.
                 log.clear();
                 fake->key(window->handle, 67, true);
             }});
        EXPECT_FALSE(owner.exceptionPending);
        // The hook ran once for the one failure. The counter starts from 0 in each row.
        EXPECT_EQ(completions, 1);
        // The loop went on: the next key reached the window.
        EXPECT_EQ(std::count(log.begin(), log.end(), "keyDown 67"), 1);
        const std::vector<std::string> lines = takeConsoleLines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), test.line), 1) << testing::PrintToString(lines);
        window.reset();
    }
    // The hook belongs to the application and not to the row's window, so resetting the window
    // does not remove it.
    owner.afterLackOfMemory = nullptr;
    Engine::releaseConsole();
}

// A draw that throws must still give back the window's lock and its busy state, or the window
// could not be drawn or bound again.
TEST_F(ApplicationTest, AThrowingDrawFreesTheLock)
{
    auto window = open("w");
    window->onRender = [] { throw std::logic_error("no picture"); };
    // No step is needed, since the window's first frame already throws. The std::logic_error
    // arrives as a std::runtime_error, with its real type kept only in the text.
    EXPECT_THROW(run({}), std::runtime_error);
    EXPECT_EQ(Engine::application().exceptionText, "no picture (std::logic_error)");
    EXPECT_EQ(window->busy, Engine::Window::Free);
    EXPECT_FALSE(window->mutex.isHeldByCurrentThread());
    window->onRender = nullptr;
    Engine::TContextPair previous;
    // The practical proof that the lock is free: bindContext refuses while it is held.
    EXPECT_TRUE(window->bindContext(previous));
    window->unlock(previous);
}

TEST_F(ApplicationTest, ANestedDrawIsRefusedWhileBusy)
{
    auto window = open("w");
    int nested = 0;
    window->onRender = [&] {
        // Only the first draw asks for another one and pumps. Without the counter, a draw that did
        // get through would start the same thing again.
        if (nested++ == 0) {
            window->needsRedraw = true;
            Platform::invalidateWindow(window->handle);
            // Dispatches the paint requested above while this draw still holds the window.
            Engine::application().interruptCheckEvents();
            // The paint ran inside the pump but could not draw.
            EXPECT_EQ(window->busy, Engine::Window::Drawing);
        }
    };
    run({[] {}});
    // One line for the whole run: the refused paint drew neither inside the pump nor later.
    EXPECT_EQ(std::count(log.begin(), log.end(), "render w"), 1);
}

// Input pumped during a command is kept back and delivered after it, in the order it arrived. This
// holds for the other window as well, although that one is not busy.
TEST_F(ApplicationTest, InputDuringALongCommandRunsAfterIt)
{
    auto window = open("w");
    auto other = open("other");
    log.clear();
    window->onKey = [&](unsigned key) {
        // The kept key 66 reaches this same handler after the command and must not start the
        // command again.
        if (key != 65)
            return;
        // callInContext holds the window's lock and context for the whole body, which is what
        // makes this a long command.
        window->callInContext([&] {
            fake->key(window->handle, 66, true);
            fake->text(window->handle, "x");
            fake->key(other->handle, 67, true);
            fake->mouseButton(window->handle, 0, true, {150, 150});
            Engine::application().interruptCheckEvents();
            log.push_back("command done");
        });
    };
    run({[&] { fake->key(window->handle, 65, true); }});
    std::vector<std::string> input;
    for (const std::string& line : log)
        if (line.rfind("render", 0) != 0 && line != "close")
            input.push_back(line);
    // "command done" comes before everything sent during the command. Mouse button 0 is reported
    // as key 288.
    const std::vector<std::string> expected = {"keyDown 65", "command done", "keyDown 66",
                                               "char x",     "keyDown 67",   "keyDown 288"};
    EXPECT_EQ(input, expected);
}

// The close is heard at once but carried out late. onClose runs inside the pump, while the window
// and its context must last until callInContext gives up the lock, because the command is still
// using them.
TEST_F(ApplicationTest, AWindowClosedDuringItsLongCommandGoesAfterTheUnlock)
{
    auto window = open("w");
    log.clear();
    bool createdInside = false;
    bool pendingInside = false;
    Platform::ContextHandle contextInside = Platform::ContextHandle::None;
    window->addMenuFunction("Main/Run", noAction)->memberAction = [&](Engine::Window& target) {
        target.callInContext([&] {
            fake->close(target.handle);
            fake->key(target.handle, 66, true);
            Engine::application().interruptCheckEvents();
            createdInside = target.created;
            pendingInside = target.closePending();
            // Keeps the context only if it is still the current one after the pump, so a result
            // other than None proves that the command could have gone on drawing.
            contextInside = Platform::currentContext() == target.glContext ? target.glContext
                                                                           : Platform::ContextHandle::None;
            log.push_back("command done");
        });
        // Logged after callInContext has returned, hence after the unlock: the window must be gone
        // by now.
        log.push_back(target.created ? "still there" : "gone");
    };
    // The id is looked up here, while the window and its menu still exist.
    const std::uint32_t id = window->findMenuEntry("Main/Run")->id;
    run({[&] { Platform::postMessage(window->handle, Command, id, 0); }});
    EXPECT_TRUE(createdInside);
    EXPECT_TRUE(pendingInside);
    EXPECT_NE(contextInside, Platform::ContextHandle::None);
    EXPECT_FALSE(window->created);
    EXPECT_FALSE(window->closePending());
    // onClose ran once, inside the pump; the window went at the unlock, the key found no window.
    const std::vector<std::string> expected = {"close", "command done", "gone"};
    std::vector<std::string> events;
    for (const std::string& line : log)
        if (line.rfind("render", 0) != 0)
            events.push_back(line);
    EXPECT_EQ(events, expected);
    EXPECT_EQ(fake->contextsAlive(), 0);
    EXPECT_EQ(Platform::currentContext(), Platform::ContextHandle::None);
}

// No lock is taken here, unlike in the test before. The running key handler alone must keep the
// window until it returns, so "still there" is logged right after the pump that took the close.
TEST_F(ApplicationTest, AWindowClosedBelowAPumpGoesWhenItsOperationReturns)
{
    auto window = open("w");
    window->onKey = [&](unsigned) {
        fake->close(window->handle);
        Engine::application().interruptCheckEvents();
        log.push_back(window->created ? "still there" : "gone");
    };
    run({[&] { fake->key(window->handle, 65, true); }});
    EXPECT_NE(std::find(log.begin(), log.end(), "still there"), log.end());
    EXPECT_FALSE(window->created);
}

TEST_F(ApplicationTest, ShowRecreatesADestroyedWindowAtItsPlace)
{
    auto window = open("w", {30, 40, 330, 240});
    // The native window is moved behind the engine's back, and refreshGeometry takes the new place
    // over. After destroy, show must use 35, 45 and not the 30, 40 it was opened with.
    fake->setWindowRect(window->handle, {35, 45, 335, 245});
    window->refreshGeometry();
    window->destroy();
    EXPECT_FALSE(window->created);
    EXPECT_TRUE(window->show());
    EXPECT_TRUE(window->created);
    EXPECT_EQ(fake->window(window->handle)->outer, (Platform::TRect{35, 45, 335, 245}));
    // Showing a window that already exists succeeds too.
    EXPECT_TRUE(window->show());
    // Creating a created window replaces its native side.
    const Platform::WindowHandle before = window->handle;
    EXPECT_TRUE(window->create(0, 0, 200, 100, "again", Engine::defaultDisplayDescriptor));
    EXPECT_NE(window->handle, before);
    EXPECT_FALSE(Platform::isWindow(before));
    // Still one entry: creating the window again did not list it a second time.
    EXPECT_EQ(Engine::application().windows.count(), 1u);
}

// Made again, a window asks for the frame the window manager gave it last, whatever frame another window
// was given since; made as a window of another kind, for none.
TEST_F(ApplicationTest, AWindowMadeAgainAsksForTheFrameItWasGivenLast)
{
    auto window = open("w");
    auto other = open("other");
    EXPECT_EQ(fake->window(window->handle)->request.lastFrame, std::nullopt);
    fake->setWindowFrame(window->handle, {1, 1, 1, 1});
    window->refreshGeometry();
    // A different frame for the other window, given later. Were the last frame kept in one place
    // for all windows, the first would now ask for 20 and 5.
    fake->setWindowFrame(other->handle, {1, 20, 1, 5});
    other->refreshGeometry();
    // The second round shows that making the window again neither loses nor changes the remembered
    // frame.
    for (int round = 1; round <= 2; ++round) {
        window->destroy();
        ASSERT_TRUE(window->show());
        EXPECT_EQ(fake->window(window->handle)->request.lastFrame, (Platform::TBorders{1, 1, 1, 1})) << round;
    }
    // With an owner the window is of the fixed kind, so a frame remembered from its resizable time
    // does not apply.
    ASSERT_TRUE(window->create(20, 20, 100, 80, "w", Engine::defaultDisplayDescriptor, other.get()));
    EXPECT_EQ(fake->window(window->handle)->request.lastFrame, std::nullopt);
}

// A failed creation must leave nothing behind: the error code is set, but there is no handle, no
// created flag and no entry in the window list.
TEST_F(ApplicationTest, PixelFormatRefusedGivesCode7)
{
    fake->refusePixelFormats(true);
    LoggingWindow window(log);
    EXPECT_FALSE(window.create(0, 0, 100, 100, "w", Engine::defaultDisplayDescriptor));
    EXPECT_EQ(window.errorCode, Engine::Window::PixelFormat);
    EXPECT_FALSE(window.created);
    EXPECT_EQ(window.handle, Platform::WindowHandle::None);
    EXPECT_EQ(Engine::application().windows.count(), 0u);
}

// Taking the lock never blocks. It fails for a window that was not created and for one already
// locked, even when the same thread holds it, so callers have to check the result.
TEST_F(ApplicationTest, TheLockRefusesRatherThanWaits)
{
    LoggingWindow closed(log);
    Engine::TContextPair previous;
    EXPECT_FALSE(closed.bindContext(previous));
    EXPECT_FALSE(closed.loadExtensions(0x491));
    auto window = open("w");
    // previous receives the context that was current before, and unlock makes that one current
    // again. Everything below up to the unlock runs with the lock held.
    ASSERT_TRUE(window->bindContext(previous));
    EXPECT_EQ(Platform::currentContext(), window->glContext);
    Engine::TContextPair nested;
    EXPECT_FALSE(window->beginUpdate(nested));
    EXPECT_FALSE(window->bindContext(nested));
    EXPECT_FALSE(window->loadExtensions(0x491));
    window->unlock(previous);
    // The previous context was the window's own (create leaves it current): none is current now.
    EXPECT_EQ(Platform::currentContext(), Platform::ContextHandle::None);
    EXPECT_EQ(window->busy, Engine::Window::Free);
    EXPECT_FALSE(window->mutex.isHeldByCurrentThread());
}

TEST_F(ApplicationTest, TheFontIsRebuiltInTheFirstTwoDrawsAfterCreate)
{
    auto window = open("w");
    EXPECT_EQ(window->fontRebuilds, 2);
    window->firstFramePending = false;
    // The count goes from 2 to 1 to 0 and then stays there, so a third draw does not take it below
    // zero.
    const int expected[] = {1, 0, 0};
    for (int remaining : expected) {
        window->renderNow();
        EXPECT_EQ(window->fontRebuilds, remaining);
    }
    window->destroy();
    window->show();
    // A window made again has a new context, so the count starts at 2 once more.
    EXPECT_EQ(window->fontRebuilds, 2);
}

TEST_F(ApplicationTest, AnOwnedWindowGoesBeforeItsOwner)
{
    auto parent = open("parent");
    auto child = std::make_unique<LoggingWindow>(log);
    // Passing an owner changes the kind of window: the child gets a fixed frame, while its parent
    // keeps a resizable one.
    ASSERT_TRUE(child->create(20, 20, 100, 80, "child", Engine::defaultDisplayDescriptor, parent.get()));
    const Platform::FakeBackend::TWindow* native = fake->window(child->handle);
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->request.frame, Platform::Frame::Fixed);
    EXPECT_EQ(native->request.owner, parent->handle);
    EXPECT_EQ(fake->window(parent->handle)->request.frame, Platform::Frame::Resizable);
    // Only the parent is destroyed here. The child must go with it, leaving neither a context nor
    // a list entry.
    parent->destroy();
    EXPECT_FALSE(child->created);
    EXPECT_FALSE(parent->created);
    EXPECT_EQ(fake->contextsAlive(), 0);
    EXPECT_EQ(Engine::application().windows.count(), 0u);
}

TEST_F(ApplicationTest, TheClassIconGoesToEveryWindow)
{
    Engine::Application& application = Engine::application();
    // Registered before a window exists, because the icon belongs to the class and each window
    // takes it from there.
    ASSERT_TRUE(application.registerWindowClass(VESTREL_FIXTURES "/engine/window.ico"));
    // Registered already: the creation's own registration changes nothing.
    auto window = open("w");
    EXPECT_EQ(fake->window(window->handle)->iconWidth, 16);
    EXPECT_EQ(fake->window(window->handle)->iconHeight, 16);
    window.reset();
    // While the class is registered, registering it again changes nothing. The shutdown removes
    // it, with its window already gone, so that the next file is really looked at.
    application.shutdown();

    // An unreadable file keeps the default icon, silently.
    Platform::takeMessageBoxRecords();
    // The missing icon does not count as a registration error: the result is true and
    // registerError stays 0. The window below then has icon width 0.
    ASSERT_TRUE(application.registerWindowClass("/nonexistent/window.ico"));
    EXPECT_EQ(application.registerError, 0);
    window = open("w");
    EXPECT_EQ(fake->window(window->handle)->iconWidth, 0);
    EXPECT_TRUE(Platform::takeMessageBoxRecords().empty());
}

// A release outside the window comes in through the mouse hook and not as a message to the window.
// It must wait for the running command just as the window's own input does.
TEST_F(ApplicationTest, WhatTheHookSeesDuringALongCommandWaitsForIt)
{
    auto window = open("w");
    log.clear();
    window->onKey = [&](unsigned key) {
        if (key != 65)
            return;
        // The release arrives while the command pumps: the paint it dispatches brings it.
        window->onRender = [&] {
            window->onRender = nullptr;
            // The position lies outside the window, so only the hook sees this release.
            fake->mouseButton(window->handle, 0, false, {900, 900});
        };
        Platform::invalidateWindow(window->handle);
        Engine::application().interruptCheckEvents();
        log.push_back("command done");
    };
    // The press needs a step of its own before the command, so that the button is already held
    // when key 65 starts it.
    run({[&] {
             fake->mouseButton(window->handle, 0, true, {150, 150});
         },
         [&] { fake->key(window->handle, 65, true); }});
    std::vector<std::string> input;
    for (const std::string& line : log)
        if (line.rfind("render", 0) != 0 && line != "close")
            input.push_back(line);
    const std::vector<std::string> expected = {"keyDown 288", "keyDown 65", "command done", "keyUp 288"};
    EXPECT_EQ(input, expected);
    // With the button released, nothing is left to watch for and the hook is gone.
    EXPECT_EQ(Engine::Hook::hook, Platform::HookHandle::None);
}

// Leaves out draws, whose number is not fixed, and the closes that run makes at its end. A test
// that is about closing cannot use this, as its own "close" lines would vanish too.
std::vector<std::string> withoutRenders(const std::vector<std::string>& log)
{
    std::vector<std::string> events;
    for (const std::string& line : log)
        if (line.rfind("render", 0) != 0 && line != "close")
            events.push_back(line);
    return events;
}

// A click on the menu bar that finds no memory for the menus is dropped with its line before it becomes a
// message: the menus stay closed, what it left pending is completed once the translation has returned,
// and the next click opens them.
TEST_F(ApplicationTest, AClickOnTheMenuBarWithoutMemoryIsDroppedWithItsLine)
{
    using AllocationFailure::Counting;
    using AllocationFailure::Failing;
    static int completions = 0;
    completions = 0;
    Engine::Application& owner = Engine::application();
    owner.afterLackOfMemory = []() noexcept { ++completions; };
    auto window = open("w");
    Engine::MenuEntry* entry = window->addMenuFunction("Insert/Light", noAction);
    const Platform::MenuHandle bar = Platform::windowMenu(window->handle);
    const std::optional<Platform::TRect> item =
        Platform::menuItemRect(window->handle, bar, entry->parent->id);
    ASSERT_TRUE(item);
    // The middle of the bar item that holds "Light", which is where the click has to land to open
    // its menu.
    const Platform::TPoint point{(item->left + item->right) / 2, (item->top + item->bottom) / 2};
    // An entry of the submenu has a rectangle only while the popup is open.
    const auto popupOpen = [&] {
        return Platform::menuItemRect(window->handle, entry->parent->submenu, entry->id).has_value();
    };
    // The line finds no memory for the console: standard output has it.
    testing::internal::CaptureStdout();
    bool openAfterDrop = true;
    bool openAfterClick = false;
    run({[&] {
             // Memory fails only around the press and the release. The loop's work before and
             // after has memory, and so does the question about the popup.
             AllocationFailure::arm(1, Counting::All, Failing::FromThenOn);
             fake->mouseButton(window->handle, 0, true, point);
             fake->mouseButton(window->handle, 0, false, point);
             AllocationFailure::disarm();
             openAfterDrop = popupOpen();
         },
         [&] {
             // Completed by the start of the next step and exactly once, although two mouse events
             // were sent without memory.
             EXPECT_EQ(completions, 1);
             fake->mouseButton(window->handle, 0, true, point);
             fake->mouseButton(window->handle, 0, false, point);
             openAfterClick = popupOpen();
         }});
    EXPECT_TRUE(openAfterClick);
    EXPECT_FALSE(openAfterDrop);
    // The whole output is compared, so the release that followed the dropped press must not add a
    // line of its own.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "'w': out of memory; the mouse click was not made\n");
    EXPECT_FALSE(owner.exceptionPending);
    owner.afterLackOfMemory = nullptr;
    Engine::releaseConsole();
}

// The loop, and the pump of a long operation, are the last guard: a lack of memory in a step that no
// handler guards (here the default procedure after a handler) costs that step, with its line, and the
// loop, or the operation that pumped, goes on.
TEST_F(ApplicationTest, ALackOfMemoryOutsideTheHandlersCostsOnlyItsStep)
{
    // Names the message whose next arrival throws. It is static because the procedure below is a
    // plain function and cannot capture.
    static std::uint32_t failingMessage = 0;
    const Platform::WindowProcedure previous =
        Engine::setDefaultProcedure([](Platform::WindowHandle window, std::uint32_t message,
                                       std::uintptr_t wParam, std::intptr_t lParam) -> std::intptr_t {
            if (message == failingMessage) {
                // Reset before the throw, so that one message fails and later ones of the same
                // kind go through.
                failingMessage = 0;
                throw std::bad_alloc();
            }
            return recordingDefault(window, message, wParam, lParam);
        });
    auto window = open("w");
    window->onKey = [&](unsigned key) {
        if (key != 65)
            return;
        // This failure happens inside the command's pump. "command done" is logged only if the
        // pump swallows it and returns normally.
        failingMessage = Paint;
        Platform::invalidateWindow(window->handle);
        Engine::application().interruptCheckEvents();
        log.push_back("command done");
    };
    log.clear();
    takeConsoleLines();
    run({[&] {
             // The handler runs before the default procedure throws, which is why "keyDown 66" is
             // in the log although its step failed.
             failingMessage = KeyDown;
             fake->key(window->handle, 66, true);
         },
         [&] { fake->key(window->handle, 65, true); }, [&] { fake->key(window->handle, 67, true); }});
    EXPECT_EQ(withoutRenders(log),
              (std::vector<std::string>{"keyDown 66", "keyDown 65", "command done", "keyDown 67"}));
    // One line for the key press that failed in the loop and one for the paint that failed in the
    // pump. Neither names a window or an action, unlike failures inside a handler.
    EXPECT_EQ(takeConsoleLines(), (std::vector<std::string>{"Out of memory; an event was not made",
                                                            "Out of memory; an event was not made"}));
    EXPECT_FALSE(Engine::application().exceptionPending);
    // Puts back the fixture's recording procedure. TearDown then restores the one from before the
    // test.
    Engine::setDefaultProcedure(previous);
    Engine::releaseConsole();
}

// Releases that a long operation's pump cannot keep back for lack of memory, one the window gets and one
// only the mouse hook sees, still arrive once the operation has returned, with no line: no key or button
// stays held.
TEST_F(ApplicationTest, ReleasesWithoutMemoryDuringALongCommandArriveAfterIt)
{
    using AllocationFailure::Counting;
    using AllocationFailure::Failing;
    auto window = open("w");
    window->onKey = [&](unsigned key) {
        if (key != 65)
            return;
        window->onRender = [&] {
            window->onRender = nullptr;
            // Armed from inside the paint, so memory runs out only when the command is already
            // pumping. Both releases are then sent without it.
            AllocationFailure::arm(1, Counting::All, Failing::FromThenOn);
            fake->key(window->handle, 66, false);
            fake->mouseButton(window->handle, 0, false, {900, 900});
        };
        Platform::invalidateWindow(window->handle);
        Engine::application().interruptCheckEvents();
        // Memory has to be back before the next line, since adding to the log may allocate.
        AllocationFailure::disarm();
        log.push_back("command done");
    };
    takeConsoleLines();
    // The button and key 66 are pressed in steps of their own, so both are held when key 65 starts
    // the command.
    run({[&] {
             fake->mouseButton(window->handle, 0, true, {150, 150});
         },
         [&] { fake->key(window->handle, 66, true); }, [&] { fake->key(window->handle, 65, true); }});
    const std::vector<std::string> events = withoutRenders(log);
    const auto done = std::find(events.begin(), events.end(), "command done");
    ASSERT_NE(done, events.end());
    // Counted from "command done" onwards: a release delivered during the command would not be
    // found here.
    EXPECT_EQ(std::count(done, events.end(), "keyUp 66"), 1);
    EXPECT_EQ(std::count(done, events.end(), "keyUp 288"), 1);
    EXPECT_FALSE(window->inputMap.pressed[66]);
    EXPECT_EQ(Engine::Hook::hook, Platform::HookHandle::None);
    for (const std::string& line : takeConsoleLines())
        EXPECT_EQ(line.find("release"), std::string::npos) << line;
    Engine::releaseConsole();
}

// A release that a long operation's pump keeps without memory runs after the press it kept back earlier
// with memory, never before it: the key and the button are not left held.
TEST_F(ApplicationTest, AReleaseKeptWithoutMemoryRunsAfterThePressKeptBeforeIt)
{
    using AllocationFailure::Counting;
    using AllocationFailure::Failing;
    auto window = open("w");
    window->onKey = [&](unsigned key) {
        if (key != 65)
            return;
        fake->key(window->handle, 66, true);
        fake->mouseButton(window->handle, 0, true, {150, 150});
        // The first pump still has memory and keeps the two presses. The second, further down, has
        // to keep their releases without any, so the two kinds of kept input must come out in one
        // common order.
        Engine::application().interruptCheckEvents();
        AllocationFailure::arm(1, Counting::All, Failing::FromThenOn);
        fake->key(window->handle, 66, false);
        fake->mouseButton(window->handle, 0, false, {150, 150});
        Engine::application().interruptCheckEvents();
        AllocationFailure::disarm();
        log.push_back("command done");
    };
    log.clear();
    takeConsoleLines();
    run({[&] { fake->key(window->handle, 65, true); }});
    // Both presses come before both releases. Were a release to run first, its press would follow
    // and leave the key or the button held.
    EXPECT_EQ(withoutRenders(log), (std::vector<std::string>{"keyDown 65", "command done", "keyDown 66",
                                                             "keyDown 288", "keyUp 66", "keyUp 288"}));
    EXPECT_FALSE(window->inputMap.pressed[66]);
    EXPECT_FALSE(window->inputMap.pressed[288]);
    EXPECT_EQ(Engine::Hook::hook, Platform::HookHandle::None);
    for (const std::string& line : takeConsoleLines())
        EXPECT_EQ(line.find("release"), std::string::npos) << line;
    Engine::releaseConsole();
}

// A close whose handler runs out of memory is not made: the window stays, with its native window, and
// the next close takes it.
TEST_F(ApplicationTest, ACloseWithoutMemoryLeavesTheWindow)
{
    auto window = open("w");
    // Throws on the first close only, so that the second one can succeed.
    window->onClosing = [&] {
        window->onClosing = nullptr;
        throw std::bad_alloc();
    };
    takeConsoleLines();
    bool stayed = false;
    run({[&] { fake->close(window->handle); },
         [&] {
             // Read in the step after the failed close, and before the second close is sent. Both
             // sides must have survived, the engine's flag and the native window.
             stayed = window->created && Platform::isWindow(window->handle);
             fake->close(window->handle);
         }});
    EXPECT_TRUE(stayed);
    EXPECT_FALSE(window->created);
    // Exactly one line: the close that succeeded adds nothing.
    EXPECT_EQ(takeConsoleLines(), std::vector<std::string>{"'w': out of memory; the close was not made"});
    Engine::releaseConsole();
}

// An exception other than a lack of memory ends the loop as before, even when there is no memory to
// record its text.
TEST_F(ApplicationTest, AnExceptionWithoutMemoryForItsTextStillEndsTheLoop)
{
    using AllocationFailure::Counting;
    using AllocationFailure::Failing;
    auto window = open("w");
    window->onKey = [](unsigned key) {
        if (key != 66)
            return;
        // Built while there is still memory, because the error has to store its text.
        const std::runtime_error error("boom");
        AllocationFailure::arm(1, Counting::All, Failing::FromThenOn);
        throw error;
    };
    bool wentOn = false;
    bool ended = false;
    try {
        run({[&] { fake->key(window->handle, 66, true); },
             [&] {
                 // Reached only if the loop wrongly goes on. It then gives memory back, so that
                 // the test fails by its expectations and not by a lack of memory.
                 AllocationFailure::disarm();
                 wentOn = true;
             }});
    } catch (const std::exception&) {
        ended = true;
    }
    // The step that would have disarmed is expected not to run, so it is done here before anything
    // else needs memory.
    AllocationFailure::disarm();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(wentOn);
    EXPECT_FALSE(Engine::application().exceptionPending);
}

} // namespace
