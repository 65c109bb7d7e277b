// The platform layer: native windows, the message queue, the low-level mouse hook, GL pixel
// formats and contexts, the clipboard, dropped files and message boxes. Everything above this
// folder reaches the window system only through these functions; the backend behind them is SDL2
// for real use or the scripted fake of the headless tests. All calls come from the GUI thread.
#pragma once

#include "platform/messages.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

class IBackend;

struct TPoint
{
    int x = 0;
    int y = 0;
    bool operator==(const TPoint&) const = default;
};

// Screen pixels; right and bottom are exclusive.
struct TRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const TRect&) const = default;
    bool contains(TPoint point) const
    {
        return point.x >= left && point.x < right && point.y >= top && point.y < bottom;
    }
};

// The widths of the frame a window manager draws around a window's client area.
struct TBorders
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const TBorders&) const = default;
};

struct TWindowInfo
{
    TRect window; // outer rectangle
    TRect client; // drawable area
    // The frame the window manager gave the window; none before it has framed it, or without one. Once
    // framed, the frame it has now: of no width where the manager leaves it undecorated or has gone.
    std::optional<TBorders> frame;
};

// The 8-byte request for a window's pixel format. Colour bits exclude alpha, as on the platform
// the engine was written for.
struct TDisplayDescriptor
{
    std::uint8_t colorBits = 24;
    std::uint8_t depthBits = 16;
    std::uint8_t alphaBits = 0;
    std::uint8_t accumBits = 0;
    std::uint8_t stencilBits = 4;
    std::uint8_t auxBuffers = 0; // no window system offers them any more; always requested as 0
    std::uint8_t samples = 0;
    std::uint8_t swapInterval = 0;
};

enum class Frame
{
    Resizable, // a captioned top-level window
    Fixed      // a captioned window that cannot be resized (owned tool windows)
};

enum class ContextHandle : std::uintptr_t
{
    None = 0
};
enum class HookHandle : std::uintptr_t
{
    None = 0
};
using DropHandle = std::uintptr_t;

using WindowProcedure = std::intptr_t (*)(WindowHandle, std::uint32_t message, std::uintptr_t wParam,
                                          std::intptr_t lParam);

// What a low-level mouse hook sees: the point in screen pixels and, for the extra buttons, the
// button number (1 or 2) in the high word of `mouseData`; for the wheel, the signed delta there.
struct TMouseHookEvent
{
    TPoint point;
    std::uint32_t mouseData = 0;
};
using MouseHookProcedure =
    std::function<std::intptr_t(int code, std::uint32_t message, const TMouseHookEvent&)>;

// Backend selection. Without a call the SDL2 backend is used, initialised at first need, so every
// function here may be called before main. `useBackend` tears down every window, context, hook and
// queued message of the previous backend; `shutdown` does the same and forgets the backend.
void useBackend(std::unique_ptr<IBackend> backend);
IBackend& backend();
void shutdown();

// Window classes and windows.
bool registerClass(std::string_view name, WindowProcedure procedure);
bool unregisterClass(std::string_view name);
// `outer` is the outer rectangle; `caption` is code-page text. The window is a record until its
// pixel format is set, because the window system fixes the visual when it makes the window. A window
// made again for what was shown before passes the frame its manager gave it then (TWindowInfo::frame):
// the client is made that much smaller than `outer`, where a window never framed takes the frame last
// given to a window of its kind.
WindowHandle createWindow(std::string_view className, std::string_view caption, TRect outer, Frame frame,
                          WindowHandle owner = WindowHandle::None,
                          std::optional<TBorders> lastFrame = std::nullopt);
bool isWindow(WindowHandle window);
// Why the window system could not be reached or refused the last window or context (the reason a
// failed pixel format or context comes with), in its own words; empty when it gave none.
std::string windowSystemFailure();
// Owned windows go first, then WM_DESTROY is sent synchronously, then the native window goes.
// A dead handle, or one whose destruction is already running, is a no-op returning false.
bool destroyWindow(WindowHandle window);
bool showWindow(WindowHandle window);
bool focusWindow(WindowHandle window);
bool setWindowTitle(WindowHandle window, std::string_view caption);
// `pixels` holds width x height RGBA pixels, rows top first.
bool setWindowIcon(WindowHandle window, int width, int height, const std::uint32_t* pixels);
std::optional<TWindowInfo> windowInfo(WindowHandle window);
// An opaque number that changes when the window moves to another monitor; 0 for a dead handle.
int windowMonitor(WindowHandle window);
WindowHandle windowOwner(WindowHandle window);

