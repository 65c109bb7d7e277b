// Road tracks headless, with the fake backend: ids, connecting nodes by command and by Shift-selection,
// drops of tiles and stubs, the stub variables, erasing, nodes that move their bent connections, picks,
// the saved and exported forms, damaged files and the names of exported bent tiles.
#include "app/editor.h"
#include "app/resource_classes/map/map_class.h"
#include "app/resource_classes/map/map_support.h"
#include "engine/interface/input.h"
#include "geometry/cgs_file.h"
#include "geometry/graph_mesh/graph_mesh_test_support.h"
#include "string/name64.h"
#include "string/quoted_bytes.h"

#include <sys/stat.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace {

using MapTesting::readAll;

using App::MapFile;
using Lines = std::vector<std::string>;
namespace XT = App::XTrack;
using MC = App::MapComponents::Import;
using App::MapComponents::ClearAssignment;

// A curved road cross-section; its Split variant has two connectors.
void writeRoad(const std::filesystem::path& file)
{
    Graph graph;
    GraphMeshTestSupport::makeGraph(graph, {{4, 0}, {0, 0.5f}, {-4, 0}}, {{0, 1, 1, 1}, {1, 2, 1, 1}});
    GraphMesh mesh;
    GraphMeshTestSupport::makeMesh(mesh, graph, {{{-1, 0}, {0, 1}}, {{0, 0.2f}, {1, 1}}, {{1, 0}, {1, 0}}});
    mesh.writeXML(file.string().c_str());
}

// Three nodes in a row along x (each pointing along -x), a Split stub on node2's outbound end, and two
// connections bending the plain road.
const char* const roadMap = R"(<?xml version="1.0" encoding="UTF-8" ?>
<map>
  <xtracks>
    <track name="road">
      <nodes>
        <node id="0" name="start" position="0,0,0" direction="-1,0,0" y_align="0,1,0" width="1" height="1" function="2"/>
        <node id="1" position="30,0,0" direction="-1,0,0" y_align="0,1,0" width="1" height="1"/>
        <node id="2" position="60,0,0" direction="-1,0,0" y_align="0,1,0" width="1" height="1" function="1" outbound="imports/road.gra[Split]"/>
      </nodes>
      <connections>
        <connection id="3" name="connection3" position="15,0,0" start_position="forward" tile="imports/road.gra" repetitive="true">
          <from id="0" slot="0" flipped="true" outbound="true"/>
          <to id="1" slot="0" flipped="false" outbound="false"/>
        </connection>
        <connection id="4" position="45,0,0">
          <from id="1" slot="0" flipped="true" outbound="true"/>
          <to id="2" slot="0" flipped="false" outbound="false"/>
        </connection>
      </connections>
    </track>
  </xtracks>
</map>
)";

class XTrackTest : public MapTesting::MapShellTest
{
protected:
    void SetUp() override
    {
        MapShellTest::SetUp();
        testing::internal::CaptureStdout();
        writeRoad(folder / "imports" / "road.gra");
        testing::internal::GetCapturedStdout();
    }

    MapFile* loadMap(const std::string& name, const std::string& text)
    {
        testing::internal::CaptureStdout();
        App::loadResource(write(name, text).c_str());
        testing::internal::GetCapturedStdout();
        return map(App::baseNameOf(name.c_str()).c_str());
    }
    MapFile* newMap()
    {
        createMapFromMenu();
        return map("new_map");
    }
    static XT::Node* addNode(MapFile& file, float x, float y, float z)
    {
        file.camera.focus[0] = x;
        file.camera.focus[1] = y;
        file.camera.focus[2] = z;
        return file.createRoadNode();
    }
    // The centre of the view looks down at the point from above.
    static void aimAt(MapFile& file, const float (&point)[3])
    {
        std::copy(point, point + 3, file.camera.focus);
        file.camera.offset[2] = -20;
        file.camera.angles[0] = 60;
        file.camera.angles[1] = 20;
        file.camera.updateRotation();
        file.camera.makePerspective(45, 1, 0.1f, 1000);
        file.mouse.x = file.mouse.y = 0.5f;
    }
    static MC* import(MapFile& file, const char* name) { return file.findImport(name); }
    bool run(MapFile& file, const std::string& statement, const char* folderPath = "xtracks/road")
    {
        CLI::Interpretor& cli = CLI::interpretor();
        cli.focus = file.rootFolder;
        EXPECT_TRUE(cli.changeFolder(folderPath)) << folderPath;
        testing::internal::CaptureStdout();
        const bool done = cli.execute(statement.c_str());
        testing::internal::GetCapturedStdout();
        return done;
    }
    // Prints without the lines of imports and hulls.
    Lines quietPrinted()
    {
        Lines lines;
        for (const std::string& line : printed())
            if (line.rfind("Imported", 0) != 0 && line.rfind("Physical hull", 0) != 0 &&
                line.rfind(" Vertices", 0) != 0 && line.rfind(" Triangles", 0) != 0 &&
                line.rfind(" Quads", 0) != 0 && line.rfind("Warning: Unable to load texture", 0) != 0 &&
                line.rfind("Now processing", 0) != 0 && line.rfind("Map Composition", 0) != 0 &&
                line != "warning: XML@map/info not found")
                lines.push_back(line);
        return lines;
    }
    // The plain road's tile, imported without a use.
    static const CGS::Tile* lookupTileOnce(MapFile& file)
    {
        testing::internal::CaptureStdout();
        const CGS::Tile* tile = XT::lookupTile(file, nullptr, "imports/road.gra", 0, true);
        testing::internal::GetCapturedStdout();
        return tile;
    }
    // A path as the map's lines quote a name, with the temporary folder written as "<dir>".
    std::string linesQuote(const std::string& path) const
    {
        std::string shown = escapedBytes(path).c_str();
        if (shown.rfind(folder.string(), 0) == 0)
            shown.replace(0, folder.string().size(), "<dir>");
        return shown;
    }
    static std::string variable(const std::string& path)
    {
        CLI::Variable* found = CLI::interpretor().lookupVariable(path.c_str());
        return found ? found->toString().c_str() : "(none)";
    }
    // The "from" and "to" of each connection of the map's first road track, in list order.
    static Lines connectionEnds(MapFile& file)
    {
        Lines ends;
        const XT::Track& track = *file.roadTracks.at(0);
        const std::string base = "/" + std::string(file.name.c_str()) + "/xtracks/" + track.name.c_str();
        for (const XT::Connection* connection : track.connections) {
            const std::string folder = base + "/connections/" + connection->name.c_str();
            ends.push_back(variable(folder + "/from") + " " + variable(folder + "/to"));
        }
        return ends;
    }
    // A hub: node0 with the Split variant of later/road.gra on its outbound end, connected at its two
    // slots to node1 and node2; saved as hub.map, whose text is returned, and unloaded, with later/
    // renamed to hidden/ so that the stub does not resolve.
    std::string hubMap()
    {
        MapFile* file = newMap();
        EXPECT_NE(file, nullptr);
        if (!file)
            return "";
        addNode(*file, 0, 0, 0);
        addNode(*file, -40, 0, -20);
        addNode(*file, -40, 0, 20);
        std::filesystem::create_directories(folder / "later");
        std::filesystem::copy_file(folder / "imports" / "road.gra", folder / "later" / "road.gra");
        testing::internal::CaptureStdout();
        EXPECT_TRUE(
            CLI::interpretor().assign("/new_map/xtracks/track/nodes/node0/outbound_stub", "later/road.gra"));
        testing::internal::GetCapturedStdout();
        run(*file, "connect node0 node1", "xtracks/track");
        run(*file, "connect node0 node2", "xtracks/track");
        file->saveAs((folder / "hub.map").string().c_str());
        App::executeLine("/new_map/unload");
        std::filesystem::rename(folder / "later", folder / "hidden");
        const std::string saved = readAll(folder / "hub.map");
        EXPECT_NE(saved.find("slot=\"1\""), std::string::npos) << saved;
        return saved;
    }
};

// ---- ids and connecting ------------------------------------------------------------------------------

TEST_F(XTrackTest, NewNodesTakeTheFirstFreeIdAndConnectChecksItsArguments)
{
    MapFile* file = loadMap("ids.map", R"(<map><xtracks><track name="road"><nodes>
        <node id="0" position="0,0,0"/><node id="1" position="20,0,0"/><node id="3" position="0,0,40"/>
        </nodes></track></xtracks></map>)");
    ASSERT_NE(file, nullptr);
    XT::Node* added = addNode(*file, 40, 0, 0);
    EXPECT_EQ(added->id, 2u);
    EXPECT_EQ(std::string(added->name.c_str()), "node2");
    EXPECT_EQ(addNode(*file, 80, 0, 0)->id, 4u);
    EXPECT_EQ(variable("/ids/xtracks/road/nodes/node2/inbound_stub"), "<none>");
    printed();

    struct Case
    {
        std::string arguments;
        Lines lines;
        unsigned connections;
    };
    const Lines invalid{"Invalid parameters. Both parameters must be valid node names"};
    const Case cases[] = {
        {"node1 node1", {"Nodes are identical"}, 0},
        {"no node1", invalid, 0},
        {"nodeX node1", invalid, 0},
        {"node-1 node1", invalid, 0},
        {"node1", invalid, 0},
        {"node9 node1", {"Invalid node index: 9"}, 0},
        {"node0x1A node9", {"Invalid node index: 26"}, 0},
        {"node3 node0x4 imports/missing.gra", {"Error: Unable to locate 'imports/missing.gra'"}, 1},
        {"node0 node1", {}, 2},
        {"node0 node1 imports/road.gra", {}, 3},
        {"node0 node1", {"Unable to plot free path between nodes 0 and 1"}, 3},
    };
    XT::Track& track = *file->roadTracks.at(0);
    for (const Case& c : cases) {
        run(*file, "connect " + c.arguments);
        EXPECT_EQ(quietPrinted(), c.lines) << c.arguments;
        EXPECT_EQ(track.connections.count(), c.connections) << c.arguments;
    }
    // The hexadecimal name found node 3; the tile path that did not import gave no tile.
    XT::Connection& first = *track.connections.at(0);
    EXPECT_EQ(first.endNode(1)->id, 4u);
    EXPECT_EQ(first.tile, nullptr);
    EXPECT_EQ(track.connections.at(1)->tile, nullptr);
    XT::Connection& tiled = *track.connections.at(2);
    ASSERT_NE(tiled.tile, nullptr);
    EXPECT_EQ(import(*file, "road")->mode, 0u);
    EXPECT_EQ(tiled.tile, &import(*file, "road")->tile);
    EXPECT_EQ(import(*file, "road")->useCount, 0u) << "connection tiles are not counted";
    ASSERT_NE(tiled.bent, nullptr);
    EXPECT_GT(tiled.bent->geometry.material_field.count(), 0u);

    // connection6 joins node0 and node1 on the ends that face each other (both point along -x).
    EXPECT_EQ(std::string(track.connections.at(1)->name.c_str()), "connection6");
    EXPECT_EQ(variable("/ids/xtracks/road/connections/connection6/from"), "'Node0.in[-0]'");
    EXPECT_EQ(variable("/ids/xtracks/road/connections/connection6/to"), "'Node1.out[0]'");
    EXPECT_FALSE(CLI::interpretor().assign("/ids/xtracks/road/connections/connection6/from", "x"));
}

TEST_F(XTrackTest, ShiftSelectionConnectsTwoNodesOfOneTrack)
{
    MapFile* file = newMap();
    ASSERT_NE(file, nullptr);
    XT::Node* a = addNode(*file, 0, 0, 0);
    XT::Node* b = addNode(*file, 20, 0, 0);
    file->createRoadTrack();
    XT::Node* other = addNode(*file, 0, 0, 20);
    XT::Track& track = *file->roadTracks.at(0);
    printed();

    file->inputMap.pressed[Engine::shiftKey] = false;
    b->onSelect(a);
    EXPECT_EQ(track.connections.count(), 0u) << "no Shift";
    file->inputMap.pressed[Engine::shiftKey] = true;
    other->onSelect(a);
    EXPECT_EQ(file->roadTracks.at(1)->connections.count(), 0u) << "other track";
    b->onSelect(a);
    ASSERT_EQ(track.connections.count(), 1u);
    b->onSelect(a);
    EXPECT_EQ(track.connections.count(), 2u);
    b->onSelect(a);
    EXPECT_EQ(track.connections.count(), 2u) << "nothing free";
    EXPECT_EQ(quietPrinted(), (Lines{"Unable to plot free path between nodes node0 and node1"}));
    EXPECT_NE(CLI::interpretor().lookupFolder("/new_map/xtracks/track/connections/connection2"), nullptr);
    file->inputMap.pressed[Engine::shiftKey] = false;

    // Erasing a node erases both of its connections.
    EXPECT_TRUE(a->erase());
    EXPECT_EQ(quietPrinted(), (Lines{"Erasing node 'node0'", "Erasing connection 'connection2'",
                                     "Erasing connection 'connection3'"}));
    EXPECT_EQ(track.connections.count(), 0u);
    EXPECT_EQ(track.nodes.count(), 1u);
    EXPECT_EQ(CLI::interpretor().lookupFolder("/new_map/xtracks/track/nodes/node0"), nullptr);
    EXPECT_EQ(CLI::interpretor().lookupFolder("/new_map/xtracks/track/connections/connection2"), nullptr);
    EXPECT_EQ(track.lookup(0), nullptr);
    EXPECT_EQ(track.lookup(2), nullptr);
    EXPECT_EQ(b->connector[0].segment, nullptr);
    EXPECT_EQ(b->connector[1].segment, nullptr);

    // "delete" in a road track's folder takes the track with its nodes.
    EXPECT_TRUE(run(*file, "delete", "xtracks/track"));
    EXPECT_EQ(file->roadTracks.count(), 1u);
    EXPECT_EQ(CLI::interpretor().lookupFolder("/new_map/xtracks/track"), nullptr);
    EXPECT_EQ(file->activeRoadTrack, file->roadTracks.at(0));
}

