// The graph-mesh editor without a display: its arithmetic, and documents driven by fake-backend input
// through the event loop (adding, picking, dragging, joining, toggling, deleting, bands, zoom and
// pan), with the click clock set by the test; names, drops, menus and saves.
#include "app/click_clock.h"
#include "app/resource_classes/graph_mesh/graph_mesh_class.h"
#include "app/shell_support.h"
#include "platform/backend.h"
#include "support/save_targets.h"

#include <sys/stat.h>

#include <cmath>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using App::ClickClock;
using App::GraphMeshFile;
using namespace App::GraphMeshEditing;

// ---- arithmetic ---------------------------------------------------------------------------------

TEST(GraphMeshArithmetic, SnapClampsAndRoundsHalvesDown)
{
    // Halves go towards minus infinity, not away from zero: 0.05 on a 0.1 grid gives 0, while
    // -0.05 gives -0.1. A grid of 0 switches snapping off but keeps the clamp to -1..1, so 1.3
    // becomes 1. NaN comes back as 0, which keeps it out of node positions.
    struct Row
    {
        float coordinate, grid, expected;
    } rows[] = {{0.234f, 0.1f, 0.2f}, {-0.56f, 0.1f, -0.6f}, {1.3f, 0, 1},          {-7, 0.1f, -1},
                {0.05f, 0.1f, 0},     {-0.05f, 0.1f, -0.1f}, {0.26f, 0.05f, 0.25f}, {NAN, 0.1f, 0}};
    for (const Row& row : rows)
        EXPECT_NEAR(snap(row.coordinate, row.grid), row.expected, 1e-6) << row.coordinate << " " << row.grid;
}

TEST(GraphMeshArithmetic, SizesAndBounds)
{
    // The pick radius is the grid step itself, with 0.1 standing in when there is no grid, since a
    // radius of 0 could pick nothing.
    EXPECT_FLOAT_EQ(pickRadius(0.05f), 0.05f);
    EXPECT_FLOAT_EQ(pickRadius(0), 0.1f);
    // The marker is 0.01 divided by the zoom, and a grid finer than that caps it: a step of
    // 0.003125 wins over 0.01. With grid 0 there is no cap, so zoom 4 gives 0.01 / 4 = 0.0025.
    EXPECT_FLOAT_EQ(markerHalfSize(0.1f, 1), 0.01f);
    EXPECT_FLOAT_EQ(markerHalfSize(0.003125f, 1), 0.003125f);
    EXPECT_FLOAT_EQ(markerHalfSize(0, 4), 0.0025f);
    // A delta of 120 adds 0.3 to a factor of 1. Linearly, -400 would give 1 - 1 = 0 and -480 would
    // give -0.2; both stop at 0.1, because a zero or negative factor would collapse or mirror the
    // view.
    EXPECT_FLOAT_EQ(wheelFactor(120), 1.3f);
    EXPECT_FLOAT_EQ(wheelFactor(-400), 0.1f);
    EXPECT_FLOAT_EQ(wheelFactor(-480), 0.1f);
    // The zoom is held within 0.01..1000, whichever side it leaves on.
    EXPECT_FLOAT_EQ(clampZoom(-3), 0.01f);
    EXPECT_FLOAT_EQ(clampZoom(5000), 1000);
    // The distance keeps its sign and only its magnitude is limited, to 0.01..1e6. Zero counts as
    // positive and becomes 0.01, so the result is never 0 and can be divided or scaled further.
    EXPECT_FLOAT_EQ(clampPreviewDistance(-1e9f), -1e6f);
    EXPECT_FLOAT_EQ(clampPreviewDistance(0.0f), 0.01f);
    EXPECT_FLOAT_EQ(clampPreviewDistance(-0.001f), -0.01f);
    // The point count grows with the argument, 50 for 1.0, but never drops below 2, the fewest
    // that make a line. The upper cap keeps a huge length from asking for a huge buffer, and NaN
    // falls to the lower bound.
    EXPECT_EQ(curvePoints(0.01f), 2u);
    EXPECT_EQ(curvePoints(1.0f), 50u);
    EXPECT_EQ(curvePoints(1e9f), maximumCurvePoints);
    EXPECT_EQ(curvePoints(NAN), 2u);
    const float pan[3] = {0, 0, 0};
    Vec2 point;
    // A view of zero width has no point under the cursor, so the call reports failure and the
    // caller must not use the output.
    EXPECT_FALSE(viewPoint(pan, 0, 600, 1, 0.5f, 0.5f, point));
    ASSERT_TRUE(viewPoint(pan, 800, 600, 1, 1, 1, point));
    // The shorter side spans -1.1..1.1 at zoom 1 and the longer one is stretched by the aspect
    // ratio. The far corner of 800 x 600 is therefore at 1.1 * 800 / 600 = 1.467 across and 1.1
    // up.
    EXPECT_NEAR(point.x, 1.1f * 800 / 600, 1e-5);
    EXPECT_NEAR(point.y, 1.1f, 1e-5);
    // The middle of the view is the pan position at any zoom, so zoom 2 must not change the result
    // here.
    const float panned[3] = {0.5f, -0.25f, 0};
    ASSERT_TRUE(viewPoint(panned, 600, 600, 2, 0.5f, 0.5f, point));
    EXPECT_NEAR(point.x, 0.5f, 1e-6);
    EXPECT_NEAR(point.y, -0.25f, 1e-6);
}

// Two nodes one unit apart on the x axis, joined by edge 0. The link is stored on both sides, in
// the edge's node pair and in the nodes' out_edge and in_edge, and the two must agree. The unit
// distance makes handle offsets easy to read: control 1 is an offset of 0.35.
void twoNodeGraph(Graph& graph, float control)
{
    Graph::Node a, b;
    a.position = {0, 0};
    b.position = {1, 0};
    a.out_edge = 0;
    b.in_edge = 0;
    graph.nodes.append(a);
    graph.nodes.append(b);
    Graph::Edge edge;
    edge.node = {0, 1};
    edge.control[0] = edge.control[1] = control;
    graph.edges.append(edge);
}

