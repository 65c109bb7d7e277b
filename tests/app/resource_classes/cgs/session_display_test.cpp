// The geometry editor end to end: the built program under Xvfb shows the sample buggy and trailer side
// by side while the console focus moves between their folders, and each window shows the focus only
// while it lies in its own document, drawn again at every move.
#include "app/program_support.h"

#include <string>

namespace {

using AppTesting::TGeometry;
using ScreenSupport::TPicture;

class GeometrySession : public AppTesting::ProgramTest
{
protected:
    // Moves the shown window of the name to the screen point; its rectangle there.
    static TGeometry place(const std::string& name, int x, int y)
    {
        geometryOf(name);
        EXPECT_EQ(shell("timeout 60 xdotool search --onlyvisible --name '^" + name + "$' windowmove --sync " +
                        std::to_string(x) + " " + std::to_string(y)),
                  0);
        return geometryOf(name);
    }
    static TPicture grab(const TGeometry& area)
    {
        return ScreenSupport::grab(area.x, area.y, area.width, area.height);
    }
};

// With the focus in a material or object folder of one document, that window shows the part over a
// faded rest and the other draws as without a focus; each "cd" draws again at once every window whose
// picture it changes (a window left faded would stay so), and unloading the focused document leaves the
// other as it was.
TEST_F(GeometrySession, TheFocusShowsOnlyInItsDocumentsWindowAndEveryMoveIsDrawnAtOnce)
{
    const pid_t child = start({"samples/buggy.cgs", "samples/trailer.cgs"});
    ASSERT_TRUE(waitFor("System ready.\n"));
    // The pointer rests outside every window; the two documents stand beside the console, one above the
    // other.
    xdotool("mousemove 1270 1010");
    const TGeometry buggy = place("buggy", 620, 40);
    const TGeometry trailer = place("trailer", 620, 500);
    ASSERT_GT(buggy.width, 0);
    ASSERT_GT(trailer.width, 0);
    EXPECT_TRUE(waitUntilShown(buggy));
    EXPECT_TRUE(waitUntilShown(trailer));
    const TPicture buggyPlain = grab(buggy);
    const TPicture trailerPlain = grab(trailer);
    struct TRow
    {
        const char* line;
        bool buggyShowsFocus, trailerShowsFocus;
    };
    const TRow rows[] = {
        {"cd /trailer/materials/planks", false, true},
        {"cd /buggy/materials/paint", true, false},
        {"cd /", false, false},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.line);
        type(row.line);
        const TPicture buggyNow = grab(buggy);
        const TPicture trailerNow = grab(trailer);
        EXPECT_EQ(differingPixels(buggyNow, buggyPlain) > 0, row.buggyShowsFocus);
        EXPECT_EQ(differingPixels(trailerNow, trailerPlain) > 0, row.trailerShowsFocus);
        EXPECT_EQ(drawnAgain(buggy, buggyNow), 0u) << "the buggy shows what it no longer draws";
        EXPECT_EQ(drawnAgain(trailer, trailerNow), 0u) << "the trailer shows what it no longer draws";
    }
    type("cd /trailer/objects/body");
    type("/trailer/unload");
    EXPECT_EQ(differingPixels(grab(buggy), buggyPlain), 0u);
    EXPECT_EQ(drawnAgain(buggy, buggyPlain), 0u);
    type("quit");
    EXPECT_EQ(finish(child), 0);
}

} // namespace
