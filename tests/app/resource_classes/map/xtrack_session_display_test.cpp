// Road tracks in the built program under Xvfb: the sample circuit opens with its bent road, a node
// moved by typing its position, a node made with the N key in the map's window, a connection made with
// "connect", and the map saved, unloaded and loaded again with all of it. Then a new map gets a road
// track and two nodes from its menu, the sample buggy and road as dropped files, a Shift-click
// connection, the road icon dragged onto it, a node dragged (the release bends the road again), the
// buggy dragged onto a free node end, a start position and a goal from the menu, and is saved,
// reloaded, exported with its bent road and run with a recorder program. A connection that waits for a
// stub the map could not find is drawn, picked, dragged, renamed, exported, saved and unloaded as one
// without that end; once the stub's file is dropped and its variant dragged onto that end, it is linked.
// A node or a light erased with Delete in the view leaves the console its new prompt and the menus no
// selection. Changes typed to lights and nodes are drawn before their sets return, and the line of a
// drop onto a node shows in the console at once. Imports that cannot get memory, as a stub, listed or
// placed, cost only themselves: the edited circuit goes on and is exported and saved with them, each
// import's line before the line of what could not be drawn of it. "connect" with a tile the map has not
// imported yet, typed or from a script, makes the connection with its tile, drawn and saved.
#include "app/memory_support.h"
#include "app/resource_classes/map/element_tree.h"
#include "app/resource_classes/map/map_menu_support.h"
#include "geometry/cgs_file.h"
#include "io/xml.h"
#include "math/camera.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using AppTesting::read;
using AppTesting::TPopup;

// The text with every number that has a fraction cut after its fourth decimal.
std::string fourDecimals(const std::string& text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        result += text[i];
        if (text[i] != '.' || i == 0 || !std::isdigit(static_cast<unsigned char>(text[i - 1])))
            continue;
        std::size_t end = i + 1;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
            ++end;
        result += text.substr(i + 1, std::min<std::size_t>(end - i - 1, 4));
        i = end - 1;
    }
    return result;
}

// The extent along x of the bent tile in the file; -1 when it does not load.
float bentWidth(const fs::path& file)
{
    CGS::Geometry<CGS::StdDef> loaded;
    Math::TBox<float> box;
    if (!loaded.loadFromFile(file.string().c_str()) || !loaded.extractDimensions(box))
        return -1;
    return box.max.x - box.min.x;
}

class RoadTrackSession : public AppTesting::MapMenuTest
{
protected:
    // Waits for the export's map.xml, then keeps its bent road under the name in the folder and
    // removes map.xml; false when no export came within 60 seconds.
    bool takeExportedBent(const std::string& name)
    {
        const fs::path exported = exportFolder();
        waitForFile(exported / "map.xml");
        std::error_code failed;
        fs::rename(exported / "track_connection2_bent.cgs", folder / name, failed);
        return fs::remove(exported / "map.xml") && !failed;
    }
    // The screen point of a world point in a new map's view: the camera looks at the origin from 35
    // units, 45 degrees above, below the menu bar.
    std::pair<int, int> screenPoint(float x, float y, float z) const
    {
        const int clientHeight = window.height - barHeight();
        Engine::Camera camera;
        camera.makePerspective(45, float(window.width) / float(clientHeight), 35.0f / 50, 35.0f * 50);
        camera.offset[2] = -35;
        camera.angles[0] = 45;
        camera.updateRotation();
        const float world[3] = {x, y, z};
        float screen[2];
        camera.project(world, screen);
        return {window.x + int(std::lround((screen[0] + 1) / 2 * float(window.width))),
                window.y + barHeight() + int(std::lround((1 - screen[1]) / 2 * float(clientHeight)))};
    }
    std::string pixel(float x, float y, float z) const
    {
        const auto [column, row] = screenPoint(x, y, z);
        return at(column, row);
    }
    // The square of 5 by 5 pixels around the world point, as the window shows it once it has drawn
    // all it was told.
    ScreenSupport::TPicture around(float x, float y, float z) const
    {
        EXPECT_TRUE(waitUntilShown(window));
        const auto [column, row] = screenPoint(x, y, z);
        return ScreenSupport::grab(column - 2, row - 2, 5, 5);
    }
    // The screen point of the map's icon: a column at the right edge, the first at the top.
    std::string icon(int index) const
    {
        const int clientHeight = window.height - barHeight();
        return at(window.x + int(std::lround(0.99f * float(window.width))) - 32,
                  window.y + barHeight() +
                      int(std::lround(0.01f * float(clientHeight) + 70.4f * float(index))) + 32);
    }
    // Moves the shown window of the name beside the console, so that neither covers the other, and
    // makes it the current window; returns the console's rectangle.
    AppTesting::TGeometry placeBesideConsole(const std::string& name)
    {
        const AppTesting::TGeometry console = geometryOf("VestrelEdit");
        EXPECT_GT(console.width, 0);
        geometryOf(name);
        EXPECT_EQ(shell("timeout 60 xdotool search --onlyvisible --name '^" + name + "$' windowmove --sync " +
                        std::to_string(console.x + console.width + 20) + " " + std::to_string(console.y)),
                  0);
        window = geometryOf(name);
        EXPECT_GT(window.x, console.x + console.width);
        return console;
    }
    // Presses the left button at the first point, moves through the second to the third, and releases
    // there.
    void drag(const std::string& from, const std::string& through, const std::string& to)
    {
        xdotool(from + " mousedown 1");
        moveTo(through);
        moveTo(to);
        xdotool("mouseup 1");
    }
};

