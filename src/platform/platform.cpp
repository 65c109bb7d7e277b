// The backend-independent half of the layer: the window and class tables, the message queue with
// its paint rule, the default procedure, the mouse hook chain, drops, message boxes and the GL
// context bookkeeping (lazy creation for sharing, the remembered current pair). Input passes the
// menus drawn inside the windows before it becomes a window's message.
//
// Sections, in this order: the shared state, Backend selection, Classes and windows, Painting, The
// queue, Mouse hook, Cursor, Drops, Clipboard and message boxes, Pixel formats and contexts, Raw input,
// For the menus.
#include "platform/platform.h"

#include "general/standard_streams.h"
#include "platform/backend.h"
#include "platform/menu_model.h"
#include "platform/message_queue.h"
#include "platform/sdl_backend.h"
#include "string/code_page.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <new>
#include <utility>

namespace Platform {

namespace {

// A window as the layer knows it, from createWindow on and so before any native window exists.
// What is asked of it meanwhile (its rectangle, title, being shown or focused) gathers in the
// request, which setPixelFormat hands to the backend; afterwards those calls reach the backend
// directly as well.
struct WindowRecord
{
    WindowProcedure procedure = nullptr;
    TWindowRequest request;
    std::string caption;
    std::optional<TDisplayDescriptor> descriptor; // set once the native window exists
    // Stands for a pending paint. takePaint turns it into a message once the queue is empty, so
    // that many invalidations end in one paint.
    bool invalid = false;
    bool acceptsDrops = false;
    // Set at the start of destroyWindow; from then on findWindow no longer finds the record, and
    // calls that go through it treat the window as gone.
    bool destroying = false;
};

struct ContextRecord
{
    WindowHandle window = WindowHandle::None;
    ContextHandle partner = ContextHandle::None;
    NativeContext native = nullptr; // made at first use, so that sharing can still be chosen
    // True while realizeContext works on this record, which stops it from going round a circle of
    // partners.
    bool realizing = false;
};

struct HookRecord
{
    HookHandle handle;
    MouseHookProcedure procedure;
};

struct State
{
    std::unique_ptr<IBackend> backend;
    // The transparent comparison lets the class functions look up a std::string_view without
    // building a string.
    std::map<std::string, WindowProcedure, std::less<>> classes;
    std::map<WindowHandle, WindowRecord> windows;
    std::map<ContextHandle, ContextRecord> contexts;
    MessageQueue queue;
    std::vector<HookRecord> hooks; // newest first
    std::map<DropHandle, std::vector<std::string>> drops;
    std::vector<TMessageBoxRecord> messageBoxes;
    WindowHandle currentWindow = WindowHandle::None;
    ContextHandle currentContext = ContextHandle::None;
    // One counter serves windows, contexts, hooks and drops, so handles of different kinds never
    // share a number, and the zero of None is not handed out.
    std::uintptr_t nextHandle = 0x100;
    DroppedInputCall droppedInput = nullptr;
};

// Never destroyed: windows may still be torn down by static destructors at exit.
State& state()
{
    static State* const instance = new State;
    return *instance;
}

std::uintptr_t newHandle()
{
    return state().nextHandle++;
}

// Null for an unknown window and for one being destroyed. Code that must still reach a dying
// window goes to the map itself, as destroyWindow does.
WindowRecord* findWindow(WindowHandle window)
{
    auto found = state().windows.find(window);
    return found == state().windows.end() || found->second.destroying ? nullptr : &found->second;
}

ContextRecord* findContext(ContextHandle context)
{
    auto found = state().contexts.find(context);
    return found == state().contexts.end() ? nullptr : &found->second;
}

// Lets std::bad_alloc through when the queue cannot grow. Input takes postInput instead, or
// catches the exception itself.
void post(WindowHandle window, std::uint32_t message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0)
{
    state().queue.push({window, message, wParam, lParam});
}

// Input that could not become its message for lack of memory: nothing of it stays, and the layer above
// hears of it.
void dropped(WindowHandle window, std::uint32_t message) noexcept
{
    if (const DroppedInputCall call = state().droppedInput)
        call(findWindow(window) ? window : WindowHandle::None, message);
}

// Posts input: a message that ends a hold is kept without memory when the queue cannot grow, any other
// is dropped.
void postInput(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
               std::intptr_t lParam) noexcept
{
    MessageQueue& queue = state().queue;
    if (endsAHold(message)) {
        if (!queue.pushKept({window, message, wParam, lParam}))
            dropped(window, message);
        return;
    }
    try {
        queue.push({window, message, wParam, lParam});
    } catch (const std::bad_alloc&) {
        dropped(window, message);
    }
}

// Brings the layer back to no windows, contexts, classes, hooks, drops or messages while the old
// backend is still there to release its objects. The handle counter goes on, so handles from
// before do not come back for new objects; the dropped-input call and the recorded message boxes
// stay too.
void clearEverything()
{
    State& s = state();
    // Starts again from the first window each time, because destroying one also erases the windows
    // it owns and runs procedures that may change the map, so no iterator could be kept.
    while (!s.windows.empty()) {
        const WindowHandle window = s.windows.begin()->first;
        // destroyWindow refuses a window whose destruction is already under way; erasing its
        // record here keeps the loop from finding it for ever.
        if (!destroyWindow(window))
            s.windows.erase(window);
    }
    if (s.backend && s.currentContext != ContextHandle::None)
        s.backend->makeCurrent(WindowHandle::None, nullptr);
    for (auto& [handle, context] : s.contexts)
        if (context.native)
            s.backend->deleteContext(context.native);
    s.contexts.clear();
    s.queue.clear();
    s.hooks.clear();
    s.drops.clear();
    s.classes.clear();
    s.currentWindow = WindowHandle::None;
    s.currentContext = ContextHandle::None;
}

bool nonInteractive()
{
    const char* setting = std::getenv("VESTREL_NONINTERACTIVE");
    if (setting && std::string_view(setting) == "1")
        return true;
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        return true;
    // The backend is asked last, because backend() makes the SDL backend when none has been
    // chosen, which the tests of the environment avoid.
    return !backend().interactive();
}

// Runs one hook, the one at index `from`; the older ones run only if it passes the event on
// through callNextMouseHook. Past the last hook the result is 0, which lets the event continue.
std::intptr_t runHooks(std::size_t from, int code, std::uint32_t message, const TMouseHookEvent& event)
{
    std::vector<HookRecord>& hooks = state().hooks;
    if (from >= hooks.size())
        return 0;
    // A copy: the procedure may remove itself while it runs.
    const MouseHookProcedure procedure = hooks[from].procedure;
    return procedure(code, message, event);
}

// The window that receives a mouse message at `point`: the event's own window when the point is
// inside it, else any other window under the point, else none (only the hooks see the event).
WindowHandle windowUnder(WindowHandle preferred, TPoint point)
{
    auto inside = [&](WindowHandle window) {
        const std::optional<TWindowInfo> info = windowInfo(window);
        return info && info->window.contains(point);
    };
    if (findWindow(preferred) && inside(preferred))
        return preferred;
    // Handles are given out in rising order and the map is sorted by them, so where two windows
    // overlap the one created first is taken.
    for (const auto& [handle, record] : state().windows)
        if (!record.destroying && record.descriptor && inside(handle))
            return handle;
    return WindowHandle::None;
}

// Packs the point relative to the client area, which starts below the menu bar, with x in the low
// word and y in the high one. Negative values keep their 16-bit pattern: with the client corner at
// (100, 50), the point (90, 60) gives x = -10 or 0xFFF6, y = 10 and the parameter 0x000AFFF6.
std::intptr_t clientPointParameter(WindowHandle window, TPoint point)
{
    const std::optional<TWindowInfo> info = windowInfo(window);
    const int x = info ? point.x - info->client.left : point.x;
    const int y = info ? point.y - info->client.top : point.y;
    return std::intptr_t(makeParameter(std::uint16_t(x), std::uint16_t(y)));
}

// Takes a mouse move or button through its stages in order: the hooks, which can swallow it with a
// nonzero result, then the choice of the window under the point, then the menus, and last the
// queue. The hooks thus see events that the menus take or that lie over no window.
void mouseMessage(WindowHandle window, std::uint32_t message, std::uint32_t mouseData, TPoint point,
                  std::uintptr_t wParam)
{
    try {
        if (runHooks(0, 0, message, {point, mouseData}) != 0)
            return;
    } catch (const std::bad_alloc&) {
        // A release still reaches its window, so that no drag stays held there.
        if (!endsAHold(message)) {
            dropped(window, message);
            return;
        }
    }
    WindowHandle target = WindowHandle::None;
    try {
        target = windowUnder(window, point);
        // What the menus take is the window's frame, not its client area: the window never sees it. Menus
        // without memory change nothing, and what they would take is theirs.
        if (WindowMenus::mouse(target, message, point))
            return;
    } catch (const std::bad_alloc&) {
        // The memory may have run out before a target was chosen; the event's own window is then
        // the one reported.
        dropped(target != WindowHandle::None ? target : window, message);
        return;
    }
    // The client point is worked out only now, after the menus have had the event, since what they
    // did with it may have changed the bar and with it the client area.
    if (target != WindowHandle::None)
        postInput(target, message, wParam, clientPointParameter(target, point));
}

// The flag stays set here. The window is offered the same paint again until something validates
// it: swapBuffers, defaultProcedure or the procedure itself.
bool takePaint(TMessage& message)
{
    for (const auto& [handle, record] : state().windows)
        if (record.invalid && !record.destroying) {
            message = {handle, Message::Paint, 0, 0};
            return true;
        }
    return false;
}

// Makes the native context behind a handle if there is none yet, after that of its partner, since
// the backend needs the partner's native context at creation. A partner that cannot be made does
// not stop this one, which is then made without sharing.
bool realizeContext(ContextHandle handle)
{
    ContextRecord* context = findContext(handle);
    if (!context || context->realizing || !findWindow(context->window) ||
        !findWindow(context->window)->descriptor)
        return false;
    if (context->native)
        return true;
    // With A and B naming each other as partner, realizing A goes to B, and B comes back to A and
    // is refused by this mark. B is then made without sharing, and A is made sharing with B.
    context->realizing = true;
    NativeContext partnerNative = nullptr;
    WindowHandle partnerWindow = WindowHandle::None;
    if (context->partner != ContextHandle::None && realizeContext(context->partner)) {
        const ContextRecord& partner = *findContext(context->partner);
        partnerNative = partner.native;
        // A partner whose window is gone is made current on the new window for the sharing.
        partnerWindow = findWindow(partner.window) ? partner.window : context->window;
    }
    context = findContext(handle);
    context->native = backend().createContext(context->window, partnerNative, partnerWindow);
    context->realizing = false;
    if (context->native) {
        // The swap interval is set through the current context, so the new one has to be current
        // first.
        if (backend().makeCurrent(context->window, context->native))
            backend().setSwapInterval(findWindow(context->window)->descriptor->swapInterval);
    }
    // Creating a context switches the backend's current pair; put ours back.
    Layer::restoreCurrentContext();
    // After a failure the native pointer stays null and the mark is cleared, so the next use tries
    // again.
    return context->native != nullptr;
}

} // namespace

// Backend selection -----------------------------------------------------------------------------

void setDroppedInputCall(DroppedInputCall call)
{
    state().droppedInput = call;
}

void useBackend(std::unique_ptr<IBackend> backend)
{
    // Must come before the exchange: the native windows and contexts have to be released by the
    // backend that made them.
    clearEverything();
    state().backend = std::move(backend);
}

IBackend& backend()
{
    State& s = state();
    if (!s.backend)
        s.backend = makeSdlBackend();
    return *s.backend;
}

void shutdown()
{
    clearEverything();
    // The classes and windows are gone as well by now; a later call that needs a backend makes a
    // new SDL one through backend().
    state().backend.reset();
}

// Classes and windows --------------------------------------------------------------------------

bool registerClass(std::string_view name, WindowProcedure procedure)
{
    // A name in use is refused rather than replaced; it has to be unregistered first.
    if (!procedure || state().classes.contains(name))
        return false;
    state().classes.emplace(std::string(name), procedure);
    return true;
}

bool unregisterClass(std::string_view name)
{
    auto found = state().classes.find(name);
    if (found == state().classes.end())
        return false;
    // Windows of the class go on working, because createWindow copied the procedure into their
    // records.
    state().classes.erase(found);
    return true;
}

// Makes only the record; the native window follows in setPixelFormat, when the descriptor is
// known. An empty rectangle is accepted, an inverted one refused, and so is an owner that is not a
// live window. The new window is neither shown nor marked for painting until showWindow.
WindowHandle createWindow(std::string_view className, std::string_view caption, TRect outer, Frame frame,
                          WindowHandle owner, std::optional<TBorders> lastFrame)
{
    auto found = state().classes.find(className);
    if (found == state().classes.end() || outer.right < outer.left || outer.bottom < outer.top)
        return WindowHandle::None;
    if (owner != WindowHandle::None && !findWindow(owner))
        return WindowHandle::None;
    const WindowHandle handle{newHandle()};
    WindowRecord& record = state().windows[handle];
    record.procedure = found->second;
    record.caption = caption;
    record.request = {CodePage::toUtf8(caption), outer, frame, owner, lastFrame, false, false};
    return handle;
}

bool isWindow(WindowHandle window)
{
    return findWindow(window) != nullptr;
}

std::string windowSystemFailure()
{
    return backend().failureReason();
}

bool destroyWindow(WindowHandle window)
{
    State& s = state();
    if (!findWindow(window))
        return false;
    // Marked before anything else, so that a second call for the same window, from an owned window
    // or from the procedure, returns false instead of starting over.
    findWindow(window)->destroying = true;
    // The handles are collected first, because destroying an owned window erases it from the map
    // being walked.
    std::vector<WindowHandle> owned;
    for (const auto& [handle, record] : s.windows)
        if (record.request.owner == window)
            owned.push_back(handle);
    for (WindowHandle handle : owned)
        destroyWindow(handle);
    // Nothing may stay current on a native window that is about to go. The procedure therefore
    // handles its Destroy message without a current context if this window had it.
    if (s.currentWindow == window) {
        backend().makeCurrent(WindowHandle::None, nullptr);
        s.currentWindow = WindowHandle::None;
        s.currentContext = ContextHandle::None;
    }
    // The procedure still sees a live record while WM_DESTROY runs, but cannot re-enter.
    WindowRecord& record = s.windows.at(window);
    // Called through the record, since sendMessage no longer finds the window. The owned windows
    // are gone by now, while the native window is still there.
    record.procedure(window, Message::Destroy, 0, 0);
    WindowMenus::forget(window);
    if (s.windows.at(window).descriptor)
        backend().destroyWindow(window);
    s.windows.erase(window);
    return true;
}

bool showWindow(WindowHandle window)
{
    WindowRecord* record = findWindow(window);
    if (!record)
        return false;
    // Only the first showing asks for a paint; showing a window again leaves its flag as it is.
    if (!record->request.shown)
        record->invalid = true;
    record->request.shown = true;
    if (record->descriptor)
        backend().showWindow(window);
    return true;
}

bool focusWindow(WindowHandle window)
{
    WindowRecord* record = findWindow(window);
    if (!record)
        return false;
    // Kept in the request as well, so that a focus asked for before the native window exists
    // reaches the backend with realizeWindow.
    record->request.focused = true;
    if (record->descriptor)
        backend().focusWindow(window);
    return true;
}

bool setWindowTitle(WindowHandle window, std::string_view caption)
{
    WindowRecord* record = findWindow(window);
    if (!record)
        return false;
    record->caption = caption;
    record->request.captionUtf8 = CodePage::toUtf8(caption);
    if (record->descriptor)
        backend().setWindowTitle(window, record->request.captionUtf8);
    return true;
}

bool setWindowIcon(WindowHandle window, int width, int height, const std::uint32_t* pixels)
{
    WindowRecord* record = findWindow(window);
    // Unlike the title, an icon is not remembered for later: without a native window the call
    // fails.
    if (!record || !record->descriptor || width <= 0 || height <= 0 || !pixels)
        return false;
    backend().setWindowIcon(window, width, height, pixels);
    return true;
}

namespace {

// The window system's view: the client rectangle is the whole drawable, menu bar included.
std::optional<TWindowInfo> nativeWindowInfo(WindowHandle window)
{
    const WindowRecord* record = findWindow(window);
    if (!record)
        return std::nullopt;
    if (record->descriptor)
        if (std::optional<TWindowInfo> info = backend().windowInfo(window))
            return info;
    // Before the native window exists, or when the backend has no answer, the requested outer
    // rectangle serves as both the window and its client area.
    return TWindowInfo{record->request.outer, record->request.outer, std::nullopt};
}

} // namespace

std::optional<TWindowInfo> windowInfo(WindowHandle window)
{
    std::optional<TWindowInfo> info = nativeWindowInfo(window);
    if (info)
        info->client.top = std::min(info->client.bottom, info->client.top + WindowMenus::barHeight(window));
    return info;
}

int windowMonitor(WindowHandle window)
{
    const WindowRecord* record = findWindow(window);
    if (!record)
        return 0;
    // A live window without a native one counts as being on monitor 1; 0 is left for an unknown
    // handle.
    return record->descriptor ? backend().windowMonitor(window) : 1;
}

WindowHandle windowOwner(WindowHandle window)
{
    const WindowRecord* record = findWindow(window);
    return record ? record->request.owner : WindowHandle::None;
}

// Painting --------------------------------------------------------------------------------------

void invalidateWindow(WindowHandle window)
{
    if (WindowRecord* record = findWindow(window))
        record->invalid = true;
}

void validateWindow(WindowHandle window)
{
    if (WindowRecord* record = findWindow(window))
        record->invalid = false;
}

// Paints at once, ahead of whatever waits in the queue. The flag is left to the procedure, so a
// paint that does not validate the window comes back through the queue functions.
bool updateWindow(WindowHandle window)
{
    const WindowRecord* record = findWindow(window);
    if (!record)
        return false;
    if (record->invalid)
        record->procedure(window, Message::Paint, 0, 0);
    return true;
}

// The queue -------------------------------------------------------------------------------------

bool getMessage(TMessage& message)
{
    // Posted messages go before paints, and the wait comes only when there is neither. After the
    // wait the loop pumps again, so what woke it is handled like any other event. The function
    // does not return without a message.
    for (;;) {
        backend().pumpEvents();
        MessageQueue& queue = state().queue;
        if (!queue.empty()) {
            // Copied before pop(), which may release the storage that front() refers to.
            message = queue.front();
            queue.pop();
            return true;
        }
        if (takePaint(message))
            return true;
        backend().waitEvents();
    }
}

// Does not wait, and leaves a queued message in place for getMessage. A paint reported here is not
// reserved: if input arrives before the next getMessage, that input is returned first.
bool peekMessage(TMessage& message)
{
    backend().pumpEvents();
    const MessageQueue& queue = state().queue;
    if (!queue.empty()) {
        message = queue.front();
        return true;
    }
    return takePaint(message);
}

std::intptr_t dispatchMessage(const TMessage& message)
{
    return sendMessage(message.window, message.message, message.wParam, message.lParam);
}

std::intptr_t sendMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                          std::intptr_t lParam)
{
    const WindowRecord* record = findWindow(window);
    // Nothing touches the record after the call, so a procedure may destroy its own window while
    // handling the message.
    return record ? record->procedure(window, message, wParam, lParam) : 0;
}

