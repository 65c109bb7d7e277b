// An idle editor with the trailer edited, whose draws run out of memory: the first frames of the console
// and of the trailer's window, and a redraw of the console, with one allocation failing, for every
// allocation they make. Each draw that fails is dropped with one line naming its window, the editor goes
// on, the window is drawn again, and the trailer saved afterwards is the trailer saved before.
#include "app/allocation_sweep.h"
#include "drawing_editor.h"
#include "geometry/cgs_file.h"
#include "platform/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

namespace {

using AllocationFailure::Counting;

class DrawAllocationSweep : public testing::TestWithParam<unsigned>
{
protected:
    void SetUp() override
    {
        editor.open("draw_sweep_" + std::to_string(GetParam()));
        if (HasFatalFailure())
            return;
        trailer = editor.loadTrailer();
        ASSERT_NE(trailer, nullptr);
        ASSERT_TRUE(trailer->created);
        // The user's edits, which no draw may lose.
        App::executeLine("/trailer/materials/planks/shininess = 7");
        App::executeLine("/trailer/classdef/top_speed = 30");
        runLoop();
        savedBefore = save("before");
    }
    void TearDown() override { editor.close(); }

    static void runLoop() { AppTesting::DrawingEditor::runLoop(); }
    std::string save(const std::string& name) const { return editor.save("trailer", name); }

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
        const bool failed = AllocationSweep::failingAtCatching(
            failing, [] { Engine::application().execute(); }, ended, Counting::SparingLoadedLibraries);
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

    AppTesting::DrawingEditor editor;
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
    ASSERT_TRUE(CGS::loadFromFile(reread, (editor.folder / "after.cgs").c_str(), &report)) << report.c_str();
    bool edited = false;
    for (const auto& material : reread.material_field)
        edited |= material.name == "planks" && material.info.shininess == 7.0f;
    EXPECT_TRUE(edited);
    EXPECT_NE(std::string(reread.xml.c_str()).find("<top_speed value=\"30\"/>"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Stripes, DrawAllocationSweep, testing::Range(0u, AllocationSweep::stripes));

} // namespace