TEST_F(RoadTrackSession, TypeMoveConnectDragDropSaveReloadExportAndRun)
{
    setUpRecorder();
    const pid_t child = start({(folder / "samples" / "circuit.map").string()});
    ASSERT_TRUE(waitFor("'circuit' loaded")) << read(folder / "out.txt");
    const AppTesting::TGeometry circuit = geometryOf("circuit");
    ASSERT_GT(circuit.width, 0);

    type("/circuit/xtracks/road/nodes/node0/position = -12,0,13");
    type("cd /circuit/xtracks/road");
    focus("circuit");
    xdotool("key n");
    type("connect node5 node0 samples/road.gra");
    type("connect node5 node5");
    ASSERT_TRUE(waitFor("Nodes are identical")) << read(folder / "out.txt");
    EXPECT_GT(screenshotColours(circuit, "road_track_session.png"), 20);

    type("/circuit/saveAs level");
    ASSERT_TRUE(waitFor("successfuly saved")) << read(folder / "out.txt");
    type("/circuit/unload");
    type("/load level.map");
    ASSERT_TRUE(waitFor("'level' loaded")) << read(folder / "out.txt");

    newMap();
    window = geometryOf("new_map");
    ASSERT_GT(window.width, 0);
    dropSamples("new_map");
    ASSERT_TRUE(waitFor("Imported graph mesh")) << read(folder / "out.txt");
    const TPopup roads = popup("RoadTrack", {"Active Track", "-", "New Track", "-", "New Node", "-",
                                             "Selected Node", "Selected Segment"});
    choose("RoadTrack", roads, "New Track");
    choose("RoadTrack", roads, "New Node");
    choose("RoadTrack", roads, "New Node");
    type("/new_map/xtracks/track/nodes/node0/position = 0,0,6");
    type("/new_map/xtracks/track/nodes/node1/position = 0,0,-6");
    // node1 turned round: the nodes' inbound ends face each other.
    type("/new_map/xtracks/track/nodes/node1/direction = -1,0,-6");
    // Shift reaches the window that has the keyboard.
    focus("new_map");
    xdotool(pixel(0, 0, 6) + " click 1");
    xdotool("keydown shift " + pixel(0, 0, -6) + " click 1 keyup shift");
    // The icons: the clear assignment, the buggy, the road and its two variants. The road goes onto the
    // connection, node1 is dragged aside, and the buggy goes onto node0's free outbound end.
    const TPopup run = popup("Run", {"Export", "Export and Run"});
    drag(icon(2), pixel(0, 0, 2), pixel(0, 0, 0));
    choose("Run", run, "Export");
    ASSERT_TRUE(takeExportedBent("straight.cgs"));
    drag(pixel(0, 0, -6), pixel(1.5f, 0, -6), pixel(3, 0, -6));
    choose("Run", run, "Export");
    ASSERT_TRUE(takeExportedBent("dragged.cgs"));
    drag(icon(1), pixel(0, 0, 4), pixel(0, 0, 6.8f));
    xdotool(pixel(1.5f, 0, 0) + " click 1");
    choose("RoadTrack", roads, "Selected Segment",
           {"No Function", "Start Position", "Reverted Start Position"}, "Start Position");
    xdotool(pixel(3, 0, -6) + " click 1");
    choose("RoadTrack", roads, "Selected Node", {"No Function", "Check Point", "Goal"}, "Goal");

    type("/new_map/saveAs roads");
    ASSERT_TRUE(waitFor("roads.map")) << read(folder / "out.txt");
    type("/new_map/unload");
    type("/load roads.map");
    ASSERT_TRUE(waitFor("'roads' loaded")) << read(folder / "out.txt");
    window = geometryOf("roads");
    ASSERT_GT(window.width, 0);
    choose("Run", run, "Export and Run");
    EXPECT_TRUE(waitForRecord("a/b"));
    fs::remove(folder / "runner" / "gate");
    EXPECT_TRUE(waitForRecord("done"));
    type("/roads/saveAs after");
    ASSERT_TRUE(waitFor("after.map")) << read(folder / "out.txt");
    type("quit");
    EXPECT_EQ(finish(child), 0);

    const std::string saved = read(folder / "level.map");
    EXPECT_NE(saved.find("<node id=\"0\" name=\"node0\" position=\"-12,0,13\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("<node id=\"5\" name=\"node5\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("<connection id=\"6\" name=\"connection6\""), std::string::npos) << saved;
    EXPECT_EQ(transcript(), read(fs::path(VESTREL_FIXTURES) / "app" / "road_track_session_transcript.txt"));
    const std::string output = read(folder / "out.txt");
    EXPECT_EQ(output.find("Unable to bend"), std::string::npos) << output;
    EXPECT_EQ(output.find("Error"), std::string::npos) << output;

    const std::string roadsMap = read(folder / "roads.map");
    for (const char* text :
         {"<track name=\"track\">", "<node id=\"0\" name=\"node0\" position=\"0,0,6\"",
          "outbound=\"samples/buggy.cgs[Plain]\"", "<connection id=\"2\" name=\"connection2\"",
          "start_position=\"forward\"", "tile=\"samples/road.gra\"", "function=\"2\""})
        EXPECT_NE(roadsMap.find(text), std::string::npos) << text << "\n" << roadsMap;
    EXPECT_EQ(roadsMap.find("name=\"node1\" position=\"0,0,-6\""), std::string::npos) << roadsMap;
    // The dragged node's position is saved with its digits cut after the fifth decimal, and a reload
    // may read it back a digit lower: the reloaded map is the same to four decimals.
    EXPECT_EQ(fourDecimals(read(folder / "after.map")), fourDecimals(roadsMap));
    EXPECT_EQ(read(folder / "runner" / "record.txt"),
              fs::canonical(folder / "runner").string() + "\n[two words]\n[a/b]\ndone\n");
    // map.xml names each bent tile once, and each loads.
    const std::string exported = read(exportFolder() / "map.xml");
    std::multiset<std::string> bent;
    for (std::size_t at = 0; (at = exported.find("tile=\"", at)) != std::string::npos;) {
        at += 6;
        bent.insert(exported.substr(at, exported.find('"', at) - at));
    }
    EXPECT_EQ(bent, std::multiset<std::string>{"track_connection2_bent.cgs"}) << exported;
    for (const std::string& name : bent) {
        CGS::Geometry<CGS::StdDef> loaded;
        EXPECT_TRUE(loaded.loadFromFile((exportFolder() / name).string().c_str())) << name;
        EXPECT_TRUE(loaded.checkIntegrity()) << name;
    }
    // The road is bent again when node1 is released 3 units aside, as the reloaded map bends it.
    const float straight = bentWidth(folder / "straight.cgs");
    const float dragged = bentWidth(folder / "dragged.cgs");
    EXPECT_GT(straight, 0);
    EXPECT_GT(std::fabs(dragged - straight), 0.5f) << straight << " " << dragged;
    EXPECT_NEAR(bentWidth(exportFolder() / "track_connection2_bent.cgs"), dragged, 1e-3);
}