// Shift-selection joins, for each node, its nearest free end towards the other node: the outbound end
// when the node's direction (the reverse of the file's "direction") points towards the other node, the
// inbound end otherwise, so the rear of two nodes facing one way leaves by its outbound end and the
// front one is entered by its inbound end, whichever is clicked first.
TEST_F(XTrackTest, ShiftSelectionJoinsTheEndsThatFaceTheOtherNode)
{
    struct Case
    {
        const char* name;
        const char* nodes;
        unsigned previous, clicked;
        const char* from;
        const char* to;
    };
    const char* const sameWay = R"(<node id="0" position="0,0,0" direction="-1,0,0" y_align="0,1,0"/>
        <node id="1" position="20,0,0" direction="-1,0,0" y_align="0,1,0"/>)";
    const Case cases[] = {
        {"same way, rear first", sameWay, 0, 1, "Node0.out[0]", "Node1.in[-0]"},
        {"same way, front first", sameWay, 1, 0, "Node1.in[-0]", "Node0.out[0]"},
        {"facing away from each other",
         R"(<node id="0" position="0,0,0" direction="1,0,0" y_align="0,1,0"/>
            <node id="1" position="20,0,0" direction="-1,0,0" y_align="0,1,0"/>)",
         0, 1, "Node0.in[-0]", "Node1.in[-0]"},
        {"facing each other",
         R"(<node id="0" position="0,0,0" direction="-1,0,0" y_align="0,1,0"/>
            <node id="1" position="20,0,0" direction="1,0,0" y_align="0,1,0"/>)",
         0, 1, "Node0.out[0]", "Node1.out[0]"},
        {"side by side",
         R"(<node id="0" position="0,0,0" direction="-1,0,0" y_align="0,1,0"/>
            <node id="1" position="0,0,20" direction="-1,0,0" y_align="0,1,0"/>)",
         0, 1, "Node0.in[-0]", "Node1.in[-0]"},
        {"the rear's outbound end taken",
         R"(<node id="0" position="0,0,0" direction="-1,0,0" y_align="0,1,0"/>
            <node id="1" position="20,0,0" direction="-1,0,0" y_align="0,1,0"/>
            <node id="2" position="10,0,30" direction="-1,0,0" y_align="0,1,0"/></nodes><connections>
            <connection id="3"><from id="0" slot="0" flipped="false" outbound="true"/>
            <to id="2" slot="0" flipped="true" outbound="false"/></connection></connections><nodes>)",
         0, 1, "Node0.in[0]", "Node1.in[-0]"},
        {"a stub on the front's inbound end: its connection point nearer the rear node",
         R"(<node id="0" position="0,0,3" direction="-1,0,0" y_align="0,1,0"/>
            <node id="1" position="20,0,0" direction="-1,0,0" y_align="0,1,0" inbound="imports/road.gra[Split]"/>)",
         0, 1, "Node0.out[0]", "Node1.in[1]"},
    };
    unsigned number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "shift" + std::to_string(number++);
        MapFile* file = loadMap(name + ".map", std::string("<map><xtracks><track name=\"road\"><nodes>") +
                                                   c.nodes + "</nodes></track></xtracks></map>");
        ASSERT_NE(file, nullptr);
        XT::Track& track = *file->roadTracks.at(0);
        XT::Node* previous = track.findNode(c.previous);
        XT::Node* clicked = track.findNode(c.clicked);
        ASSERT_TRUE(previous && clicked);
        const unsigned before = track.connections.count();
        file->inputMap.pressed[Engine::shiftKey] = true;
        clicked->onSelect(previous);
        file->inputMap.pressed[Engine::shiftKey] = false;
        ASSERT_EQ(track.connections.count(), before + 1);
        const std::string folder =
            "/" + name + "/xtracks/road/connections/" + track.connections.at(before)->name.c_str();
        EXPECT_EQ(variable(folder + "/from"), "'" + std::string(c.from) + "'");
        EXPECT_EQ(variable(folder + "/to"), "'" + std::string(c.to) + "'");
    }
}

// ---- drops and stubs ---------------------------------------------------------------------------------

TEST_F(XTrackTest, DropsBendConnectionsAndSetStubsWithTheirUseCounts)
{
    MapFile* file = loadMap("drops.map", roadMap);
    ASSERT_NE(file, nullptr);
    XT::Track& track = *file->roadTracks.at(0);
    XT::Node& node0 = *track.findNode(0);
    XT::Node& node1 = *track.findNode(1);
    XT::Node& node2 = *track.findNode(2);
    XT::Connection& plain = *track.connections.at(1);
    MC* road = import(*file, "road");
    MC* split = import(*file, "road_split");
    MC* ramp = import(*file, "road_ramp");
    ASSERT_TRUE(road && split && ramp);
    EXPECT_EQ(split->useCount, 1u);
    ClearAssignment* clear = dynamic_cast<ClearAssignment*>(file->droppables.at(0));
    ASSERT_NE(clear, nullptr);
    printed();

    // Connections take plain tiles and the clear icon only.
    EXPECT_FALSE(plain.canDrop(split));
    EXPECT_TRUE(plain.canDrop(road));
    EXPECT_TRUE(plain.canDrop(clear));
    EXPECT_EQ(plain.bent, nullptr);
    plain.drop(road);
    ASSERT_NE(plain.bent, nullptr);
    EXPECT_EQ(road->useCount, 0u);
    plain.drop(clear);
    EXPECT_EQ(plain.tile, nullptr);
    EXPECT_EQ(plain.bent, nullptr);

    // Node1's ends both link connections directly.
    EXPECT_FALSE(node1.canDrop(split));
    EXPECT_TRUE(node0.canDrop(split));
    EXPECT_TRUE(node2.canDrop(clear));

    // Node0's inbound end (behind it: it points along +x) is free.
    const float behind[3] = {-1, 0, 0};
    aimAt(*file, behind);
    node0.drop(split);
    EXPECT_EQ(node0.connector[0].stub, &split->tile);
    EXPECT_EQ(split->useCount, 2u);
    EXPECT_EQ(variable("/drops/xtracks/road/nodes/node0/inbound_stub"), split->tile.source.c_str());
    node0.drop(ramp);
    EXPECT_EQ(split->useCount, 1u);
    EXPECT_EQ(ramp->useCount, 1u);
    node0.drop(ramp);
    EXPECT_EQ(ramp->useCount, 1u) << "the same stub again changes nothing";
    const float far[3] = {500, 0, 500};
    aimAt(*file, far);
    node0.drop(clear);
    node0.drop(road);
    aimAt(*file, behind);
    node0.drop(clear);
    EXPECT_EQ(node0.connector[0].stub, nullptr);
    EXPECT_EQ(ramp->useCount, 0u);
    EXPECT_EQ(quietPrinted(),
              (Lines{"Updated stub 0 of node 'node0' to 'road_split'",
                     "Updated stub 0 of node 'node0' to 'road_ramp'", "NodeError: Don't know what to clear",
                     "NodeError: Don't know where to put tile 'road'", "Unset stub 0 of node 'node0'"}));

    // The stub variables.
    struct Case
    {
        const char* text;
        MC* stub;
        unsigned splitUses;
    };
    const std::string splitPath = split->tile.source.c_str();
    const Case cases[] = {
        {"imports/road.gra", split, 2},
        {splitPath.c_str(), split, 2},
        {"<none>", nullptr, 1},
        {"imports/road.gra", split, 2},
        {"", nullptr, 1},
        {"imports/missing.cgs", nullptr, 1},
    };
    CLI::Interpretor& cli = CLI::interpretor();
    for (const Case& c : cases) {
        EXPECT_TRUE(cli.assign("/drops/xtracks/road/nodes/node0/inbound_stub", c.text)) << c.text;
        EXPECT_EQ(node0.connector[0].stub, c.stub ? &c.stub->tile : nullptr) << c.text;
        EXPECT_EQ(split->useCount, c.splitUses) << c.text;
    }
    EXPECT_EQ(quietPrinted(), (Lines{"Error: Unable to locate 'imports/missing.cgs'"}));

    // Replacing node2's stub lets its connection go.
    EXPECT_TRUE(cli.assign("/drops/xtracks/road/nodes/node2/outbound_stub", "<none>"));
    EXPECT_EQ(split->useCount, 0u);
    EXPECT_EQ(quietPrinted(), (Lines{}));
}

// The lines of a drop on a node quote the import's name, which a map file may give: its first 64 bytes,
// escaped, and its length. A short printable name prints as it stands.
TEST_F(XTrackTest, DropLinesBoundTheImportNamesTheyQuote)
{
    struct Case
    {
        std::string name, shown;
    };
    const Case cases[] = {
        {"lane", "lane"},
        {std::string(100000, 'l'), std::string(64, 'l') + "... (100000 bytes)"},
        {"l\x01n\xFF", "l\\x01n\\xFF"},
    };
    unsigned number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        MapFile* file =
            loadMap("dropped" + std::to_string(number++) + ".map", R"(<map><xtracks><track name="t">
            <nodes><node id="0" position="0,0,0" direction="-1,0,0" y_align="0,1,0"/></nodes></track></xtracks></map>)");
        ASSERT_NE(file, nullptr);
        testing::internal::CaptureStdout();
        MC* lane = file->importReported(nullptr, 0, "imports/road.gra", c.name.c_str());
        testing::internal::GetCapturedStdout();
        ASSERT_NE(lane, nullptr);
        XT::Node& node0 = *file->roadTracks.at(0)->findNode(0);
        const float far[3] = {500, 0, 500};
        aimAt(*file, far);
        printed();
        node0.drop(lane);
        const float behind[3] = {-1, 0, 0};
        aimAt(*file, behind);
        node0.drop(lane);
        EXPECT_EQ(quietPrinted(), (Lines{"NodeError: Don't know where to put tile '" + c.shown + "'",
                                         "Updated stub 0 of node 'node0' to '" + c.shown + "'"}));
    }
}

TEST_F(XTrackTest, AStubLinksConnectionsAtItsConnectorsAndACgsFileIsImportedOnce)
{
    MapFile* file = newMap();
    ASSERT_NE(file, nullptr);
    XT::Node* hub = addNode(*file, 0, 0, 0);
    XT::Node* left = addNode(*file, -40, 0, -20);
    XT::Node* right = addNode(*file, -40, 0, 20);
    CLI::Interpretor& cli = CLI::interpretor();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(cli.assign("/new_map/xtracks/track/nodes/node0/outbound_stub", "imports/road.gra"));
    testing::internal::GetCapturedStdout();
    ASSERT_NE(hub->connector[1].stub, nullptr);
    ASSERT_EQ(hub->connector[1].connectors.count(), 2u);
    run(*file, "connect node0 node1", "xtracks/track");
    run(*file, "connect node0 node2", "xtracks/track");
    XT::Track& track = *file->roadTracks.at(0);
    ASSERT_EQ(track.connections.count(), 2u);
    EXPECT_TRUE(hub->connector[1].connectors[0].segment && hub->connector[1].connectors[1].segment);
    EXPECT_NE(hub->connector[1].connectors[0].segment, hub->connector[1].connectors[1].segment);
    EXPECT_TRUE(hub->connector[1].isValid());
    for (XT::Node* end : {left, right})
        EXPECT_TRUE(end->connector[0].segment || end->connector[1].segment);
    const std::string from0 = variable("/new_map/xtracks/track/connections/connection3/from");
    const std::string from1 = variable("/new_map/xtracks/track/connections/connection4/from");
    EXPECT_NE(from0, from1);
    EXPECT_EQ(from0.substr(0, 11), "'Node0.out[");

    // A CGS file named twice is one import.
    CGS::Geometry<CGS::StdDef> geometry;
    GraphMesh mesh;
    mesh.readXML((folder / "imports" / "road.gra").string().c_str(), true);
    GraphMesh::createGeometry(geometry, mesh, 0.5f, 8, 4, 1, charsToName64("GraphTex"),
                              charsToName64("GraphNrm"));
    ASSERT_TRUE(geometry.saveToFile((folder / "imports" / "junction.cgs").string().c_str()));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(cli.assign("/new_map/xtracks/track/nodes/node1/outbound_stub", "imports/junction.cgs"));
    EXPECT_TRUE(cli.assign("/new_map/xtracks/track/nodes/node2/outbound_stub", "./imports/junction.cgs"));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(left->connector[1].stub, right->connector[1].stub);
    ASSERT_NE(import(*file, "junction"), nullptr);
    EXPECT_EQ(import(*file, "junction")->useCount, 2u);
    EXPECT_EQ(file->imports.size(), 4u);
}

