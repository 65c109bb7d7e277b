// The ".gra" file: both layouts, the physical defaults, pair attributes, the failure texts in their
// order, dropped edges, and what the writer stores.
#include "general/exception.h"
#include "geometry/graph_mesh/graph_mesh.h"
#include "graph_mesh_test_support.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives GraphMesh through real files: documents assembled from the text constants are written to
// a temporary folder, loaded with readXML and compared with expected values or failure texts. The
// fixture turns a format fault into its message, so success and failure are both checked as one
// string. Other tests build a mesh in memory, write it with writeXML and load it again, and the
// comparison helpers then demand exact equality, derived distances and links included. Tests that
// compare a built mesh must call computeDistances first, because the reader derives those values
// too.
const char* const profileText = "<profile><node position=\"-1, 0\" direction=\"1, 0\" control=\"0, 0\"/>"
                                "<node position=\"1, 0.5\" direction=\"1, 0\" control=\"0.5, 0\"/></profile>";
// Node 0 lies at x = 1 and node 1 at x = -1, so an edge from 0 to 1 passes x = 0 and the two nodes
// get distances of opposite sign.
const char* const nodesText = "<nodes><node position=\"1, 0\" direction=\"1, 0\"/>"
                              "<node position=\"-1, 0.25\" direction=\"0, 1\"/></nodes>";
// The first control number belongs to the start of the edge, the second to its end. Start 0 makes
// the direction of node 0 automatic; end 0.5 lets node 1 keep the direction in the text.
const char* const edgesText = "<edges><edge nodes=\"0, 1\" control=\"0, 0.5\"/></edges>";

// Wraps the content in a mesh root. The prolog and root tag take 59 characters, which the
// truncation test depends on when it cuts the document at 120.
std::string meshDocument(const std::string& content)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<mesh caps=\"false\">" + content + "</mesh>";
}

// GoogleTest builds a new fixture for each test, so no test sees the files of another.
class GraphMeshFile : public testing::Test
{
protected:
    // Reads the document; the exception's message, or "" when it loads. The lines about dropped parts
    // go to the report when one is given.
    std::string readFailure(const std::string& document, GraphMesh& mesh, std::string* report = nullptr)
    {
        // The same file name serves every call, so within one test a later document takes the
        // place of the earlier one.
        const std::string path = folder.write("mesh.gra", document);
        StringTemplate<char> lines;
        try {
            // A null third argument asks for no lines about dropped edges; lines are collected
            // only when the caller passed a report.
            mesh.readXML(path.c_str(), false, report != nullptr ? &lines : nullptr);
        } catch (const Except::IO::DriveAccess::FileFormatFault& fault) {
            // Only format faults become a message. Any other exception, such as one for a file
            // that can't be opened, passes through and fails the calling test.
            return fault.message();
        }
        // Reached only after a successful read: a failing one has returned from the handler, so
        // the caller's string keeps its old content. The assignment replaces earlier text rather
        // than appending to it.
        if (report != nullptr)
            *report = lines.c_str();
        return "";
    }
    // For callers that need only the message; the mesh is thrown away.
    std::string readFailure(const std::string& document)
    {
        GraphMesh mesh;
        return readFailure(document, mesh);
    }

    TemporaryFolder folder;
};

