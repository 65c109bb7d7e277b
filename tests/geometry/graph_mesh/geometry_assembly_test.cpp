// Geometry and hull assembly: detail levels, layers, mode settings and connectors, the object's
// records, hull welding and validity, CGS files of generated geometry, and generation failures.
#include "general/exception.h"
#include "geometry/cgs_file.h"
#include "geometry/graph_mesh/graph_mesh.h"
#include "geometry/graph_mesh/graph_texture.h"
#include "graph_mesh_test_support.h"
#include "string/name64.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using Geometry = CGS::Geometry<CGS::StdDef>;
using GraphMeshTestSupport::makeGraph;
using GraphMeshTestSupport::makeMesh;
using GraphMeshTestSupport::setProfile;

// The colour name goes into each generation here, while the normal name is only the default of
// generate, so a test can vary the normal layer alone.
const std::int64_t colourName = charsToName64("GraphTex");
const std::int64_t normalName = charsToName64("GraphNrm");

// createGeometry with the parameters every caller passes; its standard output is returned in printed.
unsigned generate(Geometry& geometry, const GraphMesh& mesh, int mode, std::string* printed = nullptr,
                  std::int64_t normal = normalName)
{
    // GoogleTest allows one stdout capture at a time, so the capture started here has to end on
    // both ways out of this function before a test can call generate again.
    testing::internal::CaptureStdout();
    unsigned levels = 0;
    try {
        levels = GraphMesh::createGeometry(geometry, mesh, 0.5f, 8, 4, mode, colourName, normal);
    } catch (...) {
        // Ends the capture and drops its text before the exception goes on. Tests that expect a
        // ParameterFault call generate again afterwards, and a capture left open would abort the
        // run there.
        testing::internal::GetCapturedStdout();
        throw;
    }
    const std::string output = testing::internal::GetCapturedStdout();
    if (printed != nullptr)
        *printed = output;
    return levels;
}

// A straight edge of chord 1 across x = 0, swept from depth -1 to 1.
void straightMesh(GraphMesh& mesh)
{
    Graph graph;
    makeGraph(graph, {{0.5f, 0}, {-0.5f, 0}}, {{0, 1, 0, 0}});
    makeMesh(mesh, graph);
}

// A long curved road cross-section: a crown with shoulders, swept along a gently curved profile.
void curvedMesh(GraphMesh& mesh)
{
    // Five nodes joined by four edges, mirrored about x = 0 with the crown node on it. With the
    // two segments of the three-node profile below this gives 4 x 2 = 8 surface patches, the
    // number the coarsest level is checked against.
    Graph graph;
    makeGraph(graph, {{6, -0.5f}, {3, 0.4f}, {0, 0.6f}, {-3, 0.4f}, {-6, -0.5f}},
              {{0, 1, 1, 1}, {1, 2, 1, 1}, {2, 3, 1, 1}, {3, 4, 1, 1}});
    makeMesh(mesh, graph, {{{-1, 0}, {0, 1}}, {{0, 0.2f}, {1, 1}}, {{1, 0}, {1, 0}}});
}