// ---- moving and picking ------------------------------------------------------------------------------

TEST_F(XTrackTest, AMovedNodeBendsItsConnectionsAsTheBareBendDoes)
{
    MapFile* file = loadMap("moved.map", roadMap);
    ASSERT_NE(file, nullptr);
    XT::Track& track = *file->roadTracks.at(0);
    XT::Node& node1 = *track.findNode(1);
    XT::Connection& tiled = *track.connections.at(0);
    ASSERT_NE(tiled.bent, nullptr);
    const float before[3] = {tiled.outline[0][0][0], tiled.outline[0][0][1], tiled.outline[0][0][2]};

    // Drag steps move the outline; only the release bends.
    const std::shared_ptr<XT::BentInstance> first = tiled.bent;
    const float step[3] = {0, 0, 10};
    node1.translate(step, App::BaseEntity::PositionHandle);
    EXPECT_EQ(tiled.bent, first);
    EXPECT_FLOAT_EQ(tiled.position[2], 5);
    EXPECT_FLOAT_EQ(tiled.position[0], 15);
    node1.onTransformed(true);
    EXPECT_NE(tiled.bent, first);
    EXPECT_NE(std::memcmp(before, tiled.outline[0][0], sizeof before) == 0 &&
                  std::memcmp(tiled.outline[9][0], tiled.outline[0][0], sizeof before) == 0,
              true);
    // The box holds both nodes' boxes around the midpoint.
    EXPECT_LE(tiled.box.min.z, -5 - 1);
    EXPECT_GE(tiled.box.max.z, 5 + 1);
    EXPECT_LE(tiled.box.min.x, -15);
    EXPECT_GE(tiled.box.max.x, 15);
    // The last outline pair lies at node1, a road width apart.
    EXPECT_NEAR(std::hypot(tiled.outline[9][0][0] - tiled.outline[9][1][0],
                           tiled.outline[9][0][2] - tiled.outline[9][1][2]),
                2, 1e-4);
    EXPECT_NEAR((tiled.outline[9][0][2] + tiled.outline[9][1][2]) / 2, 10, 1e-4);

    // The same bend on a segment built from the nodes' end points.
    CGS::TrackSegment segment;
    for (unsigned end = 0; end < 2; ++end) {
        CGS::TTrackSlot slot;
        ASSERT_TRUE(tiled.connector[end]->getIndexOfSegment(slot, &tiled));
        const XT::Node* node = tiled.endNode(end);
        segment.end_point[end].node = static_cast<const CGS::TTrackNode&>(*node);
        if (slot.flipped)
            for (float& component : segment.end_point[end].node.direction)
                component = -component;
    }
    segment.updateControlPoints(50000, 0.39f, 0.39f);
    CGS::Geometry<CGS::StdDef> expected;
    ASSERT_TRUE(segment.bend(tiled.tile, &expected));
    const CGS::Geometry<CGS::StdDef>& bent = tiled.bent->geometry;
    ASSERT_EQ(bent.material_field.count(), expected.material_field.count());
    unsigned compared = 0;
    for (unsigned m = 0; m < bent.material_field.count(); ++m) {
        const auto& ours = bent.material_field[m].object_field;
        const auto& theirs = expected.material_field[m].object_field;
        ASSERT_EQ(ours.count(), theirs.count());
        for (unsigned o = 0; o < ours.count(); ++o) {
            ASSERT_EQ(ours[o].vpool.vdata.count(), theirs[o].vpool.vdata.count());
            EXPECT_EQ(std::memcmp(ours[o].vpool.vdata.data(), theirs[o].vpool.vdata.data(),
                                  ours[o].vpool.vdata.count() * sizeof(float)),
                      0);
            compared += ours[o].vpool.vdata.count();
        }
    }
    EXPECT_GT(compared, 0u);
    for (unsigned k = 0; k < 16; ++k)
        EXPECT_EQ(bent.rootSystem.matrix[k], expected.rootSystem.matrix[k]);

    // A position typed into the node's folder moves it and bends again.
    const std::shared_ptr<XT::BentInstance> typed = tiled.bent;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(CLI::interpretor().assign("/moved/xtracks/road/nodes/node1/position", "30,0,-10"));
    testing::internal::GetCapturedStdout();
    EXPECT_FLOAT_EQ(tiled.position[2], -5);
    EXPECT_NE(tiled.bent, typed);
}

TEST_F(XTrackTest, RaysHitTheBandOfAConnection)
{
    MapFile* file = loadMap("rays.map", roadMap);
    ASSERT_NE(file, nullptr);
    XT::Connection& connection = *file->roadTracks.at(0)->connections.at(1);
    const float down[3] = {0, -1, 0};
    struct Case
    {
        float origin[3];
        float best;
        bool hit;
        float distance;
    };
    const Case cases[] = {
        {{45, 10, 0.5f}, FLT_MAX, true, 10},     // onto the band
        {{45, 10, 5}, FLT_MAX, false, FLT_MAX},  // beside it
        {{45, -10, 0}, FLT_MAX, false, FLT_MAX}, // the band lies behind the origin
        {{45, 10, 0}, 5, false, 5},              // something nearer was hit before
        {{31, 3, -0.5f}, FLT_MAX, true, 3},
    };
    for (const Case& c : cases) {
        float best = c.best;
        EXPECT_EQ(connection.hitTest(c.origin, down, best), c.hit) << c.origin[0] << "," << c.origin[1];
        EXPECT_NEAR(best, c.distance, 1e-4) << c.origin[0] << "," << c.origin[1];
    }
}

TEST_F(XTrackTest, ARefusedBendKeepsTheTileWithoutBentRoad)
{
    MapFile* file = newMap();
    ASSERT_NE(file, nullptr);
    addNode(*file, 0, 0, 0);
    XT::Track& track = *file->roadTracks.at(0);
    run(*file, "connect node0 node1 imports/road.gra", "xtracks/track");
    EXPECT_EQ(quietPrinted(), (Lines{"Invalid node index: 1"}));
    const CGS::Tile* tile = lookupTileOnce(*file);
    ASSERT_NE(tile, nullptr);
    unsigned long long vertices = 0;
    for (const auto& material : tile->geometry.material_field)
        for (const auto& renderObject : material.object_field)
            vertices += renderObject.vpool.vcnt;
    ASSERT_GT(vertices, 0u);
    // Far enough for more copies than the vertex limit allows.
    const float length = tile->dimensions.max.z - tile->dimensions.min.z;
    addNode(*file, 1.5f * 16e6f / float(vertices) * length, 0, 0);
    // The line shows every byte of the tile's name.
    import(*file, "road")->tile.name = StringTemplate<char>(3, "r\0\xFF");
    printed();
    run(*file, "connect node0 node1 imports/road.gra", "xtracks/track");
    ASSERT_EQ(track.connections.count(), 1u);
    XT::Connection& connection = *track.connections.at(0);
    const Lines lines = quietPrinted();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Unable to bend tile \"r\\x00\\xFF\" along 'connection2': ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" vertices exceed the limit of 16000000"), std::string::npos) << lines[0];
    EXPECT_EQ(connection.tile, tile);
    EXPECT_EQ(connection.bent, nullptr);
    XML::Node element;
    connection.exportTo(&element, "out");
    EXPECT_EQ(element.attribute("tile"), nullptr);
    EXPECT_EQ(element.attribute("tile_center"), nullptr);

    // An id that went missing from the registry is logged when its node goes, never thrown.
    XT::Node& node = *track.findNode(0);
    track.remove(node.id);
    EXPECT_NO_THROW(node.erase());
    EXPECT_EQ(track.nodes.count(), 1u);
    EXPECT_EQ(track.connections.count(), 0u);
}

// ---- files -------------------------------------------------------------------------------------------

TEST_F(XTrackTest, TheRoadTrackIsSavedLoadedAndSavedAgainUnchanged)
{
    MapFile* file = loadMap("saved.map", roadMap);
    ASSERT_NE(file, nullptr);
    XT::Track& track = *file->roadTracks.at(0);
    EXPECT_EQ(std::string(track.findNode(0)->name.c_str()), "node0") << "a read name does not survive";
    EXPECT_EQ(track.findNode(0)->function, 2);
    EXPECT_EQ(track.connections.at(0)->startPosition, 1);
    EXPECT_EQ(import(*file, "road_split")->useCount, 1u);
    printed();
    file->saveAs((folder / "first.map").string().c_str());
    const std::string first = readAll(folder / "first.map");
    const Lines saved{
        "\t<xtracks>",
        "\t\t<track name=\"road\">",
        "\t\t\t<nodes>",
        "\t\t\t\t<node id=\"0\" name=\"node0\" position=\"0,0,0\" direction=\"-1,0,0\" y_align=\"0,1,0\" "
        "width=\"1\" "
        "height=\"1\" function=\"2\" />",
        "\t\t\t\t<node id=\"1\" name=\"node1\" position=\"30,0,0\" direction=\"-1,0,0\" y_align=\"0,1,0\" "
        "width=\"1\" "
        "height=\"1\" />",
        "\t\t\t\t<node id=\"2\" name=\"node2\" position=\"60,0,0\" direction=\"-1,0,0\" y_align=\"0,1,0\" "
        "width=\"1\" "
        "height=\"1\" function=\"1\" outbound=\"imports/road.gra[Split]\" />",
        "\t\t\t</nodes>",
        "\t\t\t<connections>",
        "\t\t\t\t<connection id=\"3\" name=\"connection3\" position=\"15,0,0\" start_position=\"forward\" "
        "tile=\"imports/road.gra\" repetitive=\"true\">",
        "\t\t\t\t\t<from id=\"0\" slot=\"0\" flipped=\"true\" outbound=\"true\" />",
        "\t\t\t\t\t<to id=\"1\" slot=\"0\" flipped=\"false\" outbound=\"false\" />",
        "\t\t\t\t</connection>",
        "\t\t\t\t<connection id=\"4\" name=\"connection4\" position=\"45,0,0\">",
        "\t\t\t\t\t<from id=\"1\" slot=\"0\" flipped=\"true\" outbound=\"true\" />",
        "\t\t\t\t\t<to id=\"2\" slot=\"0\" flipped=\"false\" outbound=\"false\" />",
        "\t\t\t\t</connection>",
        "\t\t\t</connections>",
        "\t\t</track>",
        "\t</xtracks>"};
    std::string expected;
    for (const std::string& line : saved)
        expected += line + "\r\n";
    EXPECT_NE(first.find(expected), std::string::npos) << first;

    MapFile* second = loadMap("copy/second.map", first);
    ASSERT_NE(second, nullptr) << "relative paths resolve against the map's folder";
    printed();
    std::filesystem::create_directories(folder / "copy");
    second->saveAs((folder / "again.map").string().c_str());
    EXPECT_EQ(readAll(folder / "again.map"), first);
}

// Ids are unsigned 32-bit: those above 2^31 are found, printed and saved as they were read.
TEST_F(XTrackTest, IdsAboveTwoToTheThirtyOneAreReadAndSavedUnsigned)
{
    MapFile* file = loadMap("large.map", R"(<map><xtracks><track name="t"><nodes>
        <node id="4294967294" position="0,0,0"/><node id="2147483648" position="20,0,0"/></nodes>
        <connections><connection id="3000000000">
        <from id="4294967294" slot="0" flipped="true" outbound="true"/>
        <to id="0x80000000" slot="0" flipped="false" outbound="false"/></connection></connections>
        </track></xtracks></map>)");
    ASSERT_NE(file, nullptr) << ::testing::PrintToString(printed());
    XT::Track& track = *file->roadTracks.at(0);
    ASSERT_NE(track.findNode(4294967294u), nullptr);
    EXPECT_EQ(std::string(track.findNode(4294967294u)->name.c_str()), "node4294967294");
    XT::Connection& connection = *track.connections.at(0);
    EXPECT_EQ(std::string(connection.name.c_str()), "connection3000000000");
    EXPECT_EQ(connection.endNode(0), track.findNode(4294967294u));
    EXPECT_EQ(connection.endNode(1), track.findNode(2147483648u));
    file->saveAs((folder / "first.map").string().c_str());
    const std::string first = readAll(folder / "first.map");
    for (const char* part :
         {"<node id=\"4294967294\" name=\"node4294967294\"", "<connection id=\"3000000000\"",
          "<from id=\"4294967294\"", "<to id=\"2147483648\""})
        EXPECT_NE(first.find(part), std::string::npos) << part << "\n" << first;
    MapFile* second = loadMap("second.map", first);
    ASSERT_NE(second, nullptr) << ::testing::PrintToString(printed());
    second->saveAs((folder / "again.map").string().c_str());
    EXPECT_EQ(readAll(folder / "again.map"), first);
}