bool postMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    // None is allowed as the target; dispatchMessage then finds no window and returns 0, so such a
    // message is for the loop that reads it.
    if (window != WindowHandle::None && !findWindow(window))
        return false;
    post(window, message, wParam, lParam);
    return true;
}

std::intptr_t defaultProcedure(WindowHandle window, std::uint32_t message, std::uintptr_t, std::intptr_t)
{
    if (message == Message::Close)
        destroyWindow(window);
    else if (message == Message::Paint)
        validateWindow(window);
    return 0;
}

// Mouse hook ------------------------------------------------------------------------------------

HookHandle setMouseHook(MouseHookProcedure procedure)
{
    if (!procedure)
        return HookHandle::None;
    const HookHandle handle{newHandle()};
    // Put in front, so the newest hook runs first and index + 1 is the next older one.
    state().hooks.insert(state().hooks.begin(), {handle, std::move(procedure)});
    return handle;
}

bool removeMouseHook(HookHandle hook)
{
    std::vector<HookRecord>& hooks = state().hooks;
    for (auto it = hooks.begin(); it != hooks.end(); ++it)
        if (it->handle == hook) {
            hooks.erase(it);
            return true;
        }
    return false;
}

// Finds the caller by its handle rather than by a remembered index, since hooks may come and go
// while one runs. With hooks C, B, A, newest first, a call from C runs index 1, which is B. A hook
// already removed reaches nobody and gets 0.
std::intptr_t callNextMouseHook(HookHandle hook, int code, std::uint32_t message,
                                const TMouseHookEvent& event)
{
    const std::vector<HookRecord>& hooks = state().hooks;
    for (std::size_t i = 0; i < hooks.size(); ++i)
        if (hooks[i].handle == hook)
            return runHooks(i + 1, code, message, event);
    return 0;
}