// Painting: an invalid window receives WM_PAINT when its queue is otherwise empty, until it is
// validated (the default procedure validates, and so does a swapped frame).
void invalidateWindow(WindowHandle window);
void validateWindow(WindowHandle window);
bool updateWindow(WindowHandle window); // sends WM_PAINT at once when the window is invalid

// The message queue.
bool getMessage(TMessage& message);  // blocks; never reports a quit, so it always returns true
bool peekMessage(TMessage& message); // copies the next message without removing it
std::intptr_t dispatchMessage(const TMessage& message);
std::intptr_t sendMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                          std::intptr_t lParam);
bool postMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
// WM_CLOSE destroys the window, WM_PAINT validates it; every message answers 0.
std::intptr_t defaultProcedure(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                               std::intptr_t lParam);

// Input that cannot become its message for lack of memory (the queue cannot grow, the menus cannot be
// laid out, the dropped names cannot be kept) is dropped whole, nothing of it left half done, and the call
// set here hears of it while the input is translated: the window it was for (None when it is not known)
// and the message it would have been. A release, or the focus lost, is never dropped while the queue's
// record of them has room (platform/message_queue.h). Survives useBackend.
using DroppedInputCall = void (*)(WindowHandle window, std::uint32_t message) noexcept;
void setDroppedInputCall(DroppedInputCall call);

// The low-level mouse hook chain: called while input is translated, before the window's own
// message, for every move, press, release and wheel turn, also outside the windows while a
// button is held. The newest hook runs first and passes the event on with `callNextMouseHook`;
// a non-zero answer swallows the event.
HookHandle setMouseHook(MouseHookProcedure procedure);
bool removeMouseHook(HookHandle hook);
std::intptr_t callNextMouseHook(HookHandle hook, int code, std::uint32_t message,
                                const TMouseHookEvent& event);

// Cursor.
TPoint cursorPosition();
TRect cursorClip(); // the virtual screen: this layer never clips the cursor
void releaseCursorClip();

// Dropped files: WM_DROPFILES reaches only windows that accept drops. File names are passed as the
// window system gives them (bytes unchanged).
bool acceptDrops(WindowHandle window, bool accept);
std::size_t dropFileCount(DropHandle drop);
std::string dropFileName(DropHandle drop, std::size_t index); // empty for a bad index
void finishDrop(DropHandle drop);

// Clipboard text in code-page bytes; setting it answers false when the window system refused it.
bool setClipboardText(std::string_view text);
std::string clipboardText();

// A message box with one OK button; answers 1. Without a display, with VESTREL_NONINTERACTIVE=1
// or with a non-interactive backend it writes caption and text to standard error and returns at
// once; those boxes are recorded for tests.
struct TMessageBoxRecord
{
    std::string caption;
    std::string text;
};
int messageBox(WindowHandle owner, std::string_view caption, std::string_view text);
std::vector<TMessageBoxRecord> takeMessageBoxRecords();

// Pixel formats and GL contexts (compatibility profile). A window's device context is the window
// itself.
bool setPixelFormat(WindowHandle window, const TDisplayDescriptor& descriptor);
std::optional<TDisplayDescriptor> pixelFormat(WindowHandle window); // as requested
// Does not change the current context.
ContextHandle createContext(WindowHandle window);
// `context` will share display lists and textures with `partner`; false once `context` was used.
bool shareContexts(ContextHandle partner, ContextHandle context);
bool deleteContext(ContextHandle context);
// (None, None) releases the current context. A dead window or context fails and changes nothing.
bool makeCurrent(WindowHandle window, ContextHandle context);
WindowHandle currentWindow();
ContextHandle currentContext();
// Draws the window's menus over the frame first; menus that run out of memory throw std::bad_alloc
// with nothing swapped and the current context unchanged. A frame swapped validates the window.
bool swapBuffers(WindowHandle window);
bool setSwapInterval(int interval);
int swapInterval();
// An entry point of the current context, or null when the extension that provides it is not
// advertised. The WGL names the engine asks for are answered with this layer's own functions.
void* procAddress(const char* name);
bool hasGlExtension(std::string_view name);

// Signatures of the WGL entry points `procAddress` hands out.
using GetExtensionsStringProcedure = const char* (*)(WindowHandle deviceContext);
using SwapIntervalProcedure = int (*)(int interval);
using GetSwapIntervalProcedure = int (*)();

} // namespace Platform