TEST(GraphMeshArithmetic, PicksPreferStrictlyCloserAndHandlesByTheDrawingFormula)
{
    Graph graph;
    twoNodeGraph(graph, 1);
    updateGraphHandles(graph);
    // A handle sits at its node plus direction * control * 0.35 * edge length. From node 0 that is
    // 0 + 0.35; at the far end it is taken against the direction, 1 - 0.35 = 0.65.
    EXPECT_NEAR(graph.edges[0].handle[0].x, 0.35f, 1e-6);
    EXPECT_NEAR(graph.edges[0].handle[1].x, 0.65f, 1e-6);
    // Two nodes at the same distance: the first stays.
    EXPECT_EQ(nearestGraphNode(graph, {0.5f, 0}, 1), 0u);
    // The radius is exclusive: both nodes are exactly 0.5 away, so a radius of 0.5 finds neither.
    EXPECT_EQ(nearestGraphNode(graph, {0.5f, 0}, 0.5f), none);
    EXPECT_EQ(nearestGraphNode(graph, {0.9f, 0}, 0.5f), 1u);
    // A handle nearer than the node wins; one exactly as near does not.
    EXPECT_EQ(pickGraphHandle(graph, {0.3f, 0}, 0.3f), 0u);
    // Handles are numbered two per edge, so 1 is the far end of edge 0. The point is 0.05 from the
    // handle at 0.65, inside the radius of 0.06.
    EXPECT_EQ(pickGraphHandle(graph, {0.7f, 0}, 0.06f), 1u);
    EXPECT_EQ(pickGraphHandle(graph, {0.75f, 0}, 0.1f), none);
    // The handle at 0.35 is exactly the radius away, so handles have the same exclusive limit as
    // nodes.
    EXPECT_EQ(pickGraphHandle(graph, {0.35f, 0.1f}, 0.1f), none);
    // Only the control changes here, while the stored handle position stays at 0.65. The pick must
    // therefore look at the control: an end with control 0 has no handle to grab, even with the
    // cursor right on its old place.
    graph.edges[0].control[1] = 0;
    EXPECT_EQ(pickGraphHandle(graph, {0.65f, 0}, 0.1f), none);

    // In a profile the neighbours follow from the array order, so there are no edges. Three nodes
    // one unit apart have four handles.
    GraphMesh::ProfileBuffer profile;
    for (float x : {-1.0f, 0.0f, 1.0f}) {
        Profile::Node node;
        node.position = {x, 0};
        // The x part of the control belongs to the side towards the previous node and the y part
        // to the side towards the next, so both inner and outer handles exist here.
        node.control = {1, 1};
        profile.append(node);
    }
    updateProfileHandles(profile);
    EXPECT_NEAR(profile[0].out_handle.x, -0.65f, 1e-6);
    EXPECT_NEAR(profile[1].in_handle.x, -0.35f, 1e-6);
    // The numbering starts with the first node's out-handle, as that node has no in-handle. Number
    // 0 is then at -0.65, 1 at -0.35, 2 at 0.35 and 3 at 0.65.
    EXPECT_EQ(pickProfileHandle(profile, {-0.64f, 0}, 0.1f), 0u);
    EXPECT_EQ(pickProfileHandle(profile, {-0.34f, 0}, 0.1f), 1u);
    EXPECT_EQ(pickProfileHandle(profile, {0.36f, 0}, 0.1f), 2u);
    // Because of that missing first in-handle, odd numbers are in-handles and even ones
    // out-handles, and a middle node owns two in a row: 1 and 2 both belong to node 1.
    EXPECT_EQ(profileHandleNode(1), 1u);
    EXPECT_EQ(profileHandleNode(2), 1u);
    EXPECT_EQ(profileHandleNode(3), 2u);
}

TEST(GraphMeshArithmetic, ProfileInsertionAtEndsBetweenAndUnderTwoNodes)
{
    GraphMesh::ProfileBuffer profile;
    // An empty profile has no neighbour to compare with; the first node goes to index 0.
    EXPECT_EQ(profileInsertIndex(profile, {0, 0}), 0u);
    for (float x : {-1.0f, 0.0f, 1.0f}) {
        Profile::Node node;
        node.position = {x, 0};
        profile.append(node);
    }
    // In each row the index equals the number of nodes at or left of the point. For x = 0.9 those
    // are the nodes at -1 and 0, so it is 2. A point straight above a node, {0, 0.5}, goes after
    // that node. The height has no influence in these rows.
    struct Row
    {
        Vec2 point;
        unsigned index;
    } rows[] = {{{-1.5f, 0}, 0}, {{-0.9f, 0.2f}, 1}, {{-0.1f, 0}, 1}, {{0.1f, 0}, 2},
                {{0.9f, 0}, 2},  {{1.5f, 0}, 3},     {{0, 0.5f}, 2}};
    for (const Row& row : rows)
        EXPECT_EQ(profileInsertIndex(profile, row.point), row.index) << row.point.x << "," << row.point.y;
}

TEST(GraphMeshArithmetic, HandleDragsKeepCoincidentNodesAndLandOnTheirNode)
{
    Graph graph;
    twoNodeGraph(graph, 1);
    // A drag inverts the handle formula: the distance from the node, 0.7, over 0.35 times the edge
    // length of 1 gives control 2, and the offset's unit vector becomes the node's direction.
    ASSERT_TRUE(dragGraphHandle(graph, 0, {0, 0.7f}));
    EXPECT_NEAR(graph.edges[0].control[0], 2.0f, 1e-5);
    EXPECT_NEAR(graph.nodes[0].direction.y, 1.0f, 1e-6);
    // The far end's handle lies against the direction, so pulling it beyond node 1 to x = 1.35
    // turns the direction round to (-1, 0). The offset of 0.35 gives control 1.
    ASSERT_TRUE(dragGraphHandle(graph, 1, {1.35f, 0}));
    EXPECT_NEAR(graph.edges[0].control[1], 1.0f, 1e-5);
    EXPECT_NEAR(graph.nodes[1].direction.x, -1.0f, 1e-6);
    // Onto its node: control 0, direction (1, 0).
    ASSERT_TRUE(dragGraphHandle(graph, 1, {1, 0}));
    EXPECT_EQ(graph.edges[0].control[1], 0);
    EXPECT_EQ(graph.nodes[1].direction.x, 1);
    EXPECT_EQ(graph.nodes[1].direction.y, 0);
    // With both nodes in one place the edge length is 0 and the control would be a division by
    // zero. The drag is refused and the old control has to survive.
    Graph same;
    twoNodeGraph(same, 1);
    same.nodes[1].position = {0, 0};
    EXPECT_FALSE(dragGraphHandle(same, 0, {0.5f, 0.5f}));
    EXPECT_EQ(same.edges[0].control[0], 1);
    // Handle 7 would belong to edge 3, which does not exist; an index out of range is refused, not
    // read.
    EXPECT_FALSE(dragGraphHandle(same, 7, {0.5f, 0.5f}));

    GraphMesh::ProfileBuffer profile;
    // The first segment is 2 long and the second has length 0, so one profile covers both the
    // normal and the refused case.
    for (float x : {-1.0f, 1.0f, 1.0f}) {
        Profile::Node node;
        node.position = {x, 0};
        profile.append(node);
    }
    // Handle 1 is the in-handle of node 1. It ends up 0.7 to the left, and 0.7 / (0.35 * 2) = 1.
    // The direction points from the handle to the node, hence +x.
    ASSERT_TRUE(dragProfileHandle(profile, 1, {0.3f, 0}));
    EXPECT_NEAR(profile[1].control.x, 1.0f, 1e-5);
    EXPECT_NEAR(profile[1].direction.x, 1.0f, 1e-6);
    // The first node's out-handle is 0.7 above it, which gives control 1 over the same length of
    // 2. It lands in control.y, the out side, and the direction follows the handle.
    ASSERT_TRUE(dragProfileHandle(profile, 0, {-1, 0.7f}));
    EXPECT_NEAR(profile[0].control.y, 1.0f, 1e-5);
    EXPECT_NEAR(profile[0].direction.y, 1.0f, 1e-6);
    EXPECT_FALSE(dragProfileHandle(profile, 2, {0.5f, 0.5f})); // nodes 1 and 2 coincide
    EXPECT_FALSE(dragProfileHandle(profile, 4, {0.5f, 0.5f})); // the last node has no out-handle
    // Neither the accepted nor the refused drags may leave an infinity or NaN behind, which the
    // zero-length segment would produce if it were divided by.
    for (const Profile::Node& node : profile)
        EXPECT_TRUE(std::isfinite(node.control.x) && std::isfinite(node.control.y));
}

