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
#include "app/editor.h"
#include "app/resource_classes/map/map_class.h"
#include "compare.h"
#include "engine/interface/application.h"
#include "engine/interface/console.h"
#include "platform/core_services.h"
#include "platform/counting_backend.h"
#include "platform/platform.h"
#include "platform/sdl_backend.h"
#include "string/cli/interpretor.h"

#include <SDL.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

const int nonInteractive = setenv("VESTREL_NONINTERACTIVE", "1", 1);

constexpr int moves = 100;

// Handles what is queued, the paints it leaves included.
void dispatchAll()
{
    Platform::TMessage message;
    while (Platform::peekMessage(message)) {
        Platform::getMessage(message);
        Platform::dispatchMessage(message);
    }
}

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
        dispatchAll();
    }
}

void MovesOverAMapViewAgainstItsFrames(benchmark::State& state)
{
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() / ("vestrel_view_moves_bench_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy(fs::path(VESTREL_DATA) / "samples", folder / "samples", fs::copy_options::recursive);
    fs::copy(fs::path(VESTREL_DATA) / "resources", folder / "resources", fs::copy_options::recursive);
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    std::fflush(stdout);
    const int output = ::dup(1);
    std::freopen("/dev/null", "w", stdout);

    auto counting = std::make_unique<PlatformTesting::CountingBackend>(Platform::makeSdlBackend());
    PlatformTesting::CountingBackend& backend = *counting;
    Platform::useBackend(std::move(counting));
    Platform::installCoreServices();
    CLI::interpretor().reset();
    App::defineShellCommands();
    App::resourceClasses = {&App::mapClass()};
    App::mapClass().registerExtensions();
    Engine::ConsoleWindow& console = Engine::console();
    App::MapFile* circuit = nullptr;
    if (console.create(100, 100, 500, 600, "VestrelEdit", console.descriptor)) {
        App::loadResource((folder / "samples" / "circuit.map").c_str());
        App::Resource* loaded = nullptr;
        App::resourceByName.query("circuit", loaded);
        circuit = dynamic_cast<App::MapFile*>(loaded);
    }
    if (circuit && circuit->created) {
        // The loop draws the first frames and what the load left queued, then ends at the quit.
        Platform::postMessage(console.handle, Platform::Message::Quit, 0, 0);
        Engine::application().execute();
        Uint32 circuitId = 0;
        for (Uint32 id = 1; id < 256 && circuitId == 0; ++id)
            if (SDL_Window* window = SDL_GetWindowFromID(id))
                if (std::string_view(SDL_GetWindowTitle(window)) == "circuit")
                    circuitId = id;
        long frames = 0;
        CALLGRIND_START_INSTRUMENTATION;
        compareRunsSideBySide(
            state,
            [&] {
                backend.resetFrames();
                CALLGRIND_ZERO_STATS;
                movesOverView(circuitId, circuit->clientWidth, circuit->clientHeight);
                CALLGRIND_DUMP_STATS_AT("moves");
                frames += backend.frames(circuit->handle);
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
    } else
        state.SkipWithError("the circuit's window could not be opened");

    App::shutDownEditor();
    Platform::shutdown();
    std::fflush(stdout);
    ::dup2(output, 1);
    ::close(output);
    fs::current_path(previous);
    fs::remove_all(folder);
}

BENCHMARK(MovesOverAMapViewAgainstItsFrames)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
