// Shared by the display tests that run the editor inside the test's own process, so that an allocation of
// it can be made to fail: the console as the editor opens it, the geometry class over the class definitions
// the editor ships, the sample trailer in a folder of the test's own, and the loop run until what is queued
// is done.
#pragma once

#include "app/resource_classes/cgs/cgs_class.h"
#include "app/resource_classes/cgs/cgs_file.h"
#include "app/shell.h"
#include "engine/interface/application.h"
#include "engine/interface/console.h"
#include "platform/core_services.h"
#include "platform/platform.h"
#include "platform/sdl_backend.h"
#include "support/allocation_failure.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

namespace AppTesting {

class DrawingEditor
{
public:
    // The editor started in a new folder named for the tag, holding the trailer sample, with its console;
    // the working folder is that folder until close.
    void open(const std::string& tag)
    {
        namespace fs = std::filesystem;
        Platform::useBackend(Platform::makeSdlBackend());
        Platform::installCoreServices();
        Platform::takeMessageBoxRecords();
        CLI::interpretor().reset();
        App::defineShellCommands();
        folder = fs::temp_directory_path() / ("vestrel_" + tag + "_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "classes");
        const fs::path data = VESTREL_DATA;
        fs::copy_file(data / "classes" / "vehicle.xml", folder / "classes" / "vehicle.xml");
        fs::copy(data / "samples", folder / "samples", fs::copy_options::recursive);
        fs::copy_file(data / "samples" / "trailer.cgs", folder / "trailer.cgs");
        previous = fs::current_path();
        fs::current_path(folder);
        cgs = std::make_unique<App::CGSClass>(folder / "classes");
        App::resourceClasses = {cgs.get()};
        cgs->registerExtensions();

        // The console as the editor opens it: its caption, a menu bar, lines to the interpreter.
        Engine::ConsoleWindow& console = Engine::console();
        ASSERT_TRUE(console.create(100, 100, 500, 600, "VestrelEdit", console.descriptor));
        ASSERT_NE(console.addMenuFunction("Main/Quit", nullptr), nullptr);
        console.prompt = "/";
        console.lineCallback = [](Engine::ConsoleWindow&, const char* line) {
            return App::executeLine(line);
        };
    }
    void close()
    {
        AllocationFailure::disarm();
        App::unloadAll();
        CLI::interpretor().reset();
        App::classByExtension.clear();
        App::resourceClasses.clear();
        cgs.reset();
        Engine::releaseConsole();
        Engine::application().shutdown();
        Platform::shutdown();
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(folder);
    }

    // Loads the trailer copy as "/load" does and returns its document, shown.
    App::CGSFile* loadTrailer()
    {
        App::loadResource((folder / "trailer.cgs").c_str());
        return loaded("trailer");
    }
    static App::CGSFile* loaded(const char* name)
    {
        App::Resource* resource = nullptr;
        App::resourceByName.query(name, resource);
        return dynamic_cast<App::CGSFile*>(resource);
    }

    // Runs the loop until the quit asked for after what is queued: one pass over the first frames and the
    // deferred work, then the queued messages, each drawing its window when it leaves it marked.
    static void runLoop()
    {
        Platform::postMessage(Engine::console().handle, Platform::Message::Quit, 0, 0);
        Engine::application().execute();
    }

    // The document's file as "saveAs" writes it under the name.
    std::string save(const std::string& document, const std::string& name) const
    {
        App::executeLine(("/" + document + "/saveAs " + name).c_str());
        return TemporaryFolder::readFile((folder / (name + ".cgs")).string());
    }

    std::filesystem::path folder;

private:
    std::filesystem::path previous;
    std::unique_ptr<App::CGSClass> cgs;
};

} // namespace AppTesting