TEST_F(XTrackTest, StubModesReadBackOntoTheirVariants)
{
    struct Case
    {
        const char* inbound;
        const char* import;
        const char* saved;
    };
    const Case cases[] = {
        {"imports/road.gra[Ramp]", "road_ramp", "imports/road.gra[Ramp]"},
        {"imports/road.gra[Plain]", "road", "imports/road.gra[Plain]"},
        {"imports/road.gra", "road_split", "imports/road.gra[Split]"},
    };
    unsigned n = 0;
    for (const Case& c : cases) {
        const std::string name = "modes" + std::to_string(n++);
        MapFile* file = loadMap(
            name + ".map", std::string("<map><xtracks><track name=\"t\"><nodes><node id=\"5\" inbound=\"") +
                               c.inbound + "\"/></nodes></track></xtracks></map>");
        ASSERT_NE(file, nullptr) << c.inbound;
        XT::Node& node = *file->roadTracks.at(0)->findNode(5);
        ASSERT_NE(import(*file, c.import), nullptr) << c.inbound;
        EXPECT_EQ(node.connector[0].stub, &import(*file, c.import)->tile) << c.inbound;
        XML::Node element;
        node.writeTo(&element, folder);
        EXPECT_EQ(std::string(element.attribute("inbound")->value.c_str()), c.saved);
    }
}

// A connection at a slot of a stub the load could not find waits for the stub: the load goes on, the
// connection's record is saved as it was read (its other end keeps its connector), the export leaves out
// what waits with a line each, and the map opened beside the stub's file links the connection there.
TEST_F(XTrackTest, AConnectionAtASlotOfAnUnresolvedStubWaitsAndIsSavedAsRead)
{
    const std::string saved = hubMap();
    printed();
    MapFile* file = loadMap("hub.map", saved);
    ASSERT_NE(file, nullptr) << ::testing::PrintToString(quietPrinted());
    // The import of the data section, the stub and the connection's end.
    EXPECT_EQ(quietPrinted(),
              (Lines{"Error: Unable to locate 'later/road.gra'", "Error: Unable to locate 'later/road.gra'",
                     "3 unresolved references are kept and will be saved as they were read."}));
    XT::Track& track = *file->roadTracks.at(0);
    ASSERT_EQ(track.connections.count(), 2u);
    XT::Connection* waiting = nullptr;
    for (XT::Connection* connection : track.connections)
        if (connection->waits())
            waiting = connection;
    ASSERT_NE(waiting, nullptr);
    EXPECT_FALSE(waiting->linked());
    const std::string name = waiting->name.c_str();
    const std::string ends = variable("/hub/xtracks/track/connections/" + name + "/from") + " " +
                             variable("/hub/xtracks/track/connections/" + name + "/to");
    EXPECT_NE(ends.find("'Node0.out[1]'"), std::string::npos) << ends;
    // The end that links keeps its connector taken (in the first end of the segment).
    const XT::Node* other = waiting->endNode(0);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->id, 0u);
    file->saveAs((folder / "again.map").string().c_str());
    EXPECT_EQ(readAll(folder / "again.map"), saved);

    std::filesystem::create_directories(folder / "out");
    App::mapSettings().exportFolder = "out";
    printed();
    ASSERT_TRUE(file->exportTo());
    const Lines exported = quietPrinted();
    for (const std::string& line :
         {std::string("Not exported: outbound stub 'later/road.gra[Split]' of node 'node0' (unresolved)"),
          "Not exported: the ends of connection '" + name + "' (a stub they need is unresolved)"})
        EXPECT_NE(std::find(exported.begin(), exported.end(), line), exported.end())
            << line << "\n"
            << ::testing::PrintToString(exported);

    // "<none>" for the stub lets the waiting connection go, as a new stub lets the end's connections go;
    // the saved map loads.
    printed();
    EXPECT_TRUE(CLI::interpretor().assign("/hub/xtracks/track/nodes/node0/outbound_stub", "<none>"));
    EXPECT_EQ(quietPrinted(), (Lines{"Erasing connection '" + name + "'"}));
    EXPECT_EQ(track.connections.count(), 1u);
    file->saveAs((folder / "cleared.map").string().c_str());
    MapFile* cleared = loadMap("reopened.map", readAll(folder / "cleared.map"));
    ASSERT_NE(cleared, nullptr) << ::testing::PrintToString(quietPrinted());
    EXPECT_EQ(cleared->roadTracks.at(0)->connections.count(), 1u);

    // Erasing the node it waits at erases it too.
    MapFile* erased = loadMap("erased.map", saved);
    ASSERT_NE(erased, nullptr);
    printed();
    EXPECT_TRUE(erased->roadTracks.at(0)->findNode(0)->erase());
    const Lines erasing = quietPrinted();
    EXPECT_EQ(erasing.size(), 3u) << ::testing::PrintToString(erasing);
    EXPECT_EQ(erased->roadTracks.at(0)->connections.count(), 0u);

    // Beside the stub's file, the connection links at the stub's slot.
    std::filesystem::rename(folder / "hidden", folder / "later");
    MapFile* linked = loadMap("linked.map", saved);
    ASSERT_NE(linked, nullptr);
    const XT::Node& hub = *linked->roadTracks.at(0)->findNode(0);
    ASSERT_NE(hub.connector[1].stub, nullptr);
    for (const XT::Connection* connection : linked->roadTracks.at(0)->connections)
        EXPECT_TRUE(connection->linked());
    EXPECT_TRUE(hub.connector[1].connectors[0].segment && hub.connector[1].connectors[1].segment);

    // Two connections cannot wait for one slot.
    std::filesystem::rename(folder / "later", folder / "hidden");
    std::string twice = saved;
    const std::size_t at = twice.find("slot=\"1\"");
    const std::size_t element = twice.rfind("<connection ", at);
    const std::size_t end = twice.find("</connection>", at) + std::strlen("</connection>");
    std::string copy = twice.substr(element, end - element);
    copy.replace(copy.find("id=\""), copy.find('"', copy.find("id=\"") + 4) + 1 - copy.find("id=\""),
                 "id=\"9\"");
    twice.insert(end, copy);
    printed();
    EXPECT_EQ(loadMap("twice.map", twice), nullptr);
    const Lines refused = quietPrinted();
    EXPECT_NE(std::find(refused.begin(), refused.end(),
                        "Except/IO/StructureCompositionFault: Node '0' refused connection"),
              refused.end())
        << ::testing::PrintToString(refused);
}

// The elements of a map file below the path (from the root), one line each, whatever ends its lines.
std::string sectionOf(const std::filesystem::path& file, const std::string& path)
{
    std::string tree = MapTesting::elementTree(file);
    std::erase(tree, '\r');
    std::istringstream lines(tree);
    std::string section;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(path, 0) == 0)
            section += line + "\n";
    return section;
}

// A connection at a slot that its node's stub does not have (as earlier saves wrote it beside a stub
// they could not find) does not fail the load: it is kept as read with a line, waits as a connection at
// a kept stub does, and is no connection of the map's picks, of the track's rename or of the export; a
// new stub there lets it go.
TEST_F(XTrackTest, AConnectionAtASlotItsStubDoesNotHaveIsKeptAsReadWithALine)
{
    const std::string text = R"(<map><xtracks><track name="road"><nodes>
        <node id="0" position="0,0,0" direction="-1,0,0" y_align="0,1,0"/>
        <node id="1" position="20,0,0" direction="-1,0,0" y_align="0,1,0" outbound="imports/road.gra[Ramp]"/>
        </nodes><connections>
        <connection id="2" name="connection2" position="10,0,0" start_position="forward" tile="imports/road.gra"
            repetitive="true">
        <from id="0" slot="0" flipped="false" outbound="true"/><to id="1" slot="0" flipped="true" outbound="true"/>
        </connection></connections></track></xtracks></map>)";
    printed();
    MapFile* file = loadMap("ramp.map", text);
    ASSERT_NE(file, nullptr) << ::testing::PrintToString(quietPrinted());
    EXPECT_EQ(
        quietPrinted(),
        (Lines{"Kept as read: connection 'connection2' (the outbound stub of node 'node1' has no slot 0)",
               "1 unresolved reference is kept and will be saved as it was read."}));
    XT::Track& track = *file->roadTracks.at(0);
    XT::Connection& connection = *track.connections.at(0);
    EXPECT_TRUE(connection.waits());
    EXPECT_FALSE(connection.linked());
    EXPECT_EQ(track.findNode(0)->connector[1].segment, &connection);
    EXPECT_NE(track.findNode(1)->connector[1].stub, nullptr);

    // Nothing to pick: the map's entities leave it out, and its band was never computed.
    file->updateEntities();
    for (const App::BaseEntity* entity : file->entities)
        EXPECT_NE(entity, &connection);
    const float origin[3] = {10, 10, 0}, down[3] = {0, -1, 0};
    float best = FLT_MAX;
    EXPECT_FALSE(connection.hitTest(origin, down, best));
    // The track's rename builds its folder again with both ends; a moved node leaves it waiting.
    EXPECT_TRUE(run(*file, "rename street"));
    EXPECT_EQ(connectionEnds(*file), (Lines{"'Node0.out[0]' 'Node1.out[-0]'"}));
    EXPECT_TRUE(CLI::interpretor().assign("/ramp/xtracks/street/nodes/node0/position", "0,0,5"));
    EXPECT_TRUE(connection.waits());
    // Its tile is not bent while it waits.
    EXPECT_NE(connection.tile, nullptr);
    EXPECT_EQ(connection.bent, nullptr);

    printed();
    file->saveAs((folder / "again.map").string().c_str());
    const std::string connections = "/map/xtracks/track/connections";
    EXPECT_EQ(sectionOf(folder / "again.map", connections), sectionOf(folder / "ramp.map", connections));
    std::filesystem::create_directories(folder / "out");
    App::mapSettings().exportFolder = "out";
    printed();
    ASSERT_TRUE(file->exportTo());
    const Lines exported = quietPrinted();
    EXPECT_NE(std::find(exported.begin(), exported.end(),
                        "Not exported: the ends of connection 'connection2' (a stub has no slot they name)"),
              exported.end())
        << ::testing::PrintToString(exported);
    for (const std::string& line : exported)
        EXPECT_EQ(line.find("bent tile"), std::string::npos) << line;

    EXPECT_TRUE(CLI::interpretor().assign("/ramp/xtracks/street/nodes/node1/outbound_stub", "<none>"));
    EXPECT_EQ(quietPrinted(), (Lines{"Erasing connection 'connection2'"}));
    EXPECT_EQ(track.connections.count(), 0u);
    EXPECT_EQ(track.findNode(0)->connector[1].segment, nullptr);
}