// Level 0 is the finest. One straight patch gives the smallest case whose counts can be worked out
// by hand, so vertices, quads, indices and the printed report are compared exactly.
TEST(GraphMeshGeometry, StraightEdgeGivesTwoLevels)
{
    GraphMesh mesh;
    straightMesh(mesh);
    Geometry geometry;
    std::string printed;
    ASSERT_EQ(generate(geometry, mesh, Graph::Plain, &printed), 2u);
    const auto& material = geometry.material_field[0];
    ASSERT_EQ(material.object_field.count(), 2u);
    // A strip of 4 x 2 samples has 8 vertices and 3 x 1 quads, and the next level keeps 2 x 2
    // samples, which is 4 vertices and 1 quad. With no triangles the index counts are 4 x 3 = 12
    // and 4 x 1 = 4.
    const unsigned quads[2] = {3, 1}, vertices[2] = {8, 4};
    for (unsigned level = 0; level < 2; ++level) {
        const auto& renderObject = material.object_field[level];
        EXPECT_EQ(renderObject.detail, level);
        EXPECT_EQ(renderObject.quads, quads[level]);
        EXPECT_EQ(renderObject.triangles, 0u);
        EXPECT_EQ(renderObject.vpool.vcnt, vertices[level]);
        EXPECT_EQ(renderObject.indices.count(), 4 * quads[level]);
        // The target is a pointer into the object array of the same geometry, and targetName
        // repeats that object's name as decimal text. Both have to lead to the one generated
        // object.
        EXPECT_EQ(renderObject.target, &geometry.object_field[0]);
        EXPECT_EQ(renderObject.targetName, "2314978178720490095");
    }
    const auto& object = geometry.object_field[0];
    ASSERT_EQ(object.vs_hull_field.count(), 2u);
    EXPECT_EQ(object.vs_hull_field[0].vertex_field.count(), 8u);
    EXPECT_EQ(object.vs_hull_field[0].quad_field.count(), 3u);
    // The second detail hull exists but holds nothing, although render level 1 still has a quad.
    // Hull counts therefore can't be read off the render levels.
    EXPECT_EQ(object.vs_hull_field[1].vertex_field.count(), 0u);
    // The hull at half the finest spacing, never coarsened: 4 x 8 samples.
    EXPECT_EQ(object.hull.vertex_field.count(), 32u);
    // 4 x 8 samples span 3 x 7 = 21 quads. A single patch has no neighbour to share samples with,
    // so the printed vertex count and the welded count are both 32 here.
    EXPECT_EQ(object.hull.quad_field.count(), 21u);
    EXPECT_TRUE(object.hull.valid());
    EXPECT_EQ(printed, "Physical hull complexity:\n Vertices: 32\n Triangles: 0\n Quads: 21\n");
}

// Runs the same curved mesh through the three modes. The exact number of levels is left open, with
// only a lower bound of 3, while the shape of the last level is fixed for Plain and Ramp.
TEST(GraphMeshGeometry, CurvedGraphRefinesUntilEverySurfaceIsTwoByTwo)
{
    GraphMesh mesh;
    curvedMesh(mesh);
    for (int mode : {int(Graph::Plain), int(Graph::Split), int(Graph::Ramp)}) {
        Geometry geometry;
        const unsigned levels = generate(geometry, mesh, mode);
        EXPECT_GE(levels, 3u) << mode;
        const auto& renderObjects = geometry.material_field[0].object_field;
        ASSERT_EQ(renderObjects.count(), levels);
        // Starts at 1 because each level is compared with the one before it. Quads and triangles
        // are added up, and equal totals are allowed, so a level may repeat the count of the finer
        // one but not exceed it.
        for (unsigned level = 1; level < levels; ++level)
            EXPECT_LE(renderObjects[level].quads + renderObjects[level].triangles,
                      renderObjects[level - 1].quads + renderObjects[level - 1].triangles)
                << "mode " << mode << " level " << level;
        if (mode != Graph::Split) {
            // Four edges times two profile segments, one quad each.
            EXPECT_EQ(renderObjects[levels - 1].quads, 8u) << mode;
            // 8 patches x 4 corners = 32: patches don't share vertices in the render pool, even
            // along a common edge. The hulls differ in this, since they are welded.
            EXPECT_EQ(renderObjects[levels - 1].vpool.vcnt, 32u) << mode;
        }
        EXPECT_TRUE(geometry.object_field[0].hull.valid()) << mode;
        EXPECT_TRUE(geometry.object_field[0].vs_hull_field[0].valid()) << mode;
        // The report is a global that explains the last integrity check. It is streamed only when
        // the check fails, so it is read after the call that filled it.
        EXPECT_TRUE(geometry.checkIntegrity()) << CGS::geometryReport.c_str();
    }
}