// Compares without tolerance, so values that went through text must come back as the very same
// floats. Derived data (distances, automatic directions, links) counts as much as what the file
// holds.
void expectSameGraph(const Graph& a, const Graph& b)
{
    // The counts must match before the loops index both graphs. A failed ASSERT leaves only this
    // helper; the calling test goes on.
    ASSERT_EQ(a.nodes.count(), b.nodes.count());
    ASSERT_EQ(a.edges.count(), b.edges.count());
    for (unsigned n = 0; n < a.nodes.count(); ++n) {
        EXPECT_EQ(a.nodes[n].position.x, b.nodes[n].position.x);
        EXPECT_EQ(a.nodes[n].position.y, b.nodes[n].position.y);
        EXPECT_EQ(a.nodes[n].direction.x, b.nodes[n].direction.x);
        EXPECT_EQ(a.nodes[n].direction.y, b.nodes[n].direction.y);
        EXPECT_EQ(a.nodes[n].distance, b.nodes[n].distance);
        EXPECT_EQ(a.nodes[n].in_edge, b.nodes[n].in_edge);
        EXPECT_EQ(a.nodes[n].out_edge, b.nodes[n].out_edge);
    }
    // Both ends of an edge hold their own distance, which can differ from that of the node there:
    // on the closing edge of a loop the count runs on instead of returning to the start node's
    // value.
    for (unsigned e = 0; e < a.edges.count(); ++e) {
        EXPECT_EQ(a.edges[e].node.x, b.edges[e].node.x);
        EXPECT_EQ(a.edges[e].node.y, b.edges[e].node.y);
        EXPECT_EQ(a.edges[e].control[0], b.edges[e].control[0]);
        EXPECT_EQ(a.edges[e].control[1], b.edges[e].control[1]);
        EXPECT_EQ(a.edges[e].distance[0], b.edges[e].distance[0]);
        EXPECT_EQ(a.edges[e].distance[1], b.edges[e].distance[1]);
    }
}

// Profile nodes are compared by position in the buffer, so a changed order fails as well as a
// changed value.
void expectSameProfile(const GraphMesh::ProfileBuffer& a, const GraphMesh::ProfileBuffer& b)
{
    ASSERT_EQ(a.count(), b.count());
    for (unsigned n = 0; n < a.count(); ++n) {
        EXPECT_EQ(a[n].position.x, b[n].position.x);
        EXPECT_EQ(a[n].position.y, b[n].position.y);
        EXPECT_EQ(a[n].direction.x, b[n].direction.x);
        EXPECT_EQ(a[n].direction.y, b[n].direction.y);
        EXPECT_EQ(a[n].control.x, b[n].control.x);
        EXPECT_EQ(a[n].control.y, b[n].control.y);
    }
}

// Compares both graphs and both profiles but not caps, which the reader leaves as it finds it.
void expectSameMesh(const GraphMesh& a, const GraphMesh& b)
{
    expectSameGraph(a.graph, b.graph);
    expectSameGraph(a.physical_graph, b.physical_graph);
    expectSameProfile(a.profile, b.profile);
    expectSameProfile(a.physical_profile, b.physical_profile);
}

// The same parts are read once inside a graph element and once directly below mesh. Only the
// visible graph and profile are compared between the two.
TEST_F(GraphMeshFile, LegacyAndCurrentLayoutsReadAlike)
{
    GraphMesh current, legacy;
    ASSERT_EQ(
        readFailure(meshDocument(std::string(profileText) + "<graph>" + nodesText + edgesText + "</graph>"),
                    current),
        "");
    ASSERT_EQ(readFailure(meshDocument(std::string(profileText) + nodesText + edgesText), legacy), "");
    expectSameGraph(current.graph, legacy.graph);
    expectSameProfile(current.profile, legacy.profile);
    // Fixed numbers follow the comparison, since two meshes read wrongly in the same way would
    // still equal each other. The count is asserted before anything is indexed.
    ASSERT_EQ(current.graph.nodes.count(), 2u);
    EXPECT_EQ(current.graph.nodes[1].position.y, 0.25f);
    EXPECT_EQ(current.graph.edges[0].control[1], 0.5f);
    EXPECT_EQ(current.profile[1].control.x, 0.5f);
    // Distances are derived on reading: the only edge crosses x = 0.
    EXPECT_GT(current.graph.nodes[0].distance, 0);
    // Node 1 lies at x = -1, beyond the crossing, where distances are negative.
    EXPECT_LT(current.graph.nodes[1].distance, 0);
}