TEST(GraphMeshArithmetic, TogglesSwitchBetweenAutomaticAndCurved)
{
    Graph graph;
    twoNodeGraph(graph, 0);
    // The direction starts out across the edge, so that the first toggle can be seen to recompute
    // it along the edge and not just to raise the control.
    graph.nodes[0].direction = {0, 1};
    EXPECT_TRUE(toggleGraphNode(graph, 0));
    EXPECT_EQ(graph.edges[0].control[0], 1);
    EXPECT_NEAR(graph.nodes[0].direction.x, 1, 1e-6);
    // The second toggle returns to control 0, the automatic state, so the pair is a round trip for
    // the control.
    EXPECT_TRUE(toggleGraphNode(graph, 0));
    EXPECT_EQ(graph.edges[0].control[0], 0);
    // A node without edges has no side to curve, and index 3 is past the end; both report false,
    // meaning nothing changed.
    Graph isolated;
    isolated.nodes.append(Graph::Node{});
    EXPECT_FALSE(toggleGraphNode(isolated, 0));
    EXPECT_FALSE(toggleGraphNode(isolated, 3));

    GraphMesh::ProfileBuffer profile;
    // The heights are 1, 0 and 1. The two neighbours of the middle node are level, so its computed
    // direction is horizontal.
    for (float x : {-1.0f, 0.0f, 1.0f}) {
        Profile::Node node;
        node.position = {x, x * x};
        profile.append(node);
    }
    EXPECT_TRUE(toggleProfileNode(profile, 1));
    EXPECT_EQ(profile[1].control.x, 1);
    EXPECT_EQ(profile[1].control.y, 1);
    EXPECT_NEAR(profile[1].direction.x, 1, 1e-6);
    // An end node gets a control on its one existing side; the other stays 0, so that no handle
    // appears where there is no neighbour.
    EXPECT_TRUE(toggleProfileNode(profile, 0));
    EXPECT_EQ(profile[0].control.x, 0); // the first node has no in-side
    EXPECT_EQ(profile[0].control.y, 1);
    // For a middle node both sides switch together, and a repeated toggle takes them back to 0.
    EXPECT_TRUE(toggleProfileNode(profile, 1));
    EXPECT_EQ(profile[1].control.x, 0);
}

// ---- documents through the event loop -----------------------------------------------------------

// Links consistent and every number finite.
void expectSound(const GraphMesh& mesh)
{
    // Both graphs are checked whatever the mode under test, so an edit that strays into the
    // physical graph and damages it shows up too.
    for (const Graph* graph : {&mesh.graph, &mesh.physical_graph}) {
        const unsigned nodes = graph->nodes.count(), edges = graph->edges.count();
        for (unsigned e = 0; e < edges; ++e) {
            const Graph::Edge& edge = graph->edges[e];
            // The range checks are fatal because the next lines index nodes with these values. In
            // a helper they leave only this function; the calling test carries on.
            ASSERT_LT(edge.node.x, nodes);
            ASSERT_LT(edge.node.y, nodes);
            // A node holds one out-edge and one in-edge at most. Two edges leaving the same node
            // would disagree with its single out_edge, so this catches duplicates as well as stale
            // indices after a deletion.
            EXPECT_EQ(graph->nodes[edge.node.x].out_edge, e);
            EXPECT_EQ(graph->nodes[edge.node.y].in_edge, e);
            EXPECT_TRUE(std::isfinite(edge.control[0]) && std::isfinite(edge.control[1]));
        }
        for (const Graph::Node& node : graph->nodes) {
            // noEdge is the one value allowed outside the range; a leftover index of a deleted
            // edge at the end of the list fails here.
            EXPECT_TRUE(node.in_edge == Graph::noEdge || node.in_edge < edges);
            EXPECT_TRUE(node.out_edge == Graph::noEdge || node.out_edge < edges);
            EXPECT_TRUE(std::isfinite(node.position.x) && std::isfinite(node.position.y));
            EXPECT_TRUE(std::isfinite(node.direction.x) && std::isfinite(node.direction.y));
        }
    }
    // Profiles carry no links, so finite positions and controls are what there is to check.
    for (const GraphMesh::ProfileBuffer* profile : {&mesh.profile, &mesh.physical_profile})
        for (const Profile::Node& node : *profile) {
            EXPECT_TRUE(std::isfinite(node.position.x) && std::isfinite(node.position.y));
            EXPECT_TRUE(std::isfinite(node.control.x) && std::isfinite(node.control.y));
        }
}

// Fixture for tests that drive an open document. The helpers do not send input themselves: they
// return steps, and play() hands these to the event loop in order. The document's state is read
// after play() returns, and since its windows are closed by then, a test shows the window again
// before its next round.
class GraphMeshDocumentTest : public AppTesting::ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The shell finds a loader through this list and the registered extensions; both are
        // needed before loadResource can open a ".gra" file.
        App::resourceClasses.push_back(&App::graphMeshClass());
        App::graphMeshClass().registerExtensions();
        // From here the clock moves only when a test advances it, so click distances are exact and
        // do not depend on how fast the machine runs. Starting an hour in keeps the first press
        // far from the clock's zero point.
        ClickClock::set(ClickClock::Clock::time_point{} + 1h);
        // This flag is static and so shared by the documents; a press left over from one test
        // would otherwise reach the next.
        GraphMeshFile::leftPressed = false;
    }
    void TearDown() override
    {
        // The clock is shared state as well, so it is given back before the base class takes the
        // rest down.
        ClickClock::release();
        ShellTest::TearDown();
    }

    // A new document, registered as "Main/New/" does, with its window open.
    GraphMeshFile* newDocument()
    {
        // No path is given, so nothing is read and the document has an empty fileName until a save
        // or a drop gives it one.
        auto* document = static_cast<GraphMeshFile*>(App::graphMeshClass().create({}));
        App::unnamedResources.emplace_back(document);
        App::resourceByName.set(document->name, document);
        document->showComponent("this");
        // A fatal assertion cannot be used in a function that returns a value, so a failure is
        // recorded and the pointer is returned all the same.
        EXPECT_TRUE(document->created);
        return document;
    }

    // "road.gra" with one node, written to the folder and loaded through the shell; null when it is not
    // registered under its path.
    GraphMeshFile* loadedRoad()
    {
        // The file comes from the mesh's own writer, so the test does not depend on hand-written
        // XML.
        GraphMesh saved;
        saved.graph.nodes.append(Graph::Node{});
        const std::string road = (folder / "road.gra").string();
        saved.writeXML(road.c_str());
        App::loadResource(road.c_str());
        // The query leaves this null when nothing is registered under the path, and the cast keeps
        // it null for the caller's check.
        App::Resource* loaded = nullptr;
        App::resourceByFile.query(road.c_str(), loaded);
        return static_cast<GraphMeshFile*>(loaded);
    }

    // The screen pixel of a view point.
    static Platform::TPoint pixel(const GraphMeshFile& document, Vec2 point)
    {
        // The inverse of viewPoint, read from the document's current zoom and focus. Take a 600 x
        // 600 client area at zoom 1 with focus 0: x = 0.55 is half of 1.1, so fx is 0.75 and the
        // pixel is 450 plus the window's left edge and client offset. Rows count downwards, hence
        // 1 - fy.
        const float side = float(std::min(document.clientWidth, document.clientHeight));
        const float halfWidth = 1.1f * float(document.clientWidth) / side / document.zoom;
        const float halfHeight = 1.1f * float(document.clientHeight) / side / document.zoom;
        const float fx = (point.x - document.viewCamera.focus[0]) / halfWidth * 0.5f + 0.5f;
        const float fy = (point.y - document.viewCamera.focus[1]) / halfHeight * 0.5f + 0.5f;
        return {
            int(std::lround(document.windowRect.left + document.clientX + fx * document.clientWidth)),
            int(std::lround(document.windowRect.top + document.clientY + (1 - fy) * document.clientHeight))};
    }

    // Input steps for the loop; each press comes a second after the last unless pause says otherwise.
    using Step = std::function<void()>;
    // The step copies the pointer and values, because it runs long after this call has returned.
    Step key(GraphMeshFile* document, std::uint8_t code, bool down)
    {
        return [=, this] { fake->key(document->handle, code, down); };
    }
    // The pause is added to the clock just before the press and so is the exact time since the
    // previous press. The default of a second is well beyond the double-click limit. The pixel is
    // worked out when the step runs, so zoom or pan changed by earlier steps counts.
    Step press(GraphMeshFile* document, Vec2 point, std::chrono::milliseconds pause = 1000ms)
    {
        return [=, this] {
            ClickClock::advance(pause);
            fake->mouseButton(document->handle, 0, true, pixel(*document, point));
        };
    }
    // Takes a fixed screen pixel, for drags measured in pixels and for the buttons other than the
    // left one.
    Step button(GraphMeshFile* document, int which, bool down, Platform::TPoint point)
    {
        return [=, this] { fake->mouseButton(document->handle, which, down, point); };
    }
    Step movePixel(GraphMeshFile* document, Platform::TPoint point)
    {
        return [=, this] { fake->mouseMove(document->handle, point); };
    }
    Step releaseAt(GraphMeshFile* document, Vec2 point)
    {
        return [=, this] { fake->mouseButton(document->handle, 0, false, pixel(*document, point)); };
    }
    Step moveTo(GraphMeshFile* document, Vec2 point)
    {
        return [=, this] { fake->mouseMove(document->handle, pixel(*document, point)); };
    }
    std::vector<Step> click(GraphMeshFile* document, Vec2 point, std::chrono::milliseconds pause = 1000ms)
    {
        return {press(document, point, pause), releaseAt(document, point)};
    }
    // The modifier goes down before the first step and up after the last, so the whole group sees
    // it held.
    std::vector<Step> modified(GraphMeshFile* document, std::uint8_t modifier, std::vector<Step> steps)
    {
        steps.insert(steps.begin(), key(document, modifier, true));
        steps.push_back(key(document, modifier, false));
        return steps;
    }
    // One Shift hold spans the clicks, each with its own press and release a second apart.
    std::vector<Step> shiftClicks(GraphMeshFile* document, std::initializer_list<Vec2> points)
    {
        std::vector<Step> steps;
        for (Vec2 point : points)
            for (Step& step : click(document, point))
                steps.push_back(step);
        return modified(document, 16, steps);
    }
    // The modifier is released after the button, so the drop at the far node still happens with
    // Ctrl down.
    std::vector<Step> ctrlDrag(GraphMeshFile* document, Vec2 from, Vec2 to)
    {
        return modified(document, 17, {press(document, from), moveTo(document, to), releaseAt(document, to)});
    }
    // A single move straight to the target is enough for a drag, and the release comes at that
    // same place.
    std::vector<Step> drag(GraphMeshFile* document, Vec2 from, Vec2 to)
    {
        return {press(document, from), moveTo(document, to), releaseAt(document, to)};
    }
    // Runs the steps in order, then closes the windows.
    void play(std::initializer_list<std::vector<Step>> groups)
    {
        // The loop takes one flat list, so the groups are joined in order; a pause in a later
        // group counts from the last press of the one before.
        std::vector<Step> steps;
        for (const std::vector<Step>& group : groups)
            steps.insert(steps.end(), group.begin(), group.end());
        run(steps);
    }
    static std::vector<Vec2> positions(const Graph& graph)
    {
        std::vector<Vec2> result;
        for (const Graph::Node& node : graph.nodes)
            result.push_back(node.position);
        return result;
    }
    // The tolerance is far finer than a screen pixel. It suits positions that were snapped or set
    // exactly, not ones that come straight from the mouse.
    static void expectAt(const Vec2& position, float x, float y)
    {
        EXPECT_NEAR(position.x, x, 1e-5);
        EXPECT_NEAR(position.y, y, 1e-5);
    }
};