// A zero normal name gives one layer, a defined one gives two. The second layer adds its own pair
// of texture coordinates to each vertex, with the same values as the first pair.
TEST(GraphMeshGeometry, LayersCarryTheSameTextureCoordinates)
{
    GraphMesh mesh;
    straightMesh(mesh);
    const std::int64_t definedName = charsToName64("AsmLayer");
    // The registry belongs to a global resource, so this entry outlives the test. It has to be
    // defined before generate runs, because the second layer is expected to point at this very
    // record.
    CGS::TextureA* defined = graphTextureResource.graphTextureRegistry.define(definedName);
    defined->name = definedName;
    struct Case
    {
        std::int64_t normal;
        unsigned short layers;
        unsigned floats;
    };
    // A vertex holds position, normal and tangent in floats 0 to 8, then two coordinates per
    // layer: 9 + 2 = 11 floats for one layer and 9 + 4 = 13 for two.
    for (const Case& c : {Case{0, 1, 11}, Case{definedName, 2, 13}}) {
        Geometry geometry;
        generate(geometry, mesh, Graph::Plain, nullptr, c.normal);
        const auto& material = geometry.material_field[0];
        ASSERT_EQ(material.info.layer_field.count(), c.layers);
        EXPECT_EQ(material.coord_layers, c.layers);
        for (const CGS::TLayer& layer : material.info.layer_field) {
            EXPECT_EQ(layer.combiner, 0x2100u);
            EXPECT_FALSE(layer.mirror_map || layer.clamp_x || layer.clamp_y);
        }
        EXPECT_EQ(material.info.layer_field[0].textureName, colourName);
        if (c.layers == 2) {
            EXPECT_EQ(material.info.layer_field[1].textureName, definedName);
            EXPECT_EQ(material.info.layer_field[1].texture, defined);
        }
        const CGS::VertexPool& pool = material.object_field[0].vpool;
        EXPECT_EQ(pool.vflags, 3u);
        EXPECT_EQ(pool.vlyr, c.layers);
        // Stops the test on a mismatch, because the loop below steps through the raw data with
        // c.floats as its stride and would read the wrong fields, or past the end, with another
        // vertex size.
        ASSERT_EQ(pool.vsize(), c.floats);
        for (unsigned v = 0; v < pool.vcnt; ++v) {
            const float* vertex = pool.vdata.data() + v * c.floats;
            if (c.layers == 2) {
                // Floats 11 and 12 are the second layer's pair, 9 and 10 the first's. The
                // comparison is exact because the values have to be the same, not merely close.
                EXPECT_EQ(vertex[11], vertex[9]);
                EXPECT_EQ(vertex[12], vertex[10]);
            }
            // The normal follows the position, the tangent the normal.
            EXPECT_NEAR(vertex[4], 1, 1e-6);
            // Float 4 is the y of the normal and float 6 the x of the tangent: the flat edge lies
            // along x and faces up.
            EXPECT_NEAR(vertex[6], 1, 1e-6);
        }
        EXPECT_EQ(geometry.textureSource, &graphTextureResource);
    }
}

TEST(GraphMeshGeometry, ModesSetDetailScaleAndConnectors)
{
    GraphMesh mesh;
    straightMesh(mesh);
    struct Case
    {
        int mode;
        float detail;
        unsigned connectors;
    };
    // generate passes 0.5, which comes back unchanged as the detail in Plain and Ramp. Split
    // stores a quarter of it, 0.5 / 4 = 0.125, and is the one mode that adds connectors.
    for (const Case& c :
         {Case{Graph::Plain, 0.5f, 0}, Case{Graph::Split, 0.125f, 2}, Case{Graph::Ramp, 0.5f, 0}}) {
        Geometry geometry;
        generate(geometry, mesh, c.mode);
        EXPECT_EQ(geometry.object_field[0].meta.detail, c.detail) << c.mode;
        ASSERT_EQ(geometry.connector_field.count(), c.connectors) << c.mode;
    }
    Geometry split;
    generate(split, mesh, Graph::Split);
    // Each row is p0, p1, direction. The second connector mirrors the first in x with its ends
    // swapped, so its p0 is the first one's p1 with x negated. In the first, p1 - p0 is (-1.93649,
    // 0, -0.5), of length 2, and is perpendicular to the unit direction: -0.48412 + 0.48412 = 0.
    const double expected[2][3][3] = {
        {{1.98437, 0, -6.75}, {0.04788, 0, -7.25}, {0.25, 0, -0.96825}},
        {{-0.04788, 0, -7.25}, {-1.98437, 0, -6.75}, {-0.25, 0, -0.96825}},
    };
    for (unsigned i = 0; i < 2; ++i) {
        const auto& connector = split.connector_field[i];
        for (unsigned k = 0; k < 3; ++k) {
            EXPECT_NEAR(connector.p0[k], expected[i][0][k], 1e-5) << i;
            EXPECT_NEAR(connector.p1[k], expected[i][1][k], 1e-5) << i;
            EXPECT_NEAR(connector.direction[k], expected[i][2][k], 1e-5) << i;
        }
    }
    // A later generation in another mode removes them.
    generate(split, mesh, Graph::Plain);
    EXPECT_EQ(split.connector_field.count(), 0u);
}