// While a stub is kept, its end offers the slots its file will have there (the Split variant two, Plain
// and Ramp none, a CGS file none, since its path does not tell): "connect" and the Shift-selection take
// and refuse at it what they take and refuse with the file present, the same ends, and the map saved
// after them opens beside the file with every connection linked.
TEST_F(XTrackTest, AKeptStubOffersTheSlotsItsFileWillHave)
{
    // node0's inbound end is taken; node1, node2 and node3 lie beyond its outbound end.
    const auto map = [](const std::string& stub) {
        return R"(<map><xtracks><track name="road"><nodes>
            <node id="0" position="0,0,0" direction="-1,0,0" y_align="0,1,0" outbound=")" +
               stub + R"("/>
            <node id="1" position="40,0,20" direction="-1,0,0" y_align="0,1,0"/>
            <node id="2" position="40,0,-20" direction="-1,0,0" y_align="0,1,0"/>
            <node id="3" position="40,0,0" direction="-1,0,0" y_align="0,1,0"/>
            <node id="4" position="-30,0,0" direction="-1,0,0" y_align="0,1,0"/>
            </nodes><connections><connection id="5">
            <from id="4" slot="0" flipped="false" outbound="true"/><to id="0" slot="0" flipped="true" outbound="false"/>
            </connection></connections></track></xtracks></map>)";
    };
    struct Case
    {
        const char* stub;
        unsigned taken;
    };
    const Case cases[] = {{"imports/road.gra[Split]", 2},
                          {"imports/road.gra", 2},
                          {"imports/road.gra[Ramp]", 0},
                          {"imports/road.gra[Plain]", 0},
                          {"imports/junction.cgs", 0}};
    unsigned number = 0;
    for (const bool shift : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.stub) + (shift ? " by Shift-selection" : " by connect"));
            // Connects node0 to nodes 1, 2 and 3 in turn; the ends of what it made.
            const auto connectAll = [&](MapFile& file) {
                XT::Track& track = *file.roadTracks.at(0);
                for (unsigned other = 1; other <= 3; ++other) {
                    if (shift) {
                        file.inputMap.pressed[Engine::shiftKey] = true;
                        track.findNode(other)->onSelect(track.findNode(0));
                        file.inputMap.pressed[Engine::shiftKey] = false;
                    } else
                        run(file, "connect node0 node" + std::to_string(other));
                }
                return connectionEnds(file);
            };
            const std::string name = "kept" + std::to_string(number++);
            const bool graph = std::string(c.stub).find(".gra") != std::string::npos;
            Lines present;
            if (graph) {
                MapFile* file = loadMap(name + "present.map", map(c.stub));
                ASSERT_NE(file, nullptr);
                present = connectAll(*file);
                EXPECT_EQ(present.size(), 1 + c.taken);
            }
            std::filesystem::rename(folder / "imports", folder / "hidden");
            MapFile* file = loadMap(name + ".map", map(c.stub));
            std::filesystem::rename(folder / "hidden", folder / "imports");
            ASSERT_NE(file, nullptr);
            const Lines kept = connectAll(*file);
            EXPECT_EQ(kept.size(), 1 + c.taken);
            if (graph) {
                EXPECT_EQ(kept, present);
            }
            file->saveAs((folder / (name + "saved.map")).string().c_str());
            if (!graph)
                continue;
            printed();
            MapFile* reopened = loadMap(name + "reopened.map", readAll(folder / (name + "saved.map")));
            ASSERT_NE(reopened, nullptr) << ::testing::PrintToString(quietPrinted());
            EXPECT_EQ(quietPrinted(), Lines{});
            EXPECT_EQ(connectionEnds(*reopened), present);
            for (const XT::Connection* connection : reopened->roadTracks.at(0)->connections)
                EXPECT_TRUE(connection->linked()) << connection->name.c_str();
        }
}

// The sample circuit with a Ramp stub on node2, opened where none of its files are: "connect node2
// node0" and the Shift-selection of the two nodes are refused, as with the road present, so the map
// saved after them opens beside its files.
TEST_F(XTrackTest, TheCircuitWithAKeptRampStubRefusesWhatTheRampWould)
{
    std::string circuit = readAll(std::filesystem::path(VESTREL_DATA) / "samples" / "circuit.map");
    const std::size_t at = circuit.find("road.gra[Split]");
    ASSERT_NE(at, std::string::npos);
    circuit.replace(at, std::strlen("road.gra[Split]"), "road.gra[Ramp]");
    MapFile* file = loadMap("alone/circuit.map", circuit);
    ASSERT_NE(file, nullptr);
    XT::Track& track = *file->roadTracks.at(0);
    printed();
    run(*file, "connect node2 node0");
    file->inputMap.pressed[Engine::shiftKey] = true;
    track.findNode(0)->onSelect(track.findNode(2));
    file->inputMap.pressed[Engine::shiftKey] = false;
    EXPECT_EQ(quietPrinted(), (Lines{"Unable to plot free path between nodes 2 and 0",
                                     "Unable to plot free path between nodes node2 and node0"}));
    EXPECT_EQ(track.connections.count(), 2u);
    App::executeLine("/circuit/save");
    App::executeLine("/circuit/unload");
    for (const char* name : {"buggy.cgs", "road.gra"})
        std::filesystem::copy_file(std::filesystem::path(VESTREL_DATA) / "samples" / name,
                                   folder / "alone" / name);
    printed();
    App::loadResource((folder / "alone" / "circuit.map").string().c_str());
    file = map("circuit");
    ASSERT_NE(file, nullptr) << ::testing::PrintToString(quietPrinted());
    for (const XT::Connection* connection : file->roadTracks.at(0)->connections)
        EXPECT_TRUE(connection->linked()) << connection->name.c_str();
}

// Set to its own file once that is there, a kept stub resolves as loading the map beside the file does:
// the connections of its end, the one linked to its plain connector and the one waiting, attach at the
// slots they name and are saved as before. The stub takes the variant the map names, so a Ramp keeps
// both as read, each with its line. A text naming another file lets them go, as a new stub does.
TEST_F(XTrackTest, AKeptStubSetToItsOwnFileAttachesTheConnectionsOfItsEnd)
{
    const std::string saved = hubMap();
    std::string ramp = saved;
    ramp.replace(ramp.find("[Split]"), std::strlen("[Split]"), "[Ramp]");
    std::filesystem::create_directories(folder / "other");
    std::filesystem::copy_file(folder / "imports" / "road.gra", folder / "other" / "road.gra");
    struct Case
    {
        const char* name;
        const std::string& map;
        const char* stub;
        Lines lines; // sorted
        unsigned connections, linked;
    };
    const Case cases[] = {
        {"its own file", saved, "later/road.gra", {}, 2, 2},
        {"its own file by another path", saved, "./later/../later/road.gra", {}, 2, 2},
        {"its own file, kept as a Ramp",
         ramp,
         "later/road.gra",
         {"Kept as read: connection 'connection3' (the outbound stub of node 'node0' has no slot 0)",
          "Kept as read: connection 'connection4' (the outbound stub of node 'node0' has no slot 1)"},
         2,
         0},
        {"another file",
         saved,
         "other/road.gra",
         {"Erasing connection 'connection3'", "Erasing connection 'connection4'"},
         0,
         0},
    };
    unsigned number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "hub" + std::to_string(number++);
        MapFile* file = loadMap(name + ".map", c.map);
        ASSERT_NE(file, nullptr);
        std::filesystem::rename(folder / "hidden", folder / "later");
        XT::Track& track = *file->roadTracks.at(0);
        // The connection linked to the plain connector is selected; it stays so while it is linked.
        for (XT::Connection* connection : track.connections)
            if (connection->linked()) {
                file->selection = connection;
                connection->selected = true;
            }
        ASSERT_NE(file->selection, nullptr);
        printed();
        EXPECT_TRUE(CLI::interpretor().assign(
            ("/" + name + "/xtracks/track/nodes/node0/outbound_stub").c_str(), c.stub));
        Lines lines = quietPrinted();
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(track.connections.count(), c.connections);
        unsigned linked = 0;
        for (const XT::Connection* connection : track.connections)
            linked += connection->linked() ? 1 : 0;
        EXPECT_EQ(linked, c.linked);
        EXPECT_EQ(file->selection != nullptr, c.linked == 2);
        const XT::Node& hub = *track.findNode(0);
        ASSERT_NE(hub.connector[1].stub, nullptr);
        EXPECT_FALSE(hub.keptStub[1]);
        if (c.linked == 2) {
            EXPECT_TRUE(hub.connector[1].connectors[0].segment && hub.connector[1].connectors[1].segment);
            file->saveAs((folder / (name + "saved.map")).string().c_str());
            EXPECT_EQ(sectionOf(folder / (name + "saved.map"), "/map/xtracks"),
                      sectionOf(folder / "hub.map", "/map/xtracks"));
        }
        std::filesystem::rename(folder / "later", folder / "hidden");
    }
}

// Two nodes: node0's outbound end names the stub, and connection2 at its slot 1 waits while the stub is
// kept.
std::string waitingMap(const std::string& stub)
{
    return R"(<map><xtracks><track name="t"><nodes>
        <node id="0" position="0,0,0" direction="-1,0,0" y_align="0,1,0" outbound=")" +
           stub + R"("/>
        <node id="1" position="12,0,0" direction="-1,0,0" y_align="0,1,0"/>
        </nodes><connections><connection id="2" name="connection2" position="6,0,0">
        <from id="0" slot="1" flipped="false" outbound="true"/><to id="1" slot="0" flipped="true" outbound="false"/>
        </connection></connections></track></xtracks></map>)";
}

// What became of the track's one connection: "linked", "waits", "none", or how many there are.
std::string connectionState(const XT::Track& track)
{
    if (track.connections.count() != 1)
        return track.connections.count() ? std::to_string(track.connections.count()) + " connections"
                                         : "none";
    const XT::Connection& connection = *track.connections.at(0);
    return connection.linked() ? "linked" : connection.waits() ? "waits" : "neither linked nor waiting";
}

