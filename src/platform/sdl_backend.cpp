// SDL2 events are translated into the layer's raw input (platform/backend.h); everything that
// decides which message results lives there, not here.
#include "platform/sdl_backend.h"

#include "platform/drawable_release.h"
#include "platform/pointer_grab.h"
#include "platform/window_manager_frame.h"
#include "platform/x_errors.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace Platform {

namespace {

// SDL keycodes follow the keyboard layout, as the virtual keys of letters do.
std::uint8_t virtualKey(SDL_Keycode key)
{
    if (key >= SDLK_a && key <= SDLK_z)
        return std::uint8_t('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9)
        return std::uint8_t(key);
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return std::uint8_t(Key::F1 + (key - SDLK_F1));
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9)
        return std::uint8_t(Key::Numpad0 + 1 + (key - SDLK_KP_1));
    switch (key) {
    case SDLK_BACKSPACE:
        return Key::Backspace;
    case SDLK_TAB:
        return Key::Tab;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return Key::Return;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return Key::Shift;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return Key::Control;
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_MODE:
        return Key::Alt;
    case SDLK_PAUSE:
        return Key::Pause;
    case SDLK_CAPSLOCK:
        return Key::CapsLock;
    case SDLK_ESCAPE:
        return Key::Escape;
    case SDLK_SPACE:
        return Key::Space;
    case SDLK_PAGEUP:
        return Key::PageUp;
    case SDLK_PAGEDOWN:
        return Key::PageDown;
    case SDLK_END:
        return Key::End;
    case SDLK_HOME:
        return Key::Home;
    case SDLK_LEFT:
        return Key::Left;
    case SDLK_UP:
        return Key::Up;
    case SDLK_RIGHT:
        return Key::Right;
    case SDLK_DOWN:
        return Key::Down;
    case SDLK_PRINTSCREEN:
        return Key::PrintScreen;
    case SDLK_INSERT:
        return Key::Insert;
    case SDLK_DELETE:
        return Key::Delete;
    case SDLK_LGUI:
        return Key::LeftSystem;
    case SDLK_RGUI:
        return Key::RightSystem;
    case SDLK_APPLICATION:
        return Key::Application;
    case SDLK_KP_0:
        return Key::Numpad0;
    case SDLK_KP_MULTIPLY:
        return Key::Multiply;
    case SDLK_KP_PLUS:
        return Key::Add;
    case SDLK_KP_COMMA:
        return Key::Separator;
    case SDLK_KP_MINUS:
        return Key::Subtract;
    case SDLK_KP_PERIOD:
        return Key::Decimal;
    case SDLK_KP_DIVIDE:
        return Key::Divide;
    case SDLK_NUMLOCKCLEAR:
        return Key::NumLock;
    case SDLK_SCROLLLOCK:
        return Key::ScrollLock;
    case SDLK_SEMICOLON:
        return Key::Semicolon;
    case SDLK_EQUALS:
    case SDLK_PLUS:
        return Key::Plus;
    case SDLK_COMMA:
        return Key::Comma;
    case SDLK_MINUS:
        return Key::Minus;
    case SDLK_PERIOD:
        return Key::Period;
    case SDLK_SLASH:
        return Key::Slash;
    case SDLK_BACKQUOTE:
        return Key::Grave;
    case SDLK_LEFTBRACKET:
        return Key::LeftBracket;
    case SDLK_BACKSLASH:
        return Key::Backslash;
    case SDLK_RIGHTBRACKET:
        return Key::RightBracket;
    case SDLK_QUOTE:
        return Key::Quote;
    default:
        return 0;
    }
}

int mouseButtonIndex(Uint8 button)
{
    switch (button) {
    case SDL_BUTTON_LEFT:
        return 0;
    case SDL_BUTTON_MIDDLE:
        return 1;
    case SDL_BUTTON_RIGHT:
        return 2;
    case SDL_BUTTON_X1:
        return 3;
    case SDL_BUTTON_X2:
        return 4;
    default:
        return -1;
    }
}

void applyAttributes(const TDisplayDescriptor& descriptor)
{
    // Colour bits exclude alpha; more than 8 per channel is not what a request for 32 bits meant.
    const int channel = std::min(descriptor.colorBits / 3, 8);
    const int accum = descriptor.accumBits / 4;
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, descriptor.alphaBits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, descriptor.depthBits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, descriptor.stencilBits);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, accum);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, accum);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, accum);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, accum);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, descriptor.samples > 0 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, descriptor.samples);
    // Full acceleration is left as "don't care": software rasterisers report some visuals as slow.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
}

