// The window layer on the headless fake backend: input messages and hooks, the queue and painting,
// window and context lifetimes, drops, the clipboard and message boxes.
#include "platform/platform.h"

#include "dropped_input.h"
#include "general/thread_system.h"
#include "platform/core_services.h"
#include "platform/fake_backend.h"
#include "support/allocation_failure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

using namespace Platform;

// The record is global because a window procedure is a plain function and cannot hold a fixture.
std::vector<TMessage> received;

// Records first and then hands on, so a test sees a message even when the default handling
// destroys the window. That handling is also what validates paints and turns a close into a
// destroy.
std::intptr_t recordingProcedure(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                 std::intptr_t lParam)
{
    received.push_back({window, message, wParam, lParam});
    return defaultProcedure(window, message, wParam, lParam);
}

// Reduces messages to their ids, so that a whole sequence can be compared in one expectation.
std::vector<std::uint32_t> messageIds(const std::vector<TMessage>& messages)
{
    std::vector<std::uint32_t> ids;
    for (const TMessage& message : messages)
        ids.push_back(message.message);
    return ids;
}

class PlatformTest : public testing::Test
{
protected:
    void SetUp() override
    {
        auto backend = std::make_unique<FakeBackend>(1000);
        // Ownership goes to the layer on the next line; this pointer only lets the test inject
        // events and look at the fake's state until the layer is shut down.
        fake = backend.get();
        useBackend(std::move(backend));
        registerClass("test", recordingProcedure);
        received.clear();
        // Records of message boxes outlast a test; taking them empties the list, and the result is
        // not wanted here.
        takeMessageBoxRecords();
    }
    void TearDown() override { shutdown(); }

    // Gives a shown window with a native one behind it, which the fake has only after the pixel
    // format is set. The new window still has a paint waiting, so tests that count messages drain
    // it or use drainInput.
    WindowHandle openWindow(TRect outer = {100, 100, 300, 250}, WindowHandle owner = WindowHandle::None,
                            const char* className = "test")
    {
        const WindowHandle window = createWindow(className, "window", outer, Frame::Resizable, owner);
        EXPECT_TRUE(showWindow(window));
        EXPECT_TRUE(setPixelFormat(window, TDisplayDescriptor{}));
        return window;
    }

    // Reads and dispatches until the queue is empty and no window needs painting.
    std::vector<TMessage> drain()
    {
        TMessage message;
        while (peekMessage(message)) {
            EXPECT_TRUE(getMessage(message));
            dispatchMessage(message);
        }
        // Returns what the procedures recorded and not what was read from the queue: a message
        // posted to no window is read but does not appear.
        return std::exchange(received, {});
    }

    // Like `drain`, without the paint that a new window asks for.
    std::vector<TMessage> drainInput()
    {
        std::vector<TMessage> messages = drain();
        std::erase_if(messages, [](const TMessage& message) { return message.message == Message::Paint; });
        return messages;
    }

    FakeBackend* fake = nullptr;
};

TEST_F(PlatformTest, KeysAndCharactersArriveInOrderWithTheirParameters)
{
    const WindowHandle window = openWindow();
    fake->key(window, 'A', true);
    fake->text(window, "a");
    // The argument after the pressed state marks a repeat, and the last one on the Alt line says
    // that Alt is down, which turns the key message into its system form.
    fake->key(window, 'A', true, true);
    fake->key(window, 'A', false);
    fake->key(window, Key::Alt, true, false, true);
    // e acute and the euro sign have code-page bytes; the CJK character has none and is dropped.
    fake->text(window, "\xC3\xA9\xE4\xB8\xAD\xE2\x82\xAC");

    const std::vector<TMessage> messages = drainInput();
    // The three characters of the second text give only two messages, so seven are expected in
    // all.
    const std::vector<std::uint32_t> expected = {
        Message::KeyDown,       Message::Character, Message::KeyDown,  Message::KeyUp,
        Message::SystemKeyDown, Message::Character, Message::Character};
    // The ids are asserted before the loop, so the index cannot run past the seven parameters.
    ASSERT_EQ(messageIds(messages), expected);
    // The characters arrive as bytes of the Windows-1252 code page and not as UTF-8: e acute is
    // 0xE9 and the euro sign is 0x80.
    const std::uintptr_t parameters[] = {'A', 'a', 'A', 'A', Key::Alt, 0xE9, 0x80};
    for (std::size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i].wParam, parameters[i]) << i;
        EXPECT_EQ(messages[i].window, window);
    }
    // Bit 30 marks a repeat or a release, bit 31 a release.
    EXPECT_EQ(messages[0].lParam, 1);
    // The low 1 is the repeat count. The value is widened before it is shifted, as bits this high
    // do not fit a signed 32-bit number.
    EXPECT_EQ(messages[2].lParam, 1 | (std::intptr_t(1) << 30));
    // Shifting 3 by 30 sets bits 30 and 31 together, as a release needs both.
    EXPECT_EQ(messages[3].lParam, 1 | (std::intptr_t(3) << 30));
}