// Set to its own text as the map holds it (with or without its bracket, and with its path spelled in any
// way that names its file), a kept stub is looked up as the load looks it up: in the map's folder first,
// then in the working folder (a typed absolute path as it stands). While its file is missing or unreadable
// nothing changes but the look-up's line, and the connection waiting at it is saved as read; once the file is
// there, the connection attaches. The variable shows the kept stub as the map file would hold it (rebased
// once the map is saved into another folder, through a link too), and the echo of a set says what it shows;
// that text typed back keeps it, as does its bracket alone where the map names no path. Each map saved opens
// beside the file with the connection linked (or kept as read, where it names no file). Another text is the
// console's look-up, which lets the connection go.
TEST_F(XTrackTest, AKeptStubSetToItsOwnTextResolvesAsTheLoadDoesOrStaysKept)
{
    namespace fs = std::filesystem;
    fs::create_directories(folder / "maps");
    fs::create_directories(folder / "away");
    // "lnk" leads to real/deep: a path from it steps up out of the folder it leads to.
    fs::create_directories(folder / "real" / "deep");
    fs::create_directory_symlink(folder / "real" / "deep", folder / "lnk");
    const std::string road = readAll(folder / "imports" / "road.gra");
    const std::string broken = "<mesh><broken>";
    // The load's line about an unreadable missing.gra in the map's folder.
    const std::string fault = "<the fault of missing.gra>";
    const std::string unlocated = "Error: Unable to locate 'missing.gra'";
    const std::string absolute = (folder / "maps" / "missing.gra").string();
    // A typed absolute path is looked up as it stands.
    const std::string unlocatedAbsolute = "Error: Unable to locate '" + linesQuote(absolute) + "'";
    struct Case
    {
        const char* name;
        std::string inMapFolder, inWorkingFolder; // empty: no file
        bool presentAtLoad;                       // else the files come after the load
        const char* savedInto;                    // the folder saved into before the set, or null
        std::string text;
        Lines lines;
        const char* connection;
        const char* stubFolder;                  // where the stub resolves; null while it stays kept
        std::string shown;                       // the variable after the set
        std::string stub = "missing.gra[Split]"; // what the map holds
    };
    // What the map file holds: where it was read, and once saved into "away" or "lnk".
    const std::string held = "missing.gra[Split]";
    const std::string heldAway = "../maps/missing.gra[Split]";
    const std::string heldThroughLink = "../../maps/missing.gra[Split]";
    const Case cases[] = {
        {"missing, as the map holds it", "", "", false, nullptr, held, {unlocated}, "waits", nullptr, held},
        {"missing, without the bracket",
         "",
         "",
         false,
         nullptr,
         "missing.gra",
         {unlocated},
         "waits",
         nullptr,
         held},
        {"missing, from the map's folder",
         "",
         "",
         false,
         nullptr,
         "./missing.gra",
         {unlocated},
         "waits",
         nullptr,
         held},
        {"missing, up and down again",
         "",
         "",
         false,
         nullptr,
         "../maps/missing.gra[Split]",
         {unlocated},
         "waits",
         nullptr,
         held},
        {"missing, from the working folder",
         "",
         "",
         false,
         nullptr,
         "maps/./missing.gra",
         {unlocated},
         "waits",
         nullptr,
         held},
        {"missing, absolute",
         "",
         "",
         false,
         nullptr,
         absolute + "[Split]",
         {unlocatedAbsolute},
         "waits",
         nullptr,
         held},
        {"missing, saved away, as the map holds it",
         "",
         "",
         false,
         "away",
         heldAway,
         {unlocated},
         "waits",
         nullptr,
         heldAway},
        {"missing, saved away, absolute",
         "",
         "",
         false,
         "away",
         absolute,
         {unlocatedAbsolute},
         "waits",
         nullptr,
         heldAway},
        {"in the map's folder", road, "", false, nullptr, held, {}, "linked", "maps", ""},
        {"in the working folder", "", road, false, nullptr, "missing.gra", {}, "linked", ".", ""},
        {"in both: the map's folder first",
         road,
         road,
         false,
         nullptr,
         "missing.gra",
         {},
         "linked",
         "maps",
         ""},
        {"in the map's folder, saved away", road, "", false, "away", heldAway, {}, "linked", "maps", ""},
        {"unreadable", broken, "", true, nullptr, "missing.gra", {fault}, "waits", nullptr, held},
        {"unreadable, by its whole path",
         broken,
         "",
         true,
         nullptr,
         "maps/missing.gra",
         {fault},
         "waits",
         nullptr,
         held},
        {"another text",
         "",
         "",
         false,
         nullptr,
         "missing.gra[Ramp]",
         {"Error: Unable to locate 'missing.gra[Ramp]'", "Erasing connection 'connection2'"},
         "none",
         nullptr,
         "<none>"},
        {"missing, saved through a link, as the map holds it",
         "",
         "",
         false,
         "lnk",
         heldThroughLink,
         {unlocated},
         "waits",
         nullptr,
         heldThroughLink},
        {"missing, saved through a link, spelled from the folder it leads to",
         "",
         "",
         false,
         "lnk",
         "../../away/../maps/missing.gra",
         {unlocated},
         "waits",
         nullptr,
         heldThroughLink},
        {"in the map's folder, saved through a link",
         road,
         "",
         false,
         "lnk",
         heldThroughLink,
         {},
         "linked",
         "maps",
         ""},
        {"no path, as the map holds it",
         "",
         "",
         false,
         nullptr,
         "[Split]",
         {"Error: Unable to locate ''"},
         "waits",
         nullptr,
         "[Split]",
         "[Split]"},
    };
    unsigned number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "own" + std::to_string(number++);
        const std::string variablePath = "/" + name + "/xtracks/t/nodes/node0/outbound_stub";
        const bool kept = std::string(c.connection) == "waits";
        const auto place = [&] {
            for (const auto& [where, content] :
                 {std::pair{folder / "maps", c.inMapFolder}, std::pair{folder, c.inWorkingFolder}}) {
                fs::remove(where / "missing.gra");
                if (!content.empty())
                    std::ofstream(where / "missing.gra") << content;
            }
        };
        // A stub without a path names no file: it stays kept wherever the map is opened.
        const bool namesFile = c.stub != "[Split]";
        fs::remove(folder / "maps" / "missing.gra");
        fs::remove(folder / "missing.gra");
        if (c.presentAtLoad)
            place();
        printed();
        MapFile* file = loadMap("maps/" + name + ".map", waitingMap(c.stub));
        ASSERT_NE(file, nullptr) << ::testing::PrintToString(quietPrinted());
        const Lines loaded = quietPrinted();
        XT::Track& track = *file->roadTracks.at(0);
        ASSERT_EQ(connectionState(track), "waits");
        EXPECT_EQ(variable(variablePath), c.stub);
        if (c.savedInto) {
            const std::string rebased = std::string(c.savedInto) == "lnk" ? heldThroughLink : heldAway;
            file->saveAs((folder / c.savedInto / (name + ".map")).string().c_str());
            // The file saved names the kept file from where it lies.
            EXPECT_NE(readAll(folder / c.savedInto / (name + ".map")).find("outbound=\"" + rebased + "\""),
                      std::string::npos);
            EXPECT_EQ(variable(variablePath), rebased);
            printed();
        }
        if (!c.presentAtLoad)
            place();
        Lines expected = c.lines;
        for (std::string& line : expected)
            if (line == fault) {
                ASSERT_FALSE(loaded.empty());
                ASSERT_EQ(loaded.front().rfind("Failed to load graph file (", 0), 0u) << loaded.front();
                line = loaded.front();
            }
        const std::string shown =
            c.stubFolder ? "<dir>/" + fs::relative(fs::canonical(folder / c.stubFolder / "missing.gra"),
                                                   fs::canonical(folder))
                                          .generic_string()
                         : c.shown;
        expected.push_back("outbound_stub set to " + shown);

        App::executeLine((variablePath + " = " + c.text).c_str());
        EXPECT_EQ(quietPrinted(), expected);
        EXPECT_EQ(connectionState(track), c.connection);
        const XT::Node& node0 = *track.findNode(0);
        EXPECT_EQ(node0.keptStub[1].has_value(), kept);
        const CGS::Tile* resolved = node0.connector[1].stub;
        EXPECT_EQ(resolved ? fs::path(resolved->source.c_str()) : fs::path(),
                  c.stubFolder ? fs::canonical(folder / c.stubFolder / "missing.gra") : fs::path());
        EXPECT_EQ(variable(variablePath), resolved ? std::string(resolved->source.c_str()) : c.shown);
        file->saveAs((folder / "maps" / (name + "saved.map")).string().c_str());
        // The connections' elements, without the layout between them.
        const std::string connections = "/map/xtracks/track/connections/";
        if (std::string(c.connection) != "none") {
            EXPECT_EQ(sectionOf(folder / "maps" / (name + "saved.map"), connections),
                      sectionOf(folder / "maps" / (name + ".map"), connections));
        }

        // Beside an unreadable file the map opens as it did; beside a readable one, linked.
        if (c.inMapFolder == broken) {
            printed();
            MapFile* again =
                loadMap("maps/" + name + "again.map", readAll(folder / "maps" / (name + "saved.map")));
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(quietPrinted(), loaded);
            EXPECT_EQ(connectionState(*again->roadTracks.at(0)), c.connection);
        }
        if (c.inWorkingFolder.empty())
            std::ofstream(folder / "maps" / "missing.gra") << road;
        printed();
        MapFile* reopened =
            loadMap("maps/" + name + "reopened.map", readAll(folder / "maps" / (name + "saved.map")));
        ASSERT_NE(reopened, nullptr) << ::testing::PrintToString(quietPrinted());
        EXPECT_EQ(quietPrinted(), namesFile ? Lines{} : loaded);
        EXPECT_EQ(connectionState(*reopened->roadTracks.at(0)), kept && namesFile ? "linked" : c.connection);
    }
}

// Two nodes: node0's end ("inbound" or "outbound") names the stub, and connection2 at its slot 1 there
// waits while the stub is kept; its other end is node1's plain connector.
std::string waitingMapAt(const std::string& attribute, const std::string& stub)
{
    if (attribute == "outbound")
        return waitingMap(stub);
    return R"(<map><xtracks><track name="t"><nodes>
        <node id="0" position="0,0,0" direction="-1,0,0" y_align="0,1,0" inbound=")" +
           stub + R"("/>
        <node id="1" position="-12,0,0" direction="-1,0,0" y_align="0,1,0"/>
        </nodes><connections><connection id="2" name="connection2" position="-6,0,0">
        <from id="1" slot="0" flipped="false" outbound="true"/><to id="0" slot="1" flipped="true" outbound="false"/>
        </connection></connections></track></xtracks></map>)";
}

// A kept stub whose text the console would not read back as it stands (a blank leading, trailing or
// inside it, quotes around it) shows it in double quotes, a backslash before each quote: that text,
// typed back as shown, by "set" or by "=", reaches the stub as its own bytes and keeps it, with its
// connection waiting, and the map saves it as read. A text the console reads as it stands shows as it
// stands. Without its blank, the text names another file: the console's look-up, which lets the
// connection go. A stub's path with a blank in it shows quoted as well, and typed back changes nothing.
TEST_F(XTrackTest, AKeptStubsShownTextTypedBackAsShownKeepsIt)
{
    namespace fs = std::filesystem;
    fs::create_directories(folder / "maps");
    struct Case
    {
        std::string stub;    // what the map holds
        std::string shown;   // what the variable shows
        std::string located; // the path the look-up cannot find
    };
    const Case cases[] = {
        {" missing.gra[Split]", "\" missing.gra[Split]\"", " missing.gra"},
        {"missing.gra[Split] ", "\"missing.gra[Split] \"", "missing.gra[Split] "},
        {"missing one.gra[Split]", "\"missing one.gra[Split]\"", "missing one.gra"},
        {"'missing.gra'", "\"\\'missing.gra\\'\"", "'missing.gra'"},
        {"'missing'.gra[Split]", "'missing'.gra[Split]", "'missing'.gra"},
        {"missing.gra[Split]", "missing.gra[Split]", "missing.gra"},
    };
    // The console trims the blanks around the text in both forms.
    const std::string forms[] = {"set <variable>  <text> ", "<variable> =   <text>  "};
    unsigned number = 0;
    for (const Case& c : cases)
        for (const std::string end : {"outbound", "inbound"})
            for (const std::string& form : forms) {
                SCOPED_TRACE("'" + c.stub + "' at the " + end + " end, typed as " + form);
                const std::string name = "shown" + std::to_string(number++);
                MapFile* file = loadMap("maps/" + name + ".map", waitingMapAt(end, c.stub));
                ASSERT_NE(file, nullptr);
                XT::Track& track = *file->roadTracks.at(0);
                ASSERT_EQ(connectionState(track), "waits");
                const std::string variablePath = "/" + name + "/xtracks/t/nodes/node0/" + end + "_stub";
                printed();
                App::executeLine(variablePath.c_str());
                EXPECT_EQ(quietPrinted(), Lines{end + "_stub: " + c.shown});

                // What the variable shows, typed back.
                std::string line = form;
                line.replace(line.find("<variable>"), 10, variablePath);
                line.replace(line.find("<text>"), 6, variable(variablePath));
                App::executeLine(line.c_str());
                EXPECT_EQ(quietPrinted(), (Lines{"Error: Unable to locate '" + c.located + "'",
                                                 end + "_stub set to " + c.shown}));
                EXPECT_EQ(connectionState(track), "waits");
                EXPECT_TRUE(track.findNode(0)->keptStub[end == "outbound" ? 1 : 0]);
                // Saved as read, with the connection waiting at it.
                const fs::path saved = folder / "maps" / (name + "saved.map");
                file->saveAs(saved.string().c_str());
                EXPECT_NE(
                    sectionOf(saved, "/map/xtracks/track/nodes/node").find(" " + end + "=\"" + c.stub + "\""),
                    std::string::npos);
                const std::string connections = "/map/xtracks/track/connections/";
                EXPECT_EQ(sectionOf(saved, connections),
                          sectionOf(folder / "maps" / (name + ".map"), connections));
                App::executeLine(("/" + name + "/unload").c_str());
            }

    // Typed without its blank, the text names another file.
    for (const std::string stub : {" missing.gra[Split]", "missing.gra[Split] "}) {
        SCOPED_TRACE("'" + stub + "' typed without its blank");
        MapFile* file = loadMap("maps/trimmed.map", waitingMap(stub));
        ASSERT_NE(file, nullptr);
        printed();
        App::executeLine("/trimmed/xtracks/t/nodes/node0/outbound_stub = missing.gra[Split]");
        EXPECT_EQ(quietPrinted(), (Lines{"Error: Unable to locate 'missing.gra[Split]'",
                                         "Erasing connection 'connection2'", "outbound_stub set to <none>"}));
        EXPECT_EQ(connectionState(*file->roadTracks.at(0)), "none");
        App::executeLine("/trimmed/unload");
    }

    // A stub whose path holds a blank: typed back as shown, it stays, with its connection.
    fs::copy_file(folder / "imports" / "road.gra", folder / "my road.gra");
    MapFile* file = loadMap("maps/blank.map", waitingMap("../my road.gra[Split]"));
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(connectionState(*file->roadTracks.at(0)), "linked");
    const std::string shown = "\"" + (fs::canonical(folder) / "my road.gra").string() + "\"";
    const std::string blankVariable = "/blank/xtracks/t/nodes/node0/outbound_stub";
    EXPECT_EQ(variable(blankVariable), shown);
    printed();
    App::executeLine(("set " + blankVariable + " " + variable(blankVariable)).c_str());
    EXPECT_EQ(quietPrinted(), Lines{"outbound_stub set to \"<dir>/my road.gra\""});
    EXPECT_EQ(connectionState(*file->roadTracks.at(0)), "linked");
}

// A typed absolute path names one file. Where the kept stub's path names a file beside the map and one
// in the working folder, and both are there, the working folder's path links the working folder's file,
// with the connection attached, and the echo says its path; the map's path links the map's file; the
// kept text itself looks beside the map first, as the load does. An absolute path whose file is missing
// leaves the stub kept with the look-up's line.
TEST_F(XTrackTest, ATypedAbsolutePathLinksTheFileItNames)
{
    namespace fs = std::filesystem;
    fs::create_directories(folder / "maps");
    const std::string working = fs::canonical(folder).string();
    struct Case
    {
        std::string text;     // typed, "<dir>" for the working folder
        bool inWorkingFolder; // whether the working folder holds extra.gra
        const char* linked;   // the folder of the file linked below "<dir>"; null while the stub stays kept
    };
    const Case cases[] = {
        {"<dir>/extra.gra[Split]", true, "."},
        {"<dir>/extra.gra", true, "."},
        {"<dir>/maps/extra.gra[Split]", true, "maps"},
        {"<dir>/maps/../extra.gra[Split]", true, "."},
        {"extra.gra[Split]", true, "maps"},
        {"extra.gra", true, "maps"},
        {"<dir>/extra.gra[Split]", false, nullptr},
    };
    unsigned number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + (c.inWorkingFolder ? "" : " (no file in the working folder)"));
        const std::string name = "absolute" + std::to_string(number++);
        fs::remove(folder / "maps" / "extra.gra");
        fs::remove(folder / "extra.gra");
        MapFile* file = loadMap("maps/" + name + ".map", waitingMap("extra.gra[Split]"));
        ASSERT_NE(file, nullptr);
        XT::Track& track = *file->roadTracks.at(0);
        ASSERT_EQ(connectionState(track), "waits");
        fs::copy_file(folder / "imports" / "road.gra", folder / "maps" / "extra.gra");
        if (c.inWorkingFolder)
            fs::copy_file(folder / "imports" / "road.gra", folder / "extra.gra");
        std::string text = c.text;
        if (text.rfind("<dir>", 0) == 0)
            text.replace(0, 5, working);
        printed();
        App::executeLine(("/" + name + "/xtracks/t/nodes/node0/outbound_stub = " + text).c_str());
        const XT::Node& node0 = *track.findNode(0);
        if (!c.linked) {
            const std::string path = text.substr(0, text.size() - std::string("[Split]").size());
            EXPECT_EQ(quietPrinted(), (Lines{"Error: Unable to locate '" + linesQuote(path) + "'",
                                             "outbound_stub set to extra.gra[Split]"}));
            EXPECT_EQ(connectionState(track), "waits");
            EXPECT_TRUE(node0.keptStub[1]);
            continue;
        }
        const fs::path linked = fs::canonical(folder / c.linked / "extra.gra");
        const std::string shown = "<dir>/" + fs::relative(linked, working).generic_string();
        EXPECT_EQ(quietPrinted(), Lines{"outbound_stub set to " + shown});
        ASSERT_NE(node0.connector[1].stub, nullptr);
        EXPECT_EQ(fs::path(node0.connector[1].stub->source.c_str()), linked);
        EXPECT_EQ(connectionState(track), "linked");
        EXPECT_FALSE(node0.keptStub[1]);
    }
}