class SdlBackend final : public IBackend
{
public:
    ~SdlBackend() override
    {
        for (auto& [handle, window] : windows_)
            SDL_DestroyWindow(window.sdl);
        if (initialized_)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool interactive() override { return ensureVideo(); }

    bool realizeWindow(WindowHandle handle, const TWindowRequest& request,
                       const TDisplayDescriptor& descriptor) override
    {
        if (!ensureVideo())
            return false;
        // The reason of a refusal before this window is not this window's.
        failure_.clear();
        applyAttributes(descriptor);
        Uint32 flags = SDL_WINDOW_OPENGL | (request.shown ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
        if (request.frame == Frame::Resizable)
            flags |= SDL_WINDOW_RESIZABLE;
        // The request is the outer rectangle, whose corner the window manager gives the frame. A frame is
        // known only once the manager has framed a window, so the client is made as much smaller as the
        // frame it gave this window when it was shown before, or else the last frame of this kind; without
        // a window manager (and before its first frame) the outer rectangle is the client one.
        const TBorders frame = request.lastFrame.value_or(frames_[request.frame]);
        SDL_Window* window = SDL_CreateWindow(
            request.captionUtf8.c_str(), request.outer.left, request.outer.top,
            std::max(1, request.outer.right - request.outer.left - frame.left - frame.right),
            std::max(1, request.outer.bottom - request.outer.top - frame.top - frame.bottom), flags);
        if (!window) {
            failure_ = SDL_GetError();
            return false;
        }
        windows_[handle] = {window, descriptor, request.frame, request.outer, frame};
        handles_[SDL_GetWindowID(window)] = handle;
        if (request.focused)
            focusWindow(handle);
        return true;
    }

    std::string failureReason() override { return failure_; }

    void destroyWindow(WindowHandle handle) override
    {
        auto found = windows_.find(handle);
        if (found == windows_.end())
            return;
        handles_.erase(SDL_GetWindowID(found->second.sdl));
        SDL_DestroyWindow(found->second.sdl);
        windows_.erase(found);
    }

    void showWindow(WindowHandle handle) override
    {
        if (SDL_Window* window = find(handle))
            SDL_ShowWindow(window);
    }

    void focusWindow(WindowHandle handle) override
    {
        if (SDL_Window* window = find(handle)) {
            SDL_RaiseWindow(window);
            SDL_SetWindowInputFocus(window);
        }
    }

    void setWindowTitle(WindowHandle handle, std::string_view captionUtf8) override
    {
        if (SDL_Window* window = find(handle))
            SDL_SetWindowTitle(window, std::string(captionUtf8).c_str());
    }

    void setWindowIcon(WindowHandle handle, int width, int height, const std::uint32_t* pixels) override
    {
        SDL_Window* window = find(handle);
        if (!window)
            return;
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<std::uint32_t*>(pixels), width, height, 32, width * 4, SDL_PIXELFORMAT_RGBA32);
        if (surface) {
            SDL_SetWindowIcon(window, surface);
            SDL_FreeSurface(surface);
        }
    }

    std::optional<TWindowInfo> windowInfo(WindowHandle handle) override
    {
        auto found = windows_.find(handle);
        if (found == windows_.end())
            return std::nullopt;
        Window& window = found->second;
        TBorders borders;
        SDL_GetWindowBordersSize(window.sdl, &borders.top, &borders.left, &borders.bottom, &borders.right);
        if (!any(borders) && any(window.expected)) {
            // SDL reads no frame where one is expected: the manager has not framed the window yet, frames it
            // with no width, or has framed it in events SDL has not read yet; the X server tells which.
            if (std::optional<TWindowInfo> framed = framedWindowInfo(window.sdl)) {
                learnFrame(window, *framed->frame);
                return framed;
            }
            // Not framed yet: it still lies where it was asked to.
            const TRect& outer = window.requested;
            const TBorders& expected = window.expected;
            return TWindowInfo{outer,
                               {outer.left + expected.left, outer.top + expected.top,
                                outer.right - expected.right, outer.bottom - expected.bottom},
                               std::nullopt};
        }
        // A window the manager framed once has the frame it has now, of no width too: the manager may have
        // left it undecorated, or gone and left it without any.
        std::optional<TBorders> frame;
        if (any(borders))
            learnFrame(window, borders);
        if (window.framed)
            frame = borders;
        int x = 0, y = 0, width = 0, height = 0;
        SDL_GetWindowPosition(window.sdl, &x, &y);
        SDL_GL_GetDrawableSize(window.sdl, &width, &height);
        const TRect client{x, y, x + width, y + height};
        return TWindowInfo{
            {x - borders.left, y - borders.top, x + width + borders.right, y + height + borders.bottom},
            client,
            frame};
    }

    int windowMonitor(WindowHandle handle) override
    {
        SDL_Window* window = find(handle);
        return window ? SDL_GetWindowDisplayIndex(window) + 1 : 0;
    }

    TPoint cursorPosition() override
    {
        TPoint point;
        if (ensureVideo())
            SDL_GetGlobalMouseState(&point.x, &point.y);
        return point;
    }

    TRect screenBounds() override
    {
        if (!ensureVideo())
            return {0, 0, 800, 600};
        TRect bounds{0, 0, 0, 0};
        for (int display = 0; display < SDL_GetNumVideoDisplays(); ++display) {
            SDL_Rect rect;
            if (SDL_GetDisplayBounds(display, &rect) != 0)
                continue;
            const TRect next{rect.x, rect.y, rect.x + rect.w, rect.y + rect.h};
            bounds = display == 0
                         ? next
                         : TRect{std::min(bounds.left, next.left), std::min(bounds.top, next.top),
                                 std::max(bounds.right, next.right), std::max(bounds.bottom, next.bottom)};
        }
        return bounds;
    }

    void releaseCursorClip() override
    {
        for (auto& [handle, window] : windows_)
            SDL_SetWindowMouseRect(window.sdl, nullptr);
    }

    void pumpEvents() override
    {
        if (!initialized_)
            return;
        SDL_Event event;
        while (SDL_PollEvent(&event))
            translate(event);
    }

    void waitEvents() override
    {
        SDL_Event event;
        // Without a window system nothing can ever arrive; wait a little rather than spin.
        if (!ensureVideo()) {
            SDL_Delay(10);
            return;
        }
        if (SDL_WaitEvent(&event))
            translate(event);
        pumpEvents();
    }

    NativeContext createContext(WindowHandle handle, NativeContext partner,
                                WindowHandle partnerWindow) override
    {
        auto found = windows_.find(handle);
        if (found == windows_.end())
            return nullptr;
        // SDL shares only with the context current at creation, and the attributes in force then
        // must still describe the window's visual.
        applyAttributes(found->second.descriptor);
        if (partner && find(partnerWindow) && SDL_GL_MakeCurrent(find(partnerWindow), partner) == 0) {
            SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
            bound(partner, partnerWindow);
        }
        SDL_GLContext context = SDL_GL_CreateContext(found->second.sdl);
        if (context)
            bound(context, handle); // SDL makes the new context current on the window
        else
            failure_ = SDL_GetError();
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
        return context;
    }

    void deleteContext(NativeContext context) override
    {
        bound(context, WindowHandle::None);
        SDL_GL_DeleteContext(context);
    }

    bool makeCurrent(WindowHandle handle, NativeContext context) override
    {
        if (!initialized_)
            return context == nullptr;
        if (!context)
            return SDL_GL_MakeCurrent(nullptr, nullptr) == 0;
        SDL_Window* window = find(handle);
        if (!window)
            return false;
        if (SDL_GL_MakeCurrent(window, context) == 0) {
            bound(context, handle);
            return true;
        }
        failure_ = SDL_GetError();
        return false;
    }

    void swapBuffers(WindowHandle handle) override
    {
        auto found = windows_.find(handle);
        if (found == windows_.end())
            return;
        SDL_GL_SwapWindow(found->second.sdl);
        // A window drawn in more than one context (the menus' own among them) has them take the buffers
        // of the next frame now, together.
        if (contextCount(found->second) > 1)
            bindTogether(found->second, SDL_GL_GetCurrentWindow(), SDL_GL_GetCurrentContext());
    }

    bool setSwapInterval(int interval) override { return SDL_GL_SetSwapInterval(interval) == 0; }
    int swapInterval() override { return SDL_GL_GetSwapInterval(); }

    void* procAddress(const char* name) override { return SDL_GL_GetProcAddress(name); }

    std::string glExtensions() override
    {
        const GLubyte* text = glGetString(GL_EXTENSIONS);
        return text ? reinterpret_cast<const char*>(text) : "";
    }

    bool setClipboardText(std::string_view utf8) override
    {
        return ensureVideo() && SDL_SetClipboardText(std::string(utf8).c_str()) == 0;
    }

    std::string clipboardText() override
    {
        if (!ensureVideo())
            return {};
        char* text = SDL_GetClipboardText();
        std::string result = text ? text : "";
        SDL_free(text);
        return result;
    }

    void showMessageBox(WindowHandle owner, std::string_view captionUtf8, std::string_view textUtf8) override
    {
        ensureVideo();
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, std::string(captionUtf8).c_str(),
                                 std::string(textUtf8).c_str(), find(owner));
    }

private:
    struct Window
    {
        SDL_Window* sdl = nullptr;
        TDisplayDescriptor descriptor;
        Frame frame = Frame::Resizable;
        TRect requested; // outer
        // The frame the client was made for, then the one the manager gave it.
        TBorders expected;
        // The manager has framed this native window.
        bool framed = false;
        // The contexts last bound to the window; the slots left are null. GLX keeps the window's buffers for
        // each until it is bound to another window. Mesa's software driver brings a context to the window's
        // size only when it is bound, or draws, after a swap or with new buffers, and makes new buffers then
        // if the size changed: a context brought to the size before the change goes on drawing into the old
        // ones, which the frame no longer shows (the menus over black). So the contexts of a window take its
        // buffers together, after each swap and at each size change, and none meets a new size on its own.
        std::array<NativeContext, 4> contexts{};
        // More contexts were bound to the window than it can follow: they meet its size on their own.
        bool crowded = false;
    };

