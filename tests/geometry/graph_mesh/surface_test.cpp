// Surface generation: sample counts with their rounding and coarsening, shared positions at joints,
// normals, texture coordinates, the quad order, the mode bends, mode names and the sample caps.
#include "general/exception.h"
#include "geometry/graph_mesh/graph_mesh.h"
#include "graph_mesh_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using GraphMeshTestSupport::makeGraph;

Profile::Node profileNode(float depth, float offset, float in = 0, float out = 0)
{
    Profile::Node node;
    node.position = {depth, offset};
    node.control = {in, out};
    return node;
}

TEST(GraphSurface, SampleCountsRoundHalvesDown)
{
    struct Case
    {
        float chord;
        float control; // both ends
        float visual;
        unsigned res_x;
    };
    const Case cases[] = {
        {1, 0, 1, 2},      // straight, visual: 1 / 5 rounds to 0, at least 2
        {1, 0, 0, 2},      // straight hull: 1 / 0.5 = 2
        {1.3f, 1, 1, 3},   // 2.6 rounds up
        {1.25f, 1, 1, 2},  // an exact half rounds down
        {1.75f, 1, 1, 3},  // 3.5 rounds down
        {1.76f, 1, 0, 4},  // 3.52 rounds up
        {13.0f, 0, 1, 3},  // straight visual: 26 / 10 = 2.6
        {12.5f, 0, 1, 2},  // straight visual: 2.5
        {12.5f, 0, 0, 25}, // the hull is never coarsened
    };
    for (const Case& c : cases) {
        Graph graph;
        makeGraph(graph, {{c.chord / 2, 0}, {-c.chord / 2, 0}}, {{0, 1, c.control, c.control}});
        graph.computeDistances();
        Graph::MeshDescription desc;
        // A profile of 0.1 is sampled twice.
        const bool finer = Graph::defineSurface(graph, profileNode(0, 0), profileNode(0.1f, 0), 0, 0.5f, 0.5f,
                                                8, 4, desc, 0, c.visual);
        EXPECT_EQ(desc.vertices.count(), 2 * c.res_x) << c.chord << " visual " << c.visual;
        EXPECT_EQ(desc.quad_indices.count(), 4 * (c.res_x - 1)) << c.chord;
        EXPECT_EQ(finer, c.res_x > 2) << c.chord;
    }
}

TEST(GraphSurface, StraightRampProfilesAreCoarsened)
{
    Graph graph;
    makeGraph(graph, {{0.5f, 0}, {-0.5f, 0}}, {{0, 1, 0, 0}});
    graph.computeDistances();
    for (int mode : {int(Graph::Plain), int(Graph::Ramp)}) {
        Graph::MeshDescription desc;
        EXPECT_EQ(Graph::defineSurface(graph, profileNode(-1, 0), profileNode(1, 0), 0, 0.5f, 0.5f, 8, 4,
                                       desc, mode, 1),
                  mode == Graph::Plain);
        EXPECT_EQ(desc.vertices.count(), mode == Graph::Plain ? 2u * 4 : 2u * 2);
    }
    // A curved ramp profile segment keeps the fine spacing.
    Graph::MeshDescription desc;
    Graph::defineSurface(graph, profileNode(-1, 0, 0, 1), profileNode(1, 0), 0, 0.5f, 0.5f, 8, 4, desc,
                         Graph::Ramp, 1);
    EXPECT_EQ(desc.vertices.count(), 2u * 4);
}