TEST_F(PlatformTest, ButtonsAndWheelCarryTheirNumberAndDelta)
{
    const WindowHandle window = openWindow({100, 100, 300, 250});
    struct Case
    {
        int button;
        std::uint32_t down;
        std::uint32_t up;
        std::uint16_t extra;
    };
    // Buttons 3 and 4 share one message, and the high word of wParam tells them apart as 1 and 2.
    // For the other three it must be 0.
    const Case cases[] = {
        {0, Message::LeftButtonDown, Message::LeftButtonUp, 0},
        {1, Message::MiddleButtonDown, Message::MiddleButtonUp, 0},
        {2, Message::RightButtonDown, Message::RightButtonUp, 0},
        {3, Message::ExtraButtonDown, Message::ExtraButtonUp, 1},
        {4, Message::ExtraButtonDown, Message::ExtraButtonUp, 2},
    };
    drain();
    for (const Case& item : cases) {
        // The window's corner is at (100, 100), so the press at (110, 120) must arrive as (10,
        // 20).
        fake->mouseButton(window, item.button, true, {110, 120});
        fake->mouseButton(window, item.button, false, {111, 121});
        const std::vector<TMessage> messages = drainInput();
        ASSERT_EQ(messages.size(), 2u) << item.button;
        EXPECT_EQ(messages[0].message, item.down);
        EXPECT_EQ(messages[1].message, item.up);
        EXPECT_EQ(highWord(messages[0].wParam), item.extra);
        // Client coordinates in lParam.
        EXPECT_EQ(lowWord(messages[0].lParam), 10);
        EXPECT_EQ(highWord(messages[0].lParam), 20);
    }

    // One notch of the wheel counts as 120, so two notches the other way make -240.
    fake->mouseWheel(window, 1, {150, 150});
    fake->mouseWheel(window, -2, {150, 150});
    const std::vector<TMessage> wheel = drainInput();
    ASSERT_EQ(wheel.size(), 2u);
    EXPECT_EQ(wheel[0].message, Message::MouseWheel);
    // The high word is read as unsigned, so the sign has to be brought back: -240 travels as
    // 0xFF10.
    EXPECT_EQ(std::int16_t(highWord(wheel[0].wParam)), 120);
    EXPECT_EQ(std::int16_t(highWord(wheel[1].wParam)), -240);
}

// Every event is injected with the first window's handle, yet the receiver is found from the
// point. The release therefore goes to the second window, which never saw the press.
TEST_F(PlatformTest, MouseMessagesGoToTheWindowUnderTheCursor)
{
    const WindowHandle first = openWindow({0, 0, 100, 100});
    const WindowHandle second = openWindow({200, 0, 300, 100});
    drain();
    fake->mouseButton(first, 0, true, {50, 50});
    fake->mouseMove(first, {150, 50}); // between the windows: nobody
    fake->mouseMove(first, {250, 50}); // over the second window
    fake->mouseButton(first, 0, false, {250, 60});
    const std::vector<TMessage> messages = drainInput();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].window, first);
    EXPECT_EQ(messages[0].message, Message::LeftButtonDown);
    EXPECT_EQ(messages[1].window, second);
    EXPECT_EQ(messages[1].message, Message::MouseMove);
    EXPECT_EQ(messages[2].window, second);
    EXPECT_EQ(messages[2].message, Message::LeftButtonUp);
    // The position is the last one injected, in screen coordinates, whichever window took the
    // message.
    EXPECT_EQ(cursorPosition(), (TPoint{250, 60}));
}

