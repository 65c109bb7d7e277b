// The windows' costs against bare SDL2 and the standard library, under an X server: key presses
// through the layer, the queue, the window procedure and the input map; menu commands found among
// 5,000 live entries; an empty draw of a window with a menu bar.
#include "bare_window.h"
#include "compare.h"

#include "engine/interface/application.h"
#include "engine/interface/window.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>

namespace {

// Sets the environment variable during static initialization, before main and thus before any
// window exists. The benchmarks then share one CountingWindow, created on first use, whose
// handlers do next to nothing, so that the time goes into delivery. Keys are pushed into SDL's
// queue and drained either through the platform layer or by a bare loop, menu commands are sent by
// id, and frames are drawn on request. The reference sides call the same handlers directly or use
// a plain SDL window.
const int nonInteractive = setenv("VESTREL_NONINTERACTIVE", "1", 1);

class CountingWindow : public Engine::Window
{
public:
    // Adds the key code and not 1, so the total depends on the value delivered as well as on the
    // number of calls.
    void onKeyDown(unsigned key) override { pressed += key; }
    void commandCall() { ++commands; }

    unsigned long pressed = 0;
    unsigned long commands = 0;
};

// The SDL window behind a window of the layer, found by its title.
SDL_Window* sdlWindow(const char* title)
{
    // SDL numbers windows from 1 and returns null for an id not in use, so gaps are skipped. The
    // first window with an equal title wins, which is why the title has to be unique.
    for (Uint32 id = 1; id < 256; ++id)
        if (SDL_Window* window = SDL_GetWindowFromID(id))
            if (std::strcmp(SDL_GetWindowTitle(window), title) == 0)
                return window;
    return nullptr;
}

// The window is made by the first caller and never deleted, so its counters and menu entries carry
// over from one benchmark to the next. Its title is the one that the key benchmark searches for.
CountingWindow& benchWindow()
{
    static CountingWindow* window = [] {
        auto* created = new CountingWindow;
        created->addMenuCommand("Main/Quit", &CountingWindow::commandCall);
        created->addMenuCommand("File/Open", &CountingWindow::commandCall);
        created->create(40, 40, 500, 600, "vestrel benchmark", Engine::defaultDisplayDescriptor);
        created->firstFramePending = false;
        return created;
    }();
    return *window;
}

// Key presses and releases in batches that fit SDL's queue.
constexpr int eventsPerBatch = 1000;

// Even steps press and odd steps release, so a batch of 1,000 holds 500 presses of the same key.
// SDL copies the event when it is pushed, which lets the local variable be used again.
void pushKeys(Uint32 windowId)
{
    for (int i = 0; i < eventsPerBatch; ++i) {
        SDL_Event event{};
        event.type = i % 2 == 0 ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.windowID = windowId;
        event.key.state = i % 2 == 0 ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = SDL_SCANCODE_A;
        event.key.keysym.sym = SDLK_a;
        SDL_PushEvent(&event);
    }
}

void KeyPressesAgainstABareSdlLoop(benchmark::State& state)
{
    CountingWindow& window = benchWindow();
    const Uint32 windowId = SDL_GetWindowID(sdlWindow("vestrel benchmark"));
    unsigned long bare = 0;
    compareRunsSideBySide(
        state,
        [&] {
            pushKeys(windowId);
            Platform::TMessage message;
            // Drains the queue completely, so that no event of this batch is left for the other
            // side to process.
            while (Platform::peekMessage(message)) {
                Platform::getMessage(message);
                Platform::dispatchMessage(message);
            }
        },
        [&] {
            pushKeys(windowId);
            SDL_Event event;
            while (SDL_PollEvent(&event)) {
                switch (event.type) {
                case SDL_KEYDOWN:
                    // The qualified name calls the handler without virtual dispatch. Subtracting
                    // SDLK_a and adding 'A' turns the lower-case symbol into the upper-case code,
                    // 65 for this key. Releases are polled too but fall into the default case.
                    window.CountingWindow::onKeyDown(unsigned(event.key.keysym.sym - SDLK_a + 'A'));
                    ++bare;
                    break;
                default:
                    break;
                }
            }
        },
        eventsPerBatch);
    benchmark::DoNotOptimize(bare);
    benchmark::DoNotOptimize(window.pressed);
}
BENCHMARK(KeyPressesAgainstABareSdlLoop)->Iterations(100)->Unit(benchmark::kMicrosecond);

void MenuCommandsAgainstAnUnorderedMap(benchmark::State& state)
{
    CountingWindow& window = benchWindow();
    // Static, so the 5,000 entries are added once even if the benchmark function is entered again,
    // and the menu does not grow with each entry.
    static std::vector<std::uint32_t> ids;
    if (ids.empty())
        for (int i = 0; i < 5000; ++i)
            ids.push_back(
                window
                    .addMenuCommand(("Items/Item " + std::to_string(i)).c_str(), &CountingWindow::commandCall)
                    ->id);
    std::unordered_map<std::uint16_t, std::function<void()>> reference;
    // The map is keyed by the low 16 bits of the id, and the look-up below narrows its id in the
    // same way, so the two agree.
    for (const std::uint32_t id : ids)
        reference.emplace(std::uint16_t(id), [&window] { window.commandCall(); });
    std::size_t next = 0;
    std::size_t nextReference = 0;
    compareSideBySide(
        state,
        [&](int) {
            // Walks the ids in the order they were added and starts over after the last. The
            // reference has a counter of its own, so both sides go through the same sequence.
            Engine::wExecuteEvent(window.handle, Platform::Message::Command, ids[next++ % ids.size()], 0);
        },
        [&](int) {
            auto found = reference.find(std::uint16_t(ids[nextReference++ % ids.size()]));
            if (found != reference.end())
                found->second();
        });
    benchmark::DoNotOptimize(window.commands);
}
BENCHMARK(MenuCommandsAgainstAnUnorderedMap)->Iterations(400)->Unit(benchmark::kMicrosecond);

void EmptyDrawAgainstBareClearAndSwap(benchmark::State& state)
{
    CountingWindow& window = benchWindow();
    // The same size as the shared window, so that both sides clear and swap equally many pixels.
    BareWindow bare(500, 600);
    compareRunsSideBySide(
        state, [&] { window.renderNow(); }, [&] { bare.frame(false); });
}
BENCHMARK(EmptyDrawAgainstBareClearAndSwap)->Iterations(200)->Unit(benchmark::kMicrosecond);

} // namespace