// Cursor ----------------------------------------------------------------------------------------

TPoint cursorPosition()
{
    return backend().cursorPosition();
}

TRect cursorClip()
{
    return backend().screenBounds();
}

void releaseCursorClip()
{
    backend().releaseCursorClip();
}

// Drops -----------------------------------------------------------------------------------------

bool acceptDrops(WindowHandle window, bool accept)
{
    WindowRecord* record = findWindow(window);
    if (!record)
        return false;
    record->acceptsDrops = accept;
    return true;
}

std::size_t dropFileCount(DropHandle drop)
{
    auto found = state().drops.find(drop);
    return found == state().drops.end() ? 0 : found->second.size();
}

std::string dropFileName(DropHandle drop, std::size_t index)
{
    auto found = state().drops.find(drop);
    if (found == state().drops.end() || index >= found->second.size())
        return {};
    return found->second[index];
}

// The names of a drop are held until this call, or until the backend is replaced or shut down, so
// the receiver of a DropFiles message has to make it. An unknown handle is ignored.
void finishDrop(DropHandle drop)
{
    state().drops.erase(drop);
}

// Clipboard and message boxes -------------------------------------------------------------------

bool setClipboardText(std::string_view text)
{
    return backend().setClipboardText(CodePage::toUtf8(text));
}