// One call of a hook, copied out of the event so that it can be checked after the hook has
// returned.
struct HookCall
{
    char hook;
    std::uint32_t message;
    TPoint point;
    std::uint32_t mouseData;
};

TEST_F(PlatformTest, HookSeesAReleaseOutsideTheWindowThatTheWindowNeverGets)
{
    const WindowHandle window = openWindow({100, 100, 300, 250});
    drain();
    std::vector<HookCall> calls;
    // The handle is declared before the hook is set because the hook needs it to call the next
    // one. It is captured by reference, so by the time a message comes it holds the real value.
    HookHandle hook = HookHandle::None;
    hook = setMouseHook([&](int code, std::uint32_t message, const TMouseHookEvent& event) {
        calls.push_back({'a', message, event.point, event.mouseData});
        // Handing on to the next hook, and returning its answer, lets the message go its way.
        return callNextMouseHook(hook, code, message, event);
    });
    fake->mouseButton(window, 3, true, {150, 150});
    fake->mouseMove(window, {500, 500});
    // The window ends at (300, 250), so this release lies outside it. The hook must see it all the
    // same, in screen coordinates and with the extra button's number 1 in the high word.
    fake->mouseButton(window, 3, false, {500, 500});

    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].message, Message::ExtraButtonDown);
    EXPECT_EQ(calls[1].message, Message::MouseMove);
    EXPECT_EQ(calls[2].message, Message::ExtraButtonUp);
    EXPECT_EQ(calls[2].point, (TPoint{500, 500}));
    EXPECT_EQ(highWord(calls[2].mouseData), 1);
    // Of the three events only the press was over the window; the move and the release outside
    // were for the hook alone.
    const std::vector<TMessage> messages = drainInput();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, Message::ExtraButtonDown);
    EXPECT_TRUE(removeMouseHook(hook));
    // A hook can be removed once; after that its handle is dead and the call says so.
    EXPECT_FALSE(removeMouseHook(hook));
}

TEST_F(PlatformTest, HooksRunNewestFirstAndANonZeroAnswerSwallowsTheMessage)
{
    const WindowHandle window = openWindow({100, 100, 300, 250});
    drain();
    std::string order;
    HookHandle older = HookHandle::None;
    HookHandle newer = HookHandle::None;
    older = setMouseHook([&](int code, std::uint32_t message, const TMouseHookEvent& event) {
        order += 'o';
        // Answering 1 for the release ends its journey here, while the press is handed on and
        // reaches the window.
        return message == Message::LeftButtonUp ? 1 : callNextMouseHook(older, code, message, event);
    });
    newer = setMouseHook([&](int code, std::uint32_t message, const TMouseHookEvent& event) {
        order += 'n';
        return callNextMouseHook(newer, code, message, event);
    });
    fake->mouseButton(window, 0, true, {150, 150});
    fake->mouseButton(window, 0, false, {150, 150});
    // Two events with two hooks each: the newer runs first and passes on to the older, both times.
    EXPECT_EQ(order, "nono");
    EXPECT_EQ(messageIds(drainInput()), std::vector<std::uint32_t>{Message::LeftButtonDown});
}

TEST_F(PlatformTest, DroppedFilesReachOnlyWindowsThatAcceptThem)
{
    const WindowHandle window = openWindow();
    drain();
    // Until the window accepts drops, dropping on it leaves no message at all.
    fake->drop(window, {"/tmp/one.cgs"});
    EXPECT_TRUE(drainInput().empty());

    ASSERT_TRUE(acceptDrops(window, true));
    fake->drop(window, {"/tmp/one.cgs", "/tmp/caf\xC3\xA9.xml"});
    const std::vector<TMessage> messages = drainInput();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, Message::DropFiles);
    // The message carries only a handle; the names stay in the layer until the drop is finished.
    const DropHandle drop = messages[0].wParam;
    ASSERT_EQ(dropFileCount(drop), 2u);
    EXPECT_EQ(dropFileName(drop, 0), "/tmp/one.cgs");
    EXPECT_EQ(dropFileName(drop, 1), "/tmp/caf\xC3\xA9.xml"); // file names pass unchanged
    // An index past the last file gives an empty string and no error.
    EXPECT_EQ(dropFileName(drop, 2), "");
    // Finishing gives the names up, after which the handle counts no files.
    finishDrop(drop);
    EXPECT_EQ(dropFileCount(drop), 0u);
}