TEST_F(GraphMeshDocumentTest, ShiftClicksAddSnappedNodesOncePerPlace)
{
    GraphMeshFile* document = newDocument();
    // The first two clicks both snap to (0.2, -0.6): 0.234 and 0.21 go to 0.2, -0.56 and -0.58 to
    // -0.6. The second finds the place taken and adds nothing, so three clicks leave two nodes.
    play({shiftClicks(document, {{0.234f, -0.56f}, {0.21f, -0.58f}, {0.5f, 0.5f}})});
    ASSERT_EQ(document->mesh.graph.nodes.count(), 2u);
    expectAt(document->mesh.graph.nodes[0].position, 0.2f, -0.6f);
    expectAt(document->mesh.graph.nodes[1].position, 0.5f, 0.5f);
    EXPECT_EQ(document->mesh.graph.nodes[0].direction.x, 1);
    expectSound(document->mesh);

    // Without a grid a click past the frame lands on it.
    document->showComponent("this");
    // Without snapping, the clamp is what brings 1.3 back to 1, and y keeps the rounding of the
    // mouse pixel, which is why its check is looser.
    document->gridStep = 0;
    play({shiftClicks(document, {{1.3f, 0.2f}})});
    ASSERT_EQ(document->mesh.graph.nodes.count(), 3u);
    EXPECT_FLOAT_EQ(document->mesh.graph.nodes[2].position.x, 1.0f);
    EXPECT_NEAR(document->mesh.graph.nodes[2].position.y, 0.2f, 0.005f);
}

TEST_F(GraphMeshDocumentTest, ShiftClicksInsertProfileNodes)
{
    GraphMeshFile* document = newDocument();
    // Changing the mode also renames the axes and decides which of the four parts of the mesh the
    // clicks edit.
    document->setMode(GraphMeshFile::ProfileMode);
    EXPECT_EQ(document->firstAxisName, "depth");
    EXPECT_EQ(document->secondAxisName, "scale");
    // The clicks come out of order in x on purpose; the two nodes at -1 and 1 are there from the
    // start.
    play({shiftClicks(document, {{0.7f, 0.2f}, {0, 0.3f}, {-0.5f, 0}})});
    std::vector<float> xs;
    // Rounding to tenths removes the tiny float error of snapping, so the list can be compared
    // exactly.
    for (const Profile::Node& node : document->mesh.profile)
        xs.push_back(std::round(node.position.x * 10) / 10);
    EXPECT_EQ(xs, (std::vector<float>{-1, -0.5f, 0, 0.7f, 1}));
    // The physical profile keeps its two starting nodes: an edit reaches only the part shown by
    // the mode.
    EXPECT_EQ(document->mesh.physical_profile.count(), 2u);
    expectSound(document->mesh);
}

TEST_F(GraphMeshDocumentTest, CtrlDragsJoinNodesBothWaysAndRefuseImpossibleOnes)
{
    GraphMeshFile* document = newDocument();
    const Vec2 a{-0.5f, 0}, b{0, 0}, c{0.5f, 0};
    // The drag from a to itself is a silent no-op: it makes no edge and, as checked below, no
    // message box. Only the drag to b joins.
    play({shiftClicks(document, {a, b, c}), ctrlDrag(document, a, a), ctrlDrag(document, a, b)});
    Graph& graph = document->mesh.graph;
    ASSERT_EQ(graph.edges.count(), 1u);
    EXPECT_EQ(graph.edges[0].node.x, 0u);
    EXPECT_EQ(graph.edges[0].node.y, 1u);
    EXPECT_EQ(graph.edges[0].control[0], 0);
    EXPECT_TRUE(Platform::takeMessageBoxRecords().empty());

    // c -> b: b has its in-edge, but b -> c is free, so the edge runs reversed.
    document->showComponent("this");
    play({ctrlDrag(document, c, b)});
    ASSERT_EQ(graph.edges.count(), 2u);
    EXPECT_EQ(graph.edges[1].node.x, 1u);
    EXPECT_EQ(graph.edges[1].node.y, 2u);
    expectSound(document->mesh);

    // b -> a: b has both edges already; neither way is free.
    document->showComponent("this");
    play({ctrlDrag(document, b, a)});
    // A refused connection leaves the edges as they were and tells the user once; the record list
    // was emptied above, so this box belongs to this drag.
    EXPECT_EQ(graph.edges.count(), 2u);
    const auto boxes = Platform::takeMessageBoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "error");
    EXPECT_EQ(boxes[0].text, "Connection failed. No valid path between the specified nodes found");
    expectSound(document->mesh);
}