std::string clipboardText()
{
    return CodePage::fromUtf8(backend().clipboardText());
}

// Without a user to answer, the text goes to the standard error stream and into the records for
// takeMessageBoxRecords, and the program runs on. The result is 1 in both cases.
int messageBox(WindowHandle owner, std::string_view caption, std::string_view text)
{
    if (nonInteractive()) {
        System::writeToStandardError({CodePage::toUtf8(caption), ": ", CodePage::toUtf8(text)});
        state().messageBoxes.push_back({std::string(caption), std::string(text)});
    } else {
        backend().showMessageBox(findWindow(owner) ? owner : WindowHandle::None, CodePage::toUtf8(caption),
                                 CodePage::toUtf8(text));
    }
    return 1;
}

std::vector<TMessageBoxRecord> takeMessageBoxRecords()
{
    return std::exchange(state().messageBoxes, {});
}

// Pixel formats and contexts --------------------------------------------------------------------

bool setPixelFormat(WindowHandle window, const TDisplayDescriptor& descriptor)
{
    WindowRecord* record = findWindow(window);
    // The format of a window is set once, as on every window system that has them.
    if (!record || record->descriptor)
        return false;
    // The descriptor is stored only after this succeeds, so after a failure the caller can try
    // another one.
    if (!backend().realizeWindow(window, record->request, descriptor))
        return false;
    record = findWindow(window);
    record->descriptor = descriptor;
    // Whatever was painted before had no native window to appear in, so a window already shown
    // needs a paint now.
    if (record->request.shown)
        record->invalid = true;
    WindowMenus::buffersMade(window);
    return true;
}

