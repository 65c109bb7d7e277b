// The graph records: distances along chains and loops, automatic directions, edge erasure, the link
// check's messages and the move of a whole graph mesh.
#include "geometry/graph_mesh/graph_mesh.h"
#include "graph_mesh_test_support.h"

#include "general/assertion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using GraphMeshTestSupport::makeGraph;
using GraphMeshTestSupport::TEdgeSpec;

// Checks the graph records in memory, without files: computeDistances, which fills signed
// distances and automatic directions, then eraseEdge, verifyIntegrity and the move of a GraphMesh.
// Most graphs come from makeGraph, which sets consistent links but leaves distances to the
// explicit call. The integrity cases build their records by hand instead, since they need links
// that contradict the edges. The constant below marks a node end that has no edge.
constexpr unsigned none = Graph::noEdge;

// Distances count from the place where an edge passes from positive to negative x. All nodes here
// have positive x, so there is no such place and everything stays 0.
TEST(GraphDistances, GraphWithoutCrossingEdgeKeepsZeroAfterTheLastPass)
{
    Graph graph;
    makeGraph(graph, {{1, 0}, {2, 0}, {3, 1}}, {{0, 1}, {1, 2}});
    // Two edges give 2 * 2 + 1 = 5 when nothing crosses; the chain in the next test has two edges
    // as well and returns 3.
    EXPECT_EQ(graph.computeDistances(), 2u * 2 + 1);
    for (const Graph::Node& node : graph.nodes)
        EXPECT_EQ(node.distance, 0);
    for (const Graph::Edge& edge : graph.edges) {
        EXPECT_EQ(edge.distance[0], 0);
        EXPECT_EQ(edge.distance[1], 0);
    }
}

// The edge from 0.5 to -2 crosses x = 0, so its ends get 0.5 and -2, the lengths on either side of
// the crossing. Node 0 then adds the chord of 1.5 and reaches 2.
TEST(GraphDistances, ChainFallsByTheChordAndPassesZeroOnTheCrossingEdge)
{
    Graph graph;
    makeGraph(graph, {{2, 0}, {0.5f, 0}, {-2, 0}}, {{0, 1}, {1, 2}});
    EXPECT_EQ(graph.computeDistances(), 3u);
    EXPECT_FLOAT_EQ(graph.nodes[0].distance, 2);
    EXPECT_FLOAT_EQ(graph.nodes[1].distance, 0.5f);
    EXPECT_FLOAT_EQ(graph.nodes[2].distance, -2);
    EXPECT_FLOAT_EQ(graph.edges[0].distance[0], 2);
    EXPECT_FLOAT_EQ(graph.edges[0].distance[1], 0.5f);
    EXPECT_FLOAT_EQ(graph.edges[1].distance[0], 0.5f);
    EXPECT_FLOAT_EQ(graph.edges[1].distance[1], -2);
}

TEST(GraphDistances, LoopClosesWithoutAJump)
{
    Graph graph;
    makeGraph(graph, {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}}, {{0, 1}, {1, 2}, {2, 3}, {3, 0}});
    graph.computeDistances();
    // The edge from node 0 to node 1 crosses halfway, giving 1 and -1; each further chord of
    // length 2 subtracts 2. The edge from node 2 to node 3 passes x = 0 in the other direction and
    // does not restart the count.
    const float expected[4] = {1, -1, -3, -5};
    for (unsigned n = 0; n < 4; ++n)
        EXPECT_FLOAT_EQ(graph.nodes[n].distance, expected[n]) << "node " << n;
    // The closing edge continues the negative count instead of jumping back to +1.
    EXPECT_FLOAT_EQ(graph.edges[3].distance[0], -5);
    EXPECT_FLOAT_EQ(graph.edges[3].distance[1], -7);
    EXPECT_FLOAT_EQ(graph.edges[0].distance[0], 1);
    EXPECT_FLOAT_EQ(graph.edges[0].distance[1], -1);
}

TEST(GraphDistances, LoopThroughTheZeroNodeClosesToo)
{
    // Distance 0 has no sign, which differs from the negative side: the closing edge continues.
    Graph graph;
    // Node 0 lies exactly on x = 0 and takes 0. Two chords of length 1 lead to -2, and the closing
    // diagonal from (-1, -1) to (0, 0) adds the square root of 2.
    makeGraph(graph, {{0, 0}, {-1, 0}, {-1, -1}}, {{0, 1}, {1, 2}, {2, 0}});
    graph.computeDistances();
    EXPECT_FLOAT_EQ(graph.nodes[0].distance, 0);
    EXPECT_FLOAT_EQ(graph.nodes[2].distance, -2);
    EXPECT_FLOAT_EQ(graph.edges[2].distance[0], -2);
    EXPECT_FLOAT_EQ(graph.edges[2].distance[1], -2 - std::sqrt(2.0f));
}

