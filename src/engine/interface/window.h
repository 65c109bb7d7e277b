// A top-level native window with its own OpenGL context, menu bar, renderer, text output, key
// bindings, keyboard and mouse state. The console and every document derive from it and override
// its event operations; the window lock (mutex and busy word) guards every piece of GL work.
#pragma once

#include "engine/gl/raster_font.h"
#include "engine/interface/input.h"
#include "engine/interface/menu.h"
#include "engine/interface/mouse.h"
#include "engine/renderer/opengl.h"
#include "general/thread_system.h"
#include "platform/platform.h"
#include "string/str_class.h"
#include "string/string_list.h"

#include <functional>
#include <optional>
#include <string_view>

namespace Engine {

using TDisplayDescriptor = Platform::TDisplayDescriptor;

// The engine's default pixel-format request.
constexpr TDisplayDescriptor defaultDisplayDescriptor{24, 16, 0, 0, 4, 0, 0, 0};

// The context and device context current before a lock; the unlock makes them current again.
struct TContextPair
{
    Platform::WindowHandle deviceContext = Platform::WindowHandle::None;
    Platform::ContextHandle glContext = Platform::ContextHandle::None;
};

class Window : public TKeyPointer::Context
{
public:
    // Why the last create failed.
    enum ErrorCode
    {
        NoError = 0,
        ClassRegistration = 1,
        WindowCreation = 4,
        ContextCreation = 6,
        PixelFormat = 7,
        MakeCurrent = 9
    };
    // The values of `busy`.
    enum Holder
    {
        Free = 0,
        Drawing = 1,
        Binding = 2
    };

    using DropCallback = void (*)(const StringArray& files);

    Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window() override;

    // ---- event operations, in slot order --------------------------------------------------------
    virtual void render() {}
    virtual void onFocus() {}
    virtual void onBlur() {}
    virtual void onMove() {}
    virtual void onCreate() {}
    virtual void onClose() {}
    virtual void onMouseMove() {}
    virtual void onMouseWheel(short delta);
    virtual void onFileDrop(const StringArray& files);
    virtual void onChar(char character);
    virtual void onKeyDown(unsigned key);
    virtual void onKeyUp(unsigned key);
    // The native window and its context are about to go, and with the context the renderer's lights
    // and light groups: whatever the window keeps of them is forgotten here. Every teardown calls it (a
    // close, a hide, a re-creation); the destructor reaches only this one.
    virtual void onDestroy() {}

    // ---- native side ----------------------------------------------------------------------------
    // x, y, width and height give the outer rectangle. Never throws: false with `errorCode`.
    bool create(int x, int y, int width, int height, const StringTemplate<char>& caption,
                const TDisplayDescriptor& descriptor, Window* parent = nullptr);
    // Shows a created window; re-creates a destroyed one at its stored place.
    bool show();
    // Tears the native side down; the object stays reusable. While the window's lock is held, or
    // while one of its event operations runs below a pump, the close waits for the unlock or the
    // operation's return.
    void destroy();
    bool closePending() const { return pendingClose; }

    // ---- the lock -------------------------------------------------------------------------------
    // Refused (false) rather than waited for when the window is busy.
    bool beginUpdate(TContextPair& previous);
    void endUpdate(const TContextPair& previous);
    bool bindContext(TContextPair& previous);
    // Restores the previous pair (none when it was this window's own), frees the lock, then runs a
    // pending close.
    void unlock(const TContextPair& previous);
    // bindContext, the call, the unlock; false when the lock was refused.
    bool callInContext(const std::function<void()>& call);
    template <typename W> bool callInContext(void (W::*operation)())
    {
        W* self = dynamic_cast<W*>(this);
        return self && callInContext([self, operation] { (self->*operation)(); });
    }
    // Loads the extension groups of the mask in the window's context; false when the lock was
    // refused, else the registry's answer.
    bool loadExtensions(std::uint16_t mask);
    // Draws at once when created and the first frame is done; a held window (DrawHold) is only
    // marked, and so is a busy one, which a frame under way shows, or else is painted once its lock
    // is freed.
    void renderNow();
    // beginUpdate, render, endUpdate; the lock is freed also when render throws. A draw that cannot
    // get memory is dropped (dropFrame) with OpenGL left as a frame starts; any other exception goes
    // on to the caller. A draw the lock refuses outside a frame of the window (a paint that a long
    // operation holding the window's context lets in) leaves it marked and its paint owed to the unlock.
    void draw();
    // While a change of what the window shows is under way, every draw asked for at once (the
    // change's own, or a paint that a print with an update lets in) only marks the window, so that
    // nothing draws the change half made. Whoever holds draws the window once the change is whole.
    class DrawHold
    {
    public:
        explicit DrawHold(Window& window) : held(window) { ++held.drawHolds; }
        ~DrawHold() { --held.drawHolds; }
        DrawHold(const DrawHold&) = delete;
        DrawHold& operator=(const DrawHold&) = delete;