TEST(GraphSurface, StraightProfileSweepsTheCrossSectionAlongDepth)
{
    Graph graph;
    makeGraph(graph, {{1, 0}, {-1, 0}}, {{0, 1, 0, 0}});
    graph.computeDistances();
    Graph::MeshDescription desc;
    Graph::defineSurface(graph, profileNode(-1, 0), profileNode(1, 0), 0, 0.5f, 0.5f, 8, 4, desc, 0, 0);
    const unsigned res_x = 4, res_z = 4;
    ASSERT_EQ(desc.vertices.count(), res_x * res_z);
    // Straight Bezier curves keep their handles at 0.35 and 0.65 of the chord.
    const auto along = [](float t) {
        const float u = 1 - t;
        return 3 * t * u * u * 0.35f + 3 * t * t * u * 0.65f + t * t * t;
    };
    for (unsigned z = 0; z < res_z; ++z) {
        for (unsigned x = 0; x < res_x; ++x) {
            const Graph::TVertex& vertex = desc.vertices[z * res_x + x];
            const float t = float(x) / (res_x - 1), s = float(z) / (res_z - 1);
            EXPECT_NEAR(vertex.position[0], 1 - 2 * along(t), 1e-5);
            EXPECT_NEAR(vertex.position[1], 0, 1e-6);
            EXPECT_NEAR(vertex.position[2], -1 + 2 * along(s), 1e-5);
            // The edge runs towards -x, so the in-plane normal points up.
            EXPECT_NEAR(vertex.normal[0], 0, 1e-6);
            EXPECT_NEAR(vertex.normal[1], 1, 1e-6);
            EXPECT_NEAR(vertex.normal[2], 0, 1e-6);
            EXPECT_NEAR(vertex.tangent[0], 1, 1e-6);
            // u follows the along-graph distance (1 to -1) over u_length from 0.5; v is depth / v_length.
            EXPECT_NEAR(vertex.texcoord[0], (1 - 2 * t) / 8 + 0.5f, 1e-6);
            EXPECT_NEAR(vertex.texcoord[1], vertex.position[2] / 4, 1e-6);
        }
    }
    // The first quad: (I, I - 1, I - res_x - 1, I - res_x) for I = res_x + 1.
    const unsigned first[4] = {5, 4, 0, 1};
    for (unsigned k = 0; k < 4; ++k)
        EXPECT_EQ(desc.quad_indices[k], first[k]);
    EXPECT_EQ(desc.quad_indices.count(), 4 * (res_x - 1) * (res_z - 1));
}

TEST(GraphSurface, EdgesMeetingAtANodeWithoutControlShareItsPositions)
{
    Graph graph;
    makeGraph(graph, {{-2, 0}, {0, 1}, {2, 0.5f}}, {{0, 1, 1, 0}, {1, 2, 0, 1}});
    graph.nodes[0].direction = {0.6f, 0.8f};
    graph.nodes[2].direction = {0.6f, -0.8f};
    graph.computeDistances();
    Graph::MeshDescription first, second;
    const Profile::Node p0 = profileNode(-1, 0.25f, 0, 1), p1 = profileNode(1, -0.5f, 1, 0);
    Graph::defineSurface(graph, p0, p1, 0, 0.25f, 0.25f, 8, 4, first, 0, 1);
    Graph::defineSurface(graph, p0, p1, 1, 0.25f, 0.25f, 8, 4, second, 0, 1);
    const unsigned firstWidth = first.vertices.count(), secondWidth = second.vertices.count();
    ASSERT_GT(firstWidth, 0u);
    // Both have the same rows; the first one's last column meets the second one's first column.
    const unsigned rows = 9;
    ASSERT_EQ(firstWidth % rows, 0u);
    ASSERT_EQ(secondWidth % rows, 0u);
    for (unsigned z = 0; z < rows; ++z) {
        const Graph::TVertex& end = first.vertices[(z + 1) * (firstWidth / rows) - 1];
        const Graph::TVertex& start = second.vertices[z * (secondWidth / rows)];
        for (unsigned k = 0; k < 3; ++k)
            EXPECT_EQ(end.position[k], start.position[k]) << "row " << z;
    }
}

