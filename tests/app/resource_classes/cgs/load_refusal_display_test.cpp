// The trailer loaded by a script that then edits and saves it, and the same load and edits given as
// files on the command line, while the driver refuses the trailer's texture or while an allocation fails
// as its geometry is first embedded: the load is refused with its one line before the next line runs, so
// no line reports an edit or a save of the trailer, and nothing the console confirmed is undone later.
#include "drawing_editor.h"
#include "support/allocation_failure.h"
#include "support/driver_refusal.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using AppTesting::DrawingEditor;
using DriverRefusal::Kind;

// The user's edits of the trailer once it is loaded: a material's value, and a save under a new name.
const std::string edits = "/trailer/materials/planks/shininess = 5\n/trailer/saveAs edited\n";

const char* const embeddingRefused = "'trailer' unloaded: out of memory while embedding it into the scenery";

// Which allocation after the trailer's first vertex data went to the driver fails its first embedding:
// the embedding's trace lines before it give themselves up without memory.
std::uint64_t embeddingAllocation = 0;

// That allocation fails.
void failAtFirstEmbedding()
{
    DriverRefusal::watch([](Kind kind) {
        if (kind != Kind::Buffers)
            return;
        DriverRefusal::watch(nullptr);
        AllocationFailure::arm(embeddingAllocation, AllocationFailure::Counting::SparingLoadedLibraries);
    });
}

// Lifts what failAtFirstEmbedding or a refusal armed; the lines printed.
std::vector<std::string> failNoMore()
{
    DriverRefusal::lift();
    DriverRefusal::watch(nullptr);
    AllocationFailure::disarm();
    return DrawingEditor::said();
}

struct TFailure
{
    const char* name;
    void (*make)();
    // The line that refuses the load.
    const char* line;
};

const TFailure failures[] = {
    {"the texture refused", [] { DriverRefusal::arm(Kind::Textures, 1, DriverRefusal::Failing::FromThenOn); },
     "'trailer' unloaded: out of memory while making its texture 'trailer_'"},
    {"an allocation failing at the first embedding", failAtFirstEmbedding, embeddingRefused},
};

// The roads of the load followed by the edits.
struct TRoad
{
    const char* name;
    void (*run)();
};

const TRoad roads[] = {
    {"a script", [] { App::executeLine("/load load.script"); }},
    // Loaded by the event loop, as the program loads the files named on its command line.
    {"command-line files",
     [] {
         for (const char* file : {"trailer.cgs", "edit.script"})
             Engine::application().defer([file] { App::loadCommandLineFile(file); });
     }},
};

class LoadRefusal : public AppTesting::DriverRefusalTest<DrawingEditor>
{
protected:
    LoadRefusal() : DriverRefusalTest<DrawingEditor>("load_refusal") {}
};

TEST_F(LoadRefusal, ALoadRefusedForMemoryGoesBeforeTheNextLineCanReachItsDocument)
{
    TemporaryFolder::writeFileAt((editor.folder / "load.script").string(), "/load trailer.cgs\n" + edits);
    TemporaryFolder::writeFileAt((editor.folder / "edit.script").string(), edits);
    // The allocation is found by failing one after another as "/load" loads the trailer.
    bool found = false;
    while (!found && embeddingAllocation < 100) {
        ++embeddingAllocation;
        failAtFirstEmbedding();
        App::loadResource("trailer.cgs");
        DrawingEditor::runLoop();
        const std::vector<std::string> lines = failNoMore();
        found = std::count(lines.begin(), lines.end(), embeddingRefused) == 1;
        App::unloadAll();
    }
    ASSERT_TRUE(found) << "no allocation failed the trailer's first embedding";
    for (const TFailure& failure : failures)
        for (const TRoad& road : roads) {
            SCOPED_TRACE(std::string(road.name) + ", " + failure.name);
            failure.make();
            road.run();
            DrawingEditor::runLoop();
            std::vector<std::string> lines = failNoMore();
            // What the loop runs later undoes nothing.
            DrawingEditor::runLoop();
            const std::vector<std::string> later = DrawingEditor::said();
            lines.insert(lines.end(), later.begin(), later.end());
            EXPECT_EQ(std::count(lines.begin(), lines.end(), failure.line), 1)
                << testing::PrintToString(lines);
            const auto refused = std::find(lines.begin(), lines.end(), failure.line);
            const auto finished = std::find(lines.begin(), lines.end(), "Script execution finished");
            EXPECT_TRUE(refused < finished) << "the edits ran before the load was refused\n"
                                            << testing::PrintToString(lines);
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "shininess set to 5"), 0)
                << "a line reports an edit of the refused trailer";
            EXPECT_EQ(DrawingEditor::loaded("trailer"), nullptr);
            EXPECT_FALSE(std::filesystem::exists(editor.folder / "edited.cgs"))
                << "the edited trailer was saved";
            // Each road starts from an editor without documents.
            App::unloadAll();
            std::filesystem::remove(editor.folder / "edited.cgs");
        }
}

} // namespace
