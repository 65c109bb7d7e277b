// Edits of a drawn, edited trailer that run out of memory: "replaceTexture", "makeWheel" and
// "discardUntextured" with one allocation failing, and with every allocation from it on failing until the
// command returns, for a sparse share of the allocations they make. No run unloads the trailer or ends the
// editor. Once the command has returned, its change is whole or not made: the folders name what the trailer
// holds (those of the trailer before the command, or after it), a change that is made is not reported as a
// line that failed, after a single failure the trailer is drawn or said to be left out, a material value set
// next takes, the trailer is drawn again with its geometry, and a save holds the user's edits made before,
// with the command's change where its folders show it. A loaded document whose embedding runs short says so
// once until it is drawn whole again.
#include "app/allocation_sweep.h"
#include "drawing_editor.h"
#include "engine/interface/console_lines.h"
#include "geometry/cgs_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

namespace {

using AllocationFailure::Counting;
using AllocationFailure::Failing;
using AllocationSweep::Lines;

// An edit the sweep runs, and how many of its allocations the sweep fails one by one before it strides,
// failing alone and with every one after it. The commands' own steps are swept more closely without a
// window (edit_allocation_sweep.cpp): here a sparse reach follows what a drawn document adds.
struct TEdit
{
    const char* name;
    const char* line;
    AllocationSweep::TReach alone;
    AllocationSweep::TReach lasting;
};

const TEdit edits[] = {
    {"ReplaceTexture",
     "/trailer/materials/planks/layer0/replaceTexture samples/buggy_paint.png",
     {2, 797},
     {2, 797}},
    {"MakeWheel", "/trailer/objects/tyre_l/makeWheel left", {2, 797}, {2, 797}},
    // Its own allocations (its line, the new list of materials) come before it releases the scene: each
    // fails alone, after which the trailer must be drawn with no later change to embed it again.
    {"DiscardUntextured", "/trailer/materials/discardUntextured", {30, 797}, {2, 797}},
};

// The user's edits before the command, which no run may lose, and the value set after it.
const char* const userEdits[] = {"/trailer/classdef/top_speed = 30",
                                 "/trailer/materials/planks/shininess = 7"};
const char* const valueAfter = "/trailer/materials/planks/shininess = 9";

// The lines printed since the last call.
Lines said()
{
    return EngineTesting::takeConsoleLines();
}

class EditAllocationSweep : public testing::TestWithParam<unsigned>
{
protected:
    void SetUp() override
    {
        editor.open("edit_sweep_" + std::to_string(GetParam()));
        if (HasFatalFailure())
            return;
        // What the trailer is before and after the command, with enough memory.
        open();
        before = AllocationSweep::treeOf("/trailer");
        finish();
        savedBefore = saveAndUnload("before");
        open();
        App::executeLine(edit().line);
        AppTesting::DrawingEditor::runLoop();
        after = AllocationSweep::treeOf("/trailer");
        finish();
        savedAfter = saveAndUnload("after");
        ASSERT_NE(before, after);
        ASSERT_NE(savedBefore, savedAfter);
    }
    void TearDown() override { editor.close(); }

    const TEdit& edit() const { return edits[GetParam()]; }

    // The trailer loaded, drawn, and edited by the user.
    void open()
    {
        trailer = editor.loadTrailer();
        ASSERT_NE(trailer, nullptr);
        ASSERT_TRUE(trailer->created);
        for (const char* line : userEdits)
            App::executeLine(line);
        AppTesting::DrawingEditor::runLoop();
        Engine::console().history.clear();
    }

    // After the command: the material value set, the trailer drawn again.
    void finish()
    {
        App::executeLine(valueAfter);
        AppTesting::DrawingEditor::runLoop();
    }

    std::string saveAndUnload(const std::string& name)
    {
        const std::string saved = editor.save("trailer", name);
        App::executeLine("/trailer/unload");
        Engine::console().history.clear();
        return saved;
    }

    // Runs the command with the allocation numbered failing made to fail, as the mode says, and checks
    // what it left; whether it failed.
    bool editFailingAt(std::uint64_t failing, Failing mode)
    {
        open();
        if (HasFatalFailure())
            return false;
        std::string ended;
        // The line is made first, as the console makes it: only the command's own allocations count.
        const StringTemplate<char> line = edit().line;
        const bool failed = AllocationSweep::failingAtCatching(
            failing, [&] { App::executeLine(line); }, ended, Counting::SparingLoadedLibraries, mode);
        EXPECT_EQ(ended, "") << "the command raised";
        // The messages and the work the command left run as the loop runs them.
        try {
            AppTesting::DrawingEditor::runLoop();
        } catch (const std::exception& exception) {
            ADD_FAILURE() << "the editor ended: " << exception.what();
        }
        EXPECT_EQ(AppTesting::DrawingEditor::loaded("trailer"), trailer) << "the trailer was unloaded";
        if (AppTesting::DrawingEditor::loaded("trailer") != trailer)
            return failed;
        EXPECT_FALSE(trailer->unloadPending);
        const Lines commandLines = said();
        // A single failure is over when the command returns: its folders are whole at once, and the
        // trailer is drawn again, or said to be left out, before any later change embeds it anew. Memory
        // that stays short leaves them to be completed before the next line, and may leave out the line.
        if (mode == Failing::One) {
            AllocationSweep::expectOneOf(AllocationSweep::treeOf("/trailer"), before, after);
            EXPECT_TRUE(
                !trailer->scenery.structures.empty() ||
                std::any_of(commandLines.begin(), commandLines.end(),
                            [](const std::string& line) { return line.starts_with("'trailer' not drawn"); }))
                << "the trailer was left undrawn: " << testing::PrintToString(commandLines);
        }
        finish();
        Lines lines = said();
        lines.insert(lines.begin(), commandLines.begin(), commandLines.end());
        for (const std::string& line : lines)
            EXPECT_EQ(line.find(" unloaded"), std::string::npos) << line;
        const Lines tree = AllocationSweep::treeOf("/trailer");
        const bool made = tree == afterWithValue();
        AllocationSweep::expectOneOf(tree, beforeWithValue(), afterWithValue());
        if (made) {
            for (const std::string& line : commandLines)
                EXPECT_FALSE(line.starts_with("Unable to run")) << "a change that was made failed: " << line;
        }
        // Drawn whole again once memory is there.
        EXPECT_FALSE(trailer->scenery.structures.empty());
        EXPECT_FALSE(trailer->needsRedraw);
        const std::string saved = saveAndUnload("run");
        EXPECT_TRUE(saved == (made ? savedAfter : savedBefore))
            << "the save differs from the " << (made ? "edited" : "unedited") << " trailer's";
        return failed;
    }