TEST_F(PlatformTest, PaintComesAfterQueuedMessagesOnceAndIsValidatedByDefault)
{
    const WindowHandle window = openWindow();
    // The command is posted while the new window's first paint is still waiting. That paint and
    // the two requests below merge into one, which comes only when the queue is empty.
    postMessage(window, Message::Command, 7, 0);
    invalidateWindow(window);
    invalidateWindow(window);
    const std::vector<TMessage> messages = drain();
    EXPECT_EQ(messageIds(messages), (std::vector<std::uint32_t>{Message::Command, Message::Paint}));
    TMessage message;
    // Nothing further waits, because the default procedure validated the window while it handled
    // the paint.
    EXPECT_FALSE(peekMessage(message));
    fake->expose(window);
    EXPECT_EQ(messageIds(drain()), std::vector<std::uint32_t>{Message::Paint});
}

// Answers without calling the default procedure, so the window stays invalid and a new paint is
// due after each one.
std::intptr_t neverValidates(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                             std::intptr_t lParam)
{
    received.push_back({window, message, wParam, lParam});
    return 0;
}

TEST_F(PlatformTest, StepBudgetEndsARunawayLoop)
{
    // A procedure that never validates gets WM_PAINT for ever, as on every platform.
    registerClass("lazy", neverValidates);
    openWindow({0, 0, 10, 10}, WindowHandle::None, "lazy");
    // The loop has no way out of its own; the exception thrown when the backend's steps are used
    // up is what ends it.
    auto loop = [] {
        TMessage message;
        for (;;) {
            getMessage(message);
            dispatchMessage(message);
        }
    };
    EXPECT_THROW(loop(), StepBudgetExhausted);
    EXPECT_GT(received.size(), 100u);
    EXPECT_LT(fake->stepsLeft(), 0);
}

// With no window, no message and no idle callback, nothing could ever wake the read. It has to
// throw, or the test run would hang.
TEST_F(PlatformTest, BlockingReadWithNothingToDeliverEndsInsteadOfHanging)
{
    TMessage message;
    EXPECT_THROW(getMessage(message), StepBudgetExhausted);
}

TEST_F(PlatformTest, IdleCallbackFeedsTheBlockingRead)
{
    const WindowHandle window = openWindow();
    drain();
    int idleCalls = 0;
    // The callback runs while the blocking read waits. It does nothing twice and closes the window
    // on its third call, so the read returns after exactly three.
    fake->onIdle([&] {
        if (++idleCalls == 3)
            fake->close(window);
    });
    TMessage message;
    ASSERT_TRUE(getMessage(message));
    EXPECT_EQ(idleCalls, 3);
    EXPECT_EQ(message.message, Message::Close);
    EXPECT_EQ(message.window, window);
}

TEST_F(PlatformTest, CloseLeadsToDestroyAndADeadHandleIsANoOp)
{
    const WindowHandle window = openWindow();
    drain();
    fake->close(window);
    // Closing only queues a message. The default procedure answers it by destroying the window,
    // which sends the destroy message in turn.
    EXPECT_EQ(messageIds(drain()), (std::vector<std::uint32_t>{Message::Close, Message::Destroy}));
    EXPECT_FALSE(isWindow(window));
    EXPECT_EQ(fake->window(window), nullptr);

    // Every call on the dead handle fails by its answer, 0 or false, and the last check shows that
    // none of them reached the procedure.
    EXPECT_EQ(defaultProcedure(window, Message::Close, 0, 0), 0);
    EXPECT_FALSE(destroyWindow(window));
    EXPECT_EQ(sendMessage(window, Message::Close, 0, 0), 0);
    EXPECT_FALSE(postMessage(window, Message::Close, 0, 0));
    EXPECT_TRUE(received.empty());
}

// The destroyed windows in order, and the number of inner destroy calls that were refused. Both
// are global for the procedure's sake, so the test resets them itself.
std::vector<WindowHandle> destroyedOrder;
int reentries = 0;