std::optional<TDisplayDescriptor> pixelFormat(WindowHandle window)
{
    const WindowRecord* record = findWindow(window);
    return record ? record->descriptor : std::nullopt;
}

// Only records which window the context is for, which must have its pixel format. The native
// context is made at the first makeCurrent, or when a context sharing with it is made;
// shareContexts has to come before that.
ContextHandle createContext(WindowHandle window)
{
    const WindowRecord* record = findWindow(window);
    if (!record || !record->descriptor)
        return ContextHandle::None;
    const ContextHandle handle{newHandle()};
    state().contexts[handle].window = window;
    return handle;
}

bool shareContexts(ContextHandle partner, ContextHandle context)
{
    ContextRecord* record = findContext(context);
    // Sharing is settled when the native context is made, so a context that already has one is
    // refused. The partner may be in either state.
    if (partner == context || !findContext(partner) || !record || record->native)
        return false;
    record->partner = partner;
    return true;
}

bool deleteContext(ContextHandle context)
{
    State& s = state();
    ContextRecord* record = findContext(context);
    if (!record)
        return false;
    // Released from the backend before it is deleted, and the remembered pair is cleared so that
    // restoreCurrentContext does not look for it later.
    if (s.currentContext == context) {
        backend().makeCurrent(WindowHandle::None, nullptr);
        s.currentWindow = WindowHandle::None;
        s.currentContext = ContextHandle::None;
    }
    if (record->native)
        backend().deleteContext(record->native);
    // A context that still names this one as its partner finds nothing when it is realized, and is
    // made without sharing.
    s.contexts.erase(context);
    return true;
}

