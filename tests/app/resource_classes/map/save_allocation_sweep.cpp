// A program of its own, since it replaces operator new: the saves and the export of the edited sample
// circuit with one allocation failing, for every allocation they make. Each ends refused with its lines
// and the old files as they were, or done whole; the map as the user left it, nothing run after a
// failed export, and the editor going on.
#include "app/allocation_sweep.h"
#include "app/resource_classes/map/map_support.h"

#include "app/editor.h"
#include "app/external_thread.h"
#include "support/temporary_folder.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

namespace {

using AllocationSweep::failingAt;
using AllocationSweep::Lines;
using AllocationSweep::sweep;
using AllocationSweep::TSaveState;

constexpr const char* oldBytes = "what was there";

// Every file of the folder with its bytes; the new files of saves under way included.
std::map<std::string, std::string> filesIn(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file())
            files[entry.path().filename().string()] = TemporaryFolder::readFile(entry.path().string());
    return files;
}

// Loading the circuit costs more than a stripe of its sweeps: each sweep runs whole in one test.
class MapSaveAllocationSweep : public MapTesting::MapShellTest
{
protected:
    void SetUp() override
    {
        MapShellTest::SetUp();
        circuitPath = copyCircuit();
        keptPath = (folder / "kept.map").string();
        testing::internal::CaptureStdout();
        App::loadResource(circuitPath.c_str());
        testing::internal::GetCapturedStdout();
        circuit = map("circuit");
        ASSERT_NE(circuit, nullptr);
        // The user's edit, which every save must keep and no failed one may change.
        App::executeLine("/circuit/env/atmosphere_density = 0.5");
        printed();
        before = stateOf();
    }
    void TearDown() override
    {
        waitForTheWorker();
        MapShellTest::TearDown();
    }

    TSaveState stateOf(const App::Resource* document = nullptr) const
    {
        return AllocationSweep::saveStateOf(document ? *document : *circuit, circuitPath, keptPath);
    }
    // The run of "Export and Run" ends on its own; the next step waits for it.
    static void waitForTheWorker()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (App::externalThread().isBusy() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_FALSE(App::externalThread().isBusy());
    }
    // The printed lines with those the worker reported.
    Lines said()
    {
        Lines lines = printed();
        for (const StringTemplate<char>& report : App::externalThread().takeReports())
            lines.push_back(report.c_str());
        return lines;
    }
    const AllocationSweep::UnsyncedFolders unsynced;
    std::string circuitPath;
    std::string keptPath;
    App::MapFile* circuit = nullptr;
    TSaveState before;
};