// Two nodes; node0's outbound end names a stub that is not there, and the connection at its slot 1,
// a start position, waits for it.
const char* const waitingMap = R"(<?xml version="1.0" encoding="UTF-8" ?>
<map>
  <xtracks>
    <track name="t">
      <nodes>
        <node id="0" name="node0" position="0,0,0" direction="-1,0,0" y_align="0,1,0" width="1" height="1" outbound="missing.gra[Split]" />
        <node id="1" name="node1" position="12,0,0" direction="-1,0,0" y_align="0,1,0" width="1" height="1" />
      </nodes>
      <connections>
        <connection id="2" name="connection2" position="6,0,0" start_position="forward">
          <from id="0" slot="1" flipped="false" outbound="true" />
          <to id="1" slot="0" flipped="true" outbound="false" />
        </connection>
      </connections>
    </track>
  </xtracks>
</map>
)";

// The sample circuit where none of its files are, then a map whose connection waits for a missing stub:
// both windows draw; the connection is not drawn or picked (a click where it would run and Delete leave
// it), the nodes at its ends are dragged, the track is renamed, and the export leaves its ends out with
// a line; the map saved keeps it as it was read with the nodes where they were dragged, and unloads.
TEST_F(RoadTrackSession, AConnectionWaitingForItsStubIsOneWithoutThatEnd)
{
    write("w.map", waitingMap);
    fs::create_directories(folder / "alone");
    fs::copy_file(folder / "samples" / "circuit.map", folder / "alone" / "circuit.map");
    const pid_t child = start({(folder / "alone" / "circuit.map").string()});
    ASSERT_TRUE(waitFor("'circuit' loaded")) << read(folder / "out.txt");
    const AppTesting::TGeometry circuit = geometryOf("circuit");
    ASSERT_GT(circuit.width, 0);
    EXPECT_GT(screenshotColours(circuit, "kept_circuit.png"), 20);
    ASSERT_TRUE(typeAndWaitFor("/load w.map", "'w' loaded")) << read(folder / "out.txt");
    window = geometryOf("w");
    ASSERT_GT(window.width, 0);

    ASSERT_TRUE(typeAndWaitFor("/w/xtracks/t/rename road", "Namechange successful"));
    focus("w");
    drag(pixel(0, 0, 0), pixel(-2, 0, 0), pixel(-4, 0, 0));
    drag(pixel(12, 0, 0), pixel(10, 0, 0), pixel(8, 0, 0));
    xdotool(pixel(2, 0, 0) + " click 1");
    xdotool("key Delete");
    EXPECT_GT(screenshotColours(window, "waiting_connection.png"), 20);
    std::size_t mark = outputMark();
    choose("Run", popup("Run", {"Export", "Export and Run"}), "Export");
    EXPECT_TRUE(waitFor(
        "Not exported: the ends of connection 'connection2' (a stub they need is unresolved)\n", mark))
        << read(folder / "out.txt");
    ASSERT_TRUE(waitForFile(exportFolder() / "map.xml"));
    ASSERT_TRUE(typeAndWaitFor("/w/saveAs w2", "w2.map")) << read(folder / "out.txt");
    ASSERT_TRUE(typeAndWaitFor("/w/unload", "'w' unloaded")) << read(folder / "out.txt");
    type("quit");
    EXPECT_EQ(finish(child), 0);
    EXPECT_EQ(transcript(), read(fs::path(VESTREL_FIXTURES) / "app" / "waiting_connection_transcript.txt"));

    // The saved connection is the one read; the nodes are where they were dragged.
    std::string saved = MapTesting::elementTree(folder / "w2.map");
    std::erase(saved, '\r');
    for (const char* line :
         {"/map/xtracks/track name=\"road\" [",
          "/map/xtracks/track/connections/connection id=\"2\" name=\"connection2\" position=\"6,0,0\" "
          "start_position=\"forward\" [",
          "/map/xtracks/track/connections/connection/from id=\"0\" slot=\"1\" flipped=\"false\" "
          "outbound=\"true\" []",
          "/map/xtracks/track/connections/connection/to id=\"1\" slot=\"0\" flipped=\"true\" "
          "outbound=\"false\" []"})
        EXPECT_NE(saved.find(line), std::string::npos) << line << "\n" << saved;
    XML::Container document;
    document.loadFromFile((folder / "w2.map").string().c_str());
    const XML::Node* nodes = document.find("map/xtracks/track/nodes");
    ASSERT_NE(nodes, nullptr);
    std::vector<float> dragged;
    for (const XML::Node& node : nodes->children) {
        float position[3] = {};
        const XML::TAttribute* text = node.attribute("position");
        ASSERT_NE(text, nullptr);
        ASSERT_EQ(std::sscanf(text->value.c_str(), "%f,%f,%f", &position[0], &position[1], &position[2]), 3);
        dragged.push_back(position[0]);
        if (node.attribute("outbound")) {
            EXPECT_EQ(std::string(node.attribute("outbound")->value.c_str()), "missing.gra[Split]");
        }
    }
    ASSERT_EQ(dragged.size(), 2u);
    EXPECT_NEAR(dragged[0], -4, 0.5f);
    EXPECT_NEAR(dragged[1], 8, 0.5f);
    // The export has the connection without its ends.
    const std::string exported = read(exportFolder() / "map.xml");
    EXPECT_NE(exported.find("<segment id=\"2\""), std::string::npos) << exported;
    EXPECT_EQ(exported.find("<from"), std::string::npos) << exported;
}

