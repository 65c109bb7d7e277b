// Shared by the display tests that run the editor inside the test's own process, so that an allocation of
// it can be made to fail: the samples and the pictures the views draw with in a folder of the test's own,
// the console as the editor opens it, the document classes the test names, a file loaded and edited by
// the user, the loop run until what is queued is done, and what a window draws read back; and the fixture
// of a test whose driver refuses.
#pragma once

#include "app/shell.h"
#include "engine/interface/application.h"
#include "engine/interface/console.h"
#include "engine/interface/console_lines.h"
#include "platform/core_services.h"
#include "platform/display_support.h"
#include "platform/platform.h"
#include "platform/sdl_backend.h"
#include "string/cli/interpretor.h"
#include "support/allocation_failure.h"
#include "support/driver_refusal.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace AppTesting {

class InProcessEditor
{
public:
    // Makes a new folder named for the tag, holding the samples and the resources, the working folder
    // until close, and the shell's commands; the windows are made by the backend given, SDL's by default.
    void prepare(const std::string& tag,
                 std::unique_ptr<Platform::IBackend> backend = Platform::makeSdlBackend())
    {
        namespace fs = std::filesystem;
        Platform::useBackend(std::move(backend));
        Platform::installCoreServices();
        Platform::takeMessageBoxRecords();
        CLI::interpretor().reset();
        App::defineShellCommands();
        folder = fs::temp_directory_path() / ("vestrel_" + tag + "_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path data = VESTREL_DATA;
        fs::copy(data / "samples", folder / "samples", fs::copy_options::recursive);
        fs::copy(data / "resources", folder / "resources", fs::copy_options::recursive);
        previous = fs::current_path();
        fs::current_path(folder);
    }
    // Registers the classes (which outlive close) and opens the console as the editor opens it: its
    // caption, a menu bar, lines to the interpreter. The console wraps what is wider than it into rows of
    // its own, which said() returns apart.
    void start(const std::vector<App::ResourceClass*>& classes, int consoleWidth = 500)
    {
        App::resourceClasses = classes;
        for (App::ResourceClass* resourceClass : classes)
            resourceClass->registerExtensions();
        Engine::ConsoleWindow& console = Engine::console();
        ASSERT_TRUE(console.create(100, 100, consoleWidth, 600, "VestrelEdit", console.descriptor));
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
        Engine::releaseConsole();
        Engine::application().shutdown();
        Platform::shutdown();
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(folder);
    }

    static App::Resource* loaded(const char* name)
    {
        App::Resource* resource = nullptr;
        App::resourceByName.query(name, resource);
        return resource;
    }
    // The file loaded as "/load" does and edited by the user as the console edits, what the edits queued
    // done; the lines printed meanwhile go. Its document, null when it did not load or has no window.
    template <class Document>
    static Document* loadEdited(const std::filesystem::path& file, const char* name,
                                std::initializer_list<const char*> userEdits)
    {
        App::loadResource(file.c_str());
        auto* document = dynamic_cast<Document*>(loaded(name));
        if (!document || !document->created)
            return nullptr;
        for (const char* edit : userEdits)
            App::executeLine(edit);
        runLoop();
        said();
        return document;
    }

    // Runs the loop until the quit asked for after what is queued: one pass over the first frames and the
    // deferred work, then the queued messages, each drawing its window when it leaves it marked.
    static void runLoop()
    {
        Platform::postMessage(Engine::console().handle, Platform::Message::Quit, 0, 0);
        Engine::application().execute();
    }

    // Frames of the window drawn as the window system asks for them; whether the window drew the last one.
    static bool drawFrames(Engine::Window& window)
    {
        for (int frame = 0; frame < 3; ++frame) {
            Platform::postMessage(window.handle, Platform::Message::Paint, 0, 0);
            runLoop();
        }
        return !window.needsRedraw;
    }

    // The lines printed since the last call, which it takes from the console.
    static std::vector<std::string> said() { return EngineTesting::takeConsoleLines(); }

    // The window's frame as its render draws it now, read back before the swap: RGBA, the bottom row first.
    static std::vector<std::uint8_t> picture(Engine::Window& window)
    {
        Engine::TContextPair previous;
        if (!window.beginUpdate(previous)) {
            ADD_FAILURE() << "the window cannot draw";
            return {};
        }
        window.render();
        std::vector<std::uint8_t> pixels = DisplaySupport::readBack(window.clientWidth, window.clientHeight);
        window.endUpdate(previous);
        return pixels;
    }
    // The sample circuit's road with its nodes not joined: the tiles bent at a load are drawn a few pixels
    // apart from one load to the next where they meet, so a picture compared across loads leaves them out.
    void leaveOutRoadConnections() const
    {
        const std::string path = (folder / "samples" / "circuit.map").string();
        std::string map = TemporaryFolder::readFile(path);
        const std::size_t from = map.find("<connections>");
        const std::size_t to = map.find("</connections>");
        ASSERT_TRUE(from != std::string::npos && to != std::string::npos);
        map.erase(from, to + std::string("</connections>").size() - from);
        TemporaryFolder::writeFileAt(path, map);
    }

    std::filesystem::path folder;

private:
    std::filesystem::path previous;
};

// A test of the editor opened in a folder named for the tag, while the driver may refuse: the refusal
// is lifted before the editor closes, so that what the close unloads is not refused.
template <class Editor> class DriverRefusalTest : public testing::Test
{
protected:
    explicit DriverRefusalTest(std::string tag) : tag(std::move(tag)) {}
    void SetUp() override { editor.open(tag); }
    void TearDown() override
    {
        DriverRefusal::lift();
        editor.close();
    }

    Editor editor;

private:
    std::string tag;
};

} // namespace AppTesting