    private:
        Window& held;
    };

    // A part of the frame (its grid, its text) left out because the driver had no memory for what
    // draws it, which the next draw makes again: the first time since the part was last made (told
    // unset) prints "'<caption>' drawn without <part>: out of memory" and has the window painted again.
    // Sets told. Never throws: memory is short.
    void drawnWithout(const char* part, bool& told) noexcept;

    // ---- geometry -------------------------------------------------------------------------------
    void refreshGeometry();
    void relativeCursorPosition(float& x, float& y) const;
    float clientAspect() const { return float(clientWidth) / float(clientHeight); }
    // Viewport from the camera's region, its matrices, the light positions, its depth test.
    void applyCamera(const Aspect& camera) { display.loadCamera(camera); }

    // ---- menus ----------------------------------------------------------------------------------
    // Each creates the path (and its missing ancestors), sets one action and clears the others;
    // null when no command id is free.
    template <typename W> MenuEntry* addMenuCommand(const char* path, void (W::*operation)())
    {
        return setMenuAction(path, [operation](MenuEntry& entry) {
            entry.memberAction = [operation](Window& window) {
                if (W* target = dynamic_cast<W*>(&window))
                    (target->*operation)();
            };
        });
    }
    template <typename W> MenuEntry* addMenuEntryCommand(const char* path, void (W::*operation)(MenuEntry*))
    {
        return setMenuAction(path, [operation](MenuEntry& entry) {
            entry.memberEntryAction = [operation](Window& window, MenuEntry& chosen) {
                if (W* target = dynamic_cast<W*>(&window))
                    (target->*operation)(&chosen);
            };
        });
    }
    MenuEntry* addMenuFunction(const char* path, MenuEntry::FunctionAction function);
    MenuEntry* addMenuEntryFunction(const char* path, MenuEntry::FunctionEntryAction function);
    MenuEntry* findMenuEntry(const char* path);
    // The entry goes whatever memory is left; its native item too, but for lack of memory to find it.
    void removeMenuEntry(MenuEntry* entry);

    Platform::ContextHandle glContext = Platform::ContextHandle::None;
    Platform::WindowHandle deviceContext = Platform::WindowHandle::None;
    Platform::WindowHandle handle = Platform::WindowHandle::None;
    bool created = false;
    bool needsRedraw = false;
    bool firstFramePending = false;
    bool focused = false;
    bool acceptsDrops = false;
    int errorCode = NoError;
    int clientX = 0;
    int clientY = 0;
    int clientWidth = 0;
    int clientHeight = 0;
    int fontRebuilds = 0;
    DropCallback dropCallback = nullptr;
    int monitor = 0;
    Menu menu;
    StringTemplate<char> caption;
    Platform::TRect windowRect;
    Display<OpenGL> display;
    Textout<GLRasterFont> textout;
    InputMap inputMap;
    Keyboard keyboard;
    Mouse mouse;
    TDisplayDescriptor descriptor = defaultDisplayDescriptor;
    System::Mutex mutex;
    int busy = Free;

private:
    // Sets the menu bar again after a change.
    void showMenuBar();
    MenuEntry* setMenuAction(const char* path, const std::function<void(MenuEntry&)>& set);
    // The native side goes; no check for locks or running operations.
    void destroyNow();
    // Step of `create` that undoes what exists of the native side.
    bool fail(int code);
    // The pair current before the lock, and the unlock without the pending close.
    void release(const TContextPair& previous, const char* failure);
    // Runs the call under the lock; an exception frees the lock before it goes on.
    void unlockOnException(const TContextPair& previous, const std::function<void()>& call);
    // The part of beginUpdate after the lock: the font, the geometry, the viewport and the clear.
    void startFrame();
    // Pops what a render that stopped half way pushed and puts the renderer's state back to neutral,
    // so that the next frame starts as every frame does.
    void settleStoppedFrame();
    // A draw that could not get memory: the window stays marked for a redraw, and the first drop since
    // a draw of it succeeded prints one line naming it and has the window painted again. Never throws:
    // memory is short.
    void dropFrame() noexcept;
    // Prints "'<caption>" with the rest of the line and posts a paint: an idle editor sends the window
    // nothing else that would draw it. Never throws.
    void tellLackOfMemory(std::string_view rest) noexcept;

    bool pendingClose = false;
    // The DrawHolds alive.
    int drawHolds = 0;
    // A dropped draw was reported, and no draw has succeeded since.
    bool dropReported = false;
    // A draw was refused while the window was held outside a frame: the unlock has it painted.
    bool paintOwed = false;
    // The frame was drawn without its text for lack of memory for the font, told once until it is made.
    bool fontRefusalTold = false;
    // The kind of the native window last made, and the frame the window manager gave it: made again, the
    // window asks for its own frame, whatever frames the other windows have.
    Platform::Frame frameKind = Platform::Frame::Resizable;
    std::optional<Platform::TBorders> managerFrame;
};

} // namespace Engine
