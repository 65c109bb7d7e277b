// The map editor end to end: the built program under Xvfb, driven by xdotool at the places where the
// menu layout puts the entries, makes a new map, inserts a light, a gravity centre, a race track with a
// checkpoint and a start position, takes the sample buggy and road as dropped files, saves, reloads,
// exports, and runs a recorder program twice (the second run is refused while the first still waits).
// The sample circuit opened where none of its files are is saved from the menu with every reference.
// The sample circuit and buggy, closed or hidden and shown again, draw what they drew before.
#include "app/resource_classes/map/element_tree.h"
#include "app/resource_classes/map/map_menu_support.h"
#include "io/xml.h"

#include <algorithm>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using AppTesting::read;
using AppTesting::TPopup;

class MapSession : public AppTesting::MapMenuTest
{
protected:
    // The window as the screen shows it once the program has drawn all it was told there, the pointer
    // resting in the view's top left corner, where nothing is picked or hovered.
    ScreenSupport::TPicture restingPicture()
    {
        moveTo(at(window.x + 20, window.y + barHeight() + 20));
        EXPECT_TRUE(waitUntilShown(window));
        return ScreenSupport::grab(window.x, window.y, window.width, window.height);
    }
    // Closes the window (its menu entry, or "hide this"), shows it again with "show this" and expects
    // the picture it showed before.
    void closeAndShowAgain(const std::string& name, const std::string& how,
                           const std::function<void()>& close)
    {
        const ScreenSupport::TPicture before = restingPicture();
        close();
        ASSERT_TRUE(waitUntil([&] {
            return shell("xdotool search --onlyvisible --name '^" + name + "$' >/dev/null") != 0;
        })) << name
            << ", " << how;
        type("/" + name + "/show this");
        window = geometryOf(name);
        const std::size_t differing = differingPixels(before, restingPicture());
        EXPECT_EQ(differing, 0u) << name << ", " << how;
        // Kept for a look in the current folder.
        if (differing != 0)
            screenshotColours(window, name + "_shown_again.png");
    }
};

TEST_F(MapSession, ComposeDropSaveReloadExportAndRun)
{
    setUpRecorder();
    const fs::path runner = folder / "runner";

    const pid_t child = start({});
    ASSERT_TRUE(waitFor("System ready.\n"));
    newMap();
    window = geometryOf("new_map");
    ASSERT_GT(window.width, 0);

    const TPopup insert = popup("Insert", {"Light", "GravityCenter", "-"});
    choose("Insert", insert, "Light");
    choose("Insert", insert, "GravityCenter");
    const TPopup track = popup("Track", {"-", "New Track", "-", "New Checkpoint", "New StartPosition"});
    choose("Track", track, "New Track");
    choose("Track", track, "New Checkpoint", {"Circular", "Elliptical", "Square", "Rectangular"}, "Circular");
    choose("Track", track, "New StartPosition");

    dropSamples("new_map");
    ASSERT_TRUE(waitFor("Imported graph mesh")) << read(folder / "out.txt");

    type("/new_map/saveAs level");
    ASSERT_TRUE(waitFor("successfuly saved")) << read(folder / "out.txt");
    type("/new_map/unload");
    type("/load level.map");
    ASSERT_TRUE(waitFor("'level' loaded")) << read(folder / "out.txt");
    window = geometryOf("level");
    ASSERT_GT(window.width, 0);

    const TPopup run = popup("Run", {"Export", "Export and Run"});
    choose("Run", run, "Export");
    choose("Run", run, "Export and Run");
    EXPECT_TRUE(waitForRecord("a/b"));
    choose("Run", run, "Export and Run");
    ASSERT_TRUE(waitFor("An external application is already running.")) << read(folder / "out.txt");

    EXPECT_GT(screenshotColours(window, "map_session.png"), 20);

    fs::remove(runner / "gate");
    EXPECT_TRUE(waitForRecord("done"));
    // The program's own folder is still where relative names go.
    type("/level/saveAs after");
    ASSERT_TRUE(waitFor("after.map")) << read(folder / "out.txt");
    type("quit");
    EXPECT_EQ(finish(child), 0);

    EXPECT_EQ(read(runner / "record.txt"), fs::canonical(runner).string() + "\n[two words]\n[a/b]\ndone\n");
    XML::Container saved;
    saved.loadFromFile((folder / "level.map").string().c_str());
    for (const char* path : {"map/environment/light", "map/environment/gravity_center", "map/tracks/track",
                             "map/tracks/track/checkpoints/shape",
                             "map/tracks/track/start_positions/location", "map/data/import"})
        EXPECT_NE(saved.find(path), nullptr) << path << "\n" << read(folder / "level.map");
    EXPECT_EQ(read(folder / "after.map"), read(folder / "level.map"));
    XML::Container exported;
    exported.loadFromFile((exportFolder() / "map.xml").string().c_str());
    EXPECT_NE(exported.find("map/environment/light"), nullptr);
    EXPECT_EQ(exported.find("map/info"), nullptr);
    const std::string golden = read(fs::path(VESTREL_FIXTURES) / "app" / "map_session_transcript.txt");
    EXPECT_EQ(transcript(), golden);
}