// An absent physical_graph becomes a copy of the graph, and an absent physical_profile a straight
// two-node profile from -1 to 1. The writer then stores both like parts that were read.
TEST_F(GraphMeshFile, MissingPhysicalPartsGetDefaultsThatAreWrittenBack)
{
    GraphMesh mesh;
    ASSERT_EQ(
        readFailure(meshDocument(std::string(profileText) + "<graph>" + nodesText + edgesText + "</graph>"),
                    mesh),
        "");
    // The copy includes the derived distances and directions, not just positions and edges.
    expectSameGraph(mesh.physical_graph, mesh.graph);
    ASSERT_EQ(mesh.physical_profile.count(), 2u);
    EXPECT_EQ(mesh.physical_profile[0].position.x, -1);
    EXPECT_EQ(mesh.physical_profile[1].position.x, 1);
    for (const Profile::Node& node : mesh.physical_profile) {
        EXPECT_EQ(node.position.y, 0);
        EXPECT_EQ(node.direction.x, 1);
        EXPECT_EQ(node.direction.y, 0);
        EXPECT_EQ(node.control.x, 0);
        EXPECT_EQ(node.control.y, 0);
    }

    const std::string path = folder.path("written.gra");
    mesh.writeXML(path.c_str());
    const std::string written = TemporaryFolder::readFile(path);
    EXPECT_NE(written.find("<physical_profile>"), std::string::npos);
    EXPECT_NE(written.find("<physical_graph>"), std::string::npos);
    EXPECT_NE(written.find("caps=\"false\""), std::string::npos);
    // Whole numbers are written without decimals and pairs are joined by a comma and a space; the
    // searches depend on that exact form.
    EXPECT_NE(written.find("position=\"-1, 0.25\""), std::string::npos) << written;
    EXPECT_NE(written.find("nodes=\"0, 1\""), std::string::npos) << written;

    GraphMesh reread;
    // With true as second argument the buffers checked below end with no spare capacity.
    reread.readXML(path.c_str(), true);
    // Exact equality is possible because -1, 0.25 and 0.5 survive the text, and the direction of
    // node 0, automatic because its edge starts with control 0, is computed again from the same
    // positions.
    expectSameMesh(reread, mesh);
    EXPECT_EQ(reread.graph.nodes.capacity(), reread.graph.nodes.count());
    EXPECT_EQ(reread.profile.capacity(), reread.profile.count());
}

// The value "maybe" is no boolean, so reading the attribute would have to fail or change the flag.
// The load succeeds and caps keeps the true set beforehand.
TEST_F(GraphMeshFile, CapsIsWrittenButNeverRead)
{
    GraphMesh mesh;
    mesh.caps = true;
    const std::string document = "<mesh caps=\"maybe\">" + std::string(profileText) + "<graph>" + nodesText +
                                 edgesText + "</graph></mesh>";
    ASSERT_EQ(readFailure(document, mesh), "");
    EXPECT_TRUE(mesh.caps);
    const std::string path = folder.path("caps.gra");
    mesh.writeXML(path.c_str());
    EXPECT_NE(TemporaryFolder::readFile(path).find("caps=\"true\""), std::string::npos);
}