// Fills a geometry with old data first, to tell apart what generation overwrites, what it keeps
// and when it builds the object anew.
TEST(GraphMeshGeometry, ObjectAndMaterialRecords)
{
    GraphMesh mesh;
    straightMesh(mesh);
    Geometry geometry;
    geometry.object_field.setSize(1);
    geometry.object_field[0].name = "keep";
    // Generation doesn't write wheels, so this entry serves as a marker: it survives if the object
    // is reused and is gone if the object array is rebuilt.
    geometry.object_field[0].wheel_field.setSize(1);
    geometry.object_field[0].meta.system[12] = 5;
    geometry.material_field.setSize(3);
    generate(geometry, mesh, Graph::Plain);
    ASSERT_EQ(geometry.object_field.count(), 1u);
    const auto& object = geometry.object_field[0];
    EXPECT_EQ(object.name, "2314978178720490095");
    // The one object is reused: what generation does not set stays.
    EXPECT_EQ(object.wheel_field.count(), 1u);
    for (unsigned i = 0; i < 16; ++i) {
        // i % 5 == 0 picks 0, 5, 10 and 15, the diagonal of a 4 x 4 matrix. Element 12 was set to
        // 5 above and has to be back at 0.
        EXPECT_EQ(object.meta.system[i], i % 5 == 0 ? 1 : 0);
        EXPECT_EQ(object.worldSystem[i], i % 5 == 0 ? 1 : 0);
    }
    EXPECT_EQ(object.activeWorldSystem, &object.worldSystem);
    EXPECT_EQ(object.meta.radius, 1);
    EXPECT_EQ(object.meta.volume, 1);
    EXPECT_EQ(object.meta.density, 1);
    EXPECT_EQ(object.meta.center[0], 0);
    ASSERT_EQ(geometry.material_field.count(), 1u);
    const auto& specular = geometry.material_field[0].info.specular;
    EXPECT_EQ(specular.x, 0.4f);
    EXPECT_EQ(specular.w, 0.4f);

    // With two objects present the array doesn't have the one entry that can be reused, so it is
    // rebuilt and the wheel marker is lost.
    geometry.object_field.setSize(2);
    generate(geometry, mesh, Graph::Plain);
    ASSERT_EQ(geometry.object_field.count(), 1u);
    EXPECT_EQ(geometry.object_field[0].wheel_field.count(), 0u);
}

// One node forms no profile segment, so there is nothing to sweep. This isn't an error: the hull
// comes out empty and the report is still printed, with zeros.
TEST(GraphMeshGeometry, PhysicalProfileOfOneNodeGivesAnEmptyHull)
{
    GraphMesh mesh;
    straightMesh(mesh);
    // Only the physical profile is replaced; the profile used for the render mesh keeps its
    // segment.
    setProfile(mesh.physical_profile, {{{0, 0}}});
    Geometry geometry;
    std::string printed;
    generate(geometry, mesh, Graph::Plain, &printed);
    const auto& hull = geometry.object_field[0].hull;
    EXPECT_EQ(hull.vertex_field.count(), 0u);
    EXPECT_EQ(hull.quad_field.count(), 0u);
    EXPECT_EQ(hull.triangle_field.count(), 0u);
    EXPECT_EQ(printed, "Physical hull complexity:\n Vertices: 0\n Triangles: 0\n Quads: 0\n");
}

using Position = std::array<float, 3>;

// A multiset keeps repeated positions, so callers can spot duplicates by size, and it orders them
// by value, so two hulls compare equal whatever the order of their vertices. Coordinates are
// compared exactly.
std::multiset<Position> positionsOf(const CGS::StdDef::Hull& hull)
{
    std::multiset<Position> positions;
    for (const auto& vertex : hull.vertex_field)
        positions.insert({vertex.position[0], vertex.position[1], vertex.position[2]});
    return positions;
}

