// Under Xvfb: 20 resizes of the sample circuit's window, made by another X client as a window manager
// makes them, between two sizes in turn, each handled as it comes, from the X server's event through SDL,
// the menus, the queue and the window procedure to the frames it leads to, against 20 frames of the same
// view drawn directly. The frames the resizes swap are counted (frames_per_resize): one per resize, so
// the ratio stays near 1. Console lines go to /dev/null.
#include "circuit_view.h"
#include "compare.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <chrono>

namespace {

constexpr int resizes = 20;

// The drawable's size as the layer sees it.
bool hasSize(const Engine::Window& window, int width, int height)
{
    const std::optional<Platform::TWindowInfo> info = Platform::windowInfo(window.handle);
    return info && info->window.right - info->window.left == width &&
           info->window.bottom - info->window.top == height;
}

// The resizes, each made on the X client of the window manager's place and handled, with the frames it
// leads to, before the next one comes.
void resizesOfView(Display* manager, ::Window window, const Engine::Window& view, int width, int height)
{
    for (int i = 0; i < resizes; ++i) {
        const int w = i % 2 == 0 ? width + 40 : width, h = i % 2 == 0 ? height + 30 : height;
        XResizeWindow(manager, window, unsigned(w), unsigned(h));
        XSync(manager, False);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!hasSize(view, w, h) && std::chrono::steady_clock::now() < deadline)
            MapBench::dispatchAll();
        MapBench::dispatchAll();
    }
}

// The circuit's X window, or 0.
::Window xWindowOf(SDL_Window* window)
{
    SDL_SysWMinfo system;
    SDL_VERSION(&system.version);
    return window && SDL_GetWindowWMInfo(window, &system) && system.subsystem == SDL_SYSWM_X11
               ? system.info.x11.window
               : 0;
}

void ResizesOfAMapViewAgainstItsFrames(benchmark::State& state)
{
    const MapBench::CircuitView view("vestrel_view_resizes_bench");
    App::MapFile* const circuit = view.circuit;
    Display* manager = XOpenDisplay(nullptr);
    const ::Window window = xWindowOf(view.window());
    if (circuit && manager && window != 0) {
        const Platform::TRect outer = Platform::windowInfo(circuit->handle)->window;
        const int width = outer.right - outer.left, height = outer.bottom - outer.top;
        long frames = 0;
        compareRunsSideBySide(
            state,
            [&] {
                view.backend->resetFrames();
                resizesOfView(manager, window, *circuit, width, height);
                frames += view.backend->frames(circuit->handle);
            },
            [&] {
                for (int i = 0; i < resizes; ++i)
                    circuit->renderNow();
            },
            resizes);
        state.counters["frames_per_resize"] =
            benchmark::Counter(double(frames) / resizes, benchmark::Counter::kAvgIterations);
    } else {
        state.SkipWithError("the circuit's window could not be opened");
    }
    if (manager)
        XCloseDisplay(manager);
}

BENCHMARK(ResizesOfAMapViewAgainstItsFrames)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