// The map above (its nodes moved) opened where its missing.gra is not: a road copied there, dropped onto the
// window and its Split icon (the variant the map names) dragged onto node0's outbound end resolves the kept
// stub as a load beside the file does. The connection that waited at slot 1 attaches and is drawn; the map
// saved holds it as read, and opened again beside the file it is linked and drawn.
TEST_F(RoadTrackSession, AKeptStubsOwnVariantDraggedOntoItsEndAttachesItsConnection)
{
    // node0 at -10 and node1 at 6 on the x axis, so that the stub in front of node0 and the connection
    // from it into node1 lie left of the icons.
    std::string map = waitingMap;
    map.replace(map.find("position=\"0,0,0\""), std::strlen("position=\"0,0,0\""), "position=\"-10,0,0\"");
    map.replace(map.find("position=\"12,0,0\""), std::strlen("position=\"12,0,0\""), "position=\"6,0,0\"");
    write("w.map", map);
    const pid_t child = start({(folder / "w.map").string()});
    ASSERT_TRUE(waitFor("'w' loaded")) << read(folder / "out.txt");
    window = geometryOf("w");
    ASSERT_GT(window.width, 0);
    // On the way into node1, where the connection runs once it is linked.
    const ScreenSupport::TPicture waiting = around(2, 0, 0);
    ASSERT_FALSE(waiting.empty());

    fs::copy_file(folder / "samples" / "road.gra", folder / "missing.gra");
    std::size_t mark = outputMark();
    dropFiles("w", {folder / "missing.gra"});
    ASSERT_TRUE(waitFor("Imported graph mesh", mark)) << read(folder / "out.txt");
    // The icons: the clear assignment, then missing, missing_split and missing_ramp.
    focus("w");
    mark = outputMark();
    drag(icon(2), pixel(-9.5f, 0, 0), pixel(-9, 0, 0));
    ASSERT_TRUE(waitFor("Updated stub 1 of node 'node0' to 'missing_split'\n", mark))
        << read(folder / "out.txt");
    EXPECT_NE(around(2, 0, 0).rgb, waiting.rgb);
    EXPECT_GT(screenshotColours(window, "kept_stub_resolved.png"), 20);

    ASSERT_TRUE(typeAndWaitFor("/w/saveAs w2", "w2.map")) << read(folder / "out.txt");
    ASSERT_TRUE(typeAndWaitFor("/w/unload", "'w' unloaded")) << read(folder / "out.txt");
    ASSERT_TRUE(typeAndWaitFor("/load w2.map", "'w2' loaded")) << read(folder / "out.txt");
    window = geometryOf("w2");
    ASSERT_GT(window.width, 0);
    EXPECT_NE(around(2, 0, 0).rgb, waiting.rgb);
    EXPECT_GT(screenshotColours(window, "kept_stub_reopened.png"), 20);
    ASSERT_TRUE(typeAndWaitFor("/w2/saveAs w3", "w3.map")) << read(folder / "out.txt");
    type("quit");
    EXPECT_EQ(finish(child), 0);
    EXPECT_EQ(transcript(), read(fs::path(VESTREL_FIXTURES) / "app" / "kept_stub_drop_transcript.txt"));

    // The stub is saved as the map named it, the connection as it was read; the map opened again saves
    // the same.
    std::string saved = MapTesting::elementTree(folder / "w2.map");
    std::erase(saved, '\r');
    for (const char* line :
         {"outbound=\"missing.gra[Split]\"",
          "/map/xtracks/track/connections/connection id=\"2\" name=\"connection2\" ",
          "/map/xtracks/track/connections/connection/from id=\"0\" slot=\"1\" flipped=\"false\" "
          "outbound=\"true\" []",
          "/map/xtracks/track/connections/connection/to id=\"1\" slot=\"0\" flipped=\"true\" "
          "outbound=\"false\" []"})
        EXPECT_NE(saved.find(line), std::string::npos) << line << "\n" << saved;
    std::string again = MapTesting::elementTree(folder / "w3.map");
    std::erase(again, '\r');
    EXPECT_EQ(again.substr(again.find("/map/xtracks")), saved.substr(saved.find("/map/xtracks")));
}