// Attacks its own destruction from inside: on the destroy message it destroys the window again and
// then asks for a default close. Neither may start a second destruction, which would come back
// here and not end.
std::intptr_t reenteringProcedure(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                  std::intptr_t lParam)
{
    if (message == Message::Destroy) {
        destroyedOrder.push_back(window);
        // Destroying it again, or closing it by default, while its destroy message runs does nothing.
        if (!destroyWindow(window))
            ++reentries;
        defaultProcedure(window, Message::Close, 0, 0);
    }
    return defaultProcedure(window, message, wParam, lParam);
}

TEST_F(PlatformTest, DestroyGoesOwnedFirstSynchronouslyAndToleratesReentry)
{
    registerClass("reentering", reenteringProcedure);
    destroyedOrder.clear();
    reentries = 0;
    const WindowHandle owner = openWindow({0, 0, 10, 10}, WindowHandle::None, "reentering");
    const WindowHandle owned = openWindow({0, 0, 10, 10}, owner, "reentering");
    EXPECT_EQ(windowOwner(owned), owner);
    // No message loop runs in this test, so both destroy messages must have been handled by the
    // time this call returns.
    EXPECT_TRUE(destroyWindow(owner));
    EXPECT_EQ(destroyedOrder, (std::vector<WindowHandle>{owned, owner}));
    // One refusal for each window, which also shows that each got its destroy message only once.
    EXPECT_EQ(reentries, 2);
    EXPECT_FALSE(isWindow(owned));
    EXPECT_FALSE(isWindow(owner));
}

TEST_F(PlatformTest, PostCarriesArbitraryIdsAndPointers)
{
    const WindowHandle window = openWindow();
    drain();
    int record = 42;
    // Only the pointer travels, not the record, so the record has to live until the message is
    // handled.
    ASSERT_TRUE(postMessage(window, Message::CreateRequest, 0, reinterpret_cast<std::intptr_t>(&record)));
    ASSERT_TRUE(postMessage(window, 0xBEEF, ~std::uintptr_t(0), -1));
    ASSERT_TRUE(postMessage(WindowHandle::None, 0x4000, 1, 2)); // no window: read but dispatched nowhere
    const std::vector<TMessage> messages = drainInput();
    // Three messages were posted, but the one for no window reaches no procedure and is not
    // recorded.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(*reinterpret_cast<int*>(messages[0].lParam), 42);
    EXPECT_EQ(messages[1].message, 0xBEEFu);
    EXPECT_EQ(messages[1].wParam, ~std::uintptr_t(0));
    EXPECT_EQ(messages[1].lParam, -1);
}

TEST_F(PlatformTest, WindowIsARecordUntilItsPixelFormatIsSet)
{
    // The caption is given in the code page, with 0xE9 for e acute; the native window must get it
    // as UTF-8, which is checked at the end.
    const WindowHandle window = createWindow("test", "caf\xE9", {10, 20, 110, 220}, Frame::Fixed);
    ASSERT_NE(window, WindowHandle::None);
    EXPECT_EQ(windowInfo(window)->window, (TRect{10, 20, 110, 220}));
    // Until the format is set there is a handle and a place but no native window, and so no
    // context can be made either.
    EXPECT_EQ(fake->window(window), nullptr);
    EXPECT_EQ(createContext(window), ContextHandle::None);
    EXPECT_EQ(createWindow("unknown class", "", {0, 0, 1, 1}, Frame::Fixed), WindowHandle::None);

    fake->refusePixelFormats(true);
    // A refused format leaves the window as it was, so setting one may be tried again and then
    // succeeds.
    EXPECT_FALSE(setPixelFormat(window, {}));
    fake->refusePixelFormats(false);
    TDisplayDescriptor descriptor;
    descriptor.samples = 4;
    ASSERT_TRUE(setPixelFormat(window, descriptor));
    // A format can be set once. The second, default one is turned away, and the window keeps its 4
    // samples.
    EXPECT_FALSE(setPixelFormat(window, {}));
    ASSERT_NE(fake->window(window), nullptr);
    EXPECT_EQ(fake->window(window)->descriptor.samples, 4);
    EXPECT_EQ(fake->window(window)->request.captionUtf8, "caf\xC3\xA9");
    EXPECT_EQ(pixelFormat(window)->samples, 4);
}

