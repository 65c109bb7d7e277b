// The saves and exports of an edited trailer with one allocation failing, for every allocation that
// they make: each ends refused with its lines and the old file as it was, or done whole, the document
// as the user left it and the editor going on.
#include "app/allocation_sweep.h"
#include "cgs_support.h"

#include "support/temporary_folder.h"

#include <algorithm>
#include <functional>
#include <string>

namespace {

using AllocationSweep::failingAt;
using AllocationSweep::Lines;
using AllocationSweep::stripes;
using AllocationSweep::TSaveState;

constexpr const char* oldBytes = "what was there";

class SaveAllocationSweep : public AppTesting::CGSTest, public testing::WithParamInterface<unsigned>
{
protected:
    void SetUp() override
    {
        CGSTest::SetUp();
        // With its class definition, a save composes the trailer's class values and compresses them.
        useShippedClassDefinitions();
        trailerPath = sample("trailer.cgs");
        keptPath = (folder / keptName).string();
        App::loadResource(trailerPath.c_str());
        document = loaded("trailer");
        ASSERT_NE(document, nullptr);
        // The user's edits, which every save must keep and no failed one may change.
        type({"/trailer/materials/planks/shininess = 7", "/trailer/classdef/top_speed = 30"});
        before = stateOf();
        write(keptName, oldBytes);
        said();
    }

    TSaveState stateOf() const { return AllocationSweep::saveStateOf(*document, trailerPath, keptPath); }

    void sweep(const std::function<bool(std::uint64_t)>& check)
    {
        AllocationSweep::sweep(check, {GetParam(), stripes});
    }

    // Puts the document back under its own file and the old bytes back into the kept file. The folder's
    // "file" holds its text in no more room than it takes, as after the load: a longer name needs memory
    // each time the document takes it.
    void restore()
    {
        document->setFileName("");
        document->setFileName(trailerPath.c_str());
        write(keptName, oldBytes);
        said();
        ASSERT_EQ(stateOf(), before);
    }

    // "saveAs" onto an existing file of that name (given without its ".cgs"), swept: refused with the
    // target and the reason, the old bytes and the document as they were; or saved whole, the bytes
    // those of a clean save, the line that says so, and the document now the file's, or (when only
    // taking the name ran out of memory) still its old one with the line that says so.
    void sweepSaveAs(const std::string& name);