// Covers how a comma-separated pair is split, trimmed and converted, using the node indices of an
// edge in the older layout.
TEST_F(GraphMeshFile, PairAttributes)
{
    struct Case
    {
        const char* nodes;
        const char* failure; // "" when the edge reads as nodes 0 and 1
    };
    // The segments are counted first, then converted from left to right. A lone "," therefore
    // passes the count with two empty segments and fails on segment 0. Blanks, tabs and line ends
    // around a number are dropped, while a blank inside "1 1" is not. Hexadecimal is accepted, a
    // minus sign is not.
    const Case cases[] = {
        {"0,1", ""},
        {" 0 , 1 ", ""},
        {"\t0\r\n,\n1\t", ""},
        {"0;1", "Unexpected segment count in attribute 'nodes' of XML node 'edge': 1. Expected 2 comma "
                "separated segments in '0;1'"},
        {"0,1,2", "Unexpected segment count in attribute 'nodes' of XML node 'edge': 3. Expected 2 comma "
                  "separated segments in '0,1,2'"},
        {"x,1", "Conversion of segment 0 ('x') for attribute 'nodes' of XML node 'edge' failed"},
        {"0, 1 1", "Conversion of segment 1 ('1 1') for attribute 'nodes' of XML node 'edge' failed"},
        {"0,-1", "Conversion of segment 1 ('-1') for attribute 'nodes' of XML node 'edge' failed"},
        {",", "Conversion of segment 0 ('') for attribute 'nodes' of XML node 'edge' failed"},
        // Beyond 32 bits a node index once wrapped into a node that exists (4294967296 into 0).
        {"4294967296, 1",
         "Conversion of segment 0 ('4294967296') for attribute 'nodes' of XML node 'edge' failed"},
        {"0, 0x100000001", "Conversion of segment 1 ('0x100000001') for attribute 'nodes' of XML node 'edge' "
                           "failed"},
        {"0, 0x1", ""},
    };
    for (const Case& c : cases) {
        // A new mesh for each case, so that an edge left from an earlier one can't satisfy the
        // count below.
        GraphMesh mesh;
        const std::string edges =
            "<edges><edge nodes=\"" + std::string(c.nodes) + "\" control=\"1, 1\"/></edges>";
        EXPECT_EQ(readFailure(meshDocument(std::string(profileText) + nodesText + edges), mesh), c.failure)
            << c.nodes;
        // An empty failure text marks the cases that must load; only these have an edge to
        // inspect.
        if (*c.failure == 0) {
            ASSERT_EQ(mesh.graph.edges.count(), 1u) << c.nodes;
            EXPECT_EQ(mesh.graph.edges[0].node.x, 0u);
            EXPECT_EQ(mesh.graph.edges[0].node.y, 1u);
        }
    }
}