TEST(GraphSurface, SplitTurnPivotsAboutDepthOne)
{
    const float c = std::cos(std::asin(0.25f));
    Graph::TVertex kept = {{3, 2, 1}, {0, 1, 0}, {1, 0, 0}, {0.25f, 0.5f}};
    Graph::splitTurn(kept);
    EXPECT_FLOAT_EQ(kept.position[0], 3);
    EXPECT_FLOAT_EQ(kept.position[1], 2);
    EXPECT_FLOAT_EQ(kept.position[2], 1);
    EXPECT_FLOAT_EQ(kept.texcoord[1], 1);
    EXPECT_FLOAT_EQ(kept.texcoord[0], 0.25f);

    Graph::TVertex turned = {{0, 2, -1}, {1, 0, 0}, {0, 0, 1}, {0, 0.5f}};
    Graph::splitTurn(turned);
    EXPECT_NEAR(turned.position[0], 32 - 32 * c, 1e-5);
    EXPECT_FLOAT_EQ(turned.position[1], 2);
    EXPECT_NEAR(turned.position[2], -7, 1e-5);
    EXPECT_NEAR(turned.normal[0], c, 1e-6);
    EXPECT_NEAR(turned.normal[2], 0.25f, 1e-6);
    EXPECT_NEAR(turned.tangent[0], -0.25f, 1e-6);
    EXPECT_NEAR(turned.tangent[2], c, 1e-6);
}

TEST(GraphSurface, RampBendFlattensTowardsDepthMinusOne)
{
    Graph::TVertex top = {{1, 2, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0}};
    Graph::rampBend(top);
    EXPECT_FLOAT_EQ(top.position[1], 2);
    EXPECT_FLOAT_EQ(top.normal[1], 1);

    Graph::TVertex bottom = {{1, 2, -1}, {0, -1, 0}, {1, 0, 0}, {0, 0}};
    Graph::rampBend(bottom);
    EXPECT_NEAR(bottom.position[1], 0.04f, 1e-6);
    // The ramp normal (0, 1, -0.98) / |.| follows the old normal's side; the blend is not normalised.
    const float length = std::sqrt(1 + 0.98f * 0.98f);
    EXPECT_NEAR(bottom.normal[1], 0.02f * -1 + 0.98f * (-1 / length), 1e-6);
    EXPECT_NEAR(bottom.normal[2], 0.98f * (0.98f / length), 1e-6);
    EXPECT_FLOAT_EQ(bottom.position[0], 1);
    EXPECT_FLOAT_EQ(bottom.position[2], -1);
}

TEST(GraphSurface, ModeNamesAreCaseSensitive)
{
    struct Case
    {
        const char* name;
        bool known;
        int mode;
    };
    const Case cases[] = {{"Plain", true, 0},  {"Split", true, 1},  {"Ramp", true, 2}, {"plain", false, 7},
                          {"SPLIT", false, 7}, {"Ramp ", false, 7}, {"", false, 7}};
    for (const Case& c : cases) {
        int mode = 7;
        EXPECT_EQ(Graph::decode(c.name, mode), c.known) << c.name;
        EXPECT_EQ(mode, c.mode) << c.name;
    }
}

TEST(GraphSurface, SampleCountsPastTheCapsFail)
{
    struct Case
    {
        float chord;
        float profileLength;
        float step;
    };
    const Case cases[] = {
        {3e38f, 1, 0.5f},      // a chord of infinite length
        {1e7f, 1, 0.5f},       // 2e7 samples along one side
        {4000, 4000, 0.5f},    // 8000 x 8000 samples
        {1, 1, 0},             // no spacing
        {1, 1, std::nanf("")}, // no number
        {0, 0, 0},             // 0 / 0
    };
    for (const Case& c : cases) {
        Graph graph;
        makeGraph(graph, {{c.chord / 2, 0}, {-c.chord / 2, 0}}, {{0, 1, 1, 1}});
        Graph::MeshDescription desc;
        EXPECT_THROW(Graph::defineSurface(graph, profileNode(0, 0), profileNode(c.profileLength, 0), 0,
                                          c.step, c.step, 8, 4, desc, 0, 1),
                     Except::Program::ParameterFault)
            << c.chord;
        EXPECT_EQ(desc.vertices.count(), 0u);
    }
    // A negative spacing samples each side twice.
    Graph graph;
    makeGraph(graph, {{1, 0}, {-1, 0}}, {{0, 1, 1, 1}});
    Graph::MeshDescription desc;
    EXPECT_FALSE(
        Graph::defineSurface(graph, profileNode(0, 0), profileNode(1, 0), 0, -0.5f, -0.5f, 8, 4, desc, 0, 1));
    EXPECT_EQ(desc.vertices.count(), 4u);
}

} // namespace