bool makeCurrent(WindowHandle window, ContextHandle context)
{
    State& s = state();
    if (context == ContextHandle::None) {
        backend().makeCurrent(WindowHandle::None, nullptr);
        s.currentWindow = WindowHandle::None;
        s.currentContext = ContextHandle::None;
        return true;
    }
    const WindowRecord* record = findWindow(window);
    if (!record || !record->descriptor || !realizeContext(context))
        return false;
    // The remembered pair changes only after success. On failure the backend is given the previous
    // pair again, so that it and the layer agree on what is current.
    if (!backend().makeCurrent(window, findContext(context)->native)) {
        const ContextRecord* previous = findContext(s.currentContext);
        backend().makeCurrent(s.currentWindow, previous ? previous->native : nullptr);
        return false;
    }
    s.currentWindow = window;
    s.currentContext = context;
    return true;
}

WindowHandle currentWindow()
{
    return state().currentWindow;
}

ContextHandle currentContext()
{
    return state().currentContext;
}

bool swapBuffers(WindowHandle window)
{
    const WindowRecord* record = findWindow(window);
    if (!record || !record->descriptor)
        return false;
    // The window's own drawing cleared the bar and the popups; they go on top of it each frame.
    const bool menusDrawn = WindowMenus::draw(window);
    backend().swapBuffers(window);
    // The menus' own context was still current during the swap; the caller gets its own back. When
    // nothing was drawn the current pair never changed, and the switch is saved.
    if (menusDrawn)
        Layer::restoreCurrentContext();
    // The frame shows whatever marked the window before it, the menus as they are now among it: a paint
    // for that would draw the same frame again.
    validateWindow(window);
    return true;
}

