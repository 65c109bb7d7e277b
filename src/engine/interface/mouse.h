// The mouse state of a window (buttons, cursor in screen pixels and as fractions of the client area)
// and the process-wide low-level mouse hook that keeps a captured button's moves and release
// reaching its window while the cursor is outside it, so drags always end.
#pragma once

#include "platform/platform.h"

#include <cstdint>

namespace Engine {

class InputMap;
class Window;

constexpr unsigned mouseButtonCount = 5;

class Mouse
{
public:
    explicit Mouse(InputMap& map);
    virtual ~Mouse() = default;

    // Nothing when b > 4 or the button is already down (up for buttonUp); otherwise the state
    // changes, an update follows when asked, then the input map hears key 288 + b.
    void buttonDown(unsigned b, bool withUpdate);
    void buttonUp(unsigned b, bool withUpdate);
    // Reads the cursor; x grows to the right, y upwards; outside 0..1 outside the client region.
    void update();
    void setClientRegion(const Platform::TRect& region) { clientRegion = region; }
    void releaseCursorClip() { Platform::releaseCursorClip(); }

    Platform::TRect clientRegion;
    std::uint8_t lastButton = 0;
    float x = 0;
    float y = 0;
    Platform::TPoint cursor;
    float previousX = 0;
    float previousY = 0;
    Platform::TPoint previousCursor;
    bool buttons[mouseButtonCount] = {};
    bool anyButton = false;
    InputMap* inputMap;
};

// One slot per button: the window that captured it. Only the first slot of a window forwards moves.
class Hook
{
public:
    // A null window or b > 4 is a fatal assertion.
    static void install(unsigned b, Window* window);
    // Removes the hook when no slot holds a window.
    static void uninstall();
    // Clears every slot naming the window, then uninstalls when no slot is left: a destroyed or
    // deleted window is never called again.
    static void uninstall(Window* window);
    // The window had its release of button b: a capture of it whose release the hook never saw (read
    // before the press that installed it was handled) ends with it.
    static void released(unsigned b, const Window* window) noexcept;

    static Window* installedOn[mouseButtonCount];
    static bool firstOccurrence[mouseButtonCount];
    static Platform::HookHandle hook;

    // What the hook does with an event, at once or, while a long operation pumps, after it.
    static void handle(std::uint32_t message, const Platform::TMouseHookEvent& event);
    // An event as the loop keeps it back while a long operation pumps (Application::deferInput): no
    // window, the point packed in lParam; and its handling once the loop runs it.
    static Platform::TMessage keptEvent(std::uint32_t message, const Platform::TMouseHookEvent& event);
    static void handleKept(const Platform::TMessage& kept);

private:
    static std::intptr_t procedure(int code, std::uint32_t message, const Platform::TMouseHookEvent& event);
    static void recomputeFirstOccurrence();
};

} // namespace Engine
