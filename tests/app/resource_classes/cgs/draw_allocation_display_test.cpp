// An idle editor with the trailer edited, whose draws run out of memory: the first frames of the console
// and of the trailer's window, and a redraw of the console, with one allocation failing, for every
// allocation they make. Each draw that fails is dropped with one line naming its window, the editor goes
// on, the window is drawn again, and the trailer saved afterwards is the trailer saved before.
#include "app/allocation_sweep.h"
#include "app/resource_classes/cgs/cgs_class.h"
#include "app/resource_classes/cgs/cgs_file.h"
#include "engine/interface/application.h"
#include "engine/interface/console.h"
#include "geometry/cgs_file.h"
#include "platform/core_services.h"
#include "platform/font.h"
#include "platform/platform.h"
#include "platform/sdl_backend.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using AllocationFailure::Counting;

class DrawAllocationSweep : public testing::TestWithParam<unsigned>
{
protected:
    void SetUp() override
    {
        Platform::useBackend(Platform::makeSdlBackend());
        Platform::installCoreServices();
        Platform::takeMessageBoxRecords();
        CLI::interpretor().reset();
        App::defineShellCommands();
        folder = fs::temp_directory_path() /
                 ("vestrel_draw_sweep_" + std::to_string(::getpid()) + "_" + std::to_string(GetParam()));
        fs::remove_all(folder);
        fs::create_directories(folder / "classes");
        const fs::path data = VESTREL_DATA;
        fs::copy_file(data / "classes" / "vehicle.xml", folder / "classes" / "vehicle.xml");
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
        App::loadResource((folder / "trailer.cgs").c_str());
        App::Resource* resource = nullptr;
        App::resourceByName.query("trailer", resource);
        trailer = dynamic_cast<App::CGSFile*>(resource);
        ASSERT_NE(trailer, nullptr);
        ASSERT_TRUE(trailer->created);
        // The user's edits, which no draw may lose.
        App::executeLine("/trailer/materials/planks/shininess = 7");
        App::executeLine("/trailer/classdef/top_speed = 30");
        runLoop();
        savedBefore = save("before");
    }
    void TearDown() override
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
        fs::current_path(previous);
        fs::remove_all(folder);
    }

    // Runs the loop until the quit asked for after what is queued: one pass over the first frames, then
    // the queued messages, each drawing its window when it leaves it marked.
    static void runLoop()
    {
        Platform::postMessage(Engine::console().handle, Platform::Message::Quit, 0, 0);
        Engine::application().execute();
    }

    // The trailer's file as "saveAs" writes it under the name.
    std::string save(const std::string& name) const
    {
        App::executeLine(("/trailer/saveAs " + name).c_str());
        return TemporaryFolder::readFile((folder / (name + ".cgs")).string());
    }

    // The windows of an idle editor at their first frames, the console's building its font as the
    // first frame of a new window does (the trailer's font is built by the same code, hundreds of
    // allocations that a sweep goes through once), and the console with a new row, asked to draw again
    // once the first frames are done; then one run of the loop with the allocation numbered failing made
    // to fail. Whether it failed.
    bool idleFailingAt(std::uint64_t failing)
    {
        Engine::ConsoleWindow& console = Engine::console();
        console.firstFramePending = true;
        console.fontRebuilds = 1;
        trailer->firstFramePending = true;
        console.print("a new row");
        Platform::postMessage(console.handle, Platform::Message::Paint, 0, 0);
        Platform::postMessage(console.handle, Platform::Message::Quit, 0, 0);
        std::string ended;
        const bool failed = AllocationSweep::failingAt(
            failing,
            [&] {
                try {
                    Engine::application().execute();
                } catch (const std::exception& exception) {
                    ended = exception.what();
                }
            },
            Counting::SparingLoadedLibraries);
        EXPECT_EQ(ended, "") << "the editor ended";
        return failed;
    }

    // The lines printed since the last call that name a window as not drawn.
    static std::vector<std::string> dropLines()
    {
        Engine::ConsoleWindow& console = Engine::console();
        std::vector<std::string> lines;
        for (unsigned i = 0; i < console.history.count(); ++i) {
            const std::string line = console.history[i].c_str();
            if (line.ends_with(" not drawn: out of memory"))
                lines.push_back(line);
        }
        console.history.clear();
        return lines;
    }

    // No font face stays open after the windows' fonts were built: the handle a new face takes follows
    // the last one checked, and those between are gone.
    void expectNoFaceLeft()
    {
        const Platform::FontHandle probe = Platform::createFont(-12, "sans");
        ASSERT_NE(probe, Platform::FontHandle::None);
        for (auto handle = std::uintptr_t(lastProbe) + 1; handle < std::uintptr_t(probe); ++handle)
            EXPECT_EQ(Platform::fontFile(Platform::FontHandle(handle)), "")
                << "face " << handle << " left open";
        Platform::deleteFont(probe);
        lastProbe = probe;
    }

    fs::path folder;
    fs::path previous;
    std::unique_ptr<App::CGSClass> cgs;
    App::CGSFile* trailer = nullptr;
    std::string savedBefore;
    Platform::FontHandle lastProbe = Platform::FontHandle::None;
};

TEST_P(DrawAllocationSweep, EveryDrawWithoutMemoryIsDroppedAndTheEditorGoesOn)
{
    Engine::ConsoleWindow& console = Engine::console();
    dropLines();
    expectNoFaceLeft();
    AllocationSweep::sweep(
        [&](std::uint64_t failing) {
            const bool failed = idleFailingAt(failing);
            // What is left marked is drawn by the next run of the loop.
            runLoop();
            EXPECT_FALSE(console.needsRedraw);
            EXPECT_FALSE(trailer->needsRedraw);
            EXPECT_EQ(console.busy, Engine::Window::Free);
            EXPECT_EQ(trailer->busy, Engine::Window::Free);
            EXPECT_GT(console.textout.font.widths[unsigned('W')], 0);
            EXPECT_GT(trailer->textout.font.widths[unsigned('W')], 0);
            // The one draw that failed named its window once.
            const std::vector<std::string> lines = dropLines();
            const std::vector<std::vector<std::string>> expected =
                failed ? std::vector<std::vector<std::string>>{{"'VestrelEdit' not drawn: out of memory"},
                                                               {"'trailer' not drawn: out of memory"}}
                       : std::vector<std::vector<std::string>>{{}};
            EXPECT_NE(std::find(expected.begin(), expected.end(), lines), expected.end())
                << testing::PrintToString(lines);
            expectNoFaceLeft();
            return failed;
        },
        {GetParam(), AllocationSweep::stripes});
    EXPECT_TRUE(save("after") == savedBefore)
        << "the trailer saved after the sweep differs from the one saved before";
    // The edits are in it.
    CGS::Geometry<CGS::StdDef> reread;
    StringTemplate<char> report;
    ASSERT_TRUE(CGS::loadFromFile(reread, (folder / "after.cgs").c_str(), &report)) << report.c_str();
    bool edited = false;
    for (const auto& material : reread.material_field)
        edited |= material.name == "planks" && material.info.shininess == 7.0f;
    EXPECT_TRUE(edited);
    EXPECT_NE(std::string(reread.xml.c_str()).find("<top_speed value=\"30\"/>"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Stripes, DrawAllocationSweep, testing::Range(0u, AllocationSweep::stripes));

} // namespace