bool setSwapInterval(int interval)
{
    return state().currentContext != ContextHandle::None && backend().setSwapInterval(interval);
}

int swapInterval()
{
    return state().currentContext != ContextHandle::None ? backend().swapInterval() : 0;
}

// Raw input -------------------------------------------------------------------------------------

namespace Input {

void key(WindowHandle window, std::uint8_t virtualKey, bool down, bool repeat, bool system)
{
    // The menus are asked before the message is built, and a key they take goes no further.
    if (!findWindow(window) || virtualKey == 0 || WindowMenus::key(window, virtualKey, down))
        return;
    // Repeat count 1; bit 30 the previous state, bit 31 the transition, as the engine expects.
    std::intptr_t flags = 1;
    // A first press gives 1, a repeat 0x40000001 and a release 0xC0000001: a key that repeats or
    // is released was down before.
    if (repeat || !down)
        flags |= std::intptr_t(1) << 30;
    if (!down)
        flags |= std::intptr_t(1) << 31;
    const std::uint32_t message = down ? (system ? Message::SystemKeyDown : Message::KeyDown)
                                       : (system ? Message::SystemKeyUp : Message::KeyUp);
    postInput(window, message, virtualKey, flags);
}

void text(WindowHandle window, std::string_view utf8)
{
    if (!findWindow(window))
        return;
    // The characters of one event arrive together or not at all.
    MessageQueue& queue = state().queue;
    const std::uint64_t mark = queue.mark();
    try {
        // The cast through unsigned char keeps bytes above 127 from being widened as negative
        // numbers: 0xE9 arrives as 233, with nothing in the higher bits.
        for (const char byte : CodePage::fromUtf8(utf8))
            post(window, Message::Character, static_cast<unsigned char>(byte), 1);
    } catch (const std::bad_alloc&) {
        // If the third of three characters finds no room, the two already queued are taken back,
        // and one drop is reported for the whole text.
        queue.takeBackTo(mark);
        dropped(window, Message::Character);
    }
}

void mouseMove(WindowHandle window, TPoint point)
{
    mouseMessage(window, Message::MouseMove, 0, point, 0);
}

void mouseButton(WindowHandle window, int button, bool down, TPoint point)
{
    struct Messages
    {
        std::uint32_t down;
        std::uint32_t up;
    };
    static constexpr Messages messages[] = {
        {Message::LeftButtonDown, Message::LeftButtonUp},
        {Message::MiddleButtonDown, Message::MiddleButtonUp},
        {Message::RightButtonDown, Message::RightButtonUp},
        {Message::ExtraButtonDown, Message::ExtraButtonUp},
        {Message::ExtraButtonDown, Message::ExtraButtonUp},
    };
    if (button < 0 || button > 4)
        return;
    const std::uint32_t message = down ? messages[button].down : messages[button].up;
    // Buttons 3 and 4 share their messages and are told apart by the high word: button 4 gives 2,
    // hence the parameter 0x00020000. The hooks get it as mouse data, the window as wParam.
    const std::uint16_t extra = button >= 3 ? std::uint16_t(button - 2) : 0;
    mouseMessage(window, message, std::uint32_t(makeParameter(0, extra)), point, makeParameter(0, extra));
}

void mouseWheel(WindowHandle window, int delta, TPoint point)
{
    // The signed delta is carried as its 16-bit pattern: -120 becomes 0xFF88 and the parameter
    // 0xFF880000, from which the receiver reads the high word back as signed.
    const std::uint16_t word = std::uint16_t(std::int16_t(delta));
    try {
        if (runHooks(0, 0, Message::MouseWheel, {point, std::uint32_t(makeParameter(0, word))}) != 0)
            return;
    } catch (const std::bad_alloc&) {
        dropped(window, Message::MouseWheel);
        return;
    }
    // The wheel goes to the window that has the input, wherever the cursor is.
    if (findWindow(window))
        postInput(window, Message::MouseWheel, makeParameter(0, word),
                  std::intptr_t(makeParameter(std::uint16_t(point.x), std::uint16_t(point.y))));
}

void drop(WindowHandle window, std::vector<std::string> paths)
{
    const WindowRecord* record = findWindow(window);
    if (!record || !record->acceptsDrops || paths.empty())
        return;
    // The names are kept whole with their message, or neither is.
    std::map<DropHandle, std::vector<std::string>>& drops = state().drops;
    const DropHandle handle = newHandle();
    try {
        // Stored before the message is posted, so that the handle in a queued message has its
        // names. If either step fails, the erase removes whatever was stored and does nothing if
        // there was none.
        drops[handle] = std::move(paths);
        post(window, Message::DropFiles, handle, 0);
    } catch (const std::bad_alloc&) {
        drops.erase(handle);
        dropped(window, Message::DropFiles);
    }
}

void close(WindowHandle window)
{
    // Only a request: the window's procedure decides, and the default procedure destroys the
    // window.
    if (findWindow(window))
        postInput(window, Message::Close, 0, 0);
}

void focus(WindowHandle window, bool gained)
{
    if (!findWindow(window))
        return;
    // The menus hear of the loss at once, while the window learns of it when its message is taken
    // from the queue.
    if (!gained)
        WindowMenus::focusLost(window);
    postInput(window, gained ? Message::SetFocus : Message::KillFocus, 0, 0);
}

void moved(WindowHandle window)
{
    if (findWindow(window))
        postInput(window, Message::Moving, 0, 0);
}

void mouseLeft(WindowHandle window)
{
    // The window itself gets no message; this is for the menus alone.
    if (findWindow(window))
        WindowMenus::mouseLeft(window);
}

void exposed(WindowHandle window)
{
    invalidateWindow(window);
}

void resized(WindowHandle window, bool newBuffers)
{
    // A resize that keeps the buffers needs no word to the menus, but the window is painted again
    // either way.
    if (newBuffers && findWindow(window))
        WindowMenus::buffersMade(window);
    exposed(window);
}

void lackOfMemory(WindowHandle window, std::uint32_t message) noexcept
{
    dropped(window, message);
}

void displayChanged()
{
    // Posted rather than sent, so the procedures run later from the event loop and not while the
    // map is being walked.
    for (const auto& [handle, record] : state().windows)
        if (!record.destroying)
            postInput(handle, Message::DisplayChange, 0, 0);
}

} // namespace Input

// For the menus ----------------------------------------------------------------------------------

namespace Layer {

std::optional<TRect> drawableRect(WindowHandle window)
{
    // Uses the native view, because windowInfo has already taken the bar off the top, and the
    // menus need the area that includes it.
    const std::optional<TWindowInfo> info = nativeWindowInfo(window);
    return info ? std::optional<TRect>(info->client) : std::nullopt;
}

bool realized(WindowHandle window)
{
    const WindowRecord* record = findWindow(window);
    return record && record->descriptor;
}

void restoreCurrentContext()
{
    const State& s = state();
    // With no current context the lookup gives null, and the backend is told to have nothing
    // current.
    const ContextRecord* current = findContext(s.currentContext);
    backend().makeCurrent(s.currentWindow, current ? current->native : nullptr);
}

void paintAgain(WindowHandle window)
{
    if (findWindow(window))
        post(window, Message::Paint);
}

} // namespace Layer

} // namespace Platform