TEST_F(PlatformTest, ContextsAreMadeLazilyWithTheirSharingPartner)
{
    const WindowHandle first = openWindow();
    const WindowHandle second = openWindow();
    const ContextHandle firstContext = createContext(first);
    const ContextHandle secondContext = createContext(second);
    EXPECT_EQ(currentContext(), ContextHandle::None); // creating does not make current
    // Sharing has to be agreed before either context is used, as the native ones are made only on
    // first use.
    ASSERT_TRUE(shareContexts(firstContext, secondContext));

    ASSERT_TRUE(makeCurrent(second, secondContext));
    EXPECT_EQ(currentWindow(), second);
    EXPECT_EQ(currentContext(), secondContext);
    // Only the second context was made current, yet two are alive: its partner has to exist before
    // it can share with it.
    EXPECT_EQ(fake->contextsAlive(), 2);
    const NativeContext secondNative = fake->current();
    ASSERT_TRUE(makeCurrent(first, firstContext));
    EXPECT_EQ(fake->sharedWith(secondNative), fake->current());
    // Both are in use by now, so the same call that succeeded above is refused.
    EXPECT_FALSE(shareContexts(firstContext, secondContext)); // already in use

    ASSERT_TRUE(makeCurrent(WindowHandle::None, ContextHandle::None));
    EXPECT_EQ(fake->current(), nullptr);
    EXPECT_EQ(currentContext(), ContextHandle::None);
}

TEST_F(PlatformTest, MakeCurrentWithADeadHandleFailsAndKeepsTheCurrentPair)
{
    const WindowHandle window = openWindow();
    const WindowHandle doomed = openWindow();
    const ContextHandle context = createContext(window);
    const ContextHandle doomedContext = createContext(doomed);
    ASSERT_TRUE(makeCurrent(window, context));
    // The doomed window goes before its context was used, so no native context was ever made for
    // it.
    ASSERT_TRUE(destroyWindow(doomed));
    // Each of the three refused calls has one dead part: the window, a context that was never
    // given out, or a context whose window is gone. None of them may disturb the pair that is
    // current.
    EXPECT_FALSE(makeCurrent(doomed, context));
    EXPECT_FALSE(makeCurrent(window, ContextHandle{12345}));
    EXPECT_FALSE(makeCurrent(window, doomedContext)); // its window went before it was ever used
    EXPECT_EQ(currentWindow(), window);
    EXPECT_EQ(currentContext(), context);

    // Destroying the current window, or deleting the current context, leaves nothing current.
    ASSERT_TRUE(deleteContext(context));
    EXPECT_EQ(currentContext(), ContextHandle::None);
    EXPECT_FALSE(deleteContext(context));
    // Deleting the one context that was used leaves none alive on the native side.
    EXPECT_EQ(fake->contextsAlive(), 0);
}

TEST_F(PlatformTest, SwapAndSwapIntervalReachTheCurrentContext)
{
    TDisplayDescriptor descriptor;
    descriptor.swapInterval = 1;
    const WindowHandle window = createWindow("test", "", {0, 0, 10, 10}, Frame::Resizable);
    ASSERT_TRUE(setPixelFormat(window, descriptor));
    // The interval belongs to the current context, so there is nothing to set it on yet.
    EXPECT_FALSE(setSwapInterval(0)); // nothing current
    ASSERT_TRUE(makeCurrent(window, createContext(window)));
    // The descriptor's interval takes effect when the context is first made current, without a
    // call to set it.
    EXPECT_EQ(swapInterval(), 1); // from the descriptor
    EXPECT_TRUE(swapBuffers(window));
    EXPECT_TRUE(swapBuffers(window));
    EXPECT_EQ(fake->window(window)->swaps, 2);
    EXPECT_FALSE(swapBuffers(WindowHandle{999}));
}

TEST_F(PlatformTest, ClipboardCarriesCodePageTextAsUtf8)
{
    setClipboardText("\x80 caf\xE9");
    EXPECT_EQ(fake->clipboardText(), "\xE2\x82\xAC caf\xC3\xA9");
    // The first two bytes are a Cyrillic letter that the code page lacks, so it is dropped on
    // reading; x stays, and u umlaut becomes 0xFC.
    fake->setClipboardText("\xD0\x96x\xC3\xBC");
    EXPECT_EQ(clipboardText(), "x\xFC");
}

