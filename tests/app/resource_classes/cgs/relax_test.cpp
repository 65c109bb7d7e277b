// Relaxation and easing of a geometry document's object: the progress lines, the edge and centroid
// passes, the mapping into the render objects and its refusals, and the sliver filter.
#include "cgs_support.h"

#include "general/parallel_for.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using AppTesting::CGSTest;
using AppTesting::Geometry;
using AppTesting::Material;
using AppTesting::Object;
using Hull = CGS::StdDef::Hull;
using Lines = std::vector<std::string>;

// The mesh's vertices at the positions, its triangles by vertex index (no edges).
void fillMesh(Hull& mesh, const std::vector<std::array<float, 3>>& positions,
              const std::vector<unsigned>& triangles)
{
    // Vertices come before triangles because the triangles below store pointers into vertex_field;
    // resizing that field later could leave those pointers dangling.
    mesh.vertex_field.setSize(unsigned(positions.size()));
    for (unsigned i = 0; i < positions.size(); ++i) {
        mesh.vertex_field[i].index = i;
        for (unsigned c = 0; c < 3; ++c) {
            mesh.vertex_field[i].position[c] = positions[i][c];
            // No unit normal has a component of 7, so a 7 found after a command marks a normal
            // that was not recomputed.
            mesh.vertex_field[i].normal[c] = 7;
        }
    }
    // Three indices make a triangle, and the integer division drops a remainder, so the list's
    // length should be a multiple of three.
    mesh.triangle_field.setSize(unsigned(triangles.size() / 3));
    for (unsigned t = 0; t < mesh.triangle_field.count(); ++t) {
        mesh.triangle_field[t].index = t;
        for (unsigned k = 0; k < 3; ++k)
            mesh.triangle_field[t].v[k] = &mesh.vertex_field[triangles[3 * t + k]];
    }
}

// A render object on "body" with one record per position (normal 7, 7, 7 when flagged; one texture
// coordinate pair 0.25, 0.75) and the triangles.
void fillRender(CGS::RenderObjectA<CGS::StdDef>& renderObject,
                const std::vector<std::array<float, 3>>& positions, const std::vector<unsigned>& triangles,
                bool normals, unsigned quads = 0)
{
    renderObject.targetName = "body";
    // The pool gets one texture coordinate pair per vertex, which makes a record 8 floats long
    // with normals (3 + 3 + 2) and 5 without (3 + 2).
    CGS::VertexPool::setSize(renderObject.vpool, unsigned(positions.size()), 1,
                             normals ? CGS::VertexPool::NormalFlag : 0);
    const unsigned stride = renderObject.vpool.vsize();
    for (unsigned i = 0; i < positions.size(); ++i) {
        float* record = renderObject.vpool.vdata.data() + i * stride;
        std::copy(positions[i].begin(), positions[i].end(), record);
        if (normals)
            std::fill(record + 3, record + 6, 7.f);
        // Counting back from the record's end serves both layouts: the pair lands at offsets 6 and
        // 7 with normals, and at 3 and 4 without.
        record[stride - 2] = 0.25f;
        record[stride - 1] = 0.75f;
    }
    renderObject.triangles = unsigned(triangles.size() / 3);
    renderObject.quads = quads;
    // Triangle indices come first, three each, then four per quad: 3 triangles and 2 quads need 9
    // + 8 = 17.
    renderObject.indices.setSize(unsigned(triangles.size()) + 4 * quads);
    std::copy(triangles.begin(), triangles.end(), renderObject.indices.data());
    // The quads' corners just cycle through vertices 0, 1, 2, 0, 1 and so on, so at least three
    // positions are needed for these indices to be valid. Their shape is of no account, as the
    // tests look at whether quads survive and not at where they lie.
    for (unsigned q = 0; q < 4 * quads; ++q)
        renderObject.indices[unsigned(triangles.size()) + q] = q % 3;
}