// The sample circuit copied alone into a folder: the load says that what it could not resolve is kept,
// "Main/Save" writes the map with every element and attribute it was read with, and "Run/Export" names
// each kept reference that map.xml leaves out.
TEST_F(MapSession, ACircuitWithoutItsFilesIsSavedFromTheMenuWithEveryReference)
{
    fs::create_directories(folder / "alone");
    fs::copy_file(folder / "samples" / "circuit.map", folder / "alone" / "circuit.map");
    const pid_t child = start({});
    ASSERT_TRUE(waitFor("System ready.\n"));
    ASSERT_TRUE(typeAndWaitFor("/load alone/circuit.map", "'circuit' loaded")) << read(folder / "out.txt");
    EXPECT_TRUE(waitFor("Error: Unable to locate 'buggy.cgs'\n"));
    EXPECT_TRUE(waitFor("\n7 unresolved references are kept and will be saved as they were read.\n"));
    window = geometryOf("circuit");
    ASSERT_GT(window.width, 0);

    std::size_t mark = outputMark();
    choose("Main", popup("Main", {"Save", "-", "Close Window"}), "Save");
    ASSERT_TRUE(waitFor("Map successfully saved to '", mark)) << read(folder / "out.txt");
    mark = outputMark();
    choose("Run", popup("Run", {"Export", "Export and Run"}), "Export");
    for (const char* line : {"Not exported: object 'parked' (its import 'buggy' is unresolved)\n",
                             "Not exported: object 'prize' (its import 'buggy' is unresolved)\n",
                             "Not exported: outbound stub 'road.gra[Split]' of node 'node2' (unresolved)\n",
                             "Not exported: tile 'road.gra' of connection 'connection3' (unresolved)\n",
                             "Not exported: tile 'road.gra' of connection 'connection4' (unresolved)\n"})
        EXPECT_TRUE(waitFor(line, mark)) << line << read(folder / "out.txt");
    type("quit");
    EXPECT_EQ(finish(child), 0);
    EXPECT_EQ(MapTesting::elementTree(folder / "alone" / "circuit.map"),
              MapTesting::elementTree(folder / "samples" / "circuit.map"));
    EXPECT_NE(read(exportFolder() / "map.xml").find("<segment id=\"3\""), std::string::npos);
}

// The sample circuit, lit and textured, closed from its menu and shown again, then hidden and shown
// again, draws what it drew before: no light is lost with the window's context, none is made twice. The
// sample buggy's geometry window does the same.
TEST_F(MapSession, AWindowClosedOrHiddenAndShownAgainIsLitAsBefore)
{
    const pid_t child = start({(folder / "samples" / "circuit.map").string()});
    ASSERT_TRUE(waitFor("'circuit' loaded")) << read(folder / "out.txt");
    window = geometryOf("circuit");
    ASSERT_GT(window.width, 0);
    closeAndShowAgain("circuit", "Main/Close Window", [this] {
        choose("Main", popup("Main", {"Save", "-", "Close Window"}), "Close Window");
    });
    closeAndShowAgain("circuit", "hide this", [this] { type("/circuit/hide this"); });
    type("/circuit/hide this");

    ASSERT_TRUE(typeAndWaitFor("/load samples/buggy.cgs", "'buggy' loaded")) << read(folder / "out.txt");
    bar = {"Window", "View", "Class", "Insert"};
    window = geometryOf("buggy");
    ASSERT_GT(window.width, 0);
    closeAndShowAgain("buggy", "Window/Close",
                      [this] { choose("Window", popup("Window", {"Close"}), "Close"); });
    closeAndShowAgain("buggy", "hide this", [this] { type("/buggy/hide this"); });
    type("quit");
    EXPECT_EQ(finish(child), 0);
}

} // namespace