// An automatic direction points from the previous node to the next. Here that is (0, 0) to (3, 1),
// divided by its length, the square root of 10. A control on either adjacent end is enough to keep
// the direction that was set.
TEST(GraphDirections, AutomaticWhereTheAdjacentEndsHaveNoControl)
{
    struct Case
    {
        const char* name;
        float inControl;  // the end of the edge arriving at the middle node
        float outControl; // the start of the edge leaving it
        Math::TVec2<float> expected;
    };
    const float r = 1 / std::sqrt(10.0f);
    const Case cases[] = {
        {"both ends without control", 0, 0, {3 * r, 1 * r}},
        {"arriving end with control", 0.5f, 0, {0, 1}},
        {"leaving end with control", 0, 1, {0, 1}},
    };
    for (const Case& c : cases) {
        Graph graph;
        // The outer ends keep control 1, so only the two ends meeting at the middle node vary.
        makeGraph(graph, {{0, 0}, {1, 1}, {3, 1}}, {{0, 1, 1, c.inControl}, {1, 2, c.outControl, 1}});
        graph.nodes[1].direction = {0, 1};
        graph.computeDistances();
        EXPECT_FLOAT_EQ(graph.nodes[1].direction.x, c.expected.x) << c.name;
        EXPECT_FLOAT_EQ(graph.nodes[1].direction.y, c.expected.y) << c.name;
    }
}

TEST(GraphDirections, ChainEndsAndIsolatedNodes)
{
    Graph graph;
    makeGraph(graph, {{0, 0}, {1, 1}, {5, 5}}, {{0, 1, 0, 0}});
    // The isolated node gets a direction that must be overwritten: with no neighbours it falls
    // back to (1, 0).
    graph.nodes[2].direction = {0, 1};
    graph.computeDistances();
    const float h = std::sqrt(0.5f);
    // The first node has no previous node: itself stands in.
    EXPECT_FLOAT_EQ(graph.nodes[0].direction.x, h);
    EXPECT_FLOAT_EQ(graph.nodes[0].direction.y, h);
    // The last node has no next node and stands in for it, so the direction runs from (0, 0) to
    // (1, 1).
    EXPECT_FLOAT_EQ(graph.nodes[1].direction.x, h);
    EXPECT_FLOAT_EQ(graph.nodes[2].direction.x, 1);
    EXPECT_FLOAT_EQ(graph.nodes[2].direction.y, 0);
}

// Removing edge 0 moves edge 1 to index 0. Links to the removed edge become none, and links to the
// moved one must follow it, or nodes 1 and 2 would point past the end.
TEST(GraphEdges, EraseRenumbersTheLinks)
{
    Graph graph;
    makeGraph(graph, {{0, 0}, {1, 0}, {2, 0}}, {{0, 1}, {1, 2}});
    graph.eraseEdge(0);
    ASSERT_EQ(graph.edges.count(), 1u);
    EXPECT_EQ(graph.edges[0].node.x, 1u);
    EXPECT_EQ(graph.edges[0].node.y, 2u);
    EXPECT_EQ(graph.nodes[0].out_edge, none);
    EXPECT_EQ(graph.nodes[1].in_edge, none);
    EXPECT_EQ(graph.nodes[1].out_edge, 0u);
    EXPECT_EQ(graph.nodes[2].in_edge, 0u);
    graph.verifyIntegrity("here");
}