// The sample circuit with six pairs of nodes that no connection uses, in the view: node5 and node6 at
// z = -8, ..., node15 and node16 at z = 7, each pair from x = -12 to x = -2 facing along -x like the
// circuit's own nodes.
std::string circuitWithFreeNodes(const std::string& circuit)
{
    std::string nodes;
    for (unsigned pair = 0; pair < 6; ++pair)
        for (unsigned side = 0; side < 2; ++side) {
            const std::string id = std::to_string(5 + 2 * pair + side);
            nodes += "<node id=\"" + id + "\" name=\"node" + id + "\" position=\"" + (side ? "-2" : "-12") +
                     ",0," + std::to_string(-8 + 3 * int(pair)) +
                     "\" direction=\"-1,0,0\" y_align=\"0,1,0\" width=\"1\" height=\"1\" />\n";
        }
    std::string map = circuit;
    const std::size_t end = map.find("</nodes>");
    if (end != std::string::npos)
        map.insert(end, nodes);
    return map;
}

// A copy of the sample circuit with free node pairs, its sun turned red: "connect" with a tile the map
// has not imported yet, typed into the drawing editor and run from a script loaded once the map is
// drawn, each with a CGS file, a graph mesh and a tile open as a document of its own. Each connection
// is made with its tile, which is imported with its line, and the map is drawn with them; the map
// saved holds every connection with its tile, and the red sun.
TEST_F(RoadTrackSession, AConnectionWithATileNotYetImportedIsMadeWithIt)
{
    struct TCase
    {
        bool typed;
        const char* tile;
        const char* copyOf;
        bool openAlone;
        unsigned from, to;
    };
    const TCase cases[] = {
        {true, "other.cgs", "buggy.cgs", false, 5, 6},    {true, "other.gra", "road.gra", false, 7, 8},
        {true, "alone.cgs", "buggy.cgs", true, 9, 10},    {false, "script.cgs", "buggy.cgs", false, 11, 12},
        {false, "script.gra", "road.gra", false, 13, 14}, {false, "apart.gra", "road.gra", true, 15, 16},
    };
    write("samples/c2.map", circuitWithFreeNodes(read(folder / "samples" / "circuit.map")));
    std::vector<std::string> arguments = {(folder / "samples" / "c2.map").string()};
    std::string script;
    for (const TCase& row : cases) {
        fs::copy_file(folder / "samples" / row.copyOf, folder / row.tile);
        if (row.openAlone)
            arguments.push_back((folder / row.tile).string());
        if (!row.typed)
            script += "/c2/xtracks/road/connect node" + std::to_string(row.from) + " node" +
                      std::to_string(row.to) + " " + row.tile + "\n";
    }
    write("connect.script", script);
    const pid_t child = start(arguments);
    for (const char* name : {"'c2' loaded", "'alone' loaded", "'apart' loaded"})
        ASSERT_TRUE(waitFor(name)) << read(folder / "out.txt");
    placeBesideConsole("c2");
    // Above the documents of their own, which open where it now stands.
    EXPECT_EQ(shell("timeout 60 xdotool search --sync --onlyvisible --name '^c2$' windowraise"), 0);
    ASSERT_TRUE(typeAndWaitFor("/c2/env/lights/sun/color = 1,0,0", "color set to"));
    EXPECT_TRUE(waitUntilShown(window));
    const ScreenSupport::TPicture before =
        ScreenSupport::grab(window.x, window.y, window.width, window.height);

    const std::string folderPath = fs::canonical(folder).string();
    const auto imported = [&](const TCase& row) {
        return std::string(std::string_view(row.tile).ends_with(".gra") ? "Imported graph mesh '"
                                                                        : "Imported CGS mesh '") +
               folderPath + "/" + row.tile + "'\n";
    };
    for (const TCase& row : cases) {
        if (row.typed) {
            ASSERT_TRUE(typeAndWaitFor("/c2/xtracks/road/connect node" + std::to_string(row.from) + " node" +
                                           std::to_string(row.to) + " " + row.tile,
                                       imported(row)))
                << row.tile << "\n"
                << read(folder / "out.txt");
        }
    }
    ASSERT_TRUE(typeAndWaitFor("/load connect.script", "Script execution finished"))
        << read(folder / "out.txt");
    EXPECT_TRUE(waitUntilShown(window));
    const ScreenSupport::TPicture after =
        ScreenSupport::grab(window.x, window.y, window.width, window.height);
    EXPECT_GT(differingPixels(before, after), 0u) << "the new connections are not drawn";
    ASSERT_TRUE(typeAndWaitFor("/c2/saveAs c3", "c3.map")) << read(folder / "out.txt");
    type("quit");
    EXPECT_EQ(finish(child), 0);

    const std::string output = read(folder / "out.txt");
    for (const TCase& row : cases)
        EXPECT_NE(output.find(imported(row)), std::string::npos) << row.tile << "\n" << output;
    for (const char* unwanted : {"Fatal", "Unable to bend", "Error"})
        EXPECT_EQ(output.find(unwanted), std::string::npos) << unwanted << "\n" << output;
    XML::Container saved;
    saved.loadFromFile((folder / "c3.map").string().c_str());
    const XML::Node* sun = saved.find("map/environment/light");
    ASSERT_NE(sun, nullptr);
    ASSERT_NE(sun->attribute("color"), nullptr);
    EXPECT_EQ(std::string(sun->attribute("color")->value.c_str()), "1,0,0");
    XML::Node* connections = saved.find("map/xtracks/track/connections");
    ASSERT_NE(connections, nullptr);
    // Each connection by the ids of its ends, with its tile.
    std::set<std::string> made;
    for (XML::Node& connection : connections->children) {
        std::string ends;
        for (const char* end : {"from", "to"})
            if (const XML::Node* record = connection.find(end); record && record->attribute("id"))
                ends += std::string(record->attribute("id")->value.c_str()) + " ";
        const XML::TAttribute* tile = connection.attribute("tile");
        made.insert(ends + (tile ? tile->value.c_str() : "(none)"));
    }
    for (const TCase& row : cases)
        EXPECT_EQ(made.count(std::to_string(row.from) + " " + std::to_string(row.to) + " " + row.tile), 1u)
            << row.tile;
}

