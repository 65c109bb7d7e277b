// The trailer while the driver has no memory for its programs: the call numbered N of its shaders' and
// programs' making (created, compiled, created, linked: counted together) refused alone, or every one from
// it on until the driver accepts again. Loaded, edited by the user and drawn, then a material value set
// that embeds it again, whose programs the next draw builds: the editor goes on, the frame a program was
// refused in is dropped with one line however many frames the trailer draws meanwhile, the trailer saves
// what it holds, and the next draw once the driver accepts draws it as a run never refused does. Loaded
// beside the user's edited buggy: the buggy is drawn and saved as the user left it.
#include "support/driver_refusal.h"
#include "trailer_refusal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using AppTesting::DrawingEditor;
using DriverRefusal::Failing;
using DriverRefusal::Kind;

class TrailerProgramRefusal : public AppTesting::TrailerRefusal
{
protected:
    TrailerProgramRefusal() : TrailerRefusal("program_refusal", Frames::MayBeDropped) {}

    // Takes the line of a dropped frame of the document out of the lines; how often it was there.
    static long takeDropped(std::vector<std::string>& lines, const std::string& document)
    {
        const std::string dropped = "'" + document + "' not drawn: out of memory";
        const auto count = std::count(lines.begin(), lines.end(), dropped);
        std::erase(lines, dropped);
        return count;
    }
};

TEST_F(TrailerProgramRefusal, AChangeWhoseProgramsAreRefusedIsDrawnOnceTheDriverAccepts)
{
    trailer = editor.loadEditedTrailer(AppTesting::trailerUserEdits);
    ASSERT_NE(trailer, nullptr);
    // The change with a driver that accepts: the calls its programs make, what it prints, draws and saves.
    DriverRefusal::arm({Kind::Shaders, Kind::Programs}, 0);
    const std::vector<std::string> accepted = changeAndDraw();
    const std::uint64_t calls = DriverRefusal::lift();
    // Each program's: its vertex and fragment shaders created and compiled, then it is created and linked.
    ASSERT_EQ(calls % 6, 0u);
    ASSERT_GE(calls, 12u);
    const std::vector<std::uint8_t> whole = DrawingEditor::picture(*trailer);
    const std::string saved = save("trailer");

    // A shader's creation and another's compile, a program's creation, and the last program's link.
    for (const Failing mode : {Failing::One, Failing::FromThenOn})
        for (const std::uint64_t first : {std::uint64_t(1), std::uint64_t(4), std::uint64_t(5), calls}) {
            SCOPED_TRACE("call " + std::to_string(first) + " of " + std::to_string(calls) +
                         (mode == Failing::One ? " refused" : " and every one after it refused"));
            DriverRefusal::arm({Kind::Shaders, Kind::Programs}, first, mode);
            std::vector<std::string> lines = changeAndDraw();
            EXPECT_GT(DriverRefusal::refused(), 0u);
            ASSERT_EQ(DrawingEditor::loaded("trailer"), trailer) << "the trailer was unloaded";
            EXPECT_EQ(takeDropped(lines, "trailer"), 1) << testing::PrintToString(lines);
            EXPECT_EQ(lines, accepted);
            if (mode == Failing::FromThenOn) {
                // A change that runs short again says nothing new.
                EXPECT_EQ(changeAndDraw(), accepted);
                EXPECT_TRUE(trailer->needsRedraw);
            }
            EXPECT_TRUE(save("trailer") == saved) << "the trailer saved while refused differs";
            DriverRefusal::lift();

            EXPECT_EQ(changeAndDraw(), accepted);
            EXPECT_FALSE(trailer->needsRedraw);
            EXPECT_TRUE(DrawingEditor::picture(*trailer) == whole)
                << "the trailer is not drawn as a run never refused draws it";
            EXPECT_TRUE(save("trailer") == saved) << "the trailer saved after the refusal differs";
        }
}

TEST_F(TrailerProgramRefusal, ALoadWhoseProgramsAreRefusedLeavesTheOtherDocumentAsTheUserLeftIt)
{
    ASSERT_NO_FATAL_FAILURE(loadEditedBuggy());
    // The trailer's load with a driver that accepts: what it draws.
    trailer = editor.loadTrailer();
    ASSERT_NE(trailer, nullptr);
    DrawingEditor::drawFrames(*trailer);
    const std::vector<std::uint8_t> whole = DrawingEditor::picture(*trailer);
    App::executeLine("/trailer/unload");
    DrawingEditor::runLoop();
    DrawingEditor::said();

    for (const Failing mode : {Failing::One, Failing::FromThenOn}) {
        SCOPED_TRACE(mode == Failing::One ? "the first call refused" : "every call refused");
        DriverRefusal::arm({Kind::Shaders, Kind::Programs}, 1, mode);
        trailer = editor.loadTrailer();
        ASSERT_NE(trailer, nullptr) << "the trailer was not loaded";
        DrawingEditor::drawFrames(*trailer);
        DrawingEditor::drawFrames(*buggy);
        std::vector<std::string> lines = DrawingEditor::said();
        EXPECT_EQ(takeDropped(lines, "trailer"), 1) << testing::PrintToString(lines);
        EXPECT_EQ(takeDropped(lines, "buggy"), 0) << testing::PrintToString(lines);
        EXPECT_TRUE(save("buggy") == buggySaved) << "the buggy lost the user's edit";
        DriverRefusal::lift();
        EXPECT_TRUE(DrawingEditor::picture(*buggy) == buggyDrawn) << "the buggy is not drawn as before";
        DrawingEditor::drawFrames(*trailer);
        EXPECT_FALSE(trailer->needsRedraw);
        EXPECT_TRUE(DrawingEditor::picture(*trailer) == whole)
            << "the trailer is not drawn as loaded unrefused";
        App::executeLine("/trailer/unload");
        DrawingEditor::runLoop();
        DrawingEditor::said();
    }
}

} // namespace