TEST_F(GraphMeshDocumentTest, DoubleClicksToggleWithinThreeTenthsOfASecond)
{
    GraphMeshFile* document = newDocument();
    const Vec2 a{-0.5f, 0}, b{0.5f, 0.2f};
    // The second click on a comes 290 ms after the first and toggles it, which lifts the control
    // at a's end of the edge from 0 to 1. The one before it came a full second after the drag's
    // press, so it counts as a single click.
    play({shiftClicks(document, {a, b}), ctrlDrag(document, a, b), click(document, a),
          click(document, a, 290ms)});
    Graph& graph = document->mesh.graph;
    ASSERT_EQ(graph.edges.count(), 1u);
    EXPECT_EQ(graph.edges[0].control[0], 1);
    EXPECT_FALSE(document->bandActive);

    document->showComponent("this");
    // The limit is exclusive: exactly 300 ms makes two single clicks, and the control stays 1.
    play({click(document, a), click(document, a, 300ms)});
    EXPECT_EQ(graph.edges[0].control[0], 1);
    expectSound(document->mesh);

    // The clock is shared: a press in another graph-mesh window counts as the first click.
    document->showComponent("this");
    GraphMeshFile* other = newDocument();
    // The first click lands on empty space in another window, yet a's click 100 ms later is a
    // double click and takes the control back to 0.
    play({click(other, {0.9f, 0.9f}), click(document, a, 100ms)});
    EXPECT_EQ(graph.edges[0].control[0], 0);
}

TEST_F(GraphMeshDocumentTest, DragsStartPastTwoMarkersSnapAndCarryTheSelection)
{
    GraphMeshFile* document = newDocument();
    const Vec2 a{-0.5f, 0}, b{0, 0}, c{0.5f, 0};
    // The cursor moves by (0.01, 0.005), about 0.011 in all, which is too little to start a drag.
    // A slightly unsteady click therefore leaves the node alone.
    play({shiftClicks(document, {a, b, c}), drag(document, a, {-0.49f, 0.005f})});
    expectAt(document->mesh.graph.nodes[0].position, -0.5f, 0);
    EXPECT_FALSE(document->dragging);

    document->showComponent("this");
    // The end point snaps like a click does: -0.66 goes to -0.7 and 0.33 to 0.3.
    play({drag(document, a, {-0.66f, 0.33f})});
    expectAt(document->mesh.graph.nodes[0].position, -0.7f, 0.3f);

    // A band around b and c selects both; dragging b moves c by the same offset.
    document->showComponent("this");
    // Pressing b, which is part of the selection, must keep that selection, or c would stay
    // behind. The offset is (0.1, 0.2), which takes c from (0.5, 0) to (0.6, 0.2).
    play({drag(document, {-0.1f, -0.1f}, {0.6f, 0.1f}), drag(document, b, {0.1f, 0.2f})});
    EXPECT_TRUE(document->multiSelection);
    expectAt(document->mesh.graph.nodes[1].position, 0.1f, 0.2f);
    expectAt(document->mesh.graph.nodes[2].position, 0.6f, 0.2f);
    expectSound(document->mesh);
}

TEST_F(GraphMeshDocumentTest, BandsSelectAndActivate)
{
    GraphMeshFile* document = newDocument();
    const Vec2 a{-0.5f, 0}, b{0, 0}, c{0.5f, 0};
    play({shiftClicks(document, {a, b, c}), drag(document, {-0.6f, -0.1f}, {-0.4f, 0.1f})});
    // A band around a single node makes it the active one and does not count as a multiple
    // selection, so its selected flag stays 0.
    EXPECT_EQ(document->activeNode, 0u);
    EXPECT_FALSE(document->multiSelection);
    EXPECT_EQ(document->mesh.graph.nodes[0].selected, 0);

    document->showComponent("this");
    play({drag(document, {-0.6f, -0.1f}, {0.6f, 0.1f})});
    EXPECT_TRUE(document->multiSelection);
    // With several nodes in the band the active one is the last by index.
    EXPECT_EQ(document->activeNode, 2u);
    for (const Graph::Node& node : document->mesh.graph.nodes)
        EXPECT_EQ(node.selected, 1);

    // A Shift release ends a band too; a click off the nodes clears the selection first.
    document->showComponent("this");
    // The press is on empty space and drops the old selection, the move stretches the band over
    // the nodes, and letting Shift go selects them. The mouse release that follows finds no band
    // and must not undo the selection.
    play({{press(document, {-0.8f, -0.8f}), moveTo(document, {0.8f, 0.8f}), key(document, 16, true),
           key(document, 16, false), releaseAt(document, {0.8f, 0.8f})}});
    EXPECT_FALSE(document->bandActive);
    EXPECT_TRUE(document->multiSelection);
    expectSound(document->mesh);
}

TEST_F(GraphMeshDocumentTest, DeleteRemovesNodesWithTheirEdgesSelectionsAndHandleEdges)
{
    GraphMeshFile* document = newDocument();
    const Vec2 a{-0.5f, 0}, b{0, 0}, c{0.5f, 0}, d{0, 0.5f};
    Graph& graph = document->mesh.graph;
    // Node b is in the middle of the chain, so its deletion takes both edges with it, not just
    // one.
    play({shiftClicks(document, {a, b, c, d}),
          ctrlDrag(document, a, b),
          ctrlDrag(document, b, c),
          click(document, b),
          {key(document, 46, true), key(document, 46, false)}});
    ASSERT_EQ(graph.nodes.count(), 3u);
    EXPECT_EQ(graph.edges.count(), 0u);
    // Node d had index 3 and moves down to 2. Links that still used old indices would fail the
    // soundness check that follows.
    EXPECT_EQ(positions(graph)[2].y, 0.5f);
    expectSound(document->mesh);

    // Three selected go at once, from the highest index down.
    document->showComponent("this");
    play({drag(document, {-0.9f, -0.9f}, {0.9f, 0.9f}), {key(document, 46, true), key(document, 46, false)}});
    EXPECT_EQ(graph.nodes.count(), 0u);

    // A handle's edge.
    document->showComponent("this");
    // The double click on a gives its end control 1, and with an edge of length 1 the handle
    // appears 0.35 to the right of it. The click on the handle comes a second later and so only
    // picks it.
    play({shiftClicks(document, {a, c}),
          ctrlDrag(document, a, c),
          click(document, a),
          click(document, a, 100ms),
          click(document, {-0.5f + 0.35f, 0}),
          {key(document, 46, true), key(document, 46, false)}});
    // Delete on a picked handle removes its edge and leaves both nodes in place.
    EXPECT_EQ(graph.nodes.count(), 2u);
    EXPECT_EQ(graph.edges.count(), 0u);
    expectSound(document->mesh);

    // In the preview mode Delete edits nothing; after Clear nothing is left to delete.
    document->showComponent("this");
    // A node is made active by hand, so that if nothing is deleted it is because of the mode and
    // not for want of a target.
    document->activeNode = 1;
    document->mode = GraphMeshFile::PreviewMode;
    play({{key(document, 46, true), key(document, 46, false)}});
    EXPECT_EQ(graph.nodes.count(), 2u);
    document->setMode(GraphMeshFile::GraphMode);
    // Clearing has to reset the active index: 1 would point past the end of an empty mesh at the
    // next Delete.
    document->activeNode = 1;
    document->clearMesh();
    EXPECT_EQ(document->activeNode, none);
    document->showComponent("this");
    play({{key(document, 46, true), key(document, 46, false)}});
    EXPECT_EQ(graph.nodes.count(), 0u);
    // Clear empties the profile too, including the two nodes a new document starts with.
    EXPECT_EQ(document->mesh.profile.count(), 0u);
}