// The sample circuit, its window moved beside the console: a click selects node0, whose folder becomes
// the console's, and Delete in the map's view erases it. The console at once shows the prompt of the
// folder above, as it draws itself when it has something to draw, and the menus of the selected node
// and segment are grayed. A light clicked and erased the same way leaves the console its new prompt too.
TEST_F(RoadTrackSession, DeleteInTheViewLeavesTheConsoleItsNewPromptAndTheMenusNoSelection)
{
    const pid_t child = start({(folder / "samples" / "circuit.map").string()});
    ASSERT_TRUE(waitFor("'circuit' loaded")) << read(folder / "out.txt");
    const AppTesting::TGeometry console = placeBesideConsole("circuit");
    ASSERT_GT(window.x, console.x + console.width);
    const TPopup roads = popup("RoadTrack", {"Active Track", "-", "New Track", "-", "New Node", "-",
                                             "Selected Node", "Selected Segment"});
    struct TRow
    {
        const char* name;
        float at[3];
        bool node;
    };
    const TRow rows[] = {{"node0", {-12, 0, 11}, true}, {"lamp", {-8, 4, 6}, false}};
    for (const TRow& row : rows) {
        focus("circuit");
        xdotool(pixel(row.at[0], row.at[1], row.at[2]) + " click 1");
        if (row.node) {
            open("RoadTrack");
            EXPECT_LT(darkestInItem(roads, "Selected Node"), 0x60) << "node0 is selected";
            xdotool("key Escape");
        }
        xdotool("key Delete");
        const ScreenSupport::TPicture shown =
            ScreenSupport::grab(console.x, console.y, console.width, console.height);
        ASSERT_TRUE(waitUntilShown(console));
        const ScreenSupport::TPicture drawn =
            ScreenSupport::grab(console.x, console.y, console.width, console.height);
        EXPECT_TRUE(shown.rgb == drawn.rgb) << row.name << ": the console shows what it no longer draws";
        if (row.node) {
            open("RoadTrack");
            EXPECT_GE(darkestInItem(roads, "Selected Node"), 0x9C - 8);
            EXPECT_GE(darkestInItem(roads, "Selected Segment"), 0x9C - 8);
            xdotool("key Escape");
        }
    }
    ASSERT_TRUE(typeAndWaitFor("/circuit/saveAs after", "after.map")) << read(folder / "out.txt");
    type("quit");
    EXPECT_EQ(finish(child), 0);
    const std::string output = read(folder / "out.txt");
    EXPECT_NE(output.find("Erasing node 'node0'\nErasing connection 'connection3'\n"), std::string::npos)
        << output;
    const std::string saved = read(folder / "after.map");
    for (const char* erased : {"name=\"node0\"", "name=\"lamp\""})
        EXPECT_EQ(saved.find(erased), std::string::npos) << erased << "\n" << saved;
    EXPECT_NE(saved.find("name=\"node1\""), std::string::npos) << saved;
}