TEST(GraphMeshGeometry, WeldedVerticesAreUniqueAndSplitsSymmetric)
{
    GraphMesh mesh;
    curvedMesh(mesh);
    for (int mode : {int(Graph::Plain), int(Graph::Split)}) {
        Geometry geometry;
        std::string printed;
        generate(geometry, mesh, mode, &printed);
        const auto& object = geometry.object_field[0];
        for (const auto* hull : {&object.hull, &object.vs_hull_field[0]}) {
            const std::multiset<Position> positions = positionsOf(*hull);
            const std::set<Position> distinct(positions.begin(), positions.end());
            // The set drops repeats and the multiset doesn't, so equal sizes mean that no two
            // vertices have identical coordinates.
            EXPECT_EQ(distinct.size(), positions.size()) << mode;
            if (mode != Graph::Split)
                continue;
            for (const Position& p : positions) {
                // A vertex on the plane x = 0 is its own mirror image and has no partner to look
                // for. The others need exactly one partner with the same y and z, bit for bit.
                if (p[0] == 0)
                    continue;
                EXPECT_EQ(positions.count({-p[0], p[1], p[2]}), 1u) << p[0] << " " << p[1] << " " << p[2];
            }
        }
        if (mode == Graph::Plain) {
            // Edges joined at a node, and profile segments joined at a profile node, share their samples.
            const std::size_t at = printed.find(" Vertices: ");
            ASSERT_NE(at, std::string::npos);
            // The label " Vertices: " is 11 characters long, so the number starts at + 11 and
            // std::stoul stops at the line end. The report counts samples before welding, so the
            // hull must have strictly fewer.
            EXPECT_LT(object.hull.vertex_field.count(), std::stoul(printed.substr(at + 11)));
        }
    }
}

// Looks for near duplicates on the plane x = 0, which the exact comparison of the test above would
// miss: two seam vertices that differ only by rounding are distinct there but fail here.
TEST(GraphMeshGeometry, SplitSeamVerticesWeldInTheHullAndEveryDetailMesh)
{
    struct Case
    {
        const char* label;
        std::function<void(GraphMesh&)> build;
    } cases[] = {
        {"curved road", curvedMesh},
        {"sample road.gra", [](GraphMesh& mesh) { mesh.readXML(VESTREL_DATA "/samples/road.gra", true); }},
    };
    for (const Case& c : cases) {
        GraphMesh mesh;
        c.build(mesh);
        Geometry geometry;
        generate(geometry, mesh, Graph::Split);
        const auto& object = geometry.object_field[0];
        // The physical hull comes first, so mesh 0 in a failure text is that hull and mesh 1 the
        // finest detail hull. The pointers lead into geometry and hold only while it isn't
        // generated again.
        std::vector<const CGS::StdDef::Hull*> meshes = {&object.hull};
        for (const auto& detail : object.vs_hull_field)
            meshes.push_back(&detail);
        for (std::size_t m = 0; m < meshes.size(); ++m) {
            std::vector<Position> seam;
            for (const auto& vertex : meshes[m]->vertex_field)
                if (std::fabs(vertex.position[0]) <= 1e-5f)
                    seam.push_back({vertex.position[0], vertex.position[1], vertex.position[2]});
            // The coarsest detail meshes of a short tile may hold nothing.
            EXPECT_TRUE(!seam.empty() || meshes[m]->vertex_field.count() == 0) << c.label << " mesh " << m;
            for (std::size_t i = 0; i < seam.size(); ++i)
                for (std::size_t j = i + 1; j < seam.size(); ++j) {
                    const float dx = seam[i][0] - seam[j][0], dy = seam[i][1] - seam[j][1],
                                dz = seam[i][2] - seam[j][2];
                    // Uses the same 1e-5 as the seam filter. Comparing each pair once is
                    // quadratic, but only in the few vertices near the plane.
                    EXPECT_GT(std::sqrt(dx * dx + dy * dy + dz * dz), 1e-5f)
                        << c.label << " mesh " << m << ": " << seam[i][1] << " " << seam[i][2] << " and "
                        << seam[j][1] << " " << seam[j][2];
                }
        }
    }
}

