// The window: its native side and GL context, the lock, geometry and the menu operations.
#include "engine/interface/window.h"

#include "engine/gl/entry_points.h"
#include "engine/gl/extensions.h"
#include "engine/interface/application.h"
#include "engine/interface/console.h"
#include "general/assertion.h"
#include "general/system.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

namespace {

constexpr const char* windowClassName = "Kelm Window Class";

} // namespace

Window::Window() : keyboard(inputMap), mouse(inputMap) {}

Window::~Window()
{
    if (!System::terminating) {
        destroyNow();
        Hook::uninstall(this);
    }
    application().forget(this);
}

// ---- event operations ---------------------------------------------------------------------------

void Window::onMouseWheel(short) {}

void Window::onFileDrop(const StringArray& files)
{
    if (dropCallback != nullptr)
        dropCallback(files);
}

void Window::onChar(char character)
{
    keyboard.input(character);
}

void Window::onKeyDown(unsigned) {}

void Window::onKeyUp(unsigned) {}

// ---- native side --------------------------------------------------------------------------------

bool Window::fail(int code)
{
    if (glContext != Platform::ContextHandle::None)
        Platform::deleteContext(glContext);
    if (handle != Platform::WindowHandle::None)
        Platform::destroyWindow(handle);
    glContext = Platform::ContextHandle::None;
    handle = deviceContext = Platform::WindowHandle::None;
    errorCode = code;
    return false;
}

bool Window::create(int x, int y, int width, int height, const StringTemplate<char>& text,
                    const TDisplayDescriptor& request, Window* parent)
{
    Application& owner = application();
    // A second native side would leave the first one listed under the new handle: the old one goes
    // first, as for the create request. A close that has to wait refuses the creation.
    if (created) {
        destroy();
        if (created) {
            errorCode = WindowCreation;
            return false;
        }
    }
    fontRebuilds = 2;
    descriptor = request;
    caption = text;
    windowRect = {x, y, x + width, y + height};
    created = false;
    needsRedraw = true;
    firstFramePending = true;
    pendingClose = false;
    paintOwed = false;
    errorCode = NoError;
    if (!owner.registerWindowClass())
        return fail(ClassRegistration);

    const bool owned = parent != nullptr && parent->created;
    const Platform::Frame kind = owned ? Platform::Frame::Fixed : Platform::Frame::Resizable;
    if (kind != frameKind)
        managerFrame.reset();
    frameKind = kind;
    handle = Platform::createWindow(windowClassName, caption.c_str(), windowRect, kind,
                                    owned ? parent->handle : Platform::WindowHandle::None, managerFrame);
    if (handle == Platform::WindowHandle::None)
        return fail(WindowCreation);
    deviceContext = handle;
    Platform::showWindow(handle);
    Platform::focusWindow(handle);

    // The layer takes the whole request, samples included; when the window system has no such
    // format, the fallback asks for 24 colour, 16 depth and 8 stencil bits without samples or
    // accumulation, keeping the alpha request.
    if (!Platform::setPixelFormat(handle, descriptor)) {
        TDisplayDescriptor fallback = descriptor;
        fallback.colorBits = 24;
        fallback.depthBits = 16;
        fallback.stencilBits = 8;
        fallback.accumBits = 0;
        fallback.auxBuffers = 0;
        fallback.samples = 0;
        if (!Platform::setPixelFormat(handle, fallback))
            return fail(PixelFormat);
    }
    if (!owner.iconPixels.empty())
        Platform::setWindowIcon(handle, owner.iconWidth, owner.iconHeight, owner.iconPixels.data());

    glContext = Platform::createContext(handle);
    if (glContext == Platform::ContextHandle::None)
        return fail(ContextCreation);
    // Every context shares with the first listed window's (the console, opened first), so the
    // textures of closed documents stay alive.
    if (owner.windows.count() > 0)
        Platform::shareContexts(owner.windows.at(0)->glContext, glContext);
    if (!Platform::makeCurrent(handle, glContext))
        return fail(MakeCurrent);
    Extension::initialize(deviceContext);
    Extension::load(0x491);

    if (wglSwapIntervalEXT != nullptr)
        wglSwapIntervalEXT(descriptor.swapInterval);

    monitor = Platform::windowMonitor(handle);
    Platform::setWindowMenu(handle, menu.submenu);
    Platform::drawMenuBar(handle);
    Platform::acceptDrops(handle, acceptsDrops);
    glViewport(0, 0, width, height);
    frameClock.reset();
    display.initialize();
    // The window took the keyboard focus (focusWindow above): the window that had it loses it now, as the
    // window system says only once its message is read, after frames that would still show it held.
    for (Window* other : owner.windows)
        if (other->focused) {
            other->onBlur();
            other->focused = false;
        }
    focused = true;
    created = true;
    owner.windows.insert(this);

    glEnable(GL_BLEND);
    glDepthFunc(GL_LEQUAL);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glShadeModel(GL_SMOOTH);
    glClearStencil(0);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glMatrixMode(GL_MODELVIEW);

    // Without it the client size stays 0 until the first message arrives.
    refreshGeometry();
    onCreate();
    renderNow();
    return true;
}