// Dropped on a kept stub's end, the variant the map names of the stub's own file resolves it as a load
// beside the file does: the connection waiting there attaches at its slot, or is kept with its line
// where the variant has no such slot, and is saved as read. Another variant or another file replaces the
// stub and lets the connection go, as a new stub does. Each map saved opens beside the file the same.
TEST_F(XTrackTest, AKeptStubsOwnVariantDroppedOnItsEndResolvesIt)
{
    namespace fs = std::filesystem;
    fs::create_directories(folder / "other");
    fs::copy_file(folder / "imports" / "road.gra", folder / "other" / "road.gra");
    const fs::path samples = fs::path(VESTREL_DATA) / "samples";
    const std::string noSlot1 =
        "Kept as read: connection 'connection2' (the outbound stub of node 'node0' has no slot 1)";
    struct Case
    {
        const char* stub;
        const char* dropped; // the file imported, then its import dropped
        const char* import;
        Lines lines;
        const char* connection;
    };
    const Case cases[] = {
        {"missing.gra[Split]",
         "missing.gra",
         "missing_split",
         {"Updated stub 1 of node 'node0' to 'missing_split'"},
         "linked"},
        {"missing.gra",
         "missing.gra",
         "missing_split",
         {"Updated stub 1 of node 'node0' to 'missing_split'"},
         "linked"},
        {"missing.gra[Ramp]",
         "missing.gra",
         "missing_ramp",
         {noSlot1, "Updated stub 1 of node 'node0' to 'missing_ramp'"},
         "waits"},
        {"missing.cgs[Split]",
         "missing.cgs",
         "missing",
         {noSlot1, "Updated stub 1 of node 'node0' to 'missing'"},
         "waits"},
        {"missing.gra[Split]",
         "missing.gra",
         "missing",
         {"Erasing connection 'connection2'", "Updated stub 1 of node 'node0' to 'missing'"},
         "none"},
        {"missing.gra[Split]",
         "other/road.gra",
         "road_split",
         {"Erasing connection 'connection2'", "Updated stub 1 of node 'node0' to 'road_split'"},
         "none"},
    };
    unsigned number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.import) + " onto " + c.stub);
        const std::string name = "drop" + std::to_string(number++);
        fs::remove(folder / "missing.gra");
        fs::remove(folder / "missing.cgs");
        MapFile* file = loadMap(name + ".map", waitingMap(c.stub));
        ASSERT_NE(file, nullptr);
        XT::Track& track = *file->roadTracks.at(0);
        XT::Node& node0 = *track.findNode(0);
        ASSERT_TRUE(node0.keptStub[1]);
        fs::copy_file(folder / "imports" / "road.gra", folder / "missing.gra");
        // A CGS file, whose connectors do not reach slot 1.
        fs::copy_file(samples / "buggy.cgs", folder / "missing.cgs");
        printed();
        file->importReported(nullptr, 0, (folder / c.dropped).string().c_str(), StringTemplate<char>());
        MC* dropped = import(*file, c.import);
        ASSERT_NE(dropped, nullptr);
        // The outbound square, in front of node0 (it points along +x).
        const float front[3] = {1, 0, 0};
        aimAt(*file, front);
        node0.drop(dropped);
        EXPECT_EQ(quietPrinted(), c.lines);
        EXPECT_EQ(node0.connector[1].stub, &dropped->tile);
        EXPECT_FALSE(node0.keptStub[1]);
        EXPECT_EQ(dropped->useCount, 1u);
        EXPECT_EQ(connectionState(track), c.connection);

        file->saveAs((folder / (name + "saved.map")).string().c_str());
        // The connections' elements, without the layout between them.
        const std::string connections = "/map/xtracks/track/connections/";
        if (std::string(c.connection) != "none") {
            EXPECT_EQ(sectionOf(folder / (name + "saved.map"), connections),
                      sectionOf(folder / (name + ".map"), connections));
        }
        printed();
        MapFile* reopened = loadMap(name + "reopened.map", readAll(folder / (name + "saved.map")));
        ASSERT_NE(reopened, nullptr) << ::testing::PrintToString(quietPrinted());
        Lines reopenedLines;
        if (std::string(c.connection) == "waits")
            reopenedLines = {noSlot1, "1 unresolved reference is kept and will be saved as it was read."};
        EXPECT_EQ(quietPrinted(), reopenedLines);
        EXPECT_EQ(connectionState(*reopened->roadTracks.at(0)), c.connection);
    }
}

// With the working folder removed, a path is looked up in the map's folder alone: a kept stub set to its
// own text stays kept, its file dropped on its end resolves it, and a path the map's folder does not hold
// is not found; each look-up that could not search the working folder says so. A save to a relative path
// is refused with that line, one to an absolute path is made and opens again.
TEST_F(XTrackTest, AWorkingFolderThatIsGoneEndsNoLookUp)
{
    namespace fs = std::filesystem;
    fs::create_directories(folder / "maps");
    MapFile* file = loadMap("maps/gone.map", waitingMap("missing.gra[Split]"));
    ASSERT_NE(file, nullptr);
    XT::Track& track = *file->roadTracks.at(0);
    const std::string gone = "The working folder is gone: No such file or directory";
    fs::create_directories(folder / "removed");
    fs::current_path(folder / "removed");
    fs::remove(folder / "removed");
    printed();
    App::executeLine("/gone/xtracks/t/nodes/node0/outbound_stub = missing.gra[Split]");
    EXPECT_EQ(quietPrinted(), (Lines{"Error: Unable to locate 'missing.gra'", gone,
                                     "outbound_stub set to missing.gra[Split]"}));
    EXPECT_EQ(connectionState(track), "waits");

    fs::copy_file(folder / "imports" / "road.gra", folder / "maps" / "missing.gra");
    file->importReported(nullptr, 0, (folder / "maps" / "missing.gra").string().c_str(),
                         StringTemplate<char>());
    const float front[3] = {1, 0, 0};
    aimAt(*file, front);
    printed();
    track.findNode(0)->drop(import(*file, "missing_split"));
    EXPECT_EQ(quietPrinted(), Lines{"Updated stub 1 of node 'node0' to 'missing_split'"});
    EXPECT_EQ(connectionState(track), "linked");

    App::executeLine("/gone/xtracks/t/nodes/node1/inbound_stub = imports/road.gra");
    EXPECT_EQ(quietPrinted(),
              (Lines{"Error: Unable to locate 'imports/road.gra'", gone, "inbound_stub set to <none>"}));
    file->saveAs("relative");
    EXPECT_EQ(quietPrinted(), (Lines{gone, "Failed to save map to 'relative'."}));
    file->saveAs((folder / "maps" / "saved.map").string().c_str());
    EXPECT_EQ(quietPrinted(), (Lines{"Attempting to save to '<dir>/maps/saved.map' in folder ''",
                                     "Map successfuly saved to '<dir>/maps/saved.map'."}));
    fs::current_path(folder);
    MapFile* reopened = loadMap("maps/again.map", readAll(folder / "maps" / "saved.map"));
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(quietPrinted(), Lines{});
    EXPECT_EQ(connectionState(*reopened->roadTracks.at(0)), "linked");
}

TEST_F(XTrackTest, DamagedRoadTracksFailTheLoadOrLoadWithALine)
{
    const std::string nodes = R"(<nodes><node id="0" position="0,0,0"/><node id="1" position="20,0,0"/>
        <node id="2" position="40,0,0" outbound="imports/road.gra[Split]"/></nodes>)";
    const auto connection = [](const std::string& attributes, const std::string& from,
                               const std::string& to) {
        return "<connections><connection " + attributes + "><from " + from + "/><to " + to +
               "/></connection></connections>";
    };
    const std::string goodFrom = R"(id="0" slot="0" flipped="true" outbound="true")";
    const std::string goodTo = R"(id="1" slot="0" flipped="false" outbound="false")";
    std::filesystem::create_directories(folder / "afolder.cgs");
    ASSERT_EQ(mkfifo((folder / "fifo.cgs").c_str(), 0600), 0);
    write("other.map", "<map/>");
    struct Case
    {
        std::string body;
        Lines lines; // the first line of a refused load, or the lines of a load
        bool loads;
    };
    const Case cases[] = {
        {nodes + connection(R"(id="0")", goodFrom, goodTo),
         {"Except/Program/UniquenessViolation: Index 0 already in use"},
         false},
        {R"(<nodes><node position="0,0,0"/></nodes>)",
         {"Except/IO/DriveAccess/FileDataFault: id not specified in node"},
         false},
        {R"(<nodes><node id="-1"/></nodes>)",
         {"Except/IO/DriveAccess/FileDataFault: id not specified in node"},
         false},
        {R"(<nodes><node id="4294967295"/></nodes>)",
         {"Except/IO/DriveAccess/FileDataFault: id not specified in node"},
         false},
        {R"(<nodes><node id="x1"/></nodes>)",
         {"Except/IO/DriveAccess/FileDataFault: id not specified in node"},
         false},
        {nodes +
             R"(<connections><connection id="7"><to id="1" slot="0" flipped="false" outbound="false"/></connection></connections>)",
         {"Except/IO/DriveAccess/FileDataFault: 'from' not specified in connection"},
         false},
        {nodes + connection(R"(id="7")", R"(id="0" slot="0" outbound="true")", goodTo),
         {"Except/IO/DriveAccess/FileDataFault: id, slot, flipped, or outbound not specified in "
          "connection/from"},
         false},
        {nodes + connection(R"(id="8")", R"(id="7" slot="0" flipped="true" outbound="true")", goodTo),
         {"Except/IO/StructureCompositionFault: id '7' is invalid or does not point to a track node"},
         false},
        {nodes +
             connection(R"(id="8")", R"(id="4294967295" slot="0" flipped="true" outbound="true")", goodTo),
         {"Except/IO/StructureCompositionFault: id '4294967295' is invalid or does not point to a track "
          "node"},
         false},
        {nodes +
             connection(R"(id="8")", R"(id="4294967296" slot="0" flipped="true" outbound="true")", goodTo),
         {"Except/IO/StructureCompositionFault: id '4294967296' is invalid or does not point to a track "
          "node"},
         false},
        // A slot the stub does not have: the connection is kept as read.
        {nodes + connection(R"(id="8")", goodFrom, R"(id="2" slot="5" flipped="false" outbound="true")"),
         {"Kept as read: connection 'connection8' (the outbound stub of node 'node2' has no slot 5)",
          "1 unresolved reference is kept and will be saved as it was read."},
         true},
        {nodes + connection(R"(id="8")", goodFrom, R"(id="2" slot="-1" flipped="false" outbound="true")"),
         {"Kept as read: connection 'connection8' (the outbound stub of node 'node2' has no slot -1)",
          "1 unresolved reference is kept and will be saved as it was read."},
         true},
        {nodes + connection(R"(id="8")", goodFrom, R"(id="1" slot="1" flipped="false" outbound="false")"),
         {"Except/IO/StructureCompositionFault: Node '1' refused connection"},
         false},
        {nodes + connection(R"(id="8")", goodFrom, R"(id="1" slot="-1" flipped="false" outbound="false")"),
         {"Except/IO/StructureCompositionFault: Node '1' refused connection"},
         false},
        {nodes + connection(R"(id="8")", goodFrom,
                            R"(id="1" slot="4294967296" flipped="false" outbound="false")"),
         {"Except/IO/DriveAccess/FileDataFault: id, slot, flipped, or outbound not specified in "
          "connection/to"},
         false},
        {nodes + "<connections><connection id=\"8\"><from " + goodFrom + "/><to " + goodTo +
             "/></connection><connection id=\"9\"><from " + goodFrom +
             "/><to id=\"2\" slot=\"0\" flipped=\"false\" outbound=\"true\"/></connection></connections>",
         {"Except/IO/StructureCompositionFault: Node '0' refused connection"},
         false},
        {nodes + connection(R"(id="8")", goodFrom, R"(id="0" slot="0" flipped="false" outbound="false")"),
         {"Except/IO/StructureCompositionFault: Node '0' refused connection"},
         false},
        {R"(<nodes><node id="0" inbound="afolder.cgs"/></nodes>)",
         {"Error: Unable to locate 'afolder.cgs'",
          "1 unresolved reference is kept and will be saved as it was read."},
         true},
        {R"(<nodes><node id="0" inbound="fifo.cgs"/></nodes>)",
         {"Error: Unable to locate 'fifo.cgs'",
          "1 unresolved reference is kept and will be saved as it was read."},
         true},
        {R"(<nodes><node id="0" inbound="missing.cgs[Plain]"/></nodes>)",
         {"Error: Unable to locate 'missing.cgs'",
          "1 unresolved reference is kept and will be saved as it was read."},
         true},
        {R"(<nodes><node id="0" inbound="other.map"/></nodes>)",
         {"Error: Unable to import 'other.map' (Maps cannot be imported into maps)",
          "1 unresolved reference is kept and will be saved as it was read."},
         true},
        {R"(<nodes><node id="0" inbound="imports/road.gra[Bogus]"/></nodes>)",
         {"Error: Unable to locate 'imports/road.gra[Bogus]'",
          "1 unresolved reference is kept and will be saved as it was read."},
         true},
    };
    unsigned n = 0;
    for (const Case& c : cases) {
        const std::string name = "damaged" + std::to_string(n++);
        printed();
        MapFile* file =
            loadMap(name + ".map", "<map><xtracks><track name=\"t\">" + c.body + "</track></xtracks></map>");
        const Lines lines = quietPrinted();
        EXPECT_EQ(file != nullptr, c.loads) << c.body;
        ASSERT_FALSE(lines.empty()) << c.body;
        if (c.loads && file) {
            EXPECT_EQ(lines, c.lines) << c.body;
            for (XT::Node* node : file->roadTracks.at(0)->nodes)
                EXPECT_EQ(node->connector[0].stub, nullptr);
        } else {
            EXPECT_EQ(lines.size(), 2u) << c.body;
            EXPECT_EQ(lines.front(), c.lines.front()) << c.body;
            EXPECT_EQ(lines.back(), "Failed to load resource: 'Unable to load '<dir>/" + name + ".map''")
                << c.body;
        }
    }
}

