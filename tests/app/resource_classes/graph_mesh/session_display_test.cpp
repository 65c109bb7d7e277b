// The graph-mesh editor end to end: the built program under Xvfb, driven by xdotool, makes a new graph
// mesh from the console's menu, draws three nodes and two edges, saves it next to an existing
// export0.gra, reloads it from the console and previews it as a Split tile.
#include "app/program_support.h"
#include "geometry/graph_mesh/graph_mesh.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using AppTesting::read;

class GraphMeshSession : public AppTesting::ProgramTest
{
protected:
    // The screen pixel of a view point in a new graph-mesh window: its client area lies below the
    // menu bar, and the view spans 1.1 units from the centre along the shorter side.
    std::string pixel(float vx, float vy) const
    {
        const int clientHeight = window.height - menuBar;
        const float side = float(std::min(window.width, clientHeight));
        const float fx = vx / (1.1f * float(window.width) / side) * 0.5f + 0.5f;
        const float fy = vy / (1.1f * float(clientHeight) / side) * 0.5f + 0.5f;
        return at(window.x + int(std::lround(fx * float(window.width))),
                  window.y + menuBar + int(std::lround((1 - fy) * float(clientHeight))));
    }

    // The menu strip's height and the spacing of popup items, as the platform's menus draw them with
    // the default face.
    static constexpr int menuBar = 25;
    static constexpr int popupItem = 24;
    AppTesting::TGeometry window;
};

TEST_F(GraphMeshSession, DrawSaveReloadAndPreviewASplitTile)
{
    write("export0.gra", "not mine");
    const pid_t child = start({});
    ASSERT_TRUE(waitFor("System ready.\n"));
    const AppTesting::TGeometry console = geometryOf("VestrelEdit");
    // "Main", then "New", then its second entry "Graph Mesh" (after "Map Composition").
    xdotool(at(console.x + 24, console.y + menuBar / 2) + " click 1");
    xdotool(at(console.x + 40, console.y + menuBar + popupItem / 2));
    xdotool(at(console.x + 235, console.y + menuBar + popupItem / 2) + " " +
            at(console.x + 235, console.y + menuBar + popupItem + popupItem / 2) + " click 1");
    ASSERT_TRUE(waitFor("Graph Mesh 'new_mesh' created\n")) << read(folder / "out.txt");
    window = geometryOf("new_mesh");
    ASSERT_GT(window.width, 0);

    // Shift and Ctrl reach the window that has the keyboard.
    focus("new_mesh");
    for (const auto& [x, y] : {std::pair{-0.5f, 0.03f}, {0.0f, 0.31f}, {0.5f, 0.03f}})
        xdotool("keydown shift " + pixel(x, y) + " click 1 keyup shift");
    // Each edge is a Ctrl-drag from node to node.
    for (const auto& [from, to] :
         {std::pair{std::pair{-0.5f, 0.0f}, std::pair{0.0f, 0.3f}}, {{0.0f, 0.3f}, {0.5f, 0.0f}}}) {
        xdotool("keydown ctrl " + pixel(from.first, from.second) + " mousedown 1");
        moveTo(pixel((from.first + to.first) / 2, 0.2f));
        moveTo(pixel(to.first, to.second));
        xdotool("mouseup 1 keyup ctrl");
    }
    xdotool("key ctrl+s");
    ASSERT_TRUE(waitForFile(folder / "export1.gra"));
    type("unload");
    type("/load export1.gra");
    ASSERT_TRUE(waitFor("loaded from"));
    window = geometryOf("export1");
    // "Mode", its fifth item "Preview", then "Split".
    xdotool(at(window.x + 111, window.y + menuBar / 2) + " click 1");
    xdotool(at(window.x + 140, window.y + menuBar + 4 * popupItem + popupItem / 2));
    xdotool(at(window.x + 300, window.y + menuBar + 5 * popupItem + popupItem / 2) + " click 1");
    ASSERT_TRUE(waitFor("Quads:"));
    // The right button turns the camera down onto the tile.
    xdotool(pixel(0, 0) + " click 6 mousedown 3");
    moveTo(pixel(0, -0.2f));
    moveTo(pixel(0, -0.4f));
    xdotool("mouseup 3");
    // The tile stands off the light grey background: the picture holds more than one colour.
    AppTesting::TGeometry client = window;
    client.y += menuBar;
    client.height -= menuBar;
    EXPECT_GT(screenshotColours(client, "graph_mesh_session_preview.png"), 20);
    type("quit");
    EXPECT_EQ(finish(child), 0);

    EXPECT_EQ(read(folder / "export0.gra"), "not mine");
    GraphMesh saved;
    saved.readXML((folder / "export1.gra").string().c_str(), false);
    ASSERT_EQ(saved.graph.nodes.count(), 3u);
    const float expected[3][2] = {{-0.5f, 0}, {0, 0.3f}, {0.5f, 0}};
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_NEAR(saved.graph.nodes[i].position.x, expected[i][0], 1e-5) << i;
        EXPECT_NEAR(saved.graph.nodes[i].position.y, expected[i][1], 1e-5) << i;
    }
    ASSERT_EQ(saved.graph.edges.count(), 2u);
    EXPECT_EQ(saved.graph.edges[0].node.x, 0u);
    EXPECT_EQ(saved.graph.edges[0].node.y, 1u);
    EXPECT_EQ(saved.graph.edges[1].node.x, 1u);
    EXPECT_EQ(saved.graph.edges[1].node.y, 2u);
    const std::string golden = read(fs::path(VESTREL_FIXTURES) / "app" / "graph_mesh_session_transcript.txt");
    EXPECT_EQ(transcript(), golden);
}

} // namespace