// The sample circuit beside the console. Each change typed into the console is drawn before its set
// returns: the lights with their new colour, type and place, the road bent along its moved node; the
// console shows the echo. A road variant dragged onto a node's stub prints its line, which the console
// shows at once too. Each time, what the screen shows once the editor has handled the input is what the
// windows draw when they are asked to paint again, and the pointer does not move in between.
TEST_F(RoadTrackSession, ATypedChangeIsDrawnAtOnceAndSoIsTheLineOfADrop)
{
    const pid_t child = start({(folder / "samples" / "circuit.map").string()});
    ASSERT_TRUE(waitFor("'circuit' loaded")) << read(folder / "out.txt");
    // The pointer rests outside both windows.
    xdotool("mousemove 1270 1010");
    const AppTesting::TGeometry console = placeBesideConsole("circuit");
    ASSERT_GT(window.x, console.x + console.width);
    const auto grab = [](const AppTesting::TGeometry& area) {
        return ScreenSupport::grab(area.x, area.y, area.width, area.height);
    };
    struct TRow
    {
        const char* line;
        const char* echo;
    };
    const TRow rows[] = {
        {"/circuit/env/lights/lamp/color = 1,0.1,0.1", "color set to "},
        {"/circuit/env/lights/sun/color = 0.2,0.3,1", "color set to "},
        {"/circuit/env/lights/lamp/position = 6,2,8", "position set to "},
        {"/circuit/env/lights/lamp/type = spot", "type set to "},
        {"/circuit/xtracks/road/nodes/node1/position = -2,0,6", "position set to "},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_TRUE(waitUntilShown(window));
        const ScreenSupport::TPicture before = grab(window);
        const std::size_t mark = outputMark();
        type(row.line);
        EXPECT_TRUE(waitFor(row.echo, mark)) << read(folder / "out.txt");
        const ScreenSupport::TPicture map = grab(window);
        const ScreenSupport::TPicture echoed = grab(console);
        EXPECT_GT(differingPixels(before, map), 0u) << "nothing of the change is drawn";
        EXPECT_EQ(drawnAgain(window, map), 0u) << "the map shows what it no longer draws";
        EXPECT_EQ(drawnAgain(console, echoed), 0u) << "the console shows what it no longer draws";
    }

    // The icons: the clear assignment, the buggy, the road and its two variants. The ramp goes onto
    // node2's Split stub, on its outbound end (towards +x).
    focus("circuit");
    EXPECT_TRUE(waitUntilShown(console));
    const ScreenSupport::TPicture before = grab(console);
    const std::size_t mark = outputMark();
    drag(icon(4), pixel(8.5f, 0, 11), pixel(9, 0, 11));
    ASSERT_TRUE(waitFor("Updated stub 1 of node 'node2' to 'road_ramp'\n", mark)) << read(folder / "out.txt");
    const ScreenSupport::TPicture printed = grab(console);
    EXPECT_GT(differingPixels(before, printed), 0u) << "the console does not show the line";
    EXPECT_EQ(drawnAgain(console, printed), 0u) << "the console shows what it no longer draws";
    type("quit");
    EXPECT_EQ(finish(child), 0);
}