// An n x n grid of squares split into triangles, the points moved by a fixed irregular pattern.
void grid(unsigned n, std::vector<std::array<float, 3>>& positions, std::vector<unsigned>& triangles)
{
    // Makes (n + 1) * (n + 1) points, row by row. The shifts stay below 0.25 in x and 0.18 in y,
    // so neighbours a unit apart never coincide or swap places, and a position identifies one
    // vertex. With z at 0 throughout, the mesh is flat.
    for (unsigned y = 0; y <= n; ++y)
        for (unsigned x = 0; x <= n; ++x)
            positions.push_back({float(x) + 0.3f * float((x * 7 + y * 13) % 5) / 5.f,
                                 float(y) + 0.2f * float((x * 3 + y * 11) % 7) / 7.f, 0.f});
    for (unsigned y = 0; y < n; ++y)
        for (unsigned x = 0; x < n; ++x) {
            // With n = 2 the first square has a = 0, b = 1, c = 3, d = 4 and gives triangles 0 1 4
            // and 0 4 3. Both run counterclockwise seen from positive z, so the normals point to
            // +z, which the test with count zero relies on.
            const unsigned a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            triangles.insert(triangles.end(), {a, b, d, a, d, c});
        }
}

// The tests type console commands at a small adopted document, then compare the printed lines and
// the geometry the document holds afterwards. The render object reuses the mesh's triangle list,
// so its positions must be at least as many as the mesh's and in the same order.
class CGSRelaxTest : public CGSTest
{
protected:
    // A document "mesh" whose object "body" has one visual mesh and, unless renderPositions is null, a
    // material "paint" with one render object.
    App::CGSFile* document(const std::vector<std::array<float, 3>>& positions,
                           const std::vector<unsigned>& triangles,
                           const std::vector<std::array<float, 3>>* renderPositions = nullptr,
                           bool normals = true)
    {
        Geometry geometry;
        geometry.object_field.setSize(1);
        Object& body = geometry.object_field[0];
        body.name = "body";
        body.vs_hull_field.setSize(1);
        fillMesh(body.vs_hull_field[0], positions, triangles);
        if (renderPositions) {
            geometry.material_field.setSize(1);
            geometry.material_field[0].name = "paint";
            geometry.material_field[0].object_field.setSize(1);
            fillRender(geometry.material_field[0].object_field[0], *renderPositions, triangles, normals);
        }
        geometry.remap(-1);
        App::CGSFile* made = adopt(geometry, "mesh");
        // Reading the printed lines also clears them. What adoption printed is thrown away here,
        // so a test's next printed() holds just the lines of its own command.
        printed();
        return made;
    }
    static Hull& mesh(App::CGSFile* doc) { return doc->geometry.object_field[0].vs_hull_field[0]; }
    // Needs a document made with render positions, since it reaches into the first material's
    // first render object. The address is worked out anew on each call, so a check after a command
    // reads the pool as it is then.
    static const float* record(App::CGSFile* doc, unsigned i)
    {
        const CGS::VertexPool& pool = doc->geometry.material_field[0].object_field[0].vpool;
        return pool.vdata.data() + i * pool.vsize();
    }
};