// A slot that no stub has, below 0 or past its connectors, is kept as read at an end with a stub,
// resolved or kept, and written back as read: the saved map opens again the same, beside the file with
// the line, and saves the same again.
TEST_F(XTrackTest, ASlotNoStubHasIsKeptAsReadWhateverItsSign)
{
    namespace fs = std::filesystem;
    const auto text = [](const std::string& slot) {
        return R"(<map><xtracks><track name="t"><nodes>
            <node id="0" position="0,0,0" direction="-1,0,0" y_align="0,1,0"/>
            <node id="1" position="40,0,0" direction="-1,0,0" y_align="0,1,0" outbound="imports/road.gra[Split]"/>
            </nodes><connections><connection id="8" name="connection8" position="0,0,0">
            <from id="0" slot="0" flipped="true" outbound="true"/><to id="1" slot=")" +
               slot + R"(" flipped="false" outbound="true"/>
            </connection></connections></track></xtracks></map>)";
    };
    // The connections' elements, without the layout between them.
    const std::string connections = "/map/xtracks/track/connections/";
    unsigned number = 0;
    for (const std::string slot : {"-1", "-2147483648", "2", "2147483647"})
        for (const bool present : {true, false}) {
            SCOPED_TRACE("slot " + slot + (present ? " of a stub that resolves" : " of a kept stub"));
            const std::string name = "slot" + std::to_string(number++);
            const Lines keptAsRead{
                "Kept as read: connection 'connection8' (the outbound stub of node 'node1' "
                "has no slot " +
                    slot + ")",
                "1 unresolved reference is kept and will be saved as it was read."};
            if (!present)
                fs::rename(folder / "imports", folder / "hidden");
            printed();
            MapFile* file = loadMap(name + ".map", text(slot));
            const Lines lines = quietPrinted();
            if (!present)
                fs::rename(folder / "hidden", folder / "imports");
            if (!file) {
                ADD_FAILURE() << "refused: " << ::testing::PrintToString(lines);
                continue;
            }
            const Lines keptStub{"Error: Unable to locate 'imports/road.gra'",
                                 "2 unresolved references are kept and will be saved as they were read."};
            EXPECT_EQ(lines, present ? keptAsRead : keptStub);
            XT::Connection& connection = *file->roadTracks.at(0)->connections.at(0);
            EXPECT_TRUE(connection.waits());
            const std::string shown = slot[0] == '-' ? "(" + slot + ")" : slot;
            EXPECT_EQ(connectionEnds(*file), (Lines{"'Node0.out[-0]' 'Node1.out[" + shown + "]'"}));

            file->saveAs((folder / (name + "saved.map")).string().c_str());
            const std::string saved = sectionOf(folder / (name + "saved.map"), connections);
            EXPECT_EQ(saved, sectionOf(folder / (name + ".map"), connections));
            EXPECT_NE(saved.find("slot=\"" + slot + "\""), std::string::npos) << saved;
            printed();
            MapFile* reopened = loadMap(name + "reopened.map", readAll(folder / (name + "saved.map")));
            ASSERT_NE(reopened, nullptr) << ::testing::PrintToString(quietPrinted());
            EXPECT_EQ(quietPrinted(), keptAsRead);
            EXPECT_TRUE(reopened->roadTracks.at(0)->connections.at(0)->waits());
            reopened->saveAs((folder / (name + "again.map")).string().c_str());
            EXPECT_EQ(sectionOf(folder / (name + "again.map"), connections), saved);
        }
}

// The "from" and "to" variables tell every slot and flip apart: a negative slot (kept as read) stands in
// parentheses, so that the sign of a flipped end is not taken for its own.
TEST_F(XTrackTest, TheEndVariablesTellEverySlotAndFlipApart)
{
    struct Case
    {
        const char* slot;
        bool flipped;
        const char* shown;
    };
    const Case cases[] = {
        {"0", false, "Node1.out[0]"},
        {"0", true, "Node1.out[-0]"},
        {"1", false, "Node1.out[1]"},
        {"1", true, "Node1.out[-1]"},
        {"-1", false, "Node1.out[(-1)]"},
        {"-1", true, "Node1.out[-(-1)]"},
        {"2147483647", true, "Node1.out[-2147483647]"},
        {"-2147483647", false, "Node1.out[(-2147483647)]"},
        {"-2147483648", false, "Node1.out[(-2147483648)]"},
        {"-2147483648", true, "Node1.out[-(-2147483648)]"},
    };
    std::set<std::string> distinct;
    unsigned number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("slot ") + c.slot + (c.flipped ? ", flipped" : ""));
        const std::string name = "ends" + std::to_string(number++);
        MapFile* file = loadMap(name + ".map", R"(<map><xtracks><track name="t"><nodes>
            <node id="0" position="0,0,0" direction="-1,0,0" y_align="0,1,0"/>
            <node id="1" position="40,0,0" direction="-1,0,0" y_align="0,1,0" outbound="imports/road.gra[Split]"/>
            </nodes><connections><connection id="8" name="connection8" position="0,0,0">
            <from id="0" slot="0" flipped="true" outbound="true"/><to id="1" slot=")" +
                                                   std::string(c.slot) + R"(" flipped=")" +
                                                   (c.flipped ? "true" : "false") + R"(" outbound="true"/>
            </connection></connections></track></xtracks></map>)");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(connectionEnds(*file), (Lines{"'Node0.out[-0]' '" + std::string(c.shown) + "'"}));
        distinct.insert(c.shown);
    }
    EXPECT_EQ(distinct.size(), std::size(cases));
}

// ---- export ------------------------------------------------------------------------------------------

TEST_F(XTrackTest, ExportWritesUniqueBentTilesThatLoad)
{
    MapFile* file = loadMap("exported.map", roadMap);
    ASSERT_NE(file, nullptr);
    // A second track "track" and one named "../x", each with a connection2.
    file->createRoadTrack();
    XT::Track& second = *file->roadTracks.at(1);
    XT::Node* a = addNode(*file, 0, 0, 50);
    addNode(*file, 30, 0, 50);
    run(*file, "connect node0 node1 imports/road.gra",
        ("xtracks/" + std::string(second.name.c_str())).c_str());
    ASSERT_EQ(second.connections.count(), 1u);
    file->createRoadTrack()->name = "../x";
    addNode(*file, 0, 0, 80);
    addNode(*file, 30, 0, 80);
    file->roadTracks.at(2)->connect("node0", "node1", "imports/road.gra");
    // An import whose name meets the first bent tile's.
    write("imports/" + std::string(file->roadTracks.at(0)->name.c_str()) + "_connection3_bent.cgs", "");
    CGS::Geometry<CGS::StdDef>& clash = file->roadTracks.at(0)->connections.at(0)->bent->geometry;
    ASSERT_TRUE(clash.saveToFile((folder / "imports" / "road_connection3_bent.cgs").string().c_str()));
    printed();
    MC* item = file->importReported(nullptr, 0, "imports/road_connection3_bent.cgs", StringTemplate<char>());
    ASSERT_NE(item, nullptr);
    ++item->useCount;
    (void)a;

    std::filesystem::create_directories(folder / "out");
    std::filesystem::create_directories(folder / "outside");
    write("outside/victim", "keep");
    std::filesystem::create_symlink(folder / "outside" / "victim",
                                    folder / "out" / "track_connection2_bent.cgs");
    App::mapSettings().exportFolder = "out";
    printed();
    ASSERT_TRUE(file->exportTo());
    const Lines lines = quietPrinted();
    EXPECT_EQ(readAll(folder / "outside" / "victim"), "keep");
    const std::string xml = readAll(folder / "out" / "map.xml");
    std::set<std::string> named;
    for (std::size_t at = 0; (at = xml.find("tile=\"", at)) != std::string::npos;) {
        at += 6;
        named.insert(xml.substr(at, xml.find('"', at) - at));
    }
    const std::set<std::string> expected{"road_connection3_bent0.cgs", "track_connection2_bent.cgs",
                                         "_._x_connection2_bent.cgs"};
    EXPECT_EQ(named, expected) << xml;
    for (const std::string& name : expected) {
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(folder / "out" / name)))
            << name;
        CGS::Geometry<CGS::StdDef> loaded;
        EXPECT_TRUE(loaded.loadFromFile((folder / "out" / name).string().c_str())) << name;
        EXPECT_TRUE(loaded.checkIntegrity()) << name;
    }
    EXPECT_NE(
        std::find(
            lines.begin(), lines.end(),
            "Imports 'road_connection3_bent' and 'road/connection3' meet at 'road_connection3_bent.cgs'; "
            "'road/connection3' is written to 'road_connection3_bent0.cgs'"),
        lines.end())
        << ::testing::PrintToString(lines);
    EXPECT_NE(xml.find("outbound=\"road_split.cgs\""), std::string::npos) << xml;
    EXPECT_NE(
        xml.find(
            "<segment id=\"3\" name=\"connection3\" position=\"15,0,0\" tile=\"road_connection3_bent0.cgs\" "
            "tile_center=\""),
        std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<segment id=\"4\" name=\"connection4\" position=\"45,0,0\">"), std::string::npos)
        << xml;
    EXPECT_EQ(xml.find("repetitive"), std::string::npos);

    // A folder in a bent tile's place fails the export before map.xml.
    std::filesystem::remove(folder / "out" / "map.xml");
    std::filesystem::remove(folder / "out" / "track_connection2_bent.cgs");
    std::filesystem::create_directories(folder / "out" / "track_connection2_bent.cgs");
    printed();
    EXPECT_FALSE(file->exportTo());
    const Lines failed = quietPrinted();
    // The console keeps the line without its leading blank.
    EXPECT_NE(std::find(failed.begin(), failed.end(), "... failed."), failed.end())
        << ::testing::PrintToString(failed);
    const auto unable = std::find(failed.begin(), failed.end(),
                                  "Error: Unable to write '<dir>/out/track_connection2_bent.cgs'");
    ASSERT_NE(unable, failed.end());
    // The system's reason follows on a line of its own.
    ASSERT_NE(unable + 1, failed.end());
    EXPECT_EQ(unable[1], "Is a directory");
    EXPECT_FALSE(std::filesystem::exists(folder / "out" / "map.xml"));
}

} // namespace
