// Under Xvfb: 20 resizes of the sample circuit's window, made by another X client as a window manager
// makes them, between two sizes in turn, each handled as it comes, from the X server's event through SDL,
// the menus, the queue and the window procedure to the frames it leads to, against 20 frames of the same
// view drawn directly. The frames the resizes swap are counted (frames_per_resize): one per resize, so
// the ratio stays near 1. Console lines go to /dev/null.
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
#include <SDL_syswm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

const int nonInteractive = setenv("VESTREL_NONINTERACTIVE", "1", 1);

constexpr int resizes = 20;

// Handles what is queued, the paints it leaves included.
void dispatchAll()
{
    Platform::TMessage message;
    while (Platform::peekMessage(message)) {
        Platform::getMessage(message);
        Platform::dispatchMessage(message);
    }
}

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
            dispatchAll();
        dispatchAll();
    }
}

void ResizesOfAMapViewAgainstItsFrames(benchmark::State& state)
{
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() / ("vestrel_view_resizes_bench_" + std::to_string(::getpid()));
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
    Display* manager = XOpenDisplay(nullptr);
    if (circuit && circuit->created && manager) {
        // The loop draws the first frames and what the load left queued, then ends at the quit.
        Platform::postMessage(console.handle, Platform::Message::Quit, 0, 0);
        Engine::application().execute();
        ::Window window = 0;
        for (Uint32 id = 1; id < 256 && window == 0; ++id)
            if (SDL_Window* sdl = SDL_GetWindowFromID(id))
                if (std::string_view(SDL_GetWindowTitle(sdl)) == "circuit") {
                    SDL_SysWMinfo system;
                    SDL_VERSION(&system.version);
                    if (SDL_GetWindowWMInfo(sdl, &system) && system.subsystem == SDL_SYSWM_X11)
                        window = system.info.x11.window;
                }
        const Platform::TRect outer = Platform::windowInfo(circuit->handle)->window;
        const int width = outer.right - outer.left, height = outer.bottom - outer.top;
        long frames = 0;
        compareRunsSideBySide(
            state,
            [&] {
                backend.resetFrames();
                resizesOfView(manager, window, *circuit, width, height);
                frames += backend.frames(circuit->handle);
            },
            [&] {
                for (int i = 0; i < resizes; ++i)
                    circuit->renderNow();
            },
            resizes);
        state.counters["frames_per_resize"] =
            benchmark::Counter(double(frames) / resizes, benchmark::Counter::kAvgIterations);
    } else
        state.SkipWithError("the circuit's window could not be opened");
    if (manager)
        XCloseDisplay(manager);

    App::shutDownEditor();
    Platform::shutdown();
    std::fflush(stdout);
    ::dup2(output, 1);
    ::close(output);
    fs::current_path(previous);
    fs::remove_all(folder);
}

BENCHMARK(ResizesOfAMapViewAgainstItsFrames)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