TEST_F(GraphMeshDocumentTest, HandleDragsMoveControlsAndDirections)
{
    GraphMeshFile* document = newDocument();
    const Vec2 a{-0.5f, 0}, c{0.5f, 0};
    // The double click puts a's handle at -0.5 + 0.35 = -0.15, which is where the drag then
    // starts.
    play({shiftClicks(document, {a, c}), ctrlDrag(document, a, c), click(document, a),
          click(document, a, 100ms), drag(document, {-0.15f, 0}, {-0.2f, 0.3f})});
    Graph& graph = document->mesh.graph;
    ASSERT_EQ(graph.edges.count(), 1u);
    // The handle ends (0.3, 0.3) from its node: a length of 0.424 over 0.35 gives control 1.212,
    // and the direction is the diagonal, 0.707 in both parts.
    EXPECT_NEAR(graph.edges[0].control[0], std::sqrt(0.09f + 0.09f) / 0.35f, 1e-4);
    EXPECT_NEAR(graph.nodes[0].direction.x, std::sqrt(0.5f), 1e-5);
    EXPECT_NEAR(graph.nodes[0].direction.y, std::sqrt(0.5f), 1e-5);
    expectSound(document->mesh);

    // The profile's out-handle of the first node.
    document->showComponent("this");
    document->setMode(GraphMeshFile::ProfileMode);
    // The two profile nodes are 2 apart, so a curved first node has its handle at -1 + 0.7 = -0.3.
    // Dragged to 0.7 straight above the node, it keeps control 1 and turns the direction upwards.
    play({click(document, {-1, 0}), click(document, {-1, 0}, 100ms), drag(document, {-0.3f, 0}, {-1, 0.7f})});
    EXPECT_NEAR(document->mesh.profile[0].control.y, 1, 1e-4);
    EXPECT_NEAR(document->mesh.profile[0].direction.y, 1, 1e-5);
    expectSound(document->mesh);
}

TEST_F(GraphMeshDocumentTest, WheelKeysAndMouseMoveTheCameras)
{
    GraphMeshFile* document = newDocument();
    const auto wheel = [&](int delta) {
        return Step([=, this] { Platform::Input::mouseWheel(document->handle, delta, {700, 300}); });
    };
    play({{wheel(120)}});
    EXPECT_FLOAT_EQ(document->zoom, 1.3f);
    document->showComponent("this");
    // Both turns hit the lower limit of a single wheel step, 0.1 each, and together take the zoom
    // from 1.3 to 0.013.
    play({{wheel(-400), wheel(-480)}});
    EXPECT_FLOAT_EQ(document->zoom, 1.3f * 0.1f * 0.1f);
    document->showComponent("this");
    // Key 38 multiplies the zoom by 1.025 and key 40 by 0.975, so pressing one after the other
    // does not quite return to the start.
    play({{key(document, 38, true), key(document, 38, false), key(document, 40, true),
           key(document, 40, false)}});
    EXPECT_NEAR(document->zoom, 0.013f * 1.025f * 0.975f, 1e-7);

    // Alt and the right button zoom by the vertical movement, within the bounds.
    document->showComponent("this");
    // Alt is held from before the press until after the release. The 540 pixels downwards would
    // shrink the zoom below its bound, so it stops there.
    play({{key(document, 18, true), button(document, 2, true, {700, 100}), movePixel(document, {700, 640}),
           button(document, 2, false, {700, 640}), key(document, 18, false)}});
    EXPECT_FLOAT_EQ(document->zoom, minimumZoom);

    // The right button alone pans: the content follows the cursor.
    document->zoom = 1;
    document->showComponent("this");
    const Vec2 before{0.2f, 0.2f};
    const Platform::TPoint start = pixel(*document, before);
    const Platform::TPoint moved{start.x + 60, start.y};
    play({{button(document, 2, true, start), movePixel(document, moved), button(document, 2, false, moved)}});
    // pixel() uses the panned focus now, so the same view point should be drawn 60 pixels further
    // right. One pixel is allowed for rounding at both ends.
    const Platform::TPoint after = pixel(*document, before);
    EXPECT_NEAR(after.x, start.x + 60, 1);
    EXPECT_NEAR(after.y, start.y, 1);

    // In the preview the wheel and the keys change the distance and the right button turns.
    document->showComponent("this");
    document->mode = GraphMeshFile::PreviewMode;
    // The distance starts at -5. The wheel divides it by its factor of 1.3 and key 40 by 0.975,
    // which leaves about -3.94. The same inputs multiply the zoom in the flat views, but here the
    // zoom has to stay at 1.
    play({{wheel(120), key(document, 40, true), key(document, 40, false)},
          {[&] {
              fake->mouseButton(document->handle, 2, true, {700, 300});
          }},
          {[&] {
              fake->mouseMove(document->handle, {700, 360});
          }},
          {[&] {
              fake->mouseButton(document->handle, 2, false, {700, 360});
          }}});
    EXPECT_NEAR(document->previewCamera.offset[2], -5 / 1.3f / 0.975f, 1e-4);
    EXPECT_NEAR(document->zoom, 1, 1e-6);
    // Dragging over the whole client height turns by 100 degrees, so 60 pixels in a height of 600
    // would be 10. The drag is purely vertical and leaves the other angle at 0.
    EXPECT_NEAR(document->previewCamera.angles[0], 100.0f * 60 / document->clientHeight, 0.01f);
    EXPECT_EQ(document->previewCamera.angles[1], 0);
}

TEST_F(GraphMeshDocumentTest, MenusTickPerModeAndVariant)
{
    GraphMeshFile* document = newDocument();
    // A missing entry is recorded as a failure with its path and then counts as not ticked, so the
    // pointer is not followed when it is null.
    const auto ticked = [&](const char* path) {
        Engine::MenuEntry* entry = document->findMenuEntry(path);
        EXPECT_NE(entry, nullptr) << path;
        return entry && entry->checked;
    };
    EXPECT_TRUE(ticked("Mode/Graph"));
    EXPECT_TRUE(ticked("View/Grid/10%"));
    document->setMode(GraphMeshFile::PhysicalProfileMode);
    EXPECT_FALSE(ticked("Mode/Graph"));
    EXPECT_TRUE(ticked("Mode/Profile(physical)"));
    // The fields are set directly, which does not touch the menu; tickModes() then brings the
    // ticks in line with mode and variant. Variant 2 is "Ramp".
    document->mode = GraphMeshFile::PreviewMode;
    document->previewVariant = 2;
    document->tickModes();
    EXPECT_TRUE(ticked("Mode/Preview/Ramp"));
    EXPECT_FALSE(ticked("Mode/Preview/Plain"));
    EXPECT_FALSE(ticked("Mode/Profile(physical)"));
    // The handler gets the chosen entry itself and takes the step from it. The grid entries
    // exclude each other, so the earlier tick goes.
    document->onGridStep(document->findMenuEntry("View/Grid/None"));
    EXPECT_EQ(document->gridStep, 0);
    EXPECT_FALSE(ticked("View/Grid/10%"));
    document->onToggle(document->findMenuEntry("View/x5"));
    EXPECT_TRUE(document->x5);
    EXPECT_TRUE(ticked("View/x5"));
    // The order on screen is part of the check, with the preview variants tucked under a single
    // last entry.
    std::vector<std::string> order;
    for (Engine::MenuEntry* entry : document->findMenuEntry("Mode")->children)
        order.push_back(entry->caption.c_str());
    EXPECT_EQ(order, (std::vector<std::string>{"Graph", "Profile", "Graph(physical)", "Profile(physical)",
                                               "Preview"}));
}

