// A file named on the command line, loaded as the program's event loop loads it, with one allocation
// failing, for every allocation that the load and registration make (the window it then opens, drawn by
// the display tests, is made without failures): the circuit, and a script that runs a further script,
// which loads the trailer. The editor is set up as start-up sets it up, with the three document classes,
// on the headless backend, and the buggy opened and edited first. In each run nothing escapes the load,
// the buggy stays as the user left it, and the file's document is loaded or refused with its one line. A
// program of its own, since it replaces operator new.
#include "app/allocation_sweep.h"
#include "app/editor.h"
#include "app/resource_classes/cgs/cgs_class.h"
#include "engine/interface/application.h"
#include "general/parallel_for.h"
#include "platform/fake_backend.h"
#include "platform/platform.h"
#include "started_editor.h"
#include "support/temporary_folder.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using AllocationSweep::Bystander;
using AllocationSweep::Lines;
using AllocationSweep::registrationOf;
using AllocationSweep::stripes;
using AllocationSweep::TRegistration;

// A line that refuses a file, or the document of one, for lack of memory.
bool refusal(const std::string& line)
{
    return line == "Failed to load resource: 'out of memory'" ||
           (line.starts_with("'") && line.find("' unloaded: out of memory while ") != std::string::npos) ||
           (line.starts_with("Error: Out of memory in script file '") &&
            line.ends_with("'; the rest of it was skipped"));
}

// A file named on the command line and the document its load makes.
struct TCommandLineFile
{
    const char* name;
    const char* document;
    const char* documentFile;
};

class CommandLineAllocationSweep : public testing::TestWithParam<unsigned>
{
protected:
    // The editor as start-up leaves it, with the buggy loaded and edited.
    void SetUp() override
    {
        std::filesystem::copy(VESTREL_DATA, data.path(), std::filesystem::copy_options::recursive);
        data.write("first.script", "/load further.script\n");
        data.write("further.script", "/load samples/trailer.cgs\n");
        previous = std::filesystem::current_path();
        std::filesystem::current_path(data.path());
        geometry = std::make_unique<App::CGSClass>(std::filesystem::path(data.path()) / "classes");
        auto backend = std::make_unique<Platform::FakeBackend>(100000);
        // Allocations stop failing, and being counted, once the loaded document's window is made.
        backend->onRealizeWindow([] { AllocationFailure::disarm(); });
        AppTesting::startEditor(std::move(backend), *geometry);
        testing::internal::CaptureStdout();
        App::loadResource(data.path("samples/buggy.cgs").c_str());
        const int edited = App::executeLine("/buggy/materials/paint/shininess = 7");
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(edited, 1);
        buggy = Bystander("buggy", data.path("samples/buggy.cgs"));
    }
    void TearDown() override
    {
        App::shutDownEditor();
        Platform::shutdown();
        std::filesystem::current_path(previous);
    }

    // Loads the file named on the command line with the allocation numbered failing made to fail (0:
    // none) and checks what the load left: the document named loaded whole, or refused with one line; a
    // document loaded is unloaded again. Whether the allocation failed.
    bool loadFailingAt(const TCommandLineFile& file, std::uint64_t failing)
    {
        // The name is made first: only the load's own allocations count.
        const std::string path = data.path(file.name);
        std::string escaped;
        testing::internal::CaptureStdout();
        const bool failed = AllocationSweep::failingAt(failing, [&] {
            try {
                App::loadCommandLineFile(path);
            } catch (const std::exception& exception) {
                escaped = exception.what();
            }
        });
        const Lines lines = AllocationSweep::linesOf(testing::internal::GetCapturedStdout());
        EXPECT_EQ(escaped, "");
        buggy.expectUnchanged();
        const TRegistration found = registrationOf(file.document, data.path(file.documentFile));
        const TRegistration whole{found.byName, found.byName, true, true};
        EXPECT_EQ(found, found.byName ? whole : TRegistration{});
        // A script may be refused its last lines after they loaded the document.
        const auto refusals = std::count_if(lines.begin(), lines.end(), refusal);
        EXPECT_LE(refusals, failed ? 1 : 0) << testing::PrintToString(lines);
        if (!found.byName) {
            EXPECT_EQ(refusals, 1) << testing::PrintToString(lines);
        }
        if (found.byName) {
            testing::internal::CaptureStdout();
            App::executeLine(("/" + std::string(file.document) + "/unload").c_str());
            testing::internal::GetCapturedStdout();
        }
        return failed;
    }

    TemporaryFolder data;
    std::filesystem::path previous;
    std::unique_ptr<App::CGSClass> geometry;
    Bystander buggy;
    const System::ParallelismLimit serial{1};
};

TEST_P(CommandLineAllocationSweep, EveryFileIsLoadedOrRefusedWithItsLine)
{
    const TCommandLineFile files[] = {
        {"samples/circuit.map", "circuit", "samples/circuit.map"},
        {"first.script", "trailer", "samples/trailer.cgs"},
    };
    for (const TCommandLineFile& file : files) {
        SCOPED_TRACE(file.name);
        AllocationSweep::sweep([&](std::uint64_t failing) { return loadFailingAt(file, failing); },
                               {GetParam(), stripes});
        if (HasFailure())
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Stripes, CommandLineAllocationSweep, testing::Range(0u, stripes));

} // namespace
