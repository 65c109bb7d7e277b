// Under Xvfb: 100 mouse moves over the sample circuit's view, each handled as it comes, from the SDL event
// through the menus, the queue and the window procedure to the frames it leads to, against 100 frames of
// the same view drawn directly. The frames the moves swap are counted (frames_per_100_moves): one per
// move, so the ratio stays near 1. Console lines go to /dev/null.
// Instructions: under callgrind, instrumented only around each side of each iteration (the load before
// them takes too long instrumented), whose counts it writes to a file of its own, "moves" or "frames":
//   LP_NUM_THREADS=0 valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file=moves.%p
//     vestrel_app_resource_classes_map_bench --benchmark_filter=MovesOverAMapView   (one command)
// then sum the "summary:" lines of the files whose "desc: Trigger" names each side and divide by the
// iterations (5): the instructions of 100 moves, and of 100 frames. LP_NUM_THREADS=0 has llvmpipe
// rasterise in the drawing thread, which callgrind then counts in the same files. Outside valgrind the
// requests do nothing.
#include "circuit_view.h"
#include "compare.h"

#include <SDL.h>
#include <valgrind/callgrind.h>

namespace {

constexpr int moves = 100;

// The moves, along a short line across the view and back, each handled before the next one comes.
void movesOverView(Uint32 windowId, int width, int height)
{
    for (int i = 0; i < moves; ++i) {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = windowId;
        event.motion.x = width / 3 + (i % 20 < 10 ? i % 10 : 10 - i % 10) * 4;
        event.motion.y = height / 2;
        SDL_PushEvent(&event);
        MapBench::dispatchAll();
    }
}

void MovesOverAMapViewAgainstItsFrames(benchmark::State& state)
{
    const MapBench::CircuitView view("vestrel_view_moves_bench");
    App::MapFile* const circuit = view.circuit;
    if (!circuit) {
        state.SkipWithError("the circuit's window could not be opened");
        return;
    }
    const Uint32 circuitId = SDL_GetWindowID(view.window());
    long frames = 0;
    CALLGRIND_START_INSTRUMENTATION;
    compareRunsSideBySide(
        state,
        [&] {
            view.backend->resetFrames();
            CALLGRIND_ZERO_STATS;
            movesOverView(circuitId, circuit->clientWidth, circuit->clientHeight);
            CALLGRIND_DUMP_STATS_AT("moves");
            frames += view.backend->frames(circuit->handle);
        },
        [&] {
            CALLGRIND_ZERO_STATS;
            for (int i = 0; i < moves; ++i)
                circuit->renderNow();
            CALLGRIND_DUMP_STATS_AT("frames");
        },
        moves);
    CALLGRIND_STOP_INSTRUMENTATION;
    state.counters["frames_per_100_moves"] =
        benchmark::Counter(double(frames) * 100 / moves, benchmark::Counter::kAvgIterations);
}

BENCHMARK(MovesOverAMapViewAgainstItsFrames)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