bool has(const Lines& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// "save" onto the map's own file: refused with its lines and the old file whole, or saved whole.
TEST_F(MapSaveAllocationSweep, EverySaveIsRefusedWithItsLinesOrDoneWhole)
{
    const std::string old = TemporaryFolder::readFile(circuitPath);
    const auto save = [&] { circuit->save(); };
    save();
    const Lines cleanLines = printed();
    const std::string cleanBytes = TemporaryFolder::readFile(circuitPath);
    ASSERT_NE(cleanBytes, old);
    write("samples/circuit.map", old);
    const std::string refused = "Failed to save map to '<dir>/samples/circuit.map'.";
    sweep([&](std::uint64_t failing) {
        const bool failed = failingAt(failing, save);
        const Lines lines = printed();
        const std::string bytes = TemporaryFolder::readFile(circuitPath);
        if (lines == cleanLines) {
            EXPECT_TRUE(bytes == cleanBytes) << "the saved file differs from a clean save";
        } else {
            EXPECT_TRUE(has(lines, refused) && has(lines, "Cannot allocate memory") &&
                        lines.back() != cleanLines.back())
                << testing::PrintToString(lines);
            EXPECT_TRUE(bytes == old) << "a refused save changed the file";
        }
        EXPECT_EQ(stateOf(), before);
        EXPECT_EQ(filesIn(folder / "samples").size(), 3u);
        write("samples/circuit.map", old);
        return failed;
    });
}

// "saveAs" onto an existing file: refused with its lines, the old bytes and the map as they were; or
// saved whole, the map now the file's, or (when only taking the name ran out of memory) still its old
// one with the line that says so. A new map takes its first name the same way. Each runs beside the
// other, edited map, which no run changes.
TEST_F(MapSaveAllocationSweep, EverySaveAsIsRefusedWithItsLinesOrDoneWhole)
{
    createMapFromMenu();
    App::MapFile* created = map("new_map");
    ASSERT_NE(created, nullptr);
    App::executeLine("/new_map/env/atmosphere_density = 0.25");
    printed();
    for (App::MapFile* document : {circuit, created}) {
        SCOPED_TRACE(document->name.c_str());
        const App::MapFile* other = document == circuit ? created : circuit;
        const AllocationSweep::Bystander unchanged(other->name.c_str(), other->fileName.c_str());
        const std::string oldPath = document->fileName.c_str();
        const TSaveState unsaved = stateOf(document);
        const auto restore = [&] {
            if (document->fileName != oldPath.c_str())
                document->setFileName(oldPath.c_str());
            write("kept.map", oldBytes);
            printed();
            ASSERT_EQ(stateOf(document), unsaved);
        };
        const StringTemplate<char> argument = "kept";
        const auto saveAs = [&] { document->saveAs(argument); };
        restore();
        saveAs();
        const Lines cleanLines = printed();
        ASSERT_EQ(cleanLines.back(), "Map successfuly saved to '<dir>/kept.map'.");
        const std::string cleanBytes = TemporaryFolder::readFile(keptPath);
        const TSaveState saved = stateOf(document);
        restore();
        sweep([&](std::uint64_t failing) {
            const bool failed = failingAt(failing, saveAs);
            const Lines lines = printed();
            const std::string bytes = TemporaryFolder::readFile(keptPath);
            const TSaveState state = stateOf(document);
            if (bytes == oldBytes) {
                EXPECT_TRUE((has(lines, "Failed to save map to '<dir>/kept.map'.") ||
                             has(lines, "Failed to save map to 'kept'.")) &&
                            has(lines, "Cannot allocate memory"))
                    << testing::PrintToString(lines);
                EXPECT_EQ(state, unsaved);
            } else {
                EXPECT_TRUE(bytes == cleanBytes) << "the saved file differs from a clean save";
                if (state == saved) {
                    EXPECT_EQ(lines.back(), cleanLines.back());
                } else {
                    EXPECT_EQ(state, unsaved);
                    EXPECT_EQ(lines.back(), "Saved '<dir>/kept.map', but the map could not take it as its "
                                            "file: Cannot allocate memory");
                }
            }
            EXPECT_EQ(filesIn(folder).size(), 1u) << "files of saves under way are left";
            unchanged.expectUnchanged();
            restore();
            return failed;
        });
    }
}

// Once the map's file is in place the save is done, whatever memory runs out after it. With the folder's
// sync failing, so that the save warns on a line of its own, each allocation after the rename fails in
// turn: "save" never says that the map was not saved, and "saveAs" leaves the map the file's, unless
// taking the file is what ran out of memory (which may happen only as often as taking it allocates).
TEST_F(MapSaveAllocationSweep, NothingAfterTheRenameChangesASavesOutcome)
{
    const std::string unsynced = "Saved '<dir>/samples/circuit.map', but its folder could not be synced: "
                                 "Input/output error";
    const std::string saved = "Map successfully saved to '<dir>/samples/circuit.map'.";
    AllocationSweep::sweepAfterRename([&] { circuit->save(); },
                                      [&](bool failed) {
                                          const Lines lines = printed();
                                          EXPECT_FALSE(has(lines, "Failed to save map to "
                                                                  "'<dir>/samples/circuit.map'."))
                                              << testing::PrintToString(lines);
                                          EXPECT_EQ(lines.back(), saved);
                                          EXPECT_TRUE(failed || has(lines, unsynced));
                                          EXPECT_EQ(stateOf(), before);
                                      });

    write("kept.map", oldBytes);
    AllocationFailure::arm(0);
    circuit->setFileName(keptPath.c_str());
    const std::uint64_t takingAllocations = AllocationFailure::disarm();
    circuit->setFileName(circuitPath.c_str());
    const StringTemplate<char> argument = "kept";
    const TSaveState unsaved = stateOf();
    unsigned keptItsFile = 0;
    AllocationSweep::sweepAfterRename(
        [&] { circuit->saveAs(argument); },
        [&](bool) {
            const Lines lines = printed();
            EXPECT_NE(TemporaryFolder::readFile(keptPath), oldBytes);
            if (circuit->fileName == keptPath.c_str()) {
                EXPECT_EQ(lines.back(), "Map successfuly saved to '<dir>/kept.map'.");
                circuit->setFileName(circuitPath.c_str());
            } else {
                ++keptItsFile;
                EXPECT_EQ(lines.back(), "Saved '<dir>/kept.map', but the map could not take it as its file: "
                                        "Cannot allocate memory");
            }
            EXPECT_EQ(stateOf(), unsaved);
            write("kept.map", oldBytes);
        });
    EXPECT_LE(keptItsFile, takingAllocations);
}

// "Export and Run": refused with the reason before its map, nothing run, and every file of the export
// folder its old bytes or those of a clean export; or exported whole and the program run (or, when
// only its start ran out of memory, not started, with the line that says so).
TEST_F(MapSaveAllocationSweep, EveryExportStopsWithItsReasonAndRunsNothingOrIsDoneWhole)
{
    const std::filesystem::path out = folder / "out";
    std::filesystem::create_directories(out);
    App::mapSettings().exportFolder = "out";
    App::mapSettings().runCommand = "/bin/true";
    const auto exportAndRun = [&] { circuit->exportAndRun(); };
    exportAndRun();
    waitForTheWorker();
    const Lines cleanLines = said();
    ASSERT_EQ(cleanLines.back(), "/bin/true");
    const std::map<std::string, std::string> clean = filesIn(out);
    ASSERT_GE(clean.size(), 5u);
    std::map<std::string, std::string> old;
    for (const auto& [name, bytes] : clean)
        old[name] = oldBytes;
    const auto restore = [&] {
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        for (const auto& [name, bytes] : old)
            write("out/" + name, bytes);
    };
    restore();
    const std::string failed = "Error: Map export failed. Unable to perform the requested operation.";
    const std::string notStarted = "External program '/bin/true' could not be started: ";
    sweep([&](std::uint64_t failing) {
        const bool failedNow = failingAt(failing, exportAndRun);
        waitForTheWorker();
        const Lines lines = said();
        const std::map<std::string, std::string> files = filesIn(out);
        EXPECT_EQ(files.size(), clean.size()) << "files of saves under way are left";
        for (const auto& [name, bytes] : files)
            EXPECT_TRUE(bytes == oldBytes || bytes == clean.at(name)) << name << " is neither old nor whole";
        if (lines.back() == failed) {
            EXPECT_TRUE(has(lines, "Cannot allocate memory")) << testing::PrintToString(lines);
            EXPECT_EQ(files.at("map.xml"), oldBytes);
            EXPECT_FALSE(has(lines, "/bin/true"));
        } else if (lines.back() == "/bin/true") {
            EXPECT_EQ(files, clean);
        } else {
            EXPECT_TRUE(lines.back().starts_with(notStarted)) << testing::PrintToString(lines);
            EXPECT_EQ(files, clean);
        }
        EXPECT_EQ(stateOf(), before);
        restore();
        return failedNow;
    });
}

} // namespace