// The sample circuit edited (node0 moved, the lamp green), then, with the editor short of memory, given
// two copies of a geometry whose textures cannot be made: one as node0's inbound stub, one dropped onto
// the window, whose icon cannot be made. Each import prints one line and is not drawn, and the map goes
// on drawing; the second dragged onto the buggy "prize" is placed there, not drawn either. Each import's
// line comes before the line of what could not be drawn of it. The export
// writes both imports' geometry from their files, and the map saved has every edit and each import as
// it was typed, dropped or placed.
TEST_F(RoadTrackSession, AnImportThatCannotGetMemoryCostsOnlyItself)
{
    MemoryTesting::writeTrailerWithFace(folder / "samples" / "trailer.cgs", folder / "stub.cgs",
                                        MemoryTesting::hugeFace());
    fs::copy_file(folder / "stub.cgs", folder / "listed.cgs");
    const pid_t child = startLimitable({(folder / "samples" / "circuit.map").string()});
    ASSERT_TRUE(waitFor("'circuit' loaded")) << read(folder / "out.txt");
    geometryOf("circuit");
    // Tall enough for the icons of seven droppables, each of which shows only in its view's column.
    EXPECT_EQ(shell("timeout 60 xdotool search --onlyvisible --name '^circuit$' windowsize --sync 400 720"),
              0);
    window = geometryOf("circuit");
    ASSERT_GT(window.height, 700);
    ASSERT_TRUE(typeAndWaitFor("/circuit/xtracks/road/nodes/node0/position = -12,0,13", "position set to"));
    ASSERT_TRUE(typeAndWaitFor("/circuit/env/lights/lamp/color = 0,1,0", "color set to"));
    // The address space may grow by 512 MB past what the editor holds with the circuit shown.
    AppTesting::limitAddressSpace(child, 512ull << 20);

    const std::string folderPath = fs::canonical(folder).string();
    const auto notDrawn = [&](const std::string& name) {
        return "Import '" + name + "' of '" + folderPath + "/" + name +
               ".cgs' in 'circuit' is not drawn: out of memory while making its texture 'trailer_'\n";
    };
    ASSERT_TRUE(typeAndWaitFor("/circuit/xtracks/road/nodes/node0/inbound_stub = stub.cgs", notDrawn("stub")))
        << read(folder / "out.txt");
    dropFiles("circuit", {folder / "listed.cgs"});
    ASSERT_TRUE(waitFor(notDrawn("listed"))) << read(folder / "out.txt");
    // The icons: the clear assignment, the buggy, the road and its two variants, stub and listed.
    focus("circuit");
    drag(icon(6), pixel(6, 0.7f, 6), pixel(6, 0.7f, 8));
    EXPECT_GT(screenshotColours(window, "circuit_without_memory.png"), 20);
    const std::size_t mark = outputMark();
    choose("Run", popup("Run", {"Export", "Export and Run"}), "Export");
    ASSERT_TRUE(waitForFile(exportFolder() / "map.xml")) << read(folder / "out.txt");
    ASSERT_TRUE(typeAndWaitFor("/circuit/saveAs edited", "edited.map")) << read(folder / "out.txt");
    type("quit");
    EXPECT_EQ(finish(child), 0);

    const std::string output = read(folder / "out.txt");
    for (const std::string& line : {notDrawn("stub"), notDrawn("listed")})
        EXPECT_EQ(output.find(line), output.rfind(line)) << line;
    // Each import is said before what could not be drawn of it.
    for (const std::string name : {"stub", "listed"})
        EXPECT_LT(output.find("Imported CGS mesh '" + folderPath + "/" + name + ".cgs'\n"),
                  output.find(notDrawn(name)))
            << output;
    for (const char* unwanted : {"unloaded", "bad_alloc", "Error"})
        EXPECT_EQ(output.find(unwanted), std::string::npos) << unwanted << "\n" << output;
    EXPECT_EQ(output.find("Not exported", mark), std::string::npos) << output;
    const std::string saved = read(folder / "edited.map");
    for (const char* text :
         {"<node id=\"0\" name=\"node0\" position=\"-12,0,13\"", "name=\"lamp\"", "color=\"0,1,0\"",
          "inbound=\"stub.cgs", "<import name=\"stub\" src=\"stub.cgs\" />",
          "<import name=\"listed\" src=\"listed.cgs\" />", "src=\"listed\" name=\"prize\""})
        EXPECT_NE(saved.find(text), std::string::npos) << text << "\n" << saved;
    for (const char* name : {"stub.cgs", "listed.cgs"}) {
        CGS::Geometry<CGS::StdDef> exported;
        EXPECT_TRUE(exported.loadFromFile((exportFolder() / name).string().c_str())) << name;
    }
}

} // namespace
