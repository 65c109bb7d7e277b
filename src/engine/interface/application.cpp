// The application object, the event loop with its deferred queue, the frame clock and the window
// procedure.
#include "engine/interface/application.h"

#include "engine/interface/console.h"
#include "engine/interface/mouse.h"
#include "engine/interface/window.h"
#include "general/assertion.h"
#include "general/system.h"
#include "general/timer.h"
#include "image/icon.h"
#include "string/string_list.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <typeinfo>

namespace Engine {

namespace {

constexpr const char* windowClassName = "Kelm Window Class";

Platform::WindowProcedure defaultProcedure = Platform::defaultProcedure;

// The type's name as the compiler's run-time type information spells it, demangled.
StringTemplate<char> typeName(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return demangled ? StringTemplate<char>(demangled.get()) : StringTemplate<char>(type.name());
}

// Input the platform could not turn into its message: told as an event that ran out of memory is.
void inputDropped(Platform::WindowHandle handle, std::uint32_t message) noexcept
{
    application().lackOfMemory(application().windows.find(handle), {message});
}

} // namespace

TFrameClock frameClock;

void TFrameClock::step()
{
    const std::uint64_t counter = std::uint64_t(System::ticks() - System::timerState.startCount);
    stepTicks = counter - elapsedTicks;
    elapsedTicks += stepTicks;
    stepSeconds = float(double(stepTicks) / double(frequency));
    elapsedSeconds = double(elapsedTicks) / double(frequency);
}

void TFrameClock::reset()
{
    frequency = std::uint64_t(System::timerState.frequency);
    stepSeconds = 0.01f;
    stepTicks = 1;
}

Platform::WindowProcedure setDefaultProcedure(Platform::WindowProcedure procedure)
{
    const Platform::WindowProcedure previous = defaultProcedure;
    defaultProcedure = procedure != nullptr ? procedure : Platform::defaultProcedure;
    return previous;
}

Application& application()
{
    static Application instance;
    return instance;
}

Application::Application()
{
    frameClock.frequency = std::uint64_t(System::timerState.frequency);
    Platform::setDroppedInputCall(inputDropped);
}

Application::~Application()
{
    if (!System::terminating)
        shutdown();
}

void Application::shutdown()
{
    if (!classRegistered)
        return;
    while (windows.count() > 0) {
        Window* last = windows.at(windows.count() - 1);
        last->destroy();
        // A window whose close waits for a running operation goes now all the same: the
        // platform is about to go.
        if (windows.indexOf(last) != 0)
            windows.erase(last);
    }
    Platform::unregisterClass(windowClassName);
    classRegistered = false;
}

bool Application::registerWindowClass(const char* iconPath)
{
    registerError = 0;
    if (classRegistered)
        return true;
    if (!Platform::registerClass(windowClassName, wExecuteEvent)) {
        registerError = 1;
        return false;
    }
    classRegistered = true;
    iconWidth = 0;
    iconHeight = 0;
    iconPixels.clear();
    if (iconPath != nullptr && *iconPath != '\0') {
        // An unreadable icon keeps the default one.
        Icon::TIcon icon;
        if (Icon::readFile(iconPath, icon)) {
            iconWidth = int(icon.width);
            iconHeight = int(icon.height);
            iconPixels = std::move(icon.pixels);
        }
    }
    return true;
}

bool Application::takeMenuId(std::uint32_t& id)
{
    // After the counter wrapped, ids of live entries are passed over.
    for (unsigned attempt = 0; attempt < 0x10000; ++attempt) {
        const std::uint16_t candidate = nextMenuId++;
        if (menuEntries.find(candidate) == nullptr) {
            id = candidate;
            return true;
        }
    }
    return false;
}

bool Application::guard(Window& window, TGuardedEvent event, const std::function<void()>& call)
{
    try {
        call();
        return true;
    } catch (const std::bad_alloc&) {
        lackOfMemory(&window, event);
    } catch (const std::exception& exception) {
        exceptionPending = true;
        // Without the memory for its text, the loop ends all the same.
        try {
            exceptionText = StringTemplate<char>(exception.what()) + " (" + typeName(typeid(exception)) + ")";
        } catch (const std::bad_alloc&) {
            StringTemplate<char> none;
            exceptionText.swap(none);
        }
    }
    return false;
}

namespace {

// A line composed in place, without the heap: memory is short. What does not fit is cut.
class StackLine
{
public:
    StackLine& operator<<(std::string_view text) noexcept
    {
        const std::size_t taken = std::min(text.size(), sizeof text_ - 1 - length);
        std::memcpy(text_ + length, text.data(), taken);
        length += taken;
        text_[length] = '\0';
        return *this;
    }
    const char* text() const noexcept { return text_; }

private:
    char text_[512] = "";
    std::size_t length = 0;
};

// What an event of the message was doing, as the line of one that ran out of memory names it.
const char* actionOf(std::uint32_t message) noexcept
{
    using namespace Platform::Message;
    switch (message) {
    case KeyDown:
    case SystemKeyDown:
        return "the key press";
    case KeyUp:
    case SystemKeyUp:
        return "the key release";
    case Character:
        return "the typed character";
    case LeftButtonDown:
    case MiddleButtonDown:
    case RightButtonDown:
    case ExtraButtonDown:
        return "the mouse click";
    case LeftButtonUp:
    case MiddleButtonUp:
    case RightButtonUp:
    case ExtraButtonUp:
        return "the mouse release";
    case MouseMove:
        return "the mouse move";
    case MouseWheel:
        return "the mouse wheel turn";
    case DropFiles:
        return "the drop of files";
    case Close:
    case Destroy:
        return "the close";
    case SetFocus:
        return "the focus";
    case KillFocus:
        return "the loss of focus";
    case Moving:
        return "the move of the window";
    case unknownEvent:
        return "an event";
    default:
        return "the window's event";
    }
}

// The menu path of the entry ("Insert/Light"), its ancestors' captions first.
void appendMenuPath(StackLine& line, const MenuEntry& entry) noexcept
{
    if (entry.parent && entry.parent->caption.length() > 0) {
        appendMenuPath(line, *entry.parent);
        line << "/";
    }
    line << std::string_view(entry.caption.c_str(), entry.caption.length());
}

} // namespace

void Application::completeOwed() noexcept
{
    completionOwed = false;
    if (afterLackOfMemory)
        afterLackOfMemory();
}

void Application::lackOfMemory(Window* window, TGuardedEvent event) noexcept
{
    // An operation below a pump is still under way: what it left is completed once it has returned.
    if (pumping())
        completionOwed = true;
    else
        completeOwed();
    StackLine line;
    if (window == nullptr && event.message == 0)
        line << "Out of memory; an action that waited for the one before it was not made";
    else if (window == nullptr)
        line << "Out of memory; " << actionOf(event.message) << " was not made";
    else {
        line << "'" << std::string_view(window->caption.c_str(), window->caption.length())
             << "': out of memory; ";
        // Looked up again: the command may have removed its own entry.
        const MenuEntry* entry =
            event.message == Platform::Message::Command && Platform::highWord(event.wParam) == 0
                ? menuEntries.find(Platform::lowWord(event.wParam))
                : nullptr;
        if (entry) {
            line << "the menu command '";
            appendMenuPath(line, *entry);
            line << "'";
        } else
            line << (event.message == Platform::Message::Command ? "the menu command"
                                                                 : actionOf(event.message));
        line << " was not made";
        // What the event changed before it failed shows at the next draw, which an idle editor would not
        // come to.
        window->needsRedraw = true;
        if (window->created) {
            try {
                Platform::postMessage(window->handle, Platform::Message::Paint, 0, 0);
            } catch (const std::bad_alloc&) {
            }
        }
    }
    printWithoutRaising(line.text());
}

bool Application::runsBelowPump(const Window* window) const
{
    for (const OperationScope* scope = innermostOperation; scope != nullptr; scope = scope->outer)
        if (scope->window == window && scope->pumpDepth < pumpDepth)
            return true;
    return false;
}

Application::OperationScope::OperationScope(Application& owner, Window* target)
    : application(owner), window(target), pumpDepth(owner.pumpDepth), outer(owner.innermostOperation)
{
    application.innermostOperation = this;
}

Application::OperationScope::~OperationScope()
{
    application.innermostOperation = outer;
    if (window != nullptr && window->closePending())
        window->destroy();
}

void Application::forget(const Window* window)
{
    for (OperationScope* scope = innermostOperation; scope != nullptr; scope = scope->outer)
        if (scope->window == window)
            scope->window = nullptr;
    if (lastGeometryWindow == window)
        lastGeometryWindow = nullptr;
    windows.erase(const_cast<Window*>(window));
}

void Application::drawFirstFrames()
{
    // The next pending window is looked for again after each draw, since a first frame may open or
    // close windows; and without a list of them, since memory may be short.
    for (;;) {
        Window* pending = nullptr;
        for (Window* window : windows)
            if (window->firstFramePending) {
                pending = window;
                break;
            }
        if (pending == nullptr)
            return;
        pending->firstFramePending = false;
        if (pending->created && pending->busy == Window::Free)
            guard(*pending, {Platform::Message::Paint}, [pending] {
                Application::OperationScope scope(application(), pending);
                pending->draw();
            });
    }
}

namespace {

// Input kept back by a pump, run as it would have run then.
void replayInput(const Platform::TMessage& message)
{
    if (message.window == Platform::WindowHandle::None)
        Hook::handleKept(message);
    else
        wExecuteEvent(message.window, message.message, message.wParam, message.lParam);
}

} // namespace

void Application::deferInput(const Platform::TMessage& message) noexcept
{
    try {
        defer([message] { replayInput(message); });
        return;
    } catch (const std::bad_alloc&) {
    }
    // The operation that pumps goes on; a release waits in the record, other input is dropped.
    if (Platform::endsAHold(message.message) && keptInput.keep(message, deferredPushed))
        return;
    if (message.message == Platform::Message::DropFiles)
        Platform::finishDrop(message.wParam);
    Window* window = windows.find(message.window);
    lackOfMemory(window, {message.message, message.wParam});
}

void Application::runKeptInput(std::uint64_t taken)
{
    while (keptInput.due(taken)) {
        const Platform::TMessage message = keptInput.front();
        keptInput.pop();
        replayInput(message);
    }
}

bool Application::runDeferred()
{
    if (deferred.empty() && keptInput.empty())
        return false;
    for (;;) {
        runKeptInput(deferredTaken);
        if (deferred.empty())
            break;
        const std::function<void()> work = std::move(deferred.front());
        deferred.pop_front();
        ++deferredTaken;
        try {
            work();
        } catch (const std::bad_alloc&) {
            lackOfMemory(nullptr, {});
        }
    }
    return true;
}

bool Application::dispatchQueued()
{
    Platform::TMessage message;
    while (Platform::peekMessage(message)) {
        if (!Platform::getMessage(message))
            return false;
        if (completionOwed && !pumping())
            completeOwed();
        Platform::dispatchMessage(message);
    }
    return true;
}

void Application::runPass()
{
    frameClock.step();
    if (completionOwed)
        completeOwed();
    drawFirstFrames();
    // What a long operation's pump kept back runs first, in arrival order.
    if (!runDeferred()) {
        Platform::TMessage message;
        if (!Platform::getMessage(message))
            VESTREL_FATAL("event-handling error");
        if (completionOwed)
            completeOwed();
        Platform::dispatchMessage(message);
    }
    // A failed read, once passed over, lets the loop go on.
    if (!dispatchQueued())
        VESTREL_FATAL("event-handling error");
}

void Application::execute()
{
    exceptionPending = false;
    quitRequested = false;
    for (;;) {
        try {
            runPass();
        } catch (const std::bad_alloc&) {
            // The last guard: whatever step met it, the editor goes on without that step.
            lackOfMemory(nullptr, {unknownEvent});
        }
        if (exceptionPending) {
            quitRequested = true;
            break;
        }
        if (quitRequested || windows.count() == 0)
            break;
    }
    if (completionOwed)
        completeOwed();
    if (exceptionPending) {
        exceptionPending = false;
        throw std::runtime_error(exceptionText.c_str());
    }
}

void Application::interruptCheckEvents()
{
    struct Pump
    {
        explicit Pump(int& depth) : depth(depth) { ++depth; }
        ~Pump() { --depth; }
        int& depth;
    } pump(pumpDepth);
    try {
        if (!dispatchQueued())
            VESTREL_FATAL("event-handling error");
    } catch (const std::bad_alloc&) {
        // The operation that pumps goes on without the event that met it.
        lackOfMemory(nullptr, {unknownEvent});
    }
}

// ---- the window procedure ---------------------------------------------------------------------

namespace {

// The messages the window procedure handles, and whether each runs inside the pump of a long
// operation (painting, erasing, focus, moves, display changes and closes) or waits for the loop.
struct THandledMessage
{
    std::uint32_t message;
    bool runsInPump;
};

constexpr THandledMessage handledMessages[] = {
    {Platform::Message::Close, true},
    {Platform::Message::Destroy, true},
    {Platform::Message::SetFocus, true},
    {Platform::Message::KillFocus, true},
    {Platform::Message::Paint, true},
    {Platform::Message::Print, true},
    {Platform::Message::Quit, false},
    {Platform::Message::EraseBackground, true},
    {Platform::Message::DisplayChange, true},
    {Platform::Message::KeyDown, false},
    {Platform::Message::SystemKeyDown, false},
    {Platform::Message::KeyUp, false},
    {Platform::Message::SystemKeyUp, false},
    {Platform::Message::Character, false},
    {Platform::Message::Command, false},
    {Platform::Message::MouseMove, false},
    {Platform::Message::LeftButtonDown, false},
    {Platform::Message::MiddleButtonDown, false},
    {Platform::Message::RightButtonDown, false},
    {Platform::Message::LeftButtonUp, false},
    {Platform::Message::MiddleButtonUp, false},
    {Platform::Message::RightButtonUp, false},
    {Platform::Message::MouseWheel, false},
    {Platform::Message::ExtraButtonDown, false},
    {Platform::Message::ExtraButtonUp, false},
    {Platform::Message::Moving, true},
    {Platform::Message::DropFiles, false},
    {Platform::Message::MouseLeave, false},
    {Platform::Message::CreateRequest, false},
};

const THandledMessage* handledMessage(std::uint32_t message)
{
    for (const THandledMessage& row : handledMessages)
        if (row.message == message)
            return &row;
    return nullptr;
}

// The hook is installed first: a press that finds no memory for it is not made at all.
void buttonPress(Window& window, unsigned b)
{
    Hook::install(b, &window);
    window.mouse.buttonDown(b, true);
    window.onKeyDown(mouseButtonKey + b);
}

void buttonRelease(Window& window, unsigned b)
{
    Hook::released(b, &window);
    window.mouse.buttonUp(b, true);
    window.onKeyUp(mouseButtonKey + b);
}

void dropFiles(Window& window, std::uintptr_t wParam)
{
    const Platform::DropHandle drop = wParam;
    // A refused drop is finished all the same, so the layer forgets its names.
    const std::size_t count = window.acceptsDrops ? Platform::dropFileCount(drop) : 0;
    if (count > 0) {
        StringArray files(static_cast<unsigned>(count));
        for (std::size_t i = 0; i < count; ++i)
            files[unsigned(i)] = Platform::dropFileName(drop, i).c_str();
        window.onFileDrop(files);
    }
    Platform::finishDrop(drop);
}

void createRequest(std::intptr_t lParam)
{
    const TCreateRequest* request = reinterpret_cast<const TCreateRequest*>(lParam);
    if (request == nullptr || request->target == nullptr)
        return;
    if (request->target->created)
        request->target->destroy();
    request->target->create(request->x, request->y, request->width, request->height, request->caption,
                            request->descriptor, request->parent);
}

enum class Ending
{
    Tail,
    ReturnZero,
    ReturnOne,
    Skip // a deferred close: the default procedure would destroy the native window
};

Ending handleMessage(Window& window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    using namespace Platform::Message;
    Application& owner = application();
    switch (message) {
    case Close:
    case Destroy:
        window.onClose();
        window.destroy();
        return window.closePending() ? Ending::Skip : Ending::Tail;
    case SetFocus:
        if (!window.focused) {
            window.onFocus();
            window.focused = true;
        }
        return Ending::Tail;
    case KillFocus:
        if (window.focused) {
            window.onBlur();
            window.focused = false;
        }
        return Ending::Tail;
    case Paint:
    case Print:
        window.renderNow();
        return Ending::Tail;
    case Quit:
        owner.quitRequested = true;
        return Ending::Tail;
    case EraseBackground:
        return Ending::ReturnOne;
    case DisplayChange:
        window.mouse.releaseCursorClip();
        return Ending::Tail;
    case KeyDown:
    case SystemKeyDown:
        window.inputMap.keyDown(unsigned(wParam));
        window.onKeyDown(unsigned(wParam));
        return Ending::Tail;
    case KeyUp:
    case SystemKeyUp:
        window.inputMap.keyUp(unsigned(wParam));
        window.onKeyUp(unsigned(wParam));
        return Ending::Tail;
    case Character: {
        char c = char(window.keyboard.characters[wParam & 0xFF]);
        if (window.keyboard.inputMap->pressed[shiftKey] && c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (c != 0)
            window.onChar(c);
        return Ending::Tail;
    }
    case Command:
        if (Platform::highWord(wParam) == 0)
            if (MenuEntry* entry = owner.menuEntries.find(Platform::lowWord(wParam)))
                entry->execute(window);
        return Ending::ReturnZero;
    case MouseMove:
        window.mouse.update();
        window.onMouseMove();
        return Ending::Tail;
    case LeftButtonDown:
        buttonPress(window, 0);
        return Ending::Tail;
    case MiddleButtonDown:
        buttonPress(window, 1);
        return Ending::Tail;
    case RightButtonDown:
        buttonPress(window, 2);
        return Ending::Tail;
    case LeftButtonUp:
        buttonRelease(window, 0);
        return Ending::Tail;
    case MiddleButtonUp:
        buttonRelease(window, 1);
        return Ending::Tail;
    case RightButtonUp:
        buttonRelease(window, 2);
        return Ending::Tail;
    case MouseWheel:
        window.onMouseWheel(short(Platform::highWord(wParam)));
        return Ending::Tail;
    case ExtraButtonDown:
        buttonPress(window, Platform::highWord(wParam) == 1 ? 3 : 4);
        return Ending::Tail;
    case ExtraButtonUp:
        buttonRelease(window, Platform::highWord(wParam) == 1 ? 3 : 4);
        return Ending::ReturnZero;
    case Moving:
        window.onMove();
        return Ending::Tail;
    case DropFiles:
        dropFiles(window, wParam);
        return Ending::Tail;
    case MouseLeave:
        for (unsigned b = 0; b < mouseButtonCount; ++b)
            window.mouse.buttonUp(b, true);
        for (unsigned b = 0; b < mouseButtonCount; ++b)
            window.onKeyUp(mouseButtonKey + b);
        return Ending::Tail;
    case CreateRequest:
        createRequest(lParam);
        return Ending::Tail;
    default: // not in the table of handled messages: the default procedure has it
        return Ending::Tail;
    }
}

} // namespace

std::intptr_t wExecuteEvent(Platform::WindowHandle handle, std::uint32_t message, std::uintptr_t wParam,
                            std::intptr_t lParam)
{
    Application& owner = application();
    Window* window = owner.windows.find(handle);
    const THandledMessage* row = handledMessage(message);
    if (window == nullptr || row == nullptr)
        return defaultProcedure(handle, message, wParam, lParam);
    if (owner.pumping() && !row->runsInPump) {
        owner.deferInput({handle, message, wParam, lParam});
        return 0;
    }
    // The guarded call holds a single reference, so that it fits in the call's own storage: handling a
    // message, a paint among them, takes no memory before its handler runs.
    struct TEvent
    {
        Window& window;
        std::uint32_t message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
        Ending ending;
    } event{*window, message, wParam, lParam, Ending::Tail};
    const bool handled = owner.guard(*window, {message, wParam}, [&event] {
        Application::OperationScope scope(application(), &event.window);
        event.window.refreshGeometry();
        event.ending = handleMessage(event.window, event.message, event.wParam, event.lParam);
        if (event.ending == Ending::Tail && event.window.needsRedraw)
            event.window.renderNow();
    });
    // A close whose handler failed leaves the native window to its object, which stays.
    if (!handled && (message == Platform::Message::Close || message == Platform::Message::Destroy))
        return 0;
    switch (event.ending) {
    case Ending::ReturnZero:
        return 0;
    case Ending::ReturnOne:
        return 1;
    case Ending::Skip:
        return 0;
    case Ending::Tail:
        break;
    }
    return defaultProcedure(handle, message, wParam, lParam);
}

} // namespace Engine