// A document with several things missing reports the first in a fixed order: nodes, then edges,
// then profile. The empty document lacks all three and names the nodes.
TEST_F(GraphMeshFile, FailureTextsInTheirOrder)
{
    // Copies as std::string, because the table joins them with + and two plain character pointers
    // can't be added.
    const std::string profile = profileText, nodes = nodesText, edges = edgesText;
    struct Case
    {
        std::string content;
        const char* failure;
    };
    // Element names inside nodes are not checked: a "point" is read as a node and fails only on
    // its missing direction. 1e39 exceeds the largest float, about 3.4e38, so it counts as
    // non-finite just like "inf". A physical_graph that is present must be complete; the defaults
    // stand in only for an absent element.
    const Case cases[] = {
        {"", "mesh/graph/nodes missing in XML document"},
        {"<graph>" + edges + "</graph>", "mesh/graph/nodes missing in XML document"},
        {"<graph>" + nodes + "</graph>", "mesh/graph/edges missing in XML document"},
        {"<graph>" + nodes + edges + "</graph>", "mesh/profile missing in XML document"},
        // Legacy elements are only looked up when there is no graph element.
        {profile + "<graph/>" + nodes + edges, "mesh/graph/nodes missing in XML document"},
        {profile + "<graph><nodes><node direction=\"1, 0\"/></nodes>" + edges + "</graph>",
         "Unable to retrieve attribute 'position' from XML node 'node'"},
        {profile + "<graph><nodes><point position=\"1, 0\"/></nodes>" + edges + "</graph>",
         "Unable to retrieve attribute 'direction' from XML node 'point'"},
        {profile + "<graph>" + nodes + "<edges><edge nodes=\"0, 1\"/></edges></graph>",
         "Unable to retrieve attribute 'control' from XML node 'edge'"},
        {"<profile><node position=\"1, 2\" direction=\"1, 0\"/></profile><graph>" + nodes + edges +
             "</graph>",
         "Unable to retrieve attribute 'control' from XML node 'node'"},
        {profile + "<graph><nodes><node position=\"inf, 0\" direction=\"1, 0\"/></nodes>" + edges +
             "</graph>",
         "Non-finite number in segment 0 ('inf') for attribute 'position' of XML node 'node'"},
        {profile + "<graph><nodes><node position=\"1, -INF\" direction=\"1, 0\"/></nodes>" + edges +
             "</graph>",
         "Non-finite number in segment 1 ('-INF') for attribute 'position' of XML node 'node'"},
        {profile + "<graph><nodes><node position=\"1, 1e39\" direction=\"1, 0\"/></nodes>" + edges +
             "</graph>",
         "Non-finite number in segment 1 ('1e39') for attribute 'position' of XML node 'node'"},
        {profile + "<graph>" + nodes + edges +
             "</graph><physical_graph><nodes><node position=\"0, 0\"/></nodes>" + edges + "</physical_graph>",
         "Unable to retrieve attribute 'direction' from XML node 'node'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readFailure(meshDocument(c.content)), c.failure) << c.content;
}

TEST_F(GraphMeshFile, DocumentsOtherThanMeshAreRefused)
{
    // All parts are there, but below a root called graph. The root is tested before them, and the
    // message quotes the name found.
    EXPECT_EQ(readFailure("<graph>" + std::string(profileText) + nodesText + edgesText + "</graph>"),
              "mesh missing in XML document (the root element is 'graph')");
    GraphMesh mesh;
    // After the 59 characters of prolog and root tag, the cut at 120 falls inside the control
    // value of the first profile node, so the text is no longer well-formed XML.
    const std::string truncated =
        meshDocument(std::string(profileText) + nodesText + edgesText).substr(0, 120);
    EXPECT_THROW(mesh.readXML(folder.write("truncated.gra", truncated).c_str(), false), Except::Exception);
    // The path is only formed, and no file is written there, so the failure comes from opening
    // rather than from the content.
    EXPECT_THROW(mesh.readXML(folder.path("absent.gra").c_str(), false),
                 Except::IO::DriveAccess::FileOpenFault);
}

// Each dropped edge gets a line naming it by its place in its edges element and saying why, so the
// user knows before a save writes the mesh without it.
TEST_F(GraphMeshFile, EdgesThatWouldBreakTheLinksAreDroppedWithALineEach)
{
    const std::string nodes = "<nodes><node position=\"2, 0\" direction=\"1, 0\"/>"
                              "<node position=\"0, 0\" direction=\"1, 0\"/>"
                              "<node position=\"-2, 0\" direction=\"1, 0\"/></nodes>";
    const std::string repeated = "<edge nodes=\"0, 1\" control=\"1, 1\"/>"
                                 "<edge nodes=\"0,1\" control=\"0.5, 0.5\"/>"; // the same edge again
    // Edges 0 and 7 survive, as the chain 0 to 1 to 2. Edge 7 may enter node 2 only because edge
    // 2, which also ended there, left no link behind when it was dropped.
    const std::string edges = "<edges>" + repeated +
                              "<edge nodes=\"0, 2\" control=\"1, 1\"/>"          // second edge leaving 0
                              "<edge nodes=\"2, 1\" control=\"1, 1\"/>"          // second edge entering 1
                              "<edge nodes=\"2, 2\" control=\"1, 1\"/>"          // a node joined to itself
                              "<edge nodes=\"1, 3\" control=\"1, 1\"/>"          // no node 3
                              "<edge nodes=\"4294967295, 0\" control=\"1, 1\"/>" // far past the nodes
                              "<edge nodes=\"1, 2\" control=\"0.5, 1\"/>"
                              "</edges>";
    // The physical graph is checked on its own: its edge from 1 to 0 would clash with nothing in
    // the other graph, and its numbering starts at 0 again.
    const std::string physical = "<physical_graph>" + nodes +
                                 "<edges><edge nodes=\"1, 0\" control=\"1, 1\"/>"
                                 "<edge nodes=\"1, 0\" control=\"1, 1\"/></edges></physical_graph>";
    GraphMesh mesh;
    std::string report;
    ASSERT_EQ(readFailure(
                  meshDocument(std::string(profileText) + "<graph>" + nodes + edges + "</graph>" + physical),
                  mesh, &report),
              "");
    // Numbers count the elements in the file, dropped ones included. Edge 1 also leaves an
    // occupied node 0, yet it is reported as a repeat, so that reason takes precedence.
    EXPECT_EQ(report,
              "Edge 1 of mesh/graph/edges dropped: it repeats the edge from node 0 to node 1\n"
              "Edge 2 of mesh/graph/edges dropped: node 0 has an edge leaving it already\n"
              "Edge 3 of mesh/graph/edges dropped: node 1 has an edge entering it already\n"
              "Edge 4 of mesh/graph/edges dropped: it joins node 2 to itself\n"
              "Edge 5 of mesh/graph/edges dropped: it names node 3, the graph has 3 nodes\n"
              "Edge 6 of mesh/graph/edges dropped: it names node 4294967295, the graph has 3 nodes\n"
              "Edge 1 of mesh/physical_graph/edges dropped: it repeats the edge from node 1 to node 0\n");
    ASSERT_EQ(mesh.graph.edges.count(), 2u);
    // Control 1 shows that the first of the two equal edges stayed; the repeat carries 0.5.
    EXPECT_EQ(mesh.graph.edges[0].control[0], 1.0f);
    EXPECT_EQ(mesh.graph.edges[1].node.x, 1u);
    EXPECT_EQ(mesh.graph.edges[1].node.y, 2u);
    EXPECT_EQ(mesh.graph.edges[1].control[0], 0.5f);
    EXPECT_EQ(mesh.physical_graph.edges.count(), 1u);
    // A broken link ends the process here, so simply getting past these calls is the check.
    mesh.graph.verifyIntegrity("here");
    mesh.physical_graph.verifyIntegrity("here");

    // The older layout names its own element; a read that fails later leaves the report alone.
    GraphMesh legacy;
    ASSERT_EQ(readFailure(meshDocument(std::string(profileText) + nodes + "<edges>" + repeated + "</edges>"),
                          legacy, &report),
              "");
    EXPECT_EQ(report, "Edge 1 of mesh/edges dropped: it repeats the edge from node 0 to node 1\n");
    report = "untouched";
    // These edges would produce lines, but the profile node without attributes makes the read
    // fail, so readFailure returns before it assigns the report.
    EXPECT_NE(readFailure(meshDocument("<profile><node/></profile>" + nodes + edges), legacy, &report), "");
    EXPECT_EQ(report, "untouched");
}

// Unlike the test of the defaults, this one gives the physical parts a shape of their own, so a
// writer or reader that mixed the two up would be noticed.
TEST_F(GraphMeshFile, WrittenMeshReadsBackEqual)
{
    GraphMesh mesh;
    GraphMeshTestSupport::makeGraph(mesh.graph, {{3, 0}, {0.5f, 1.25f}, {-3, 0.125f}},
                                    {{0, 1, 0, 0.5f}, {1, 2}});
    GraphMeshTestSupport::makeGraph(mesh.physical_graph, {{3, 0}, {-3, 0}}, {{0, 1, 0, 0}});
    // No value has more than five decimals, the precision of the written text, so rounding changes
    // nothing and exact comparison holds.
    GraphMeshTestSupport::setProfile(mesh.profile, {{{-1, 0}, {0, 0.75f}}, {{0.33333f, -0.1f}}, {{1, 0}}});
    GraphMeshTestSupport::setProfile(mesh.physical_profile, {{{-1, 0}}, {{1, 0.2f}}});
    // makeGraph sets links but no distances. Without these calls the reread mesh would have
    // distances that this one lacks.
    mesh.graph.computeDistances();
    mesh.physical_graph.computeDistances();
    const std::string path = folder.path("round.gra");
    mesh.writeXML(path.c_str());
    GraphMesh reread;
    reread.readXML(path.c_str(), false);
    expectSameMesh(reread, mesh);
}

// Numbers are written rounded, so a mesh saved, loaded and saved again keeps its bytes, however often
// that is repeated: no drift towards zero of positions or of the directions the reader computes from
// them, and none where the integer digits are many.
TEST_F(GraphMeshFile, SavedLoadedAndSavedAgainKeepsItsBytes)
{
    // Scaled by 100000 for five decimals, 21474.83 gives 2147483000, just below 2^31 = 2147483648,
    // and 21474.84 gives 2147484000, just above. 7e-06 rounds up to 0.00001 and -4e-06 rounds to
    // zero.
    const float values[] = {0.94999f,   0.03999f,  -0.89999f,     1.0f / 3,   -2.0f / 3, 0.1f,
                            3.03689f,   -0.70711f, 1e-05f,        -2.00001f,  99.99999f, 1234.5678f,
                            21474.83f,  21474.84f, 21474.85f,     -21474.84f, -21474.9f, 54321.98765f,
                            -98765.43f, 123456.7f, 2147483648.0f, 3e9f,       -3e9f,     7e-06f,
                            -4e-06f,    0.0f};
    const unsigned count = unsigned(std::size(values));
    std::vector<Math::TVec2<float>> positions;
    std::vector<GraphMeshTestSupport::TEdgeSpec> edges;
    for (unsigned i = 0; i < count; ++i) {
        // Neighbouring values form a position, and the last one wraps round to the first: node 13
        // becomes (21474.84, 21474.85).
        positions.push_back({values[i], values[(i + 1) % count]});
        // Every third edge bends at its start, so its node keeps the direction written for it.
        if (i + 1 < count)
            edges.push_back({i, i + 1, i % 3 == 0 ? values[(i + 5) % count] : 0.0f, 0.0f});
    }
    GraphMesh mesh;
    GraphMeshTestSupport::makeGraph(mesh.graph, positions, edges);
    // Must come before computeDistances, which replaces directions where no adjacent end has a
    // control. Node i starts edge i, whose control is nonzero for these i, even as written: i = 18
    // takes values[23] = 7e-06, stored as 0.00001.
    for (unsigned i = 0; i < count; i += 3)
        mesh.graph.nodes[i].direction = {values[(i + 2) % count], values[(i + 3) % count]};
    mesh.graph.computeDistances();
    // With control 0 at both ends, both directions here are computed from the positions.
    GraphMeshTestSupport::makeGraph(mesh.physical_graph, {{values[13], values[15]}, {values[6], values[7]}},
                                    {{0, 1, 0, 0}});
    mesh.physical_graph.computeDistances();
    GraphMeshTestSupport::setProfile(mesh.profile, {{{values[5], values[6]}, {values[7], values[8]}},
                                                    {{values[13], values[15]}, {values[19], values[22]}}});
    mesh.physical_profile = mesh.profile;
    // The values written first are the ones in memory; from the first load on, the directions the
    // reader computes come from the positions as written.
    const std::string path = folder.path("drift.gra");
    mesh.writeXML(path.c_str());
    GraphMesh loaded;
    loaded.readXML(path.c_str(), false);
    loaded.writeXML(path.c_str());
    // The reference is taken after one load and save, not from the first save, whose directions
    // came from unrounded positions.
    const std::string first = folder.read("drift.gra");
    // The nearest float to 21474.84 is 21474.83984375, hence the text 21474.83984.
    for (const char* text :
         {"position=\"0.94999, 0.03999\"", "position=\"21474.83984, 21474.84961\"",
          "position=\"-21474.83984, -21474.90039\"", "position=\"3000000000, -3000000000\"",
          "position=\"0.33333, -0.66667\"", "position=\"0.00001, -2.00001\""})
        EXPECT_NE(first.find(text), std::string::npos) << text << "\n" << first;
    // Each cycle reads what the previous one wrote but is compared with the first text, so a tiny
    // change per cycle can't go unnoticed.
    for (int cycle = 0; cycle < 3; ++cycle) {
        GraphMesh reread;
        reread.readXML(path.c_str(), false);
        reread.writeXML(path.c_str());
        EXPECT_EQ(folder.read("drift.gra"), first) << "cycle " << cycle;
    }
}

} // namespace