    // The trees with the value set after the command, as the clean runs show them.
    Lines afterWithValue()
    {
        if (afterValue.empty())
            afterValue = withValue(after);
        return afterValue;
    }
    Lines beforeWithValue()
    {
        if (beforeValue.empty())
            beforeValue = withValue(before);
        return beforeValue;
    }
    static Lines withValue(Lines tree)
    {
        for (std::string& line : tree)
            if (line == "materials/planks/shininess = 7")
                line = "materials/planks/shininess = 9";
        return tree;
    }

    AppTesting::DrawingEditor editor;
    App::CGSFile* trailer = nullptr;
    Lines before, after, beforeValue, afterValue;
    std::string savedBefore, savedAfter;
};

// A drawn document costs more to set up than a sparse sweep of its command: each runs in one stripe.
TEST_P(EditAllocationSweep, AnEditWithoutMemoryKeepsTheDocumentWholeAndItsEdits)
{
    AllocationSweep::sweepBothWays(
        [&](std::uint64_t failing, Failing mode) { return editFailingAt(failing, mode); }, edit().alone,
        edit().lasting);
}

INSTANTIATE_TEST_SUITE_P(Edits, EditAllocationSweep, testing::Range(0u, unsigned(std::size(edits))),
                         [](const testing::TestParamInfo<unsigned>& info) { return edits[info.param].name; });

} // namespace

// The line of a loaded document drawn without what memory ran short for: said once, not again while
// the tries fail, and anew once it was drawn whole in between; a texture that cannot be made leaves only
// itself out. The document keeps the user's edit throughout.
class LoadedDocumentWithoutMemory : public testing::Test
{
protected:
    void SetUp() override { editor.open("without_memory"); }
    void TearDown() override { editor.close(); }

    AppTesting::DrawingEditor editor;
};

TEST_F(LoadedDocumentWithoutMemory, IsDrawnWithoutWhatFailedWithOneLineUntilDrawnWhole)
{
    App::CGSFile* trailer = editor.loadTrailer();
    ASSERT_NE(trailer, nullptr);
    App::executeLine("/trailer/classdef/top_speed = 30");
    AppTesting::DrawingEditor::runLoop();
    Engine::console().history.clear();
    const std::string notDrawn = "'trailer' not drawn: out of memory while embedding it into the scenery";
    const std::string withoutTexture = "'trailer' is drawn without its texture 'trailer_': out of memory";
    // The embedding fails at the allocation found by trying one after another; the texture's decoded
    // face is the only block of its size.
    std::uint64_t failing = 0;
    const auto embedFailingAt = [&](std::uint64_t allocation, std::size_t faceBytes) {
        if (faceBytes)
            AllocationFailure::armAtSize(faceBytes);
        else
            AllocationFailure::arm(allocation, Counting::SparingLoadedLibraries);
        trailer->reembed();
        AllocationFailure::disarm();
        AppTesting::DrawingEditor::runLoop();
        return said();
    };
    for (std::uint64_t allocation = 1; !failing && allocation < 10000; ++allocation)
        if (embedFailingAt(allocation, 0) == Lines{notDrawn})
            failing = allocation;
    ASSERT_NE(failing, 0u);
    embedFailingAt(0, 0);
    const auto embed = [&](bool fails, std::size_t faceBytes = 0) {
        return embedFailingAt(fails ? failing : 0, faceBytes);
    };
    struct TStep
    {
        const char* what;
        bool failing;
        std::size_t faceBytes;
        std::vector<std::string> lines;
        bool drawn;
    } steps[] = {
        {"a failure", true, 0, {notDrawn}, false},
        {"a failed retry", true, 0, {}, false},
        {"a retry with memory", false, 0, {}, true},
        {"a failure after", true, 0, {notDrawn}, false},
        {"the texture failing", false, 128 * 128 * 3, {withoutTexture}, true},
        {"the texture failing again", false, 128 * 128 * 3, {}, true},
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(embed(step.failing, step.faceBytes), step.lines);
        EXPECT_EQ(AppTesting::DrawingEditor::loaded("trailer"), trailer);
        EXPECT_EQ(trailer->scenery.structures.empty(), !step.drawn);
    }
    editor.save("trailer", "saved");
    CGS::Geometry<CGS::StdDef> saved;
    ASSERT_TRUE(saved.loadFromFile((editor.folder / "saved.cgs").c_str()));
    EXPECT_NE(std::string(saved.xml.c_str()).find("<top_speed value=\"30\"/>"), std::string::npos);
}