TEST_F(CGSRelaxTest, PrintsItsStepsAndGeneratesEdgesOnce)
{
    std::vector<std::array<float, 3>> positions;
    std::vector<unsigned> triangles;
    grid(2, positions, triangles);
    App::CGSFile* doc = document(positions, triangles, &positions);
    type({"/mesh/objects/body/relax 2"});
    // The console's history keeps the lines without their leading blanks.
    const Lines pass = {"Calculating edge lengths...",
                        "Forwarding edge lengths to vertices...",
                        "Equalizing vertex edge lengths...",
                        "Relaxing edges...",
                        "Relaxing triangles...",
                        "Iteration done"};
    // The two lines about generating edges stand between the heading of iteration 0 and its pass.
    // Iteration 1 goes straight from heading to pass, as the edges made earlier are reused.
    Lines expected = {"Creating visual hull mapping", "Mapping rendered geometry to hull mapping",
                      "Relaxing hull detail 0 on iteration 0...", "Edges not available. Generating...",
                      "Done. Continuing relaxation..."};
    expected.insert(expected.end(), pass.begin(), pass.end());
    expected.push_back("Relaxing hull detail 0 on iteration 1...");
    expected.insert(expected.end(), pass.begin(), pass.end());
    expected.push_back("Done relaxing. Adapting visual geometry...");
    expected.push_back("Unable to find requested cgs class 'root'");
    EXPECT_EQ(printed(), expected);
    // The 2 x 2 grid has 6 horizontal, 6 vertical and 4 diagonal edges, 16 in all. Its 8 triangles
    // have 24 sides, so an edge shared by two triangles must be stored once.
    EXPECT_EQ(mesh(doc).edge_field.count(), 16u);
    // The render vertices follow the mesh, normals included; the texture coordinates stay.
    for (unsigned i = 0; i < positions.size(); ++i) {
        // Compared byte for byte: the render vertex must be a copy of the mesh vertex, not a
        // separately computed value that comes close. Index i fits both because both were filled
        // from the same positions.
        EXPECT_EQ(0, std::memcmp(record(doc, i), mesh(doc).vertex_field[i].position, 3 * sizeof(float))) << i;
        EXPECT_EQ(0, std::memcmp(record(doc, i) + 3, mesh(doc).vertex_field[i].normal, 3 * sizeof(float)))
            << i;
        EXPECT_EQ(record(doc, i)[6], 0.25f);
    }
    // Point 4 is the grid's one inner point, starting at exactly (1, 1, 0). Without this check the
    // comparisons above would also hold if relaxing had moved nothing.
    EXPECT_NE(std::memcmp(record(doc, 4), positions[4].data(), 3 * sizeof(float)), 0);
    type({"/mesh/objects/body/relax x"});
    // Only the first line is checked, because the command goes on to relax with the count it fell
    // back to.
    EXPECT_EQ(printed()[0], "Iteration count not specified. Setting to 5");
    type({"/mesh/materials/relax"});
    EXPECT_EQ(printed().size(), 1u); // not found: only object folders hold it
}

// With no iterations the positions prove little, since they would match even if nothing had been
// written. The normal's z is the evidence: fillRender stored 7, and 1 can only come from the
// write-back.
TEST_F(CGSRelaxTest, CountZeroRewritesTheRenderObjectsFromTheUnchangedMesh)
{
    std::vector<std::array<float, 3>> positions;
    std::vector<unsigned> triangles;
    grid(3, positions, triangles);
    App::CGSFile* doc = document(positions, triangles, &positions);
    type({"/mesh/objects/body/relax 0"});
    for (unsigned i = 0; i < positions.size(); ++i) {
        EXPECT_EQ(0, std::memcmp(record(doc, i), positions[i].data(), 3 * sizeof(float))) << i;
        EXPECT_EQ(record(doc, i)[5], 1.f) << i; // the recomputed normal of a flat mesh in the x-y plane
    }
}

TEST_F(CGSRelaxTest, EqualEdgesStayAndTrianglesPullToTheirCentre)
{
    const float h = std::sqrt(3.f) / 2;
    const std::vector<std::array<float, 3>> positions = {{{0, 0, 0}}, {{1, 0, 0}}, {{0.5f, h, 0}}};
    // No render positions are given, so the document has no material and the mesh alone is
    // examined.
    App::CGSFile* doc = document(positions, {0, 1, 2});
    type({"/mesh/objects/body/relax 1"});
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned c = 0; c < 3; ++c) {
            // All edges have length 1, so equalizing them has nothing to move, and what remains is
            // a pull of 5 percent towards the centroid. Vertex 0 goes from x = 0 to 0.05 * 0.5 =
            // 0.025.
            const float center = (positions[0][c] + positions[1][c] + positions[2][c]) / 3.f;
            EXPECT_FLOAT_EQ(mesh(doc).vertex_field[i].position[c], 0.95f * positions[i][c] + 0.05f * center);
        }
}