    static bool any(const TBorders& borders) { return borders != TBorders{}; }

    // The frame the manager gave the window is what it expects from now on; a window left undecorated says
    // nothing of the others of its kind.
    void learnFrame(Window& window, const TBorders& frame)
    {
        window.expected = frame;
        window.framed = true;
        if (any(frame))
            frames_[window.frame] = frame;
    }

    bool ensureVideo()
    {
        if (initialized_ || failed_)
            return initialized_;
        // The message read must never see a quit, and our signals are not SDL's business.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "1");
        // A click into a window without the focus is a click, not only a focus change.
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        // Unless the user names a driver (SDL_VIDEODRIVER, which outranks the hint), SDL would fall back to
        // drivers that draw where nobody sees, and the editor would run with windows no one can reach.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, visibleDrivers().c_str());
        initialized_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        failed_ = !initialized_;
        if (failed_)
            failure_ = SDL_GetError() + displayNamed();
        if (initialized_) {
            // SDL leaves Xlib's handler in charge, which would end the editor with its documents.
            if (std::string_view(SDL_GetCurrentVideoDriver()) == "x11")
                survivesXErrors();
            SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
            SDL_EventState(SDL_DROPBEGIN, SDL_ENABLE);
            SDL_EventState(SDL_DROPCOMPLETE, SDL_ENABLE);
            // Each X event comes first as itself, so that what SDL makes of the pointer capture's
            // crossings can be told apart (entersThroughGrab).
            SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
            SDL_StartTextInput();
        }
        return initialized_;
    }

