// A scripted backend for headless tests: windows are records, the cursor and every input event
// are injected by the test, and an idle callback runs whenever the queue would block. A step
// budget ends any loop that would otherwise run for ever.
#pragma once

#include "platform/backend.h"

#include <map>
#include <stdexcept>

namespace Platform {

class StepBudgetExhausted : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class FakeBackend final : public IBackend
{
public:
    struct TWindow
    {
        TWindowRequest request;
        TDisplayDescriptor descriptor;
        TRect outer;
        std::optional<TBorders> frame; // as a window manager gave it
        bool shown = false;
        int swaps = 0;
        int iconWidth = 0;
        int iconHeight = 0;
    };

    // Each message read and each idle turn is a step; the step after the budget throws.
    explicit FakeBackend(int stepBudget = 10000) : stepsLeft_(stepBudget) {}

    // Script -------------------------------------------------------------------------------------
    void onIdle(std::function<void()> callback) { idle_ = std::move(callback); }
    // Runs the callback as each window is about to be made, before its record.
    void onRealizeWindow(std::function<void()> callback) { realizing_ = std::move(callback); }
    void setCursor(TPoint point) { cursor_ = point; }
    void setWindowRect(WindowHandle window, TRect outer);
    void setWindowFrame(WindowHandle window, TBorders frame);
    void setGlExtensions(std::string extensions) { extensions_ = std::move(extensions); }
    void refusePixelFormats(bool refuse) { refuseFormats_ = refuse; }
    // Contexts are refused as a driver without memory for them refuses them.
    void refuseContexts(bool refuse) { refuseContexts_ = refuse; }
    void refuseClipboard(bool refuse) { refuseClipboard_ = refuse; }

    // Input, as the window system would deliver it to `window`. Mouse events move the cursor.
    void key(WindowHandle window, std::uint8_t virtualKey, bool down, bool repeat = false,
             bool system = false);
    void text(WindowHandle window, std::string_view utf8) { Input::text(window, utf8); }
    void mouseMove(WindowHandle window, TPoint point);
    void mouseButton(WindowHandle window, int button, bool down, TPoint point);
    void mouseWheel(WindowHandle window, int notches, TPoint point);
    void drop(WindowHandle window, std::vector<std::string> paths) { Input::drop(window, std::move(paths)); }
    void close(WindowHandle window) { Input::close(window); }
    void expose(WindowHandle window) { Input::exposed(window); }
    void mouseLeave(WindowHandle window) { Input::mouseLeft(window); }

    // Inspection ---------------------------------------------------------------------------------
    const TWindow* window(WindowHandle window) const;
    int stepsLeft() const { return stepsLeft_; }
    int contextsAlive() const { return contextsAlive_; }
    NativeContext current() const { return current_; }

    // IBackend -----------------------------------------------------------------------------------
    bool interactive() override { return false; }
    bool realizeWindow(WindowHandle window, const TWindowRequest& request,
                       const TDisplayDescriptor& descriptor) override;
    void destroyWindow(WindowHandle window) override { windows_.erase(window); }
    std::string failureReason() override
    {
        return refuseFormats_    ? "every pixel format refused"
               : refuseContexts_ ? "every GL context refused"
                                 : "";
    }
    void showWindow(WindowHandle window) override;
    void focusWindow(WindowHandle) override {}
    void setWindowTitle(WindowHandle window, std::string_view captionUtf8) override;
    void setWindowIcon(WindowHandle window, int width, int height, const std::uint32_t* pixels) override;
    std::optional<TWindowInfo> windowInfo(WindowHandle window) override;
    int windowMonitor(WindowHandle window) override { return windows_.contains(window) ? 1 : 0; }
    TPoint cursorPosition() override { return cursor_; }
    TRect screenBounds() override { return {0, 0, 1920, 1080}; }
    void releaseCursorClip() override {}
    void pumpEvents() override;
    void waitEvents() override;
    NativeContext createContext(WindowHandle window, NativeContext partner,
                                WindowHandle partnerWindow) override;
    void deleteContext(NativeContext) override { --contextsAlive_; }
    bool makeCurrent(WindowHandle window, NativeContext context) override;
    void swapBuffers(WindowHandle window) override;
    bool setSwapInterval(int interval) override;
    int swapInterval() override { return swapInterval_; }
    void* procAddress(const char* name) override;
    std::string glExtensions() override { return extensions_; }
    bool setClipboardText(std::string_view utf8) override
    {
        if (refuseClipboard_)
            return false;
        clipboard_ = utf8;
        return true;
    }
    std::string clipboardText() override { return clipboard_; }
    void showMessageBox(WindowHandle, std::string_view, std::string_view) override {}

    // Which context each fake context shares with (null for none), for sharing tests.
    NativeContext sharedWith(NativeContext context) const;

private:
    void step();

    int stepsLeft_;
    std::function<void()> idle_;
    std::function<void()> realizing_;
    TPoint cursor_;
    std::string extensions_;
    std::string clipboard_;
    bool refuseFormats_ = false;
    bool refuseContexts_ = false;
    bool refuseClipboard_ = false;
    std::map<WindowHandle, TWindow> windows_;
    std::map<std::uintptr_t, std::uintptr_t> shares_;
    std::uintptr_t nextContext_ = 1;
    int contextsAlive_ = 0;
    NativeContext current_ = nullptr;
    int swapInterval_ = 0;
};

} // namespace Platform