TEST_F(CGSRelaxTest, ShortEdgesArePushedOutAndCollapsedEdgesAreSkipped)
{
    // a-b is short against the means at both ends; d sits on a (a collapsed edge a-d).
    const std::vector<std::array<float, 3>> positions = {
        {{0, 0, 0}}, {{0.01f, 0, 0}}, {{0, 10, 0}}, {{0, 0, 0}}, {{0, -10, 0}}};
    App::CGSFile* doc = document(positions, {0, 1, 2, 0, 4, 3});
    type({"/mesh/objects/body/relax 1"});
    const Hull& hull = mesh(doc);
    // The edge a-d has length zero, and dividing by that length would spread NaN or infinity into
    // the positions.
    for (unsigned i = 0; i < 5; ++i)
        for (unsigned c = 0; c < 3; ++c)
            EXPECT_TRUE(std::isfinite(hull.vertex_field[i].position[c])) << i;
    const float* a = hull.vertex_field[0].position;
    const float* b = hull.vertex_field[1].position;
    // The edges at b measure 0.01 and about 10, a mean near 5. The short edge must grow, yet stay
    // below three times its old length instead of leaping towards that mean.
    EXPECT_GT(b[0] - a[0], 0.01f);
    EXPECT_LT(b[0] - a[0], 0.03f);
}

TEST_F(CGSRelaxTest, UnmappableRenderVerticesRefuseTheCommand)
{
    std::vector<std::array<float, 3>> positions;
    std::vector<unsigned> triangles;
    grid(2, positions, triangles);
    std::vector<std::array<float, 3>> drawn = positions;
    // This point lies far outside the grid, whose coordinates stay below 2.3, so no mesh vertex
    // matches it.
    drawn[3] = {{5, 5, 5}};
    App::CGSFile* doc = document(positions, triangles, &drawn);
    type({"/mesh/objects/body/relax 3"});
    EXPECT_EQ(printed(),
              (Lines{"Creating visual hull mapping", "Mapping rendered geometry to hull mapping",
                     "Unable to map render object of material 'paint' (detail 0) to the visual hull"}));
    for (unsigned i = 0; i < positions.size(); ++i)
        EXPECT_EQ(0, std::memcmp(mesh(doc).vertex_field[i].position, positions[i].data(), 3 * sizeof(float)));
    // The refusal comes before the first iteration: no edges were generated and the mesh is
    // unchanged to the bit.
    EXPECT_EQ(mesh(doc).edge_field.count(), 0u);
    // A render object of a detail level without a mesh is refused the same way.
    doc->geometry.material_field[0].object_field[0].detail = 1;
    type({"/mesh/objects/body/relax 3"});
    EXPECT_EQ(printed().back(),
              "Unable to map render object of material 'paint' (detail 1) to the visual hull");
    Geometry empty;
    empty.object_field.setSize(1);
    empty.object_field[0].name = "body";
    adopt(empty, "empty");
    printed();
    // An object without a mesh ends both commands with one line. No count is typed, yet no line
    // about a missing iteration count is expected either.
    type({"/empty/objects/body/relax", "/empty/objects/body/ease"});
    EXPECT_EQ(printed(), (Lines{"Nothing to do", "Nothing to do"}));
}

TEST_F(CGSRelaxTest, WithoutNormalsOnlyPositionsChange)
{
    std::vector<std::array<float, 3>> positions;
    std::vector<unsigned> triangles;
    grid(2, positions, triangles);
    App::CGSFile* doc = document(positions, triangles, &positions, false);
    // Records are 5 floats long here. Writing a normal after the position would overwrite both
    // texture coordinates and the next record's x, which the checks on offsets 3 and 4 would
    // reveal.
    type({"/mesh/objects/body/relax 1"});
    for (unsigned i = 0; i < positions.size(); ++i) {
        EXPECT_EQ(0, std::memcmp(record(doc, i), mesh(doc).vertex_field[i].position, 3 * sizeof(float)));
        EXPECT_EQ(record(doc, i)[3], 0.25f);
        EXPECT_EQ(record(doc, i)[4], 0.75f);
    }
}