// EXPECT_DEATH runs the call in a child process, so each broken graph can end it without stopping
// the tests.
TEST(GraphIntegrityDeathTest, ReportsTheFirstBrokenLink)
{
    struct Case
    {
        const char* message;
        std::vector<std::pair<unsigned, unsigned>> nodeLinks; // (in_edge, out_edge) per node
        std::vector<std::pair<unsigned, unsigned>> edges;
    };
    // Nodes are checked before edges: the case with edge {0, 2} reports that the edge doesn't know
    // node 1, not that node 2 doesn't exist. "Confusion" means that the edge names the node at its
    // opposite end. The texts are regular expressions, hence the escaped parentheses.
    const Case cases[] = {
        {"invalid out_edge index \\(5/1\\)", {{none, 5}, {0, none}}, {{0, 1}}},
        {"\"edge node confusion\"", {{none, 0}, {0, none}}, {{1, 0}}},
        {"edge 0 doesn't know node 1", {{none, none}, {none, 0}}, {{0, 2}}},
        {"invalid in_edge index \\(3/1\\)", {{none, 0}, {3, none}}, {{0, 1}}},
        {"\"edge node confusion\"", {{0, none}, {none, none}}, {{0, 1}}},
        {"edge 0 doesn't know node 0", {{0, none}, {none, none}}, {{1, 2}}},
        {"node.x \\(7\\), referenced by edge 0 does not exist", {{none, none}, {none, none}}, {{7, 1}}},
        {"node.y \\(9\\), referenced by edge 0 does not exist", {{none, none}, {none, none}}, {{0, 9}}},
        {"node 0 doesn't know edge 0", {{none, none}, {none, none}}, {{0, 1}}},
        {"node 1 doesn't know edge 0", {{none, 0}, {none, none}}, {{0, 1}}},
    };
    for (const Case& c : cases) {
        Graph graph;
        for (const auto& [in, out] : c.nodeLinks) {
            Graph::Node node;
            node.in_edge = in;
            node.out_edge = out;
            graph.nodes.append(node);
        }
        for (const auto& [start, end] : c.edges) {
            Graph::Edge edge;
            edge.node = {start, end};
            graph.edges.append(edge);
        }
        // The caller's text must come before the message in the output, so the report tells which
        // call found the broken link.
        EXPECT_DEATH(graph.verifyIntegrity("line 3 of graph_test.cpp::caller()"),
                     std::string("line 3 of graph_test.cpp::caller\\(\\).*") + c.message)
            << c.message;
    }
}

TEST(GraphIntegrity, SoundGraphsPass)
{
    Graph graph;
    makeGraph(graph, {{1, 1}, {-1, 1}, {-1, -1}}, {{0, 1}, {1, 2}, {2, 0}});
    graph.verifyIntegrity("here");
    // makeGraph clears the graph first, leaving a single node without links, which is valid too.
    makeGraph(graph, {{0, 0}}, {});
    graph.verifyIntegrity("here");
}

TEST(GraphMeshMove, TakesOverEverythingAndEmptiesTheSource)
{
    GraphMesh source;
    makeGraph(source.graph, {{1, 0}, {-1, 0}}, {{0, 1}});
    // The node and edge counts differ from those of the other graph, so exchanged members would
    // show.
    makeGraph(source.physical_graph, {{2, 0}, {-2, 0}, {0, 3}}, {{0, 1}, {1, 2}});
    Profile::Node node;
    node.position = {-1, 0};
    source.profile.append(node);
    node.position = {1, 0.5f};
    source.profile.append(node);
    source.physical_profile.append(node);
    source.caps = true;

    GraphMesh target;
    // The target already holds a node, which the move must replace rather than keep beside the new
    // ones.
    makeGraph(target.graph, {{5, 5}}, {});
    target = std::move(source);
    EXPECT_TRUE(target.caps);
    ASSERT_EQ(target.graph.nodes.count(), 2u);
    EXPECT_EQ(target.graph.nodes[1].position.x, -1);
    EXPECT_EQ(target.graph.edges.count(), 1u);
    EXPECT_EQ(target.physical_graph.nodes.count(), 3u);
    EXPECT_EQ(target.physical_graph.edges.count(), 2u);
    ASSERT_EQ(target.profile.count(), 2u);
    EXPECT_EQ(target.profile[1].position.y, 0.5f);
    EXPECT_EQ(target.physical_profile.count(), 1u);
    // The source must be left empty, not merely valid: its buffers are expected to report zero
    // elements.
    for (unsigned count :
         {source.graph.nodes.count(), source.graph.edges.count(), source.physical_graph.nodes.count(),
          source.physical_graph.edges.count(), source.profile.count(), source.physical_profile.count()})
        EXPECT_EQ(count, 0u);

    // Moves the mesh onto itself through a reference. Emptying the source after taking over its
    // buffers would lose everything here, so the contents must survive.
    GraphMesh& self = target;
    target = std::move(self);
    EXPECT_EQ(target.graph.nodes.count(), 2u);
    EXPECT_EQ(target.profile.count(), 2u);
}

} // namespace
