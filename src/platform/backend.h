// The interface a window-system backend implements, and the entry points through which it hands
// raw input to the layer. The translation of input into messages (the hook first, then the window
// under the point) is shared, so the headless fake exercises the same rules as SDL2.
#pragma once

#include "platform/platform.h"

namespace Platform {

using NativeContext = void*;

struct TWindowRequest
{
    std::string captionUtf8;
    TRect outer;
    Frame frame = Frame::Resizable;
    WindowHandle owner = WindowHandle::None;
    std::optional<TBorders> lastFrame; // the frame the manager gave this window when it was shown before
    bool shown = false;
    bool focused = false;
};

class IBackend
{
public:
    virtual ~IBackend() = default;

    // Whether message boxes may wait for the user.
    virtual bool interactive() = 0;

    // Makes the native window; false when the window system offers no such pixel format, or none is there.
    virtual bool realizeWindow(WindowHandle window, const TWindowRequest& request,
                               const TDisplayDescriptor& descriptor) = 0;
    virtual void destroyWindow(WindowHandle window) = 0;
    // Why the window system could not be reached or refused the last window or context, in its own words;
    // empty when it gave no reason.
    virtual std::string failureReason() = 0;
    virtual void showWindow(WindowHandle window) = 0;
    virtual void focusWindow(WindowHandle window) = 0;
    virtual void setWindowTitle(WindowHandle window, std::string_view captionUtf8) = 0;
    virtual void setWindowIcon(WindowHandle window, int width, int height, const std::uint32_t* pixels) = 0;
    virtual std::optional<TWindowInfo> windowInfo(WindowHandle window) = 0;
    virtual int windowMonitor(WindowHandle window) = 0;

    virtual TPoint cursorPosition() = 0;
    virtual TRect screenBounds() = 0;
    virtual void releaseCursorClip() = 0;

    // Translate what the window system has without waiting / after waiting for something.
    virtual void pumpEvents() = 0;
    virtual void waitEvents() = 0;

    // The new context shares with `partner` (which lives on `partnerWindow`) when that is not null.
    // The current context afterwards is unspecified: the layer restores its own pair.
    virtual NativeContext createContext(WindowHandle window, NativeContext partner,
                                        WindowHandle partnerWindow) = 0;
    virtual void deleteContext(NativeContext context) = 0;
    virtual bool makeCurrent(WindowHandle window, NativeContext context) = 0;
    virtual void swapBuffers(WindowHandle window) = 0;
    virtual bool setSwapInterval(int interval) = 0;
    virtual int swapInterval() = 0;
    virtual void* procAddress(const char* name) = 0;
    virtual std::string glExtensions() = 0; // of the current context

    virtual bool setClipboardText(std::string_view utf8) = 0; // false when the text was not placed
    virtual std::string clipboardText() = 0;                  // UTF-8
    virtual void showMessageBox(WindowHandle owner, std::string_view captionUtf8,
                                std::string_view textUtf8) = 0;
};

// Raw input from a backend; screen pixels throughout.
namespace Input {
void key(WindowHandle window, std::uint8_t virtualKey, bool down, bool repeat, bool system);
void text(WindowHandle window, std::string_view utf8);
void mouseMove(WindowHandle window, TPoint point);
// `button`: 0 left, 1 middle, 2 right, 3 and 4 the extra buttons.
void mouseButton(WindowHandle window, int button, bool down, TPoint point);
void mouseWheel(WindowHandle window, int delta, TPoint point);
void drop(WindowHandle window, std::vector<std::string> paths);
void close(WindowHandle window);
void focus(WindowHandle window, bool gained);
void moved(WindowHandle window);
// The cursor left the window: only the menus' hover highlight cares; the window gets no message.
void mouseLeft(WindowHandle window);
void exposed(WindowHandle window);
// The window's drawable changed its size, which exposes it. `newBuffers`: the backend had every context
// bound to the window take new buffers at the new size, so that the next frame draws at that size in
// each of them.
void resized(WindowHandle window, bool newBuffers);
void displayChanged();
// What the backend could not gather for lack of memory (the names of a drop): dropped whole, with the
// layer's report (setDroppedInputCall).
void lackOfMemory(WindowHandle window, std::uint32_t message) noexcept;
} // namespace Input

} // namespace Platform