// "hide" and "show" typed in the document's folder, with an argument or without, take its window away and
// bring it back, as after a close by the window system: with its menus, and with its mesh, view and mode
// as they were.
TEST_F(GraphMeshDocumentTest, HiddenOrClosedWindowsComeBackWithTheirMenusMeshViewAndMode)
{
    GraphMeshFile* document = loadedRoad();
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(document->created);
    // The file holds one node. Emptying the mesh makes a silent reload from the file visible
    // below, as the count would no longer be 0.
    document->clearMesh();
    document->setMode(GraphMeshFile::ProfileMode);
    document->zoom = 2;
    // The entry's address is kept, so the later comparison shows that the very same menu came back
    // and not a rebuilt one.
    Engine::MenuEntry* save = document->findMenuEntry("File/Save");
    ASSERT_NE(save, nullptr);
    const struct
    {
        const char* hide; // null: closed by the window system
        const char* show;
    } ways[] = {
        {"/road/hide", "/road/show"}, {"/road/hide this", "/road/show this"}, {nullptr, "/road/show"}};
    for (const auto& way : ways) {
        SCOPED_TRACE(std::string(way.hide ? way.hide : "closed") + ", " + way.show);
        if (way.hide)
            App::executeLine(way.hide);
        else
            run({[&] { fake->close(document->handle); }});
        EXPECT_FALSE(document->created);
        App::executeLine(way.show);
        ASSERT_TRUE(document->created);
        EXPECT_EQ(document->findMenuEntry("File/Save"), save);
        EXPECT_TRUE(document->findMenuEntry("Mode/Profile")->checked);
        EXPECT_EQ(document->mode, GraphMeshFile::ProfileMode);
        EXPECT_EQ(document->zoom, 2);
        EXPECT_EQ(document->mesh.graph.nodes.count() + document->mesh.profile.count(), 0u);
    }
}

// A graph mesh whose window the window system refuses is unloaded at its load, and stays without it at a
// show.
TEST_F(GraphMeshDocumentTest, AWindowThatCannotBeOpenedIsNamedWithItsReason)
{
    // The file itself is valid, so the window is the only thing that can fail.
    GraphMesh saved;
    saved.graph.nodes.append(Graph::Node{});
    const std::string road = (folder / "road.gra").string();
    saved.writeXML(road.c_str());
    expectRefusedWindowsNamed(road, "road");
}

// ---- names, files, drops and saves --------------------------------------------------------------

TEST_F(GraphMeshDocumentTest, NamesAndRefusedPaths)
{
    App::GraphMeshClass& meshes = App::graphMeshClass();
    GraphMeshFile* first = newDocument();
    GraphMeshFile* second = newDocument();
    // Names must be unique; a second document gets a number appended, starting at 0.
    EXPECT_EQ(first->name, "new_mesh");
    EXPECT_EQ(second->name, "new_mesh0");
    // A new document starts with a straight profile from (-1, 0) to (1, 0), the physical one
    // included, and an empty graph.
    ASSERT_EQ(first->mesh.profile.count(), 2u);
    expectAt(first->mesh.profile[0].position, -1, 0);
    expectAt(first->mesh.physical_profile[1].position, 1, 0);
    EXPECT_EQ(first->mesh.graph.nodes.count(), 0u);

    // The extension is matched with its case: "GRA" is refused although the content is a mesh. A
    // refused path gives null and leaves the reason in errorText().
    EXPECT_EQ(meshes.create(write("A.GRA", "<mesh/>").c_str()), nullptr);
    EXPECT_EQ(meshes.errorText(), "Extension not supported");
    EXPECT_EQ(meshes.create(write("x.txt").c_str()), nullptr);
    EXPECT_EQ(meshes.errorText(), "Extension not supported");
    const std::string missing = (folder / "missing.gra").string();
    EXPECT_EQ(meshes.create(missing.c_str()), nullptr);
    EXPECT_EQ(meshes.errorText(), ("Unable to load '" + missing + "'").c_str());
    // The file breaks off after the first node and its position has one number. It gives the same
    // text as a missing file.
    const std::string damaged = write("damaged.gra", "<mesh><graph><nodes><node position=\"1\"/>");
    EXPECT_EQ(meshes.create(damaged.c_str()), nullptr);
    EXPECT_EQ(meshes.errorText(), ("Unable to load '" + damaged + "'").c_str());

    // Through the shell: a loaded file is registered under its path.
    const GraphMeshFile* loaded = loadedRoad();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->name, "road");
    EXPECT_EQ(loaded->mesh.graph.nodes.count(), 1u);
}

// An edge the reader drops from a file it otherwise reads is said when the document opens, before a
// save would write the mesh without it.
TEST_F(GraphMeshDocumentTest, DroppedEdgesArePrintedWhenTheDocumentOpens)
{
    const std::string path =
        write("twice.gra", R"(<mesh><profile/><graph><nodes><node position="1, 0" direction="1, 0"/>)"
                           R"(<node position="-1, 0" direction="1, 0"/></nodes><edges>)"
                           R"(<edge nodes="0, 1" control="1, 1"/><edge nodes="0, 1" control="0.5, 0.5"/>)"
                           R"(</edges></graph></mesh>)");
    // Takes the lines printed so far, so that the comparison sees those of the load alone.
    // printed() shows the test folder as "<dir>".
    printed();
    App::loadResource(path.c_str());
    EXPECT_EQ(printed(), (std::vector<std::string>{
                             "Now processing input '<dir>/twice.gra'",
                             "Edge 1 of mesh/graph/edges dropped: it repeats the edge from node 0 to node 1",
                             "Graph Mesh 'twice' loaded from '<dir>/twice.gra'"}));
    App::Resource* loaded = nullptr;
    ASSERT_TRUE(App::resourceByFile.query(path.c_str(), loaded));
    // The first edge is kept and the repeat is dropped, so the rest of the file still opens.
    EXPECT_EQ(static_cast<GraphMeshFile*>(loaded)->mesh.graph.edges.count(), 1u);
}

// A refused file is reported with the reader's own text, which names what it refused, before the
// class's line.
TEST_F(GraphMeshDocumentTest, RefusedFilesPrintTheReadersText)
{
    // A complete mesh whose single node has the given position, so the number is the only thing
    // wrong with it.
    const auto mesh = [](const char* position) {
        return std::string(R"(<mesh><profile/><graph><nodes><node position=")") + position +
               R"(" direction="1, 0"/></nodes><edges/></graph></mesh>)";
    };
    struct Case
    {
        const char* name;
        std::string text;
        const char* reason;
    };
    // "nan" already fails as a number. "-inf" is converted and then refused as not finite.
    // Segments count from 0, so the second value is segment 1. The last case is well-formed XML
    // with another root element.
    const Case cases[] = {
        {"nan.gra", mesh("nan, 0"),
         "Except/IO/DriveAccess/FileFormatFault: Conversion of segment 0 ('nan') for attribute 'position' of "
         "XML "
         "node 'node' failed"},
        {"inf.gra", mesh("0, -inf"),
         "Except/IO/DriveAccess/FileFormatFault: Non-finite number in segment 1 ('-inf') for attribute "
         "'position' "
         "of XML node 'node'"},
        {"page.gra", "<html/>",
         "Except/IO/DriveAccess/FileFormatFault: mesh missing in XML document (the root element is 'html')"},
    };
    for (const Case& c : cases) {
        const std::string path = write(c.name, c.text);
        printed();
        App::loadResource(path.c_str());
        const std::string name = c.name;
        EXPECT_EQ(printed(), (std::vector<std::string>{"Now processing input '<dir>/" + name + "'", c.reason,
                                                       "Failed to load resource: 'Unable to load '<dir>/" +
                                                           name + "''"}));
    }
}