// Split is used because it also creates connectors, so the round trip covers them along with the
// render objects, layers and hulls.
TEST(GraphMeshGeometry, SavesAsCGSAndLoadsBackEqual)
{
    GraphMesh mesh;
    curvedMesh(mesh);
    Geometry geometry;
    generate(geometry, mesh, Graph::Split);
    ASSERT_TRUE(geometry.checkIntegrity()) << CGS::geometryReport.c_str();
    TemporaryFolder folder;
    const std::string path = folder.path("split.cgs");
    ASSERT_TRUE(CGS::saveToFile(geometry, path.c_str()));
    Geometry loaded;
    StringTemplate<char> report;
    ASSERT_TRUE(CGS::loadFromFile(loaded, path.c_str(), &report)) << report.c_str();
    EXPECT_TRUE(loaded.checkIntegrity()) << CGS::geometryReport.c_str();
    ASSERT_EQ(loaded.object_field.count(), 1u);
    ASSERT_EQ(loaded.material_field.count(), 1u);
    const auto& a = geometry.material_field[0];
    const auto& b = loaded.material_field[0];
    ASSERT_EQ(b.object_field.count(), a.object_field.count());
    EXPECT_EQ(b.coord_layers, a.coord_layers);
    EXPECT_EQ(b.info.layer_field.count(), a.info.layer_field.count());
    for (unsigned i = 0; i < a.object_field.count(); ++i) {
        const auto& ra = a.object_field[i];
        const auto& rb = b.object_field[i];
        EXPECT_EQ(rb.detail, ra.detail);
        EXPECT_EQ(rb.triangles, ra.triangles);
        EXPECT_EQ(rb.quads, ra.quads);
        EXPECT_EQ(rb.vpool.vcnt, ra.vpool.vcnt);
        EXPECT_EQ(rb.vpool.vsize(), ra.vpool.vsize());
        ASSERT_EQ(rb.vpool.vdata.count(), ra.vpool.vdata.count());
        // The assertion ends the test at the first differing float, so one shifted value doesn't
        // print a failure for each float after it.
        for (unsigned k = 0; k < ra.vpool.vdata.count(); ++k)
            ASSERT_EQ(rb.vpool.vdata[k], ra.vpool.vdata[k]) << "level " << i << " float " << k;
        ASSERT_EQ(rb.indices.count(), ra.indices.count());
        for (unsigned k = 0; k < ra.indices.count(); ++k)
            ASSERT_EQ(rb.indices[k], ra.indices[k]);
        // The link has to be rebuilt on loading: it must point at the object of the loaded
        // geometry, not at the one that was saved.
        EXPECT_EQ(rb.target, &loaded.object_field[0]);
    }
    const auto& oa = geometry.object_field[0];
    const auto& ob = loaded.object_field[0];
    EXPECT_EQ(ob.name, oa.name);
    EXPECT_EQ(positionsOf(ob.hull), positionsOf(oa.hull));
    EXPECT_EQ(ob.hull.quad_field.count(), oa.hull.quad_field.count());
    EXPECT_EQ(ob.hull.triangle_field.count(), oa.hull.triangle_field.count());
    EXPECT_EQ(ob.meta.detail, oa.meta.detail);
    ASSERT_EQ(loaded.connector_field.count(), 2u);
    for (unsigned k = 0; k < 3; ++k)
        EXPECT_EQ(loaded.connector_field[1].p0[k], geometry.connector_field[1].p0[k]);
}

// Each case breaks a different limit, told apart by a piece of the message. A failed generation
// must leave the result of the previous one in place.
TEST(GraphMeshGeometry, MeshesTooLargeOrTooFarOutFailAndLeaveTheGeometry)
{
    GraphMesh good;
    straightMesh(good);
    struct Case
    {
        const char* name;
        std::vector<Math::TVec2<float>> nodes;
        std::vector<GraphMeshTestSupport::TProfileSpec> profile;
        const char* message;
    };
    const Case cases[] = {
        {"huge chord", {{1e12f, 0}, {-1e12f, 0}}, {{{-1, 0}}, {{1, 0}}}, "exceed the limit"},
        {"too many samples", {{2000, 0}, {-2000, 0}}, {{{-1000, 0}}, {{1000, 0}}}, "exceed the vertex limit"},
        {"far offset", {{1, 0}, {-1, 0}}, {{{-1, 1e11f}}, {{1, 1e11f}}}, "too far out to weld"},
    };
    for (const Case& c : cases) {
        GraphMesh mesh;
        Graph graph;
        makeGraph(graph, c.nodes, {{0, 1, 1, 1}});
        makeMesh(mesh, graph, c.profile);
        Geometry geometry;
        // Gives the geometry a known content of 2 levels, 32 hull vertices and no connectors. The
        // failing call then uses Split, whose connectors would show if it had changed anything
        // before throwing.
        generate(geometry, good, Graph::Plain);
        try {
            generate(geometry, mesh, Graph::Split);
            ADD_FAILURE() << c.name << " generated";
        } catch (const Except::Program::ParameterFault& fault) {
            EXPECT_NE(std::string(fault.message()).find(c.message), std::string::npos)
                << c.name << ": " << fault.message();
        }
        EXPECT_EQ(geometry.material_field[0].object_field.count(), 2u) << c.name;
        EXPECT_EQ(geometry.connector_field.count(), 0u) << c.name;
        EXPECT_EQ(geometry.object_field[0].hull.vertex_field.count(), 32u) << c.name;
    }
}