TEST_F(CGSRelaxTest, EaseKeepsTrianglesUpToFourToOneAndDropsQuads)
{
    // Chosen so that vertex 3 lies at sqrt(0.25 + 12.25 + 3.5) = 4 from both ends of the unit
    // edge, and vertex 4 at 4.1. The ratio of longest to shortest side is then 4, which is still
    // kept, and 4.1, which is dropped.
    const float side = std::sqrt(3.5f);
    const float far = std::sqrt(4.1f * 4.1f - 0.25f);
    const std::vector<std::array<float, 3>> positions = {
        {{0, 0, 0}}, {{1, 0, 0}}, {{0.5f, std::sqrt(0.75f), 0}}, {{0.5f, 3.5f, side}}, {{0.5f, far, 0}}};
    // Equilateral, 1-4-4, 1-4.1-4.1.
    const std::vector<unsigned> triangles = {0, 1, 2, 0, 1, 3, 0, 1, 4};
    App::CGSFile* doc = document(positions, triangles);
    Geometry& geometry = doc->geometry;
    // The materials are added to a document already adopted, so the edits stand between
    // prepareGeometryChange and refreshAfterGeometryChange.
    doc->prepareGeometryChange();
    geometry.material_field.setSize(1);
    geometry.material_field[0].object_field.setSize(2);
    fillRender(geometry.material_field[0].object_field[0], positions, triangles, true, 2);
    // Three quads and no triangles: the render object must stay in its place with zero counts and
    // an empty index list.
    fillRender(geometry.material_field[0].object_field[1], positions, {}, true, 3);
    doc->refreshAfterGeometryChange();
    printed();
    type({"/mesh/objects/body/ease"});
    const CGS::RenderObjectA<CGS::StdDef>& kept = geometry.material_field[0].object_field[0];
    EXPECT_EQ(kept.triangles, 2u);
    EXPECT_EQ(kept.quads, 0u);
    // The surviving triangles keep their order and their vertex numbers, and the 8 quad indices
    // are gone along with the sliver's three.
    EXPECT_EQ(std::vector<unsigned>(kept.indices.begin(), kept.indices.end()),
              (std::vector<unsigned>{0, 1, 2, 0, 1, 3}));
    const CGS::RenderObjectA<CGS::StdDef>& quadsOnly = geometry.material_field[0].object_field[1];
    EXPECT_EQ(quadsOnly.triangles + quadsOnly.quads, 0u);
    EXPECT_EQ(quadsOnly.indices.count(), 0u);
}

TEST_F(CGSRelaxTest, ResultsAreTheSameForEveryThreadCount)
{
    std::vector<std::array<float, 3>> positions;
    std::vector<unsigned> triangles;
    grid(60, positions, triangles);
    std::vector<std::vector<float>> results;
    for (unsigned threads : {1u, 2u, 4u, 8u}) {
        // The limit lives for one round of the loop, so the next round starts with its own.
        System::ParallelismLimit limit(threads);
        App::CGSFile* doc = document(positions, triangles, &positions);
        type({"/mesh/objects/body/relax 3"});
        const CGS::VertexPool& pool = doc->geometry.material_field[0].object_field[0].vpool;
        // The floats are copied out because unloading the document below ends the life of its
        // pool. Unloading also frees the name "mesh" for the next round.
        results.emplace_back(pool.vdata.begin(), pool.vdata.end());
        App::unloadAll();
        printed();
    }
    // Compared exactly against the run with one thread. Float addition depends on its order, so
    // sums gathered in an order that varied with the thread count could differ in the last bits
    // and fail here.
    for (unsigned i = 1; i < results.size(); ++i)
        EXPECT_EQ(results[i], results[0]) << i;
}

} // namespace