TEST_F(GraphMeshDocumentTest, DropsLoadTheFirstRegularFileOnly)
{
    GraphMeshFile* document = newDocument();
    GraphMesh saved;
    for (int i = 0; i < 3; ++i)
        saved.graph.nodes.append(Graph::Node{});
    const std::string mine = (folder / "mine.gra").string();
    saved.writeXML(mine.c_str());
    const std::string theirs = (folder / "theirs.gra").string();
    saved.writeXML(theirs.c_str());
    // This file now belongs to another document, so dropping it here must not give it a second
    // owner.
    App::loadResource(theirs.c_str());
    std::filesystem::create_directory(folder / "folder.gra");
    // Opening a pipe without a writer would block, so the drop has to recognise it before reading;
    // otherwise the test would hang here.
    ASSERT_EQ(::mkfifo((folder / "fifo.gra").c_str(), 0600), 0);
    // Marks an edit in progress: refused drops must leave it alone, and an accepted one must reset
    // it, as the old index may not fit the new mesh.
    document->activeNode = 0;
    document->bandActive = true;

    printed();
    for (const std::string& path :
         {(folder / "folder.gra").string(), (folder / "fifo.gra").string(), theirs}) {
        StringArray one(1);
        one[0] = path.c_str();
        document->onFileDrop(one);
    }
    // After the folder, the pipe and the file held elsewhere, the document has neither a name nor
    // nodes.
    EXPECT_EQ(document->fileName, "");
    EXPECT_EQ(document->mesh.graph.nodes.count(), 0u);
    EXPECT_TRUE(document->bandActive);

    StringArray two(2);
    two[0] = mine.c_str();
    two[1] = theirs.c_str();
    document->onFileDrop(two);
    EXPECT_EQ(document->fileName, mine.c_str());
    EXPECT_EQ(document->mesh.graph.nodes.count(), 3u);
    EXPECT_EQ(document->activeNode, none);
    EXPECT_FALSE(document->bandActive);
    App::Resource* holder = nullptr;
    // The accepted file is registered under its path with this document as the holder, so a later
    // drop elsewhere can tell that it is taken.
    EXPECT_TRUE(App::resourceByFile.query(mine.c_str(), holder));
    EXPECT_EQ(holder, document);
    // Refusals are quiet as well: nothing was printed by any of the four drops.
    EXPECT_EQ(printed(), std::vector<std::string>{});
}

// Once the mesh is in place the save is done: a folder that cannot be opened to sync it afterwards
// gives one warning line, and an unnamed document still takes the name it was saved under.
TEST_F(GraphMeshDocumentTest, ASaveWhoseFolderCannotBeSyncedIsDoneWithAWarning)
{
    GraphMeshFile* document = newDocument();
    document->mesh.graph.nodes.append(Graph::Node{});
    printed();
    {
        // Folders cannot be opened while this object lives. The inner block ends that right after
        // the save, before the file is read back.
        const SaveTargets::UnopenableFolders unopenable;
        document->save();
    }
    EXPECT_EQ(printed(),
              std::vector<std::string>{
                  "Saved '<dir>/export0.gra', but its folder could not be synced: Permission denied"});
    const std::string expected = (folder / "export0.gra").string();
    EXPECT_EQ(document->fileName, expected.c_str());
    // Reading the file back shows that the mesh was written in full despite the warning.
    GraphMesh back;
    back.readXML(expected.c_str(), false);
    EXPECT_EQ(back.graph.nodes.count(), 1u);
}

TEST_F(GraphMeshDocumentTest, UnnamedSavesTakeTheFirstFreeExportName)
{
    // Three numbers are taken in three ways: 0 by a file, 1 by a folder, and 2 by a name another
    // document holds without a file on disk. The first free one is 3.
    write("export0.gra", "kept");
    std::filesystem::create_directory(folder / "export1.gra");
    GraphMeshFile* held = newDocument();
    held->setFileName((folder / "export2.gra").string().c_str());
    GraphMeshFile* document = newDocument();
    document->mesh.graph.nodes.append(Graph::Node{});
    printed();
    document->save();
    EXPECT_EQ(printed(), std::vector<std::string>{});
    const std::string expected = (folder / "export3.gra").string();
    EXPECT_EQ(document->fileName, expected.c_str());
    GraphMesh back;
    back.readXML(expected.c_str(), false);
    EXPECT_EQ(back.graph.nodes.count(), 1u);
    // The existing file must keep its content; a save without a name never overwrites.
    std::ifstream kept(folder / "export0.gra");
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "kept");
    // The name held by the other document was only skipped, so no file may have appeared under it.
    EXPECT_FALSE(std::filesystem::exists(folder / "export2.gra"));
}

TEST_F(GraphMeshDocumentTest, FailedSavesPrintKeepTheNameAndTheOldFile)
{
    GraphMeshFile* document = newDocument();
    // A regular file stands where the path needs a folder, so the save fails even for a user whom
    // permissions would not stop.
    write("plain", "a file");
    const std::string blocked = (folder / "plain" / "x.gra").string();
    document->setFileName(blocked.c_str());
    document->save();
    const std::vector<std::string> lines = printed();
    // Fatal, because the next lines index the result. Searching backwards from position 0 tests
    // for a prefix, which leaves out the system-dependent rest of the line.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Error: Unable to save graph mesh to '<dir>/plain/x.gra' (", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "Not a directory");
    EXPECT_EQ(document->fileName, blocked.c_str());

    // An unnamed document in a removed current folder stays unnamed.
    GraphMeshFile* unnamed = newDocument();
    // The process steps into the folder and then removes it, so the export name has nowhere to go.
    // The old folder is restored right after the save, before later steps rely on it.
    const std::filesystem::path gone = folder / "gone";
    std::filesystem::create_directory(gone);
    std::filesystem::current_path(gone);
    std::filesystem::remove(gone);
    unnamed->save();
    std::filesystem::current_path(folder);
    // The name is taken over only after a successful write, so the next save looks for a free one
    // again.
    EXPECT_EQ(unnamed->fileName, "");
    const std::vector<std::string> failed = printed();
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[0].rfind("Error: Unable to save graph mesh to '", 0), 0u) << failed[0];
    EXPECT_EQ(failed[1], "No such file or directory");

    // Ctrl+S through the loop: the loop keeps running after a failed save.
    document->showComponent("this");
    bool ranAfter = false;
    // The document still has its blocked path, so Ctrl+S fails as before. The step after it runs
    // only if the failure did not end the loop.
    play({{key(document, 17, true), key(document, 83, true), key(document, 83, false),
           key(document, 17, false)},
          {[&] { ranAfter = true; }}});
    EXPECT_TRUE(ranAfter);
    EXPECT_EQ(printed().size(), 2u);
}

TEST_F(GraphMeshDocumentTest, ADrawnMeshSavedReadsBackEqual)
{
    GraphMeshFile* document = newDocument();
    const Vec2 a{-0.5f, 0}, b{0, 0.3f}, c{0.5f, 0};
    // The double click on b curves the middle node, so the saved edges carry controls of both
    // kinds, 0 at the outer ends and 1 at b.
    play({shiftClicks(document, {a, b, c}), ctrlDrag(document, a, b), ctrlDrag(document, b, c),
          click(document, b), click(document, b, 100ms)});
    document->save();
    GraphMesh back;
    // The save gave the unnamed document its export name, which is where the file is read from.
    back.readXML(document->fileName, false);
    const Graph& graph = document->mesh.graph;
    ASSERT_EQ(back.graph.nodes.count(), graph.nodes.count());
    ASSERT_EQ(back.graph.edges.count(), 2u);
    for (unsigned i = 0; i < graph.nodes.count(); ++i) {
        // Positions and directions pass through decimal text and may lose the last digits, so they
        // get a tolerance.
        EXPECT_NEAR(back.graph.nodes[i].position.x, graph.nodes[i].position.x, 1e-5);
        EXPECT_NEAR(back.graph.nodes[i].position.y, graph.nodes[i].position.y, 1e-5);
        EXPECT_NEAR(back.graph.nodes[i].direction.x, graph.nodes[i].direction.x, 1e-5);
    }
    for (unsigned e = 0; e < 2; ++e) {
        EXPECT_EQ(back.graph.edges[e].node.x, graph.edges[e].node.x);
        EXPECT_EQ(back.graph.edges[e].node.y, graph.edges[e].node.y);
        // The controls are exactly 0 or 1 here and survive the text form unchanged, so they are
        // compared exactly.
        EXPECT_EQ(back.graph.edges[e].control[0], graph.edges[e].control[0]);
        EXPECT_EQ(back.graph.edges[e].control[1], graph.edges[e].control[1]);
    }
    EXPECT_EQ(back.profile.count(), 2u);
}

} // namespace
