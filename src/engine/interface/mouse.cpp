// The mouse state of a window and the low-level mouse hook.
#include "engine/interface/mouse.h"

#include "engine/interface/application.h"
#include "engine/interface/input.h"
#include "engine/interface/window.h"
#include "general/assertion.h"
#include "string/str_class.h"

#include <new>

namespace Engine {

// Keeps a window's button and cursor state, and forwards events from one process-wide hook to the
// windows that captured a button. Hook::install fills a slot; the procedure then hands events to
// handle, either at once or packed by keptEvent and unpacked later by handleKept. handle calls the
// window's Mouse before its event method, so that method sees the new state. The slots, flags and
// hook handle are shared statics: whoever ends a capture recomputes the flags, then calls
// uninstall, which drops the hook with the last capture.
Mouse::Mouse(InputMap& map) : clientRegion(Platform::cursorClip()), inputMap(&map) {}

void Mouse::buttonDown(unsigned b, bool withUpdate)
{
    if (b >= mouseButtonCount || buttons[b])
        return;
    lastButton = std::uint8_t(b);
    buttons[b] = true;
    anyButton = true;
    if (withUpdate)
        update();
    inputMap->keyDown(mouseButtonKey + b);
}

// A button that is not held returns early, so a release reported twice reaches the input map once.
void Mouse::buttonUp(unsigned b, bool withUpdate)
{
    if (b >= mouseButtonCount || !buttons[b])
        return;
    lastButton = std::uint8_t(b);
    buttons[b] = false;
    // Recounted from the slots, since another button may still be down: with 0 and 2 held,
    // releasing 0 leaves this true.
    anyButton = false;
    for (const bool down : buttons)
        anyButton = anyButton || down;
    if (withUpdate)
        update();
    inputMap->keyUp(mouseButtonKey + b);
}

// The previous values are those of the last update, not of the last frame; button events may
// update too. With a client region from 100 to 500 across and 100 to 300 down, a cursor at (300,
// 150) gives x = 0.5 and y = 0.75.
void Mouse::update()
{
    previousX = x;
    previousY = y;
    previousCursor = cursor;
    cursor = Platform::cursorPosition();
    x = float(cursor.x - clientRegion.left) / float(clientRegion.right - clientRegion.left);
    y = 1.0f - float(cursor.y - clientRegion.top) / float(clientRegion.bottom - clientRegion.top);
}

// ---- the hook ---------------------------------------------------------------------------------

Window* Hook::installedOn[mouseButtonCount] = {};
bool Hook::firstOccurrence[mouseButtonCount] = {};
Platform::HookHandle Hook::hook = Platform::HookHandle::None;

void Hook::install(unsigned b, Window* window)
{
    // Null marks a free slot, so it cannot stand for a capturing window.
    if (window == nullptr) {
        VESTREL_FATAL("[on] evaluates to NULL");
        return;
    }
    if (b >= mouseButtonCount) {
        const StringTemplate<char> message =
            "(button_index)<((sizeof(installed_on)/sizeof(installed_on[0]))) (with button_index='" +
            StringTemplate<char>(b) + "' and (sizeof(installed_on)/sizeof(installed_on[0]))='" +
            StringTemplate<char>(mouseButtonCount) + "') evaluates to false";
        VESTREL_FATAL(message.c_str());
        return;
    }
    // Emptied before the search below, so that an old capture of this same button does not count
    // as another slot.
    installedOn[b] = nullptr;
    if (hook == Platform::HookHandle::None)
        hook = Platform::setMouseHook(procedure);
    // A window already in slot 0 that captures button 2 gets false for slot 2, so one move is not
    // forwarded to it twice.
    bool elsewhere = false;
    for (const Window* slot : installedOn)
        elsewhere = elsewhere || slot == window;
    firstOccurrence[b] = !elsewhere;
    installedOn[b] = window;
}

void Hook::uninstall()
{
    for (const Window* slot : installedOn)
        if (slot != nullptr)
            return;
    if (hook != Platform::HookHandle::None) {
        Platform::removeMouseHook(hook);
        hook = Platform::HookHandle::None;
    }
}

void Hook::uninstall(Window* window)
{
    for (Window*& slot : installedOn)
        if (slot == window)
            slot = nullptr;
    recomputeFirstOccurrence();
    uninstall();
}

void Hook::released(unsigned b, const Window* window) noexcept
{
    // A slot that meanwhile names another window is left alone.
    if (b >= mouseButtonCount || installedOn[b] != window)
        return;
    installedOn[b] = nullptr;
    recomputeFirstOccurrence();
    uninstall();
}

// The lowest slot of each window wins: when slots 0 and 2 hold one window and 0 is emptied, slot 2
// takes over the moves. Empty slots keep their old flag, which handle does not read.
void Hook::recomputeFirstOccurrence()
{
    for (unsigned i = 0; i < mouseButtonCount; ++i) {
        if (installedOn[i] == nullptr)
            continue;
        firstOccurrence[i] = true;
        for (unsigned j = 0; j < i; ++j)
            if (installedOn[j] == installedOn[i])
                firstOccurrence[i] = false;
    }
}

std::intptr_t Hook::procedure(int code, std::uint32_t message, const Platform::TMouseHookEvent& event)
{
    // Copied first, because handling a release may remove the hook and reset the static handle
    // before the event is passed on.
    const Platform::HookHandle self = hook;
    if (code == 0) {
        Application& owner = application();
        if (owner.pumping())
            owner.deferInput(keptEvent(message, event));
        else
            handle(message, event);
    }
    return Platform::callNextMouseHook(self, code, message, event);
}

namespace {

// The window rectangle with its right and bottom edges counted as inside.
bool insideWithEdges(const Platform::TRect& rect, Platform::TPoint point)
{
    return point.x >= rect.left && point.x <= rect.right && point.y >= rect.top && point.y <= rect.bottom;
}

// Extra buttons follow the right one: a high word of 1 gives 3, and 2 gives 4. Other messages give
// -1, which handle drops.
int releasedButton(std::uint32_t message, std::uint32_t mouseData)
{
    switch (message) {
    case Platform::Message::LeftButtonUp:
        return 0;
    case Platform::Message::MiddleButtonUp:
        return 1;
    case Platform::Message::RightButtonUp:
        return 2;
    case Platform::Message::ExtraButtonUp:
        return 2 + Platform::highWord(mouseData);
    default:
        return -1;
    }
}

} // namespace

Platform::TMessage Hook::keptEvent(std::uint32_t message, const Platform::TMouseHookEvent& event)
{
    static_assert(sizeof(std::intptr_t) >= sizeof(std::uint64_t), "both coordinates fit in lParam");
    // Going through 32 bits unsigned keeps a negative y from spreading its sign into the half that
    // holds x. The point (-5, 10) becomes 0xFFFFFFFB0000000A.
    const std::uint64_t point =
        (std::uint64_t(std::uint32_t(event.point.x)) << 32) | std::uint32_t(event.point.y);
    return {Platform::WindowHandle::None, message, event.mouseData, std::intptr_t(point)};
}

void Hook::handleKept(const Platform::TMessage& kept)
{
    const std::uint64_t point = std::uint64_t(kept.lParam);
    // The signed 32-bit casts bring back negative coordinates, which occur on monitors left of or
    // above the primary one.
    handle(kept.message, {{int(std::int32_t(point >> 32)), int(std::int32_t(point & 0xFFFFFFFF))},
                          std::uint32_t(kept.wParam)});
}

void Hook::handle(std::uint32_t message, const Platform::TMouseHookEvent& event)
{
    Application& owner = application();
    if (message == Platform::Message::MouseMove) {
        for (unsigned i = 0; i < mouseButtonCount; ++i) {
            // Read afresh at each step: a handler run earlier in the loop may close a window,
            // which empties its slots.
            Window* window = installedOn[i];
            if (window == nullptr || !firstOccurrence[i] || insideWithEdges(window->windowRect, event.point))
                continue;
            owner.guard(*window, {Platform::Message::MouseMove}, [window] {
                Application::OperationScope scope(application(), window);
                window->mouse.update();
                window->onMouseMove();
                if (window->needsRedraw && window->created && !window->firstFramePending)
                    window->draw();
            });
        }
        return;
    }
    const int b = releasedButton(message, event.mouseData);
    if (b < 0 || b >= int(mouseButtonCount))
        return;
    if (Window* window = installedOn[b]) {
        owner.guard(*window, {message}, [window, b] {
            Application::OperationScope scope(application(), window);
            window->mouse.buttonUp(unsigned(b), true);
            window->onKeyUp(mouseButtonKey + unsigned(b));
        });
        // The capture ends only after the window has handled its release; the remaining flags are
        // then settled for its other buttons.
        installedOn[b] = nullptr;
        recomputeFirstOccurrence();
    }
    uninstall();
}

} // namespace Engine