    const AllocationSweep::UnsyncedFolders unsynced;
    std::string keptName = "kept.cgs";
    std::string trailerPath;
    std::string keptPath;
    App::CGSFile* document = nullptr;
    TSaveState before;
};

void SaveAllocationSweep::sweepSaveAs(const std::string& name)
{
    std::filesystem::remove(keptPath);
    keptName = name + ".cgs";
    keptPath = (folder / keptName).string();
    write(keptName, oldBytes);
    before = stateOf();
    const StringTemplate<char> argument = name.c_str();
    const auto saveAs = [&] { document->saveAsCall(argument); };
    saveAs();
    const Lines cleanLines = said();
    ASSERT_EQ(cleanLines,
              (Lines{"Geometry saved successfuly", "This geometry is now '<dir>/" + keptName + "'"}));
    const std::string cleanBytes = TemporaryFolder::readFile(keptPath);
    const TSaveState saved = stateOf();
    restore();

    const Lines refused = {"Unable to save file to '<dir>/" + keptName + "'", "Cannot allocate memory"};
    const Lines refusedBeforeThePath = {"Unable to save file to '" + name + "'", "Cannot allocate memory"};
    const std::string unnamed =
        "Data Consistency Error: Unable to set recent filename to '<dir>/" + keptName + "'";
    sweep([&](std::uint64_t failing) {
        const bool failed = failingAt(failing, saveAs);
        const Lines lines = said();
        const std::string bytes = TemporaryFolder::readFile(keptPath);
        const TSaveState state = stateOf();
        if (bytes == oldBytes) {
            EXPECT_TRUE(lines == refused || lines == refusedBeforeThePath) << testing::PrintToString(lines);
            EXPECT_EQ(state, before);
        } else {
            EXPECT_TRUE(bytes == cleanBytes) << "the saved file differs from a clean save";
            if (state == saved) {
                EXPECT_EQ(lines, cleanLines);
            } else {
                // Only taking the name itself ran out of memory: nothing before it needs any.
                EXPECT_EQ(state, before);
                EXPECT_EQ(lines, (Lines{cleanLines[0], unnamed, "Cannot allocate memory"}));
            }
        }
        restore();
        return failed;
    });
    // The edits are in what a save now writes.
    run({"/trailer/saveAs " + name});
    AppTesting::Geometry reread;
    StringTemplate<char> report;
    ASSERT_TRUE(CGS::loadFromFile(reread, keptPath.c_str(), &report)) << report.c_str();
    bool edited = false;
    for (const auto& material : reread.material_field)
        edited |= material.name == "planks" && material.info.shininess == 7.0f;
    EXPECT_TRUE(edited);
    EXPECT_NE(std::string(reread.xml.c_str()).find("<top_speed value=\"30\"/>"), std::string::npos);
}

// Onto a name shorter than the document's own.
TEST_P(SaveAllocationSweep, EverySaveAsIsRefusedWithItsLinesOrDoneWhole)
{
    sweepSaveAs("kept");
}

// Onto a name longer than the document's own, so that taking it needs memory for the longer text of
// the folder's "file" after the document's new registry entry is made: a failure there takes the entry
// back.
TEST_P(SaveAllocationSweep, EverySaveAsToALongerNameIsRefusedWithItsLinesOrDoneWhole)
{
    sweepSaveAs("kept_under_a_name_longer_than_the_trailers_own");
}

// A save or export that leaves the document as it was, swept: the lines are those of the clean run with
// the target whole, or (refused) end in the reason with the target's old bytes.
struct TSweptCall
{
    std::function<void()> call;
    std::string target;
    std::function<bool(const Lines&)> refused;
};

class KeepingSweep : public SaveAllocationSweep
{
protected:
    void sweepKeeping(const TSweptCall& swept)
    {
        const std::string old = TemporaryFolder::readFile(swept.target);
        swept.call();
        const Lines cleanLines = said();
        const std::string cleanBytes = TemporaryFolder::readFile(swept.target);
        ASSERT_NE(cleanBytes, old);
        write(swept.target.substr(folder.string().size() + 1), old);
        sweep([&](std::uint64_t failing) {
            const bool failed = failingAt(failing, swept.call);
            const Lines lines = said();
            const std::string bytes = TemporaryFolder::readFile(swept.target);
            if (lines == cleanLines) {
                EXPECT_TRUE(bytes == cleanBytes) << "the target differs from a clean run's";
            } else {
                EXPECT_TRUE(swept.refused(lines)) << testing::PrintToString(lines);
                // Once the target is written, no line may say that it was not.
                EXPECT_TRUE(bytes == old) << "a refused run changed the target";
            }
            EXPECT_EQ(stateOf(), before);
            write(swept.target.substr(folder.string().size() + 1), old);
            return failed;
        });
    }
};

// The lines of a failure: at most the one line printed first, then the line that starts with failed
// (naming the target and what failed), then the reason.
std::function<bool(const Lines&)> failsWith(const std::string& failed, const std::string& first = "")
{
    return [=](const Lines& lines) {
        const std::size_t size = lines.size();
        return (size == 2 || (size == 3 && lines[0] == first)) && lines[size - 2].starts_with(failed) &&
               lines[size - 1] == "Cannot allocate memory";
    };
}

// "save" onto the document's own file.
TEST_P(KeepingSweep, EverySaveIsRefusedWithItsLinesOrDoneWhole)
{
    const Lines refused = {"Unable to save file to '<dir>/trailer.cgs'", "Cannot allocate memory",
                           "Maybe the location is no longer available. Try 'saveAs filename'"};
    sweepKeeping({[&] { document->saveCall(); }, trailerPath,
                  [&](const Lines& lines) {
                      // Once the file is written, only the line that says so.
                      return lines == refused || lines == Lines{"Geometry saved successfuly"};
                  }});
}

// "exportTexture" of the trailer's one face over an existing PNG file.
TEST_P(KeepingSweep, EveryTextureExportFailsWithItsLinesOrIsDoneWhole)
{
    write("face.png", oldBytes);
    CLI::Interpretor& cli = CLI::interpretor();
    CLI::Folder* layer = cli.lookupFolder("/trailer/materials/planks/layer0");
    ASSERT_NE(layer, nullptr);
    const StringTemplate<char> argument = "face";
    sweepKeeping({[&] {
                      cli.executingFolder = layer;
                      document->exportTextureCall(argument);
                      cli.executingFolder = nullptr;
                  },
                  (folder / "face.png").string(), failsWith("Failed (", "Saving texture to 'face.png'")});
}

// "exportTo" of the class values over an existing file: a value left out for want of memory fails it.
TEST_P(KeepingSweep, EveryClassValueExportFailsWithItsLinesOrIsDoneWhole)
{
    write("values.xml", oldBytes);
    const StringTemplate<char> argument = "values";
    const auto named = failsWith("Failed to write to 'values.xml': ");
    const auto unnamed = failsWith("Failed to write to 'values': ");
    sweepKeeping({[&] { document->exportClassDefCall(argument); }, (folder / "values.xml").string(),
                  [&](const Lines& lines) { return named(lines) || unnamed(lines); }});
}

// "exportTo" an OBJ file, which writes nothing: its one line, the instance's systems the geometry's
// again however it ends.
TEST_P(SaveAllocationSweep, EveryObjExportEndsWithItsLineAndTheInstanceLinked)
{
    const auto* linked = document->geometry.activeRootSystem;
    const StringTemplate<char> argument = "model";
    const auto exportTo = [&] { document->exportToCall(argument); };
    exportTo();
    const Lines cleanLines = said();
    ASSERT_EQ(cleanLines, Lines{"Failed to export geometry (No Error)"});
    sweep([&](std::uint64_t failing) {
        const bool failed = failingAt(failing, exportTo);
        const Lines lines = said();
        EXPECT_TRUE(lines == cleanLines ||
                    lines == Lines{"Failed to export geometry (Cannot allocate memory)"})
            << testing::PrintToString(lines);
        EXPECT_EQ(document->geometry.activeRootSystem, linked);
        EXPECT_EQ(stateOf(), before);
        return failed;
    });
}

INSTANTIATE_TEST_SUITE_P(Stripes, KeepingSweep, testing::Range(0u, stripes));

INSTANTIATE_TEST_SUITE_P(Stripes, SaveAllocationSweep, testing::Range(0u, stripes));

} // namespace