TEST(GraphMeshGeometry, CollapsedQuadsAreSkippedAndReported)
{
    struct Case
    {
        const char* name;
        std::vector<Math::TVec2<float>> nodes;
        std::vector<GraphMeshTestSupport::TProfileSpec> profile;
    };
    // In the first case the edge has no length, so the whole surface has no width. In the second
    // only the first of two profile segments is empty, and the other still gives proper faces.
    const Case cases[] = {
        {"coincident edge nodes", {{0.5f, 0}, {0.5f, 0}}, {{{-1, 0}}, {{1, 0}}}},
        {"zero-length profile segment", {{0.5f, 0}, {-0.5f, 0}}, {{{-1, 0}}, {{-1, 0}}, {{1, 0}}}},
    };
    for (const Case& c : cases) {
        GraphMesh mesh;
        Graph graph;
        makeGraph(graph, c.nodes, {{0, 1, 0, 0}});
        makeMesh(mesh, graph, c.profile);
        for (int mode : {int(Graph::Plain), int(Graph::Split), int(Graph::Ramp)}) {
            Geometry geometry;
            std::string printed;
            generate(geometry, mesh, mode, &printed);
            // The line appears only when something was skipped: the exact report expected for the
            // straight mesh doesn't contain it.
            EXPECT_NE(printed.find(" Collapsed faces skipped: "), std::string::npos) << c.name << " " << mode;
            const auto& object = geometry.object_field[0];
            EXPECT_TRUE(object.hull.valid()) << c.name;
            EXPECT_TRUE(object.vs_hull_field[0].valid()) << c.name;
            EXPECT_TRUE(geometry.checkIntegrity()) << c.name;
        }
    }
}

TEST(GraphMeshGeometry, HullWeldingJoinsPositionsWithinTheGrid)
{
    Graph::MeshDescription description;
    for (const Position& p : {Position{1e-9f, 0, 0}, Position{3e-9f, 0, 0}, Position{1, 0, 0},
                              Position{1, 1, 0}, Position{0, 1, 0}})
        description.vertices.append({{p[0], p[1], p[2]}, {0, 1, 0}, {1, 0, 0}, {0, 0}});
    // The quad starts at vertex 1, which welds onto vertex 0, so its corners 1, 2, 3, 4 become 0,
    // 1, 2, 3. The triangle 0, 1, 2 becomes 0, 0, 1 and has only two distinct corners left.
    for (unsigned index : {1u, 2u, 3u, 4u})
        description.quad_indices.append(index);
    for (unsigned index : {0u, 1u, 2u})
        description.triangle_indices.append(index);
    CGS::StdDef::Hull hull;
    // The first two positions round to the same key: the triangle collapses and is skipped.
    EXPECT_EQ(convertDescriptionToHull(hull, description), 1u);
    ASSERT_EQ(hull.vertex_field.count(), 4u);
    // On a grid of 1e-8 the two x values are 0.1 and 0.3 cells, and both round to 0. The welded
    // vertex keeps the coordinates of the first position, not an average or the grid point.
    EXPECT_EQ(hull.vertex_field[0].position[0], 1e-9f);
    ASSERT_EQ(hull.quad_field.count(), 1u);
    EXPECT_EQ(hull.triangle_field.count(), 0u);
    for (unsigned k = 0; k < 4; ++k)
        EXPECT_EQ(hull.quad_field[0].v[k], &hull.vertex_field[k]);
    EXPECT_TRUE(hull.valid());

    // Keys are 64-bit: coordinates far past 21.47 weld like small ones.
    Graph::MeshDescription far;
    // 5e10 / 1e-8 = 5e18 still fits a signed 64-bit key, whose limit is about 9.22e18. The two
    // equal positions weld, leaving 3 of 4, and the reused hull must not keep its earlier
    // vertices.
    for (float x : {1000.0f, 1000.0f, 5e10f, -5e10f})
        far.vertices.append({{x, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0}});
    EXPECT_EQ(convertDescriptionToHull(hull, far), 0u);
    EXPECT_EQ(hull.vertex_field.count(), 3u);

    TVertexIntPosition key;
    EXPECT_TRUE(VertexTable::quantize({0.5f, -0.5f, 21.5f}, 1e-8, key));
    EXPECT_EQ(key.x, 50000000);
    EXPECT_EQ(key.y, -50000000);
    // 21.5 / 1e-8 = 2150000000, just above the 32-bit limit of 2147483647, so a narrower key would
    // fail here.
    EXPECT_EQ(key.z, 2150000000);
    // 1e11 / 1e-8 = 1e19 is beyond the 64-bit range, so quantize must refuse it before converting;
    // an out-of-range conversion to an integer is undefined in C++. NaN and infinity are refused
    // for the same reason.
    EXPECT_FALSE(VertexTable::quantize({1e11f, 0, 0}, 1e-8, key));
    EXPECT_FALSE(VertexTable::quantize({0, std::nanf(""), 0}, 1e-8, key));
    EXPECT_FALSE(VertexTable::quantize({0, 0, -INFINITY}, 1e-8, key));
}