    // SDL's video drivers that show windows on a screen, in SDL's order of preference, separated by commas.
    static std::string visibleDrivers()
    {
        std::string drivers;
        for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
            const std::string driver = SDL_GetVideoDriver(i);
            if (driver == "offscreen" || driver == "dummy" || driver == "evdev")
                continue;
            drivers += (drivers.empty() ? "" : ",") + driver;
        }
        return drivers;
    }

    // The X display that was asked for, which SDL's reason leaves out.
    static std::string displayNamed()
    {
        const char* display = SDL_getenv("DISPLAY");
        return display && *display ? std::string(" (DISPLAY is '") + display + "')" : " (DISPLAY is not set)";
    }

    // The context was bound to the window (None: deleted); it is no longer bound to any other.
    void bound(NativeContext context, WindowHandle handle)
    {
        for (auto& [other, window] : windows_)
            if (other != handle)
                std::replace(window.contexts.begin(), window.contexts.end(), context, NativeContext(nullptr));
        auto found = windows_.find(handle);
        if (found == windows_.end())
            return;
        std::array<NativeContext, 4>& contexts = found->second.contexts;
        if (std::find(contexts.begin(), contexts.end(), context) != contexts.end())
            return;
        auto free = std::find(contexts.begin(), contexts.end(), nullptr);
        if (free == contexts.end())
            found->second.crowded = true;
        else
            *free = context;
    }

    static std::ptrdiff_t contextCount(const Window& window)
    {
        return std::count_if(window.contexts.begin(), window.contexts.end(),
                             [](NativeContext context) { return context != nullptr; });
    }

    // Binds the window's contexts one after the other, then makes the pair given current again (on its own
    // window; none for a null context). False when a binding failed.
    static bool bindTogether(const Window& window, SDL_Window* currentWindow, SDL_GLContext current)
    {
        bool together = true;
        for (NativeContext context : window.contexts)
            if (context && context != current)
                together = SDL_GL_MakeCurrent(window.sdl, context) == 0 && together;
        return SDL_GL_MakeCurrent(currentWindow, current) == 0 && together;
    }

    // At a size change of the window its contexts let go of their buffers, then take new ones together, at
    // the new size. True when each did, or the window has none, with the current pair unchanged.
    bool takeNewBuffers(WindowHandle handle)
    {
        auto found = windows_.find(handle);
        if (found == windows_.end() || found->second.crowded)
            return false;
        const Window& window = found->second;
        if (contextCount(window) == 0)
            return true;
        SDL_Window* currentWindow = SDL_GL_GetCurrentWindow();
        SDL_GLContext current = SDL_GL_GetCurrentContext();
        // SDL binds again only a pair it does not take to be current already.
        SDL_GL_MakeCurrent(nullptr, nullptr);
        bool released = true;
        for (NativeContext context : window.contexts)
            if (context)
                released = bindToNoDrawable(window.sdl, context) && released;
        bindToNoDrawable(window.sdl, nullptr);
        return bindTogether(window, currentWindow, current) && released;
    }

    SDL_Window* find(WindowHandle handle)
    {
        auto found = windows_.find(handle);
        return found == windows_.end() ? nullptr : found->second.sdl;
    }

    WindowHandle handleOf(Uint32 windowId)
    {
        auto found = handles_.find(windowId);
        return found == handles_.end() ? WindowHandle::None : found->second;
    }

    TPoint screenPoint(Uint32 windowId, int x, int y)
    {
        int left = 0, top = 0;
        if (SDL_Window* window = SDL_GetWindowFromID(windowId))
            SDL_GetWindowPosition(window, &left, &top);
        return {left + x, top + y};
    }

    void translateWindowEvent(const SDL_WindowEvent& event)
    {
        const WindowHandle window = handleOf(event.windowID);
        switch (event.event) {
        case SDL_WINDOWEVENT_CLOSE:
            Input::close(window);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            Input::focus(window, true);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            Input::focus(window, false);
            break;
        case SDL_WINDOWEVENT_MOVED:
            Input::moved(window);
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            Input::exposed(window);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            Input::resized(window, takeNewBuffers(window));
            break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            Input::displayChanged();
            break;
        case SDL_WINDOWEVENT_LEAVE:
            Input::mouseLeft(window); // never a message: it would end every drag at the edge
            break;
        default:
            break;
        }
    }

    // A drop gathers its names until it is complete; one that loses a name for lack of memory is dropped
    // whole when it completes, so that no window gets part of it.
    void beginDrop(Uint32 windowId)
    {
        if (refusedDrop_ == windowId)
            refusedDrop_ = 0;
        auto found = drops_.find(windowId);
        if (found != drops_.end())
            found->second.clear();
    }

    void addDroppedFile(Uint32 windowId, const char* file)
    {
        if (refusedDrop_ == windowId)
            return;
        try {
            drops_[windowId].push_back(file);
        } catch (const std::bad_alloc&) {
            drops_.erase(windowId);
            refusedDrop_ = windowId;
        }
    }

    void completeDrop(Uint32 windowId)
    {
        if (refusedDrop_ == windowId) {
            refusedDrop_ = 0;
            Input::lackOfMemory(handleOf(windowId), Message::DropFiles);
            return;
        }
        auto found = drops_.find(windowId);
        if (found != drops_.end()) {
            std::vector<std::string> files = std::move(found->second);
            drops_.erase(found);
            Input::drop(handleOf(windowId), std::move(files));
        }
    }

    void translate(const SDL_Event& event)
    {
        switch (event.type) {
        case SDL_SYSWMEVENT:
            grabEntry_ = event.syswm.msg && entersThroughGrab(*event.syswm.msg);
            break;
        case SDL_WINDOWEVENT:
            // The pointer leaves no window when a grab takes it or gives it back.
            if (grabEntry_ && event.window.event == SDL_WINDOWEVENT_LEAVE)
                break;
            translateWindowEvent(event.window);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const SDL_Keycode key = event.key.keysym.sym;
            // Left Alt makes system keys; AltGr (right Alt) types characters and must not.
            const bool system = (event.key.keysym.mod & KMOD_LALT) != 0 || key == SDLK_LALT;
            Input::key(handleOf(event.key.windowID), virtualKey(key), event.type == SDL_KEYDOWN,
                       event.key.repeat != 0, system);
            break;
        }
        case SDL_TEXTINPUT:
            Input::text(handleOf(event.text.windowID), event.text.text);
            break;
        case SDL_MOUSEMOTION:
            // SDL's move for such an entry, the last event it makes of it: the pointer has not moved.
            if (std::exchange(grabEntry_, false))
                break;
            Input::mouseMove(handleOf(event.motion.windowID),
                             screenPoint(event.motion.windowID, event.motion.x, event.motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            Input::mouseButton(handleOf(event.button.windowID), mouseButtonIndex(event.button.button),
                               event.type == SDL_MOUSEBUTTONDOWN,
                               screenPoint(event.button.windowID, event.button.x, event.button.y));
            break;
        case SDL_MOUSEWHEEL: {
            int delta = event.wheel.y * WheelStep;
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
                delta = -delta;
            TPoint point;
            SDL_GetGlobalMouseState(&point.x, &point.y);
            Input::mouseWheel(handleOf(event.wheel.windowID), delta, point);
            break;
        }
        case SDL_DROPBEGIN:
            beginDrop(event.drop.windowID);
            break;
        case SDL_DROPFILE: {
            // The name is ours to free, whatever becomes of it.
            const std::unique_ptr<char, void (*)(void*)> file(event.drop.file, SDL_free);
            if (file)
                addDroppedFile(event.drop.windowID, file.get());
            break;
        }
        case SDL_DROPTEXT:
            SDL_free(event.drop.file);
            break;
        case SDL_DROPCOMPLETE:
            completeDrop(event.drop.windowID);
            break;
        case SDL_DISPLAYEVENT:
            Input::displayChanged();
            break;
        default:
            break; // SDL_QUIT included: the loop ends by its own rules, never by a quit
        }
    }

    bool initialized_ = false;
    bool failed_ = false;
    // Why SDL could not start or refused the last window or context.
    std::string failure_;
    // The X event read last is the pointer entering a window through a grab: the events SDL makes of it
    // follow.
    bool grabEntry_ = false;
    std::map<WindowHandle, Window> windows_;
    std::map<Uint32, WindowHandle> handles_;
    std::map<Uint32, std::vector<std::string>> drops_;
    // The window whose drop under way lost a name for lack of memory; 0 (no window of SDL's) for none.
    Uint32 refusedDrop_ = 0;
    // The frame the window manager gave the last window of each kind that it decorated: the guess for a
    // window it has never framed.
    std::map<Frame, TBorders> frames_;
};

} // namespace

std::unique_ptr<IBackend> makeSdlBackend()
{
    return std::make_unique<SdlBackend>();
}

} // namespace Platform