bool Window::show()
{
    if (created)
        return Platform::showWindow(handle);
    return create(windowRect.left, windowRect.top, windowRect.right - windowRect.left,
                  windowRect.bottom - windowRect.top, caption, descriptor, nullptr);
}

void Window::destroy()
{
    if (!created)
        return;
    if (busy != Free || application().runsBelowPump(this)) {
        pendingClose = true;
        return;
    }
    destroyNow();
}

void Window::destroyNow()
{
    pendingClose = false;
    if (!created)
        return;
    onDestroy();
    Hook::uninstall(this);
    // Windows owned by this one go first, each with its own context current, before the platform
    // takes them with their owner.
    Application& owner = application();
    std::vector<Window*> owned;
    for (Window* window : owner.windows)
        if (Platform::windowOwner(window->handle) == handle)
            owned.push_back(window);
    for (Window* window : owned)
        window->destroy();
    TContextPair previous;
    // A native window the platform already took has no context to clean up in.
    if (Platform::isWindow(handle) && bindContext(previous)) {
        display.resetLighting();
        textout.font.deleteLists();
        release(previous, nullptr);
    }
    owner.windows.erase(this);
    if (owner.lastGeometryWindow == this)
        owner.lastGeometryWindow = nullptr;
    created = false;
    const Platform::WindowHandle native = handle;
    Platform::setWindowMenu(native, Platform::MenuHandle::None);
    Platform::deleteContext(glContext);
    glContext = Platform::ContextHandle::None;
    handle = deviceContext = Platform::WindowHandle::None;
    Platform::destroyWindow(native);
}

// ---- the lock -----------------------------------------------------------------------------------

bool Window::beginUpdate(TContextPair& previous)
{
    if (busy != Free)
        return false;
    mutex.lock();
    if (busy != Free) {
        mutex.unlock();
        return false;
    }
    busy = Drawing;
    previous = {Platform::currentWindow(), Platform::currentContext()};
    Platform::makeCurrent(deviceContext, glContext);
    unlockOnException(previous, [this] { startFrame(); });
    return true;
}