// Feeds cut and altered copies of a valid file through reading and generation. A copy may be
// refused on reading or on generating, but whatever gets through must be intact.
TEST(GraphMeshGeometry, DamagedFilesFailOrLoadCleanly)
{
    GraphMesh source;
    curvedMesh(source);
    TemporaryFolder folder;
    const std::string path = folder.path("source.gra");
    source.writeXML(path.c_str());
    const std::string text = TemporaryFolder::readFile(path);
    std::vector<std::string> damaged;
    // Cuts the text after 0, 29, 58 and so on characters, so the breaks fall at varied places in
    // tags, names and numbers, starting with an empty file.
    for (std::size_t length = 0; length < text.size(); length += 29)
        damaged.push_back(text.substr(0, length));
    // Replaces the first occurrence only. The searched text must exist exactly as writeXML prints
    // it: if find fails, replace throws std::out_of_range, so these strings have to follow
    // curvedMesh and the writer's format.
    const auto replaced = [&text](const std::string& from, const std::string& to) {
        std::string copy = text;
        copy.replace(copy.find(from), from.size(), to);
        return copy;
    };
    damaged.push_back(replaced("position=\"6, -0.5\"", "position=\"inf, -0.5\""));
    damaged.push_back(replaced("position=\"6, -0.5\"", "position=\"1e30, -0.5\""));
    damaged.push_back(replaced("position=\"6, -0.5\"", "position=\"3e38, -3e38\""));
    // The graph has nodes 0 to 4, so 99 refers to none of them; the next entry makes an edge start
    // and end at the same node.
    damaged.push_back(replaced("nodes=\"0, 1\"", "nodes=\"0, 99\""));
    damaged.push_back(replaced("nodes=\"1, 2\"", "nodes=\"2, 2\""));
    damaged.push_back(replaced("control=\"1, 1\"", "control=\"1e38, 1e38\""));
    damaged.push_back(
        replaced("<profile>", "<profile><node position=\"-1, 1e20\" direction=\"0, 0\" control=\"0, 0\"/>"));
    // loaded counts files, while generated and refused count runs, up to three for each loaded
    // file.
    unsigned loaded = 0, generated = 0, refused = 0;
    for (const std::string& document : damaged) {
        const std::string file = folder.write("damaged.gra", document);
        GraphMesh mesh;
        try {
            mesh.readXML(file.c_str(), true);
        } catch (const Except::Exception&) {
            continue;
        }
        ++loaded;
        mesh.graph.verifyIntegrity("damaged graph");
        mesh.physical_graph.verifyIntegrity("damaged physical graph");
        for (int mode : {int(Graph::Plain), int(Graph::Split), int(Graph::Ramp)}) {
            Geometry geometry;
            try {
                generate(geometry, mesh, mode);
            } catch (const Except::Program::ParameterFault&) {
                // Only a ParameterFault counts as a proper refusal here; an exception of an
                // unrelated type leaves the loop and fails the test.
                ++refused;
                continue;
            }
            ++generated;
            EXPECT_TRUE(geometry.checkIntegrity()) << CGS::geometryReport.c_str();
            EXPECT_TRUE(geometry.object_field[0].hull.valid());
        }
    }
    // Guards against an empty pass: if each copy were refused on reading, none of the checks in
    // the loop would run. Both outcomes of generation have to occur at least once.
    EXPECT_GE(loaded, 5u);
    EXPECT_GT(generated, 0u);
    EXPECT_GT(refused, 0u);
}

} // namespace
