// The editor's "quit" with one allocation failing, for every allocation it makes, with the sample trailer,
// buggy and circuit open and the trailer edited: each run ends the editor as a quit does, every document
// and its folder gone, and nothing raised that would end the program otherwise than with status 0. The
// editor is set up as start-up sets it up, with the three document classes, on the headless backend
// (which draws nothing, so the event loop is left out); a program of its own, since it replaces operator
// new.
#include "app/allocation_sweep.h"
#include "app/editor.h"
#include "app/resource_classes/cgs/cgs_class.h"
#include "engine/interface/application.h"
#include "general/parallel_for.h"
#include "platform/fake_backend.h"
#include "platform/platform.h"
#include "started_editor.h"
#include "support/temporary_folder.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using AllocationSweep::Lines;
using AllocationSweep::linesOf;
using AllocationSweep::stripes;

class QuitAllocationSweep : public testing::TestWithParam<unsigned>
{
protected:
    void SetUp() override
    {
        std::filesystem::copy(VESTREL_DATA, data.path(), std::filesystem::copy_options::recursive);
        previous = std::filesystem::current_path();
        std::filesystem::current_path(data.path());
        geometry = std::make_unique<App::CGSClass>(std::filesystem::path(data.path()) / "classes");
    }
    void TearDown() override { std::filesystem::current_path(previous); }

    // The editor as start-up leaves it, with the trailer, the buggy and the circuit loaded and the trailer
    // edited.
    void startWithDocuments()
    {
        AppTesting::startEditor(std::make_unique<Platform::FakeBackend>(100000), *geometry);
        for (const char* sample : {"samples/trailer.cgs", "samples/buggy.cgs", "samples/circuit.map"})
            App::loadResource(data.path(sample).c_str());
        for (const char* edit :
             {"/trailer/materials/planks/shininess = 7", "/trailer/classdef/top_speed = 30",
              "/trailer/objects/tyre_l/makeWheel left", "cd /trailer/objects"})
            App::executeLine(edit);
        ASSERT_EQ(App::resourceByName.count(), 3u);
    }

    // Types "quit" and shuts the editor down as its loop's end does, with the allocation numbered failing
    // made to fail (0: none); a quit refused for lack of memory is typed again. Checks what the editor
    // left; whether the allocation failed.
    bool quitFailingAt(std::uint64_t failing)
    {
        startWithDocuments();
        if (testing::Test::HasFatalFailure())
            return false;
        Engine::Application& application = Engine::application();
        const StringTemplate<char> quit = "quit";
        testing::internal::CaptureStdout();
        AllocationFailure::arm(failing);
        App::executeLine(quit);
        const bool refused = !application.quitRequested;
        if (refused)
            App::executeLine(quit);
        App::shutDownEditor();
        AllocationSweep::lastCount = AllocationFailure::disarm();
        const Lines lines = linesOf(testing::internal::GetCapturedStdout());
        Platform::shutdown();
        EXPECT_TRUE(application.quitRequested);
        // The quit's line, after the one of a refusal.
        const Lines bye = refused ? Lines{"Unable to run 'quit': out of memory", "bye"} : Lines{"bye"};
        EXPECT_EQ(lines, bye);
        EXPECT_EQ(App::resourceByName.count(), 0u);
        EXPECT_EQ(App::resourceByFile.count(), 0u);
        EXPECT_TRUE(App::unnamedResources.empty());
        EXPECT_TRUE(App::loadedResources.empty());
        EXPECT_EQ(CLI::interpretor().root.folders.count(), 0u);
        EXPECT_EQ(CLI::interpretor().focus, &CLI::interpretor().root);
        return AllocationFailure::failed();
    }

    TemporaryFolder data;
    std::filesystem::path previous;
    std::unique_ptr<App::CGSClass> geometry;
    const System::ParallelismLimit serial{1};
};

TEST_P(QuitAllocationSweep, EveryQuitEndsTheEditorWithItsDocumentsGone)
{
    AllocationSweep::sweep([this](std::uint64_t failing) { return quitFailingAt(failing); },
                           {GetParam(), stripes});
}

INSTANTIATE_TEST_SUITE_P(Stripes, QuitAllocationSweep, testing::Range(0u, stripes));

} // namespace