void Window::startFrame()
{
    const Platform::TRect client{windowRect.left + clientX, windowRect.top + clientY,
                                 windowRect.left + clientX + clientWidth,
                                 windowRect.top + clientY + clientHeight};
    if (fontRebuilds > 0) {
        Application& owner = application();
        textout.font.deviceContext = deviceContext;
        textout.font.create(owner.fontFace.c_str(), owner.fontSize);
        // Counted once built: a font that ran out of memory, or whose lists the driver had no memory
        // for, is built again by the next draw.
        if (textout.font.listsRefused) {
            drawnWithout("its text", fontRefusalTold);
        } else {
            fontRefusalTold = false;
            --fontRebuilds;
        }
    }
    refreshGeometry();
    glViewport(0, 0, clientWidth, clientHeight);
    frameClock.step();
    mouse.setClientRegion(client);
    mouse.update();
    display.windowWidth = unsigned(clientWidth);
    display.windowHeight = unsigned(clientHeight);
    if (!display.targetActive) {
        display.width = unsigned(clientWidth);
        display.height = unsigned(clientHeight);
        display.aspect = clientAspect();
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void Window::endUpdate(const TContextPair& previous)
{
    // The menus are drawn over the frame before the swap, and may run out of memory there.
    unlockOnException(previous, [this] { Platform::swapBuffers(deviceContext); });
    needsRedraw = false;
    unlock(previous);
}

bool Window::bindContext(TContextPair& previous)
{
    if (!created || busy != Free)
        return false;
    mutex.lock();
    if (busy != Free) {
        mutex.unlock();
        return false;
    }
    busy = Binding;
    previous = {Platform::currentWindow(), Platform::currentContext()};
    if (!Platform::makeCurrent(deviceContext, glContext))
        VESTREL_FATAL(
            "[wglMakeCurrent(local_context.device_context,local_context.gl_context)] evaluates to false");
    return true;
}

void Window::release(const TContextPair& previous, const char* failure)
{
    // None when the previous context was this window's own, or went with its window meanwhile (a
    // window closed while this one was locked).
    const bool none =
        previous.glContext == glContext || (previous.deviceContext != Platform::WindowHandle::None &&
                                            !Platform::isWindow(previous.deviceContext));
    const bool restored =
        none ? Platform::makeCurrent(Platform::WindowHandle::None, Platform::ContextHandle::None)
             : Platform::makeCurrent(previous.deviceContext, previous.glContext);
    if (!restored && failure != nullptr)
        VESTREL_FATAL(failure);
    busy = Free;
    mutex.unlock();
}

void Window::unlock(const TContextPair& previous)
{
    release(previous, busy == Drawing
                          ? "[wglMakeCurrent(previous_handle.device_context,previous_handle.gl_context)] "
                            "evaluates to false"
                          : nullptr);
    if (pendingClose)
        destroy();
    else if (paintOwed) {
        paintOwed = false;
        // Whatever asked for the refused draw (a resize, an expose) is over: the loop, or the next
        // pump, draws the window once.
        if (created)
            Platform::invalidateWindow(handle);
    }
}

bool Window::callInContext(const std::function<void()>& call)
{
    TContextPair previous;
    if (!bindContext(previous))
        return false;
    unlockOnException(previous, call);
    unlock(previous);
    return true;
}

void Window::unlockOnException(const TContextPair& previous, const std::function<void()>& call)
{
    try {
        call();
    } catch (...) {
        unlock(previous);
        throw;
    }
}

bool Window::loadExtensions(std::uint16_t mask)
{
    bool loaded = false;
    return callInContext([&] { loaded = Extension::load(mask); }) && loaded;
}

void Window::renderNow()
{
    if (drawHolds > 0)
        needsRedraw = true;
    else if (created && !firstFramePending)
        draw();
}

void Window::draw()
{
    TContextPair previous;
    try {
        if (!beginUpdate(previous)) {
            // A frame under way shows the window when it swaps; a window held by anything else stays
            // marked and is painted once its lock is freed.
            if (busy != Drawing) {
                needsRedraw = true;
                paintOwed = true;
            }
            return;
        }
        unlockOnException(previous, [this] {
            try {
                render();
            } catch (const std::bad_alloc&) {
                settleStoppedFrame();
                throw;
            }
        });
        endUpdate(previous);
    } catch (const std::bad_alloc&) {
        dropFrame();
        return;
    }
    dropReported = false;
}

void Window::settleStoppedFrame()
{
    GLint depth = 0;
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth);
    for (; depth > 0; --depth)
        glPopAttrib();
    // Modelview last: the mode every frame starts in.
    constexpr GLenum stacks[][2] = {{GL_PROJECTION, GL_PROJECTION_STACK_DEPTH},
                                    {GL_MODELVIEW, GL_MODELVIEW_STACK_DEPTH}};
    for (const auto& [mode, depthName] : stacks) {
        glMatrixMode(mode);
        glGetIntegerv(depthName, &depth);
        for (; depth > 1; --depth)
            glPopMatrix();
    }
    display.unbindTarget();
    display.resetState();
    glDisable(GL_LIGHTING);
    display.lightingEnabled = false;
    glDisable(GL_DEPTH_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

void Window::dropFrame() noexcept
{
    needsRedraw = true;
    if (dropReported)
        return;
    dropReported = true;
    tellLackOfMemory("' not drawn: out of memory");
}

void Window::drawnWithout(const char* part, bool& told) noexcept
{
    if (told)
        return;
    told = true;
    char rest[64] = "' drawn without ";
    std::strncat(rest, part, sizeof rest - 1 - std::strlen(rest));
    std::strncat(rest, ": out of memory", sizeof rest - 1 - std::strlen(rest));
    tellLackOfMemory(rest);
}

void Window::tellLackOfMemory(std::string_view rest) noexcept
{
    if (created) {
        try {
            Platform::postMessage(handle, Platform::Message::Paint, 0, 0);
        } catch (const std::bad_alloc&) {
        }
    }
    // Composed on the stack: the heap is what ran out. A caption longer than the line has room for
    // is cut.
    char line[320] = "'";
    const std::size_t shown = std::min<std::size_t>(caption.length(), sizeof line - 2 - rest.size());
    std::memcpy(line + 1, caption.c_str(), shown);
    std::memcpy(line + 1 + shown, rest.data(), rest.size());
    line[1 + shown + rest.size()] = '\0';
    printWithoutRaising(line);
}

// ---- geometry -----------------------------------------------------------------------------------

void Window::refreshGeometry()
{
    if (!created)
        return;
    const std::optional<Platform::TWindowInfo> info = Platform::windowInfo(handle);
    if (!info)
        return;
    windowRect = info->window;
    if (info->frame)
        managerFrame = info->frame;
    clientX = info->client.left - info->window.left;
    clientY = info->client.top - info->window.top;
    clientWidth = info->client.right - info->client.left;
    clientHeight = info->client.bottom - info->client.top;
    monitor = Platform::windowMonitor(handle);
    Application& owner = application();
    if (owner.lastGeometryWindow != this) {
        owner.lastGeometryWindow = this;
        mouse.setClientRegion(info->client);
        if (monitor != owner.lastMonitor) {
            owner.lastMonitor = monitor;
            mouse.releaseCursorClip();
        }
    }
}

void Window::relativeCursorPosition(float& x, float& y) const
{
    const Platform::TPoint cursor = Platform::cursorPosition();
    x = float(cursor.x - windowRect.left - clientX) / float(clientWidth);
    y = 1.0f - float(cursor.y - windowRect.top - clientY) / float(clientHeight);
}

// ---- menus --------------------------------------------------------------------------------------

void Window::showMenuBar()
{
    if (!created)
        return;
    Platform::setWindowMenu(handle, menu.submenu);
    Platform::drawMenuBar(handle);
}

MenuEntry* Window::setMenuAction(const char* path, const std::function<void(MenuEntry&)>& set)
{
    std::string copy = path != nullptr ? path : "";
    MenuEntry* entry = menu.resolve(copy.data(), 0);
    if (entry == nullptr)
        return nullptr;
    entry->memberAction = nullptr;
    entry->memberEntryAction = nullptr;
    entry->functionAction = nullptr;
    entry->functionEntryAction = nullptr;
    set(*entry);
    showMenuBar();
    return entry;
}

MenuEntry* Window::addMenuFunction(const char* path, MenuEntry::FunctionAction function)
{
    return setMenuAction(path, [function](MenuEntry& entry) { entry.functionAction = function; });
}

MenuEntry* Window::addMenuEntryFunction(const char* path, MenuEntry::FunctionEntryAction function)
{
    return setMenuAction(path, [function](MenuEntry& entry) { entry.functionEntryAction = function; });
}

MenuEntry* Window::findMenuEntry(const char* path)
{
    std::string copy = path != nullptr ? path : "";
    return menu.resolve(copy.data(), 1);
}

void Window::removeMenuEntry(MenuEntry* entry)
{
    if (entry == nullptr)
        return;
    bool deleted = false;
    if (MenuEntry* parent = entry->parent) {
        for (MenuEntry* child : parent->children)
            if (child == entry) {
                // The entry goes whatever memory is left (what it is attached to may be going): a native
                // item that cannot be looked up for lack of memory stays inert, its command id freed.
                try {
                    Platform::deleteMenuItem(parent->submenu, entry->id);
                } catch (const std::bad_alloc&) {
                }
                parent->children.erase(entry);
                deleted = true;
                break;
            }
    }
    if (!deleted)
        delete entry;
    showMenuBar();
}

} // namespace Engine
