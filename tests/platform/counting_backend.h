// A backend that hands every call on to another one (the SDL backend, for the display tests and the
// benchmarks) and counts the frames each window swaps to the screen: how often a window is drawn; and
// lets a test look at each frame before it is swapped.
#pragma once

#include "platform/backend.h"

#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace PlatformTesting {

class CountingBackend final : public Platform::IBackend
{
public:
    explicit CountingBackend(std::unique_ptr<Platform::IBackend> inner) : inner_(std::move(inner)) {}

    // The frames the window has swapped since it was made, or since the last reset.
    int frames(Platform::WindowHandle window) const
    {
        auto found = frames_.find(window);
        return found == frames_.end() ? 0 : found->second;
    }
    void resetFrames() { frames_.clear(); }

    // Called with the window before each of its swaps is handed on, the context that drew last into the
    // frame (the menus', when they were drawn) still current: what it reads of the back buffer is what
    // the frame shows.
    std::function<void(Platform::WindowHandle)> beforeSwap;

    bool interactive() override { return inner_->interactive(); }
    bool realizeWindow(Platform::WindowHandle window, const Platform::TWindowRequest& request,
                       const Platform::TDisplayDescriptor& descriptor) override
    {
        return inner_->realizeWindow(window, request, descriptor);
    }
    void destroyWindow(Platform::WindowHandle window) override
    {
        frames_.erase(window);
        inner_->destroyWindow(window);
    }
    std::string failureReason() override { return inner_->failureReason(); }
    void showWindow(Platform::WindowHandle window) override { inner_->showWindow(window); }
    void focusWindow(Platform::WindowHandle window) override { inner_->focusWindow(window); }
    void setWindowTitle(Platform::WindowHandle window, std::string_view captionUtf8) override
    {
        inner_->setWindowTitle(window, captionUtf8);
    }
    void setWindowIcon(Platform::WindowHandle window, int width, int height,
                       const std::uint32_t* pixels) override
    {
        inner_->setWindowIcon(window, width, height, pixels);
    }
    std::optional<Platform::TWindowInfo> windowInfo(Platform::WindowHandle window) override
    {
        return inner_->windowInfo(window);
    }
    int windowMonitor(Platform::WindowHandle window) override { return inner_->windowMonitor(window); }
    Platform::TPoint cursorPosition() override { return inner_->cursorPosition(); }
    Platform::TRect screenBounds() override { return inner_->screenBounds(); }
    void releaseCursorClip() override { inner_->releaseCursorClip(); }
    void pumpEvents() override { inner_->pumpEvents(); }
    void waitEvents() override { inner_->waitEvents(); }
    Platform::NativeContext createContext(Platform::WindowHandle window, Platform::NativeContext partner,
                                          Platform::WindowHandle partnerWindow) override
    {
        return inner_->createContext(window, partner, partnerWindow);
    }
    void deleteContext(Platform::NativeContext context) override { inner_->deleteContext(context); }
    bool makeCurrent(Platform::WindowHandle window, Platform::NativeContext context) override
    {
        return inner_->makeCurrent(window, context);
    }
    void swapBuffers(Platform::WindowHandle window) override
    {
        ++frames_[window];
        if (beforeSwap)
            beforeSwap(window);
        inner_->swapBuffers(window);
    }
    bool setSwapInterval(int interval) override { return inner_->setSwapInterval(interval); }
    int swapInterval() override { return inner_->swapInterval(); }
    void* procAddress(const char* name) override { return inner_->procAddress(name); }
    std::string glExtensions() override { return inner_->glExtensions(); }
    bool setClipboardText(std::string_view utf8) override { return inner_->setClipboardText(utf8); }
    std::string clipboardText() override { return inner_->clipboardText(); }
    void showMessageBox(Platform::WindowHandle owner, std::string_view captionUtf8,
                        std::string_view textUtf8) override
    {
        inner_->showMessageBox(owner, captionUtf8, textUtf8);
    }

private:
    std::unique_ptr<Platform::IBackend> inner_;
    std::map<Platform::WindowHandle, int> frames_;
};

} // namespace PlatformTesting
