// What the benchmarks of a user's input over the sample circuit's view share: the editor with the circuit
// open on SDL under Xvfb, a backend that counts each window's frames, console lines sent to /dev/null, and
// a loop step that handles whatever is queued.
#pragma once

#include "app/editor.h"
#include "app/resource_classes/map/map_class.h"
#include "engine/interface/application.h"
#include "engine/interface/console.h"
#include "platform/core_services.h"
#include "platform/counting_backend.h"
#include "platform/platform.h"
#include "platform/sdl_backend.h"
#include "string/cli/interpretor.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <unistd.h>

namespace MapBench {

// Handles what is queued, the paints it leaves included.
inline void dispatchAll()
{
    Platform::TMessage message;
    while (Platform::peekMessage(message)) {
        Platform::getMessage(message);
        Platform::dispatchMessage(message);
    }
}

// The editor with the sample circuit open and its first frames drawn, in a folder of its own; all of it
// goes with the object. `circuit` is null when the window could not be opened.
class CircuitView
{
public:
    explicit CircuitView(const std::string& name)
        : folder_(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid())))
    {
        namespace fs = std::filesystem;
        setenv("VESTREL_NONINTERACTIVE", "1", 1);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        fs::copy(fs::path(VESTREL_DATA) / "samples", folder_ / "samples", fs::copy_options::recursive);
        fs::copy(fs::path(VESTREL_DATA) / "resources", folder_ / "resources", fs::copy_options::recursive);
        previous_ = fs::current_path();
        fs::current_path(folder_);
        std::fflush(stdout);
        output_ = ::dup(1);
        std::freopen("/dev/null", "w", stdout);

        auto counting = std::make_unique<PlatformTesting::CountingBackend>(Platform::makeSdlBackend());
        backend = counting.get();
        Platform::useBackend(std::move(counting));
        Platform::installCoreServices();
        CLI::interpretor().reset();
        App::defineShellCommands();
        App::resourceClasses = {&App::mapClass()};
        App::mapClass().registerExtensions();
        Engine::ConsoleWindow& console = Engine::console();
        if (!console.create(100, 100, 500, 600, "VestrelEdit", console.descriptor))
            return;
        App::loadResource((folder_ / "samples" / "circuit.map").c_str());
        App::Resource* loaded = nullptr;
        App::resourceByName.query("circuit", loaded);
        circuit = dynamic_cast<App::MapFile*>(loaded);
        if (!circuit || !circuit->created) {
            circuit = nullptr;
            return;
        }
        // The loop draws the first frames and what the load left queued, then ends at the quit.
        Platform::postMessage(console.handle, Platform::Message::Quit, 0, 0);
        Engine::application().execute();
    }
    ~CircuitView()
    {
        App::shutDownEditor();
        Platform::shutdown();
        std::fflush(stdout);
        ::dup2(output_, 1);
        ::close(output_);
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
    }
    CircuitView(const CircuitView&) = delete;
    CircuitView& operator=(const CircuitView&) = delete;

    // The circuit's SDL window, or null.
    SDL_Window* window() const
    {
        for (Uint32 id = 1; id < 256; ++id)
            if (SDL_Window* window = SDL_GetWindowFromID(id))
                if (std::string_view(SDL_GetWindowTitle(window)) == "circuit")
                    return window;
        return nullptr;
    }

    PlatformTesting::CountingBackend* backend = nullptr;
    App::MapFile* circuit = nullptr;

private:
    std::filesystem::path folder_;
    std::filesystem::path previous_;
    int output_ = -1;
};

} // namespace MapBench
