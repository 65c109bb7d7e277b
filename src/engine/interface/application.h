// The one application object of the display engine: the list of open windows, the window class,
// the event loop and the window procedure that turns messages into the windows' event operations,
// the menu command ids, the quit request and the text of an exception that escaped a handler.
#pragma once

#include "container/binarytree.tpl.h"
#include "container/sortedlist.tpl.h"
#include "engine/interface/menu.h"
#include "platform/message_queue.h"
#include "platform/platform.h"
#include "string/str_class.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace Engine {

class Window;

// The frame clock, advanced by every loop pass and every draw.
struct TFrameClock
{
    std::uint64_t frequency = 0;    // ticks per second
    std::uint64_t elapsedTicks = 0; // since the system timer started
    std::uint64_t stepTicks = 0;
    float stepSeconds = 0;
    double elapsedSeconds = 0;

    void step();
    // After a window was created: a short first step.
    void reset();
};
extern TFrameClock frameClock;

// The record of the private create request (Platform::Message::CreateRequest): the target window is
// destroyed when it exists and created again with these values.
struct TCreateRequest
{
    Window* target = nullptr;
    StringTemplate<char> caption;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    Platform::TDisplayDescriptor descriptor;
    Window* parent = nullptr;
};

// The event a guarded call handles, as the line of one that ran out of memory names it: the message and
// its first parameter (a menu command's id). Message 0 is deferred work; unknownEvent a step of the loop
// that no event can be named for.
struct TGuardedEvent
{
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
};
constexpr std::uint32_t unknownEvent = ~std::uint32_t{0};

class Application
{
public:
    Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    // Does nothing once the process terminates: `shutdown` has done the work before.
    virtual ~Application();

    // Registers "Kelm Window Class"; the icon file (".ico") is read when the name is not empty.
    bool registerWindowClass(const char* iconPath = nullptr);
    // Runs the loop until the quit request or until no window is left; an exception caught in a
    // handler is thrown from here as std::runtime_error after the pass (without its text when there was
    // no memory to record it). A lack of memory costs only the event or the deferred work that met it
    // (see guard); the loop is the last guard, where a lack of memory in any other step costs that step.
    void execute();
    // Dispatches what is queued, without waiting and without first frames. Only painting, erasing,
    // focus changes, moves, display changes and close requests run here; every other message (and
    // what the mouse hook sees) waits, in arrival order, until the loop runs it after the calling
    // operation has returned. A lack of memory costs the event that met it, never the operation.
    void interruptCheckEvents();
    // Destroys the native side of every window, last first, and unregisters the class. The main
    // routine calls it before the platform goes.
    void shutdown();

    bool classRegistered = false;
    int registerError = 0;
    Sorted<List::ReferenceVector<Window>, WindowSort> windows;
    StringTemplate<char> exceptionText;
    bool exceptionPending = false;
    bool quitRequested = false;
    Window* lastGeometryWindow = nullptr;
    int lastMonitor = 0;
    std::uint16_t nextMenuId = 0;
    List::ReferenceBinaryTree<MenuEntry, ItemIDSort> menuEntries;
    int fontSize = 12;
    StringTemplate<char> fontFace = "verdana";
    // Runs after an event or deferred work ran out of memory, before anything draws: the layer above
    // completes (or holds safe) what the event left pending. Null: nothing to complete. While a long
    // operation pumps, the loop runs it once the operation has returned.
    void (*afterLackOfMemory)() noexcept = nullptr;

    // The icon read by registerWindowClass: width x height RGBA pixels, rows top first; empty when
    // none was read.
    int iconWidth = 0;
    int iconHeight = 0;
    std::vector<std::uint32_t> iconPixels;

    // ---- used by the windows, the menus and the hook ------------------------------------------
    // Takes the next command id that no live entry holds; false when all 65,536 are live.
    bool takeMenuId(std::uint32_t& id);
    // Runs the call, an event of the window, under the window procedure's guard: an exception is
    // recorded and ends the loop. A lack of memory costs the event alone: afterLackOfMemory runs, one line
    // names the window and what the event was doing ("'<caption>': out of memory; the menu command
    // 'Insert/Light' was not made", left out without the memory for it), the window is painted again,
    // and the loop goes on. True when the call returned.
    bool guard(Window& window, TGuardedEvent event, const std::function<void()>& call);
    // What an event of the window (or, without one, deferred work) that ran out of memory leaves: see
    // guard. An event dropped before it ran (no memory to translate or defer it) is told the same way,
    // without a window where none is known ("Out of memory; the mouse move was not made").
    void lackOfMemory(Window* window, TGuardedEvent event) noexcept;
    // True while interruptCheckEvents runs.
    bool pumping() const { return pumpDepth > 0; }
    // Keeps something for the loop to run once the message being handled (and any pumping operation
    // below it) has returned, before it waits for the next message. Work that runs out of memory is
    // dropped with one line, as a guarded event is.
    void defer(std::function<void()> work)
    {
        deferred.push_back(std::move(work));
        ++deferredPushed;
    }
    // Keeps input back for the loop, as defer does: a message of the window (message.window set), or an
    // event the mouse hook saw (message.window None; the point packed in lParam, see Hook). Without the
    // memory for it, a message that ends a hold is kept in a record that needs none and runs in its place;
    // other input is dropped with its line.
    void deferInput(const Platform::TMessage& message) noexcept;
    // Whether an event operation of the window runs below a pump (it started before the pump).
    bool runsBelowPump(const Window* window) const;
    // Marks an event operation of the window as running until the returned scope ends. The scopes
    // alive form a chain from the innermost outwards, each its own record: marking takes no memory.
    class OperationScope
    {
    public:
        OperationScope(Application& application, Window* window);
        ~OperationScope();
        OperationScope(const OperationScope&) = delete;
        OperationScope& operator=(const OperationScope&) = delete;

    private:
        friend class Application;
        Application& application;
        // Null once the window object has gone.
        Window* window;
        int pumpDepth;
        OperationScope* outer;
    };
    // A window object goes: nothing may refer to it any more.
    void forget(const Window* window);

private:
    friend class OperationScope;
    // Draws the first frame of every listed window that still waits for it.
    void drawFirstFrames();
    // Reads and dispatches without waiting; false when a read failed.
    bool dispatchQueued();
    bool runDeferred();
    // Runs the kept input that goes before the deferred work numbered taken.
    void runKeptInput(std::uint64_t taken);
    // One pass of the loop: first frames, then deferred work or the next message, then what is queued.
    void runPass();
    // Completes what a lack of memory left pending while an operation pumped (afterLackOfMemory).
    void completeOwed() noexcept;

    int pumpDepth = 0;
    OperationScope* innermostOperation = nullptr;
    std::deque<std::function<void()>> deferred;
    std::uint64_t deferredPushed = 0;
    std::uint64_t deferredTaken = 0;
    Platform::KeptMessages keptInput;
    bool completionOwed = false;
};

// The application object, built on first use (before any window or menu entry).
Application& application();

// The window procedure of "Kelm Window Class".
std::intptr_t wExecuteEvent(Platform::WindowHandle handle, std::uint32_t message, std::uintptr_t wParam,
                            std::intptr_t lParam);

// The default procedure that wExecuteEvent passes messages on to; tests put a recorder in between.
// Returns the previous one.
Platform::WindowProcedure setDefaultProcedure(Platform::WindowProcedure procedure);

} // namespace Engine