TEST_F(PlatformTest, ARefusedClipboardTextIsReportedAsAFailure)
{
    // Connects the clipboard calls of System to this layer, so that a refusal by the backend can
    // be followed through both ways of setting the text.
    installCoreServices();
    fake->refuseClipboard(true);
    EXPECT_FALSE(setClipboardText("text"));
    EXPECT_FALSE(System::setClipboardText("text"));
    fake->refuseClipboard(false);
    EXPECT_TRUE(System::setClipboardText("text"));
    EXPECT_EQ(fake->clipboardText(), "text");
    // The connection is not part of the fixture and would outlast the layer, so it is taken out
    // again.
    System::setClipboardBackend({});
}

TEST_F(PlatformTest, MessageBoxWithoutAUserReturnsAtOnceAndIsRecorded)
{
    EXPECT_EQ(
        messageBox(WindowHandle::None, "error", "Context_Error: unable to retrieve initial screen setting!"),
        1);
    const std::vector<TMessageBoxRecord> boxes = takeMessageBoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "error");
    EXPECT_EQ(boxes[0].text, "Context_Error: unable to retrieve initial screen setting!");
    // Taking the records empties them, so a second call finds nothing.
    EXPECT_TRUE(takeMessageBoxRecords().empty());
}

TEST_F(PlatformTest, DisplayChangeReachesEveryWindowAndMouseLeaveNeverComes)
{
    const WindowHandle first = openWindow({0, 0, 100, 100});
    const WindowHandle second = openWindow({200, 0, 300, 100});
    drain();
    // The second move leaves the window and produces nothing, neither a move nor a leave. Three
    // messages remain: the first move and one display change for each window, in the order they
    // were opened.
    fake->mouseMove(first, {50, 50});
    fake->mouseMove(first, {150, 50}); // leaves the window
    Input::displayChanged();
    const std::vector<TMessage> messages = drainInput();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].message, Message::MouseMove);
    EXPECT_EQ(messages[1].message, Message::DisplayChange);
    EXPECT_EQ(messages[2].message, Message::DisplayChange);
    EXPECT_EQ(messages[2].window, second);
}

// Input that the layer translates while memory runs out, one allocation failing alone or every one from
// it on: each event reaches its window whole as it does with memory, or is dropped whole with one report
// naming its window and message; a release, or the focus lost, always arrives; a drop arrives with all
// its names or not at all, and one that does not arrive leaves none of them in the layer. Every run starts
// from a layer that has never queued anything, so that the queue has to grow for the event.
TEST_F(PlatformTest, InputWithoutMemoryArrivesWholeOrIsDroppedWithItsReport)
{
    using AllocationFailure::Counting;
    using AllocationFailure::Failing;
    // Each input arms the count (arm) once its arguments are made: only the layer's allocations count.
    using Arm = std::function<void()>;
    // The input is given the arming call as an argument, because only it knows when its own
    // strings and vectors are finished.
    struct Case
    {
        const char* name;
        std::function<void(FakeBackend&, WindowHandle, const Arm&)> input;
    };
    // Three names make the drop need several pieces of memory, so a failure can fall between them.
    // The last name is the one read back to see that the list is complete.
    const std::vector<std::string> names = {"/tmp/one.cgs", "/tmp/two.map", "/tmp/three.gra"};
    const Case cases[] = {
        {"key press",
         [](FakeBackend& fake, WindowHandle window, const Arm& arm) {
             arm();
             fake.key(window, 'A', true);
         }},
        {"key release",
         [](FakeBackend& fake, WindowHandle window, const Arm& arm) {
             arm();
             fake.key(window, 'A', false);
         }},
        {"typed text",
         [](FakeBackend& fake, WindowHandle window, const Arm& arm) {
             arm();
             fake.text(window, "\xC3\xA9!");
         }},
        {"typed text past the queue's first room",
         [](FakeBackend& fake, WindowHandle window, const Arm& arm) {
             // The hundred characters become a hundred messages. They belong to one event, so they
             // must all arrive or all be dropped, even when the queue fails to grow halfway.
             const std::string typed(100, 'x');
             arm();
             fake.text(window, typed);
         }},
        {"mouse move",
         [](FakeBackend& fake, WindowHandle window, const Arm& arm) {
             arm();
             fake.mouseMove(window, {150, 150});
         }},
        {"button press",
         [](FakeBackend& fake, WindowHandle window, const Arm& arm) {
             arm();
             fake.mouseButton(window, 0, true, {150, 150});
         }},
        {"button release",
         [](FakeBackend& fake, WindowHandle window, const Arm& arm) {
             arm();
             fake.mouseButton(window, 2, false, {150, 150});
         }},
        {"wheel",
         [](FakeBackend& fake, WindowHandle window, const Arm& arm) {
             arm();
             fake.mouseWheel(window, 1, {150, 150});
         }},
        {"close",
         [](FakeBackend& fake, WindowHandle window, const Arm& arm) {
             arm();
             fake.close(window);
         }},
        {"focus lost",
         [](FakeBackend&, WindowHandle window, const Arm& arm) {
             arm();
             Input::focus(window, false);
         }},
        {"drop of three files",
         [&names](FakeBackend& fake, WindowHandle window, const Arm& arm) {
             // The names are copied before arming and then moved in, so the copy is not counted.
             std::vector<std::string> paths = names;
             arm();
             fake.drop(window, std::move(paths));
         }},
    };
    const DroppedInput::Recorder recorder;
    // A fresh layer with one window that accepts drops; then the input, with the allocation numbered
    // failing made to fail (0: none); what arrived. Whether the allocation failed.
    WindowHandle window = WindowHandle::None;
    const auto run = [&](const Case& item, std::uint64_t failing, Failing mode,
                         std::vector<TMessage>& arrived) {
        auto backend = std::make_unique<FakeBackend>(1000);
        fake = backend.get();
        useBackend(std::move(backend));
        registerClass("test", recordingProcedure);
        // The window is kept outside this function, because the reports are compared with its
        // handle after the run.
        window = openWindow();
        acceptDrops(window, true);
        drain();
        DroppedInput::reports.clear();
        item.input(*fake, window, [&] { AllocationFailure::arm(failing, Counting::All, mode); });
        // The failure is switched off at once, since draining and the checks that follow need
        // memory of their own.
        AllocationSweep::lastCount = AllocationFailure::disarm();
        const bool failed = AllocationFailure::failed();
        arrived = drainInput();
        // The layer holds the names of the drop that arrived and of no other. Its handles are given in
        // rising order: any drop the input made has one between the window's and one given now.
        const WindowHandle later = openWindow();
        // A drop that failed halfway gives no handle to ask about, so every handle between the two
        // windows is tried. One that arrived must have all its names, and the others must be
        // unknown.
        for (auto handle = DropHandle(window) + 1; handle < DropHandle(later); ++handle) {
            const bool arrivedWithIt =
                std::any_of(arrived.begin(), arrived.end(), [&](const TMessage& message) {
                    return message.message == Message::DropFiles && message.wParam == handle;
                });
            EXPECT_EQ(dropFileCount(handle), arrivedWithIt ? names.size() : 0u);
            EXPECT_EQ(dropFileName(handle, 2), arrivedWithIt ? names[2] : std::string());
        }
        return failed;
    };
    for (const Case& item : cases) {
        std::vector<TMessage> whole;
        // With 0 no allocation fails, which gives the messages that the event makes with enough
        // memory.
        ASSERT_FALSE(run(item, 0, Failing::One, whole)) << item.name;
        ASSERT_FALSE(whole.empty()) << item.name;
        // Whether the event ends something held, such as a key or button, is told from its first
        // message. Losing it would leave the key or button held for good, so these events may not
        // be dropped.
        const bool held = endsAHold(whole.front().message);
        SCOPED_TRACE(item.name);
        DroppedInput::sweepBothWays([&](std::uint64_t failing, Failing mode) {
            std::vector<TMessage> arrived;
            const bool failed = run(item, failing, mode, arrived);
            const std::vector<TMessage>& reports = DroppedInput::reports;
            // There are two allowed outcomes: everything arrived and nothing was reported, or
            // nothing arrived and there is exactly one report. For an event that ends a hold only
            // the first is accepted.
            if (held || reports.empty()) {
                EXPECT_EQ(messageIds(arrived), messageIds(whole));
                EXPECT_TRUE(reports.empty());
            } else {
                EXPECT_TRUE(arrived.empty());
                EXPECT_EQ(reports.size(), 1u);
                EXPECT_EQ(reports[0].window, window);
                // A report names the first message of the event, even when the event would have
                // made many, as the long text does.
                EXPECT_EQ(reports[0].message, whole.front().message);
            }
            return failed;
        });
    }
}

} // namespace
