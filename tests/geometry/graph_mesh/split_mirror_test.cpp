// Split mirroring: faces wholly on either side, the cut cases with their winding, crossing vertices
// exactly on the cut, alternating corners, renumbering and the mirror copy.
#include "geometry/graph_mesh/graph_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <set>
#include <tuple>
#include <vector>

namespace {

using Description = Graph::MeshDescription;

// Vertices at (x, y, 0) with normal (0, 0, 1), tangent (1, 0, 0), u = x and v = y.
void addVertices(Description& desc, std::initializer_list<std::pair<float, float>> points)
{
    for (const auto& [x, y] : points)
        desc.vertices.append({{x, y, 0}, {0, 0, 1}, {1, 0, 0}, {x, y}});
}

// The four indices go in as one consecutive group, and their order is the winding that the split
// has to preserve. Nothing is checked here, so the vertices must already be in place before the
// mesh is split.
void addQuad(Description& desc, unsigned a, unsigned b, unsigned c, unsigned d)
{
    for (unsigned index : {a, b, c, d})
        desc.quad_indices.append(index);
}

// Catches indices that were not renumbered after vertices were removed: such an index would point
// past the shortened vertex list. The two remainder checks catch a face that was written only in
// part.
void expectIndicesInRange(const Description& desc)
{
    for (unsigned index : desc.quad_indices)
        EXPECT_LT(index, desc.vertices.count());
    for (unsigned index : desc.triangle_indices)
        EXPECT_LT(index, desc.vertices.count());
    EXPECT_EQ(desc.quad_indices.count() % 4, 0u);
    EXPECT_EQ(desc.triangle_indices.count() % 3, 0u);
}

// Every face of the first half has its mirror in the second half, with the corners reversed.
void expectMirrored(const Description& desc)
{
    // The mirror copy is appended behind the near half, so vertex v has its partner at half + v.
    // The division drops a remainder, which is why the next line rejects an odd count. That
    // assertion leaves only this helper; the calling test goes on.
    const unsigned half = desc.vertices.count() / 2;
    ASSERT_EQ(desc.vertices.count(), 2 * half);
    for (unsigned v = 0; v < half; ++v) {
        const Graph::TVertex& a = desc.vertices[v];
        const Graph::TVertex& b = desc.vertices[half + v];
        // Exact comparison is fine because negating a float does not round, and a vertex on the
        // cut passes since -0 equals 0.
        EXPECT_EQ(b.position[0], -a.position[0]);
        EXPECT_EQ(b.position[1], a.position[1]);
        EXPECT_EQ(b.position[2], a.position[2]);
        EXPECT_EQ(b.normal[0], -a.normal[0]);
        EXPECT_EQ(b.normal[1], a.normal[1]);
        // The tangent is reflected in x and then reversed as a whole, so x stays while y and z
        // change sign. This matches u running the other way in the copy, as 1 - u.
        EXPECT_EQ(b.tangent[0], a.tangent[0]);
        EXPECT_EQ(b.tangent[1], -a.tangent[1]);
        EXPECT_EQ(b.tangent[2], -a.tangent[2]);
        EXPECT_EQ(b.texcoord[0], 1 - a.texcoord[0]);
        EXPECT_EQ(b.texcoord[1], a.texcoord[1]);
    }
    for (const auto& [list, corners] :
         {std::pair{&desc.quad_indices, 4u}, std::pair{&desc.triangle_indices, 3u}}) {
        // Half of the list holds the near faces and the other half their copies: 16 quad indices
        // are 4 quads, of which 2 are near.
        const unsigned faces = list->count() / corners / 2;
        // Reflection turns a face inside out, so the copy lists its corners backwards to keep
        // facing along its normals. With 6 near vertices, quad (0, 1, 2, 3) must come back as (9,
        // 8, 7, 6).
        for (unsigned f = 0; f < faces; ++f)
            for (unsigned k = 0; k < corners; ++k)
                EXPECT_EQ((*list)[(faces + f) * corners + k], half + (*list)[f * corners + corners - 1 - k]);
    }
}

TEST(GraphSplitMirror, NearSideFacesStayAndGainTheirMirror)
{
    Description desc;
    addVertices(desc, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 0}, {2, 1}});
    addQuad(desc, 0, 1, 2, 3);
    addQuad(desc, 1, 4, 5, 2);
    // The helper leaves tangent y at 0, where a missing sign change would go unnoticed because 0
    // equals -0. A non-zero value makes the tangent check in expectMirrored count.
    desc.vertices[4].tangent[1] = 0.5f;
    Graph::mirrorSplit(desc);
    // Vertices 0 and 3 lie on the cut and are still duplicated, not shared between the halves: 6
    // become 12, not 10.
    EXPECT_EQ(desc.vertices.count(), 12u);
    EXPECT_EQ(desc.quad_indices.count(), 16u);
    EXPECT_EQ(desc.triangle_indices.count(), 0u);
    const unsigned first[4] = {0, 1, 2, 3};
    for (unsigned k = 0; k < 4; ++k)
        EXPECT_EQ(desc.quad_indices[k], first[k]);
    expectMirrored(desc);
}

TEST(GraphSplitMirror, FarSideDescriptionBecomesEmpty)
{
    Description desc;
    // The last corner, at -1e-5, is close to the cut but beyond the tolerance, so the quad counts
    // as wholly far and no sliver is cut from it.
    addVertices(desc, {{-1, 0}, {-2, 0}, {-2, 1}, {-1e-5f, 1}});
    addQuad(desc, 0, 1, 2, 3);
    Graph::mirrorSplit(desc);
    // The counts are checked directly because expectMirrored has nothing to compare in an empty
    // mesh and would pass.
    EXPECT_EQ(desc.vertices.count(), 0u);
    EXPECT_EQ(desc.quad_indices.count(), 0u);
    EXPECT_EQ(desc.triangle_indices.count(), 0u);
}

TEST(GraphSplitMirror, QuadAcrossTwoOppositeSidesIsCutAtZero)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<float, float>> corners;
    };
    const Case cases[] = {
        // Sides 0 and 2 cross; corner 1 is on the near side.
        {"forward", {{-1, 0}, {1, 0}, {1, 1}, {-1, 1}}},
        // Sides 0 and 2 cross; corner 1 is on the far side.
        {"backward", {{1, 0}, {-1, 0}, {-1, 1}, {1, 1}}},
        // Sides 1 and 3 cross.
        {"second pair", {{1, 0}, {1, 1}, {-1, 1}, {-1, 0}}},
    };
    for (const Case& c : cases) {
        Description desc;
        // Normal and tangent change with x, so a crossing vertex has to blend them. Halfway
        // between x = -1 and x = 1 the normals (-1, 1, 0) and (1, 1, 0) give (0, 1, 0), and u
        // becomes 0.
        for (const auto& [x, y] : c.corners)
            desc.vertices.append({{x, y, 0}, {x, 1, 0}, {1, x, 0}, {x, y}});
        addQuad(desc, 0, 1, 2, 3);
        Graph::mirrorSplit(desc);
        // Two far corners are removed, the two crossing vertices renumbered behind the kept ones.
        ASSERT_EQ(desc.vertices.count(), 8u) << c.name;
        ASSERT_EQ(desc.quad_indices.count(), 8u) << c.name;
        std::vector<float> xs;
        // The first four indices are the near quad; its mirror follows. The x values are collected
        // without regard to order, since the starting corner differs between the cases.
        for (unsigned k = 0; k < 4; ++k)
            xs.push_back(desc.vertices[desc.quad_indices[k]].position[0]);
        EXPECT_EQ(std::count(xs.begin(), xs.end(), 0.0f), 2) << c.name;
        EXPECT_EQ(std::count(xs.begin(), xs.end(), 1.0f), 2) << c.name;
        for (unsigned v = 0; v < 4; ++v) {
            const Graph::TVertex& vertex = desc.vertices[v];
            EXPECT_GE(vertex.position[0], 0) << c.name;
            // No input corner has x = 0, so a vertex found there must be a crossing vertex.
            if (vertex.position[0] == 0) {
                EXPECT_NEAR(
                    std::sqrt(vertex.normal[0] * vertex.normal[0] + vertex.normal[1] * vertex.normal[1]), 1,
                    1e-6);
                EXPECT_NEAR(vertex.texcoord[0], 0, 1e-6) << c.name;
            }
        }
        expectIndicesInRange(desc);
        expectMirrored(desc);
    }
}

TEST(GraphSplitMirror, CutCornerLeavesAQuadAndATriangle)
{
    Description desc;
    addVertices(desc, {{1, 0}, {-1, 0.5f}, {1, 1}, {2, 0.5f}});
    addQuad(desc, 0, 1, 2, 3);
    Graph::mirrorSplit(desc);
    // Corner 1 is cut off: quad (a, b, 2, 3) and triangle (a, 3, 0); 3 kept + 2 crossing vertices.
    ASSERT_EQ(desc.vertices.count(), 10u);
    ASSERT_EQ(desc.quad_indices.count(), 8u);
    ASSERT_EQ(desc.triangle_indices.count(), 6u);
    // Removing vertex 1 turns 0, 2, 3 into 0, 1, 2, and the crossing vertices a and b become 3 and
    // 4. So (a, b, 2, 3) reads (3, 4, 1, 2), and (a, 3, 0) reads (3, 2, 0).
    const unsigned quad[4] = {3, 4, 1, 2};
    const unsigned triangle[3] = {3, 2, 0};
    for (unsigned k = 0; k < 4; ++k)
        EXPECT_EQ(desc.quad_indices[k], quad[k]);
    for (unsigned k = 0; k < 3; ++k)
        EXPECT_EQ(desc.triangle_indices[k], triangle[k]);
    EXPECT_EQ(desc.vertices[3].position[0], 0);
    // Both cut sides run from x = 1 to x = -1 and cross halfway: a lies between y = 0 and 0.5, b
    // between 0.5 and 1.
    EXPECT_FLOAT_EQ(desc.vertices[3].position[1], 0.25f);
    EXPECT_EQ(desc.vertices[4].position[0], 0);
    EXPECT_FLOAT_EQ(desc.vertices[4].position[1], 0.75f);
    expectMirrored(desc);

    // One corner on the near side only: the triangle at that corner.
    Description tip;
    addVertices(tip, {{-1, 0}, {1, 0.5f}, {-1, 1}, {-2, 0.5f}});
    addQuad(tip, 0, 1, 2, 3);
    Graph::mirrorSplit(tip);
    ASSERT_EQ(tip.vertices.count(), 6u);
    EXPECT_EQ(tip.quad_indices.count(), 0u);
    ASSERT_EQ(tip.triangle_indices.count(), 6u);
    // Corner 1 is the only original vertex left and becomes 0, with the crossing vertices behind
    // it as 1 and 2. It stays in the middle of the triangle, between the points on its two sides.
    const unsigned tipTriangle[3] = {1, 0, 2};
    for (unsigned k = 0; k < 3; ++k)
        EXPECT_EQ(tip.triangle_indices[k], tipTriangle[k]);
    expectMirrored(tip);
}

TEST(GraphSplitMirror, CornersThatAlternateSidesAreDropped)
{
    Description desc;
    addVertices(desc, {{1, 0}, {-1, 0}, {1, 1}, {-1, 1}, {2, 0}, {2, 1}});
    addQuad(desc, 0, 1, 2, 3);
    addQuad(desc, 0, 4, 5, 2);
    Graph::mirrorSplit(desc);
    // Only the second quad survives; no crossing vertex was made for the dropped one.
    EXPECT_EQ(desc.vertices.count(), 8u);
    EXPECT_EQ(desc.quad_indices.count(), 8u);
    EXPECT_EQ(desc.triangle_indices.count(), 0u);
    expectIndicesInRange(desc);
    expectMirrored(desc);
}

TEST(GraphSplitMirror, VerticesWithinTheToleranceAreKeptAndMirrored)
{
    Description desc;
    addVertices(desc, {{-5e-7f, 0}, {1, 0}, {1, 1}, {-5e-7f, 1}});
    addQuad(desc, 0, 1, 2, 3);
    Graph::mirrorSplit(desc);
    ASSERT_EQ(desc.vertices.count(), 8u);
    // The vertex is kept where it is, not snapped to 0, and no crossing vertex is added. Its
    // mirror therefore lands at +5e-7.
    EXPECT_EQ(desc.vertices[0].position[0], -5e-7f);
    EXPECT_EQ(desc.vertices[4].position[0], 5e-7f);
    expectMirrored(desc);
}

TEST(GraphSplitMirror, RenumberingKeepsEveryFaceOnItsVertices)
{
    // A strip of quads from x = -3 to 3: the near half keeps its quads on renumbered vertices.
    Description desc;
    // Steps of 0.5 are exact in binary, so column 6 falls exactly on x = 0 and no quad needs
    // cutting.
    const unsigned columns = 13;
    for (unsigned c = 0; c < columns; ++c)
        addVertices(desc, {{-3 + 0.5f * c, 0}, {-3 + 0.5f * c, 1}});
    for (unsigned c = 0; c + 1 < columns; ++c)
        addQuad(desc, 2 * c, 2 * c + 2, 2 * c + 3, 2 * c + 1);
    // Indices change when vertices are renumbered, so a quad is identified by the positions of its
    // corners 0 and 2, which lie diagonally opposite.
    std::set<std::tuple<float, float, float, float>> nearQuads;
    for (unsigned q = 0; q < desc.quad_indices.count() / 4; ++q) {
        const Graph::TVertex& a = desc.vertices[desc.quad_indices[4 * q]];
        const Graph::TVertex& c = desc.vertices[desc.quad_indices[4 * q + 2]];
        // Corner 0 is on the quad's left edge, so this selects quads wholly on the near side. The
        // quad from -0.5 to 0 is left out: touching the cut with one edge is not enough to be
        // kept.
        if (a.position[0] >= 0)
            nearQuads.insert({a.position[0], a.position[1], c.position[0], c.position[1]});
    }
    Graph::mirrorSplit(desc);
    expectIndicesInRange(desc);
    expectMirrored(desc);
    std::set<std::tuple<float, float, float, float>> kept;
    // Four indices per quad and two halves give the divisor 8, so only the near quads are read.
    for (unsigned q = 0; q < desc.quad_indices.count() / 8; ++q) {
        const Graph::TVertex& a = desc.vertices[desc.quad_indices[4 * q]];
        const Graph::TVertex& c = desc.vertices[desc.quad_indices[4 * q + 2]];
        kept.insert({a.position[0], a.position[1], c.position[0], c.position[1]});
    }
    EXPECT_EQ(kept, nearQuads);
    // Columns 6 to 12 remain: 7 columns of 2 vertices, doubled by the mirror, make 28.
    EXPECT_EQ(desc.vertices.count(), 2u * 2 * 7);
}

TEST(GraphSplitMirror, InterpolatedVertexHasUnitNormalAndTangent)
{
    Graph::MeshDescription desc;
    desc.vertices.append({{-2, 1, 3}, {1, 0, 0}, {0, 1, 0}, {0, 0}});
    desc.vertices.append({{2, 3, 5}, {0, 1, 0}, {0, 0, 1}, {1, 2}});
    // The new vertex is appended to the same list its two ends are read from, and its index is
    // returned: 2, as two vertices were there.
    const unsigned index = Graph::interpolateVertex(desc.vertices, 0, 1, 0.5f);
    ASSERT_EQ(index, 2u);
    const Graph::TVertex& vertex = desc.vertices[2];
    EXPECT_EQ(vertex.position[0], 0);
    EXPECT_FLOAT_EQ(vertex.position[1], 2);
    EXPECT_FLOAT_EQ(vertex.position[2], 4);
    // The halfway normal (0.5, 0.5, 0) has length sqrt(0.5), so scaling it to unit length gives
    // sqrt(0.5) in both components. The tangent works out likewise in y and z, while position and
    // texture coordinates stay plain averages.
    const float h = std::sqrt(0.5f);
    EXPECT_FLOAT_EQ(vertex.normal[0], h);
    EXPECT_FLOAT_EQ(vertex.normal[1], h);
    EXPECT_FLOAT_EQ(vertex.tangent[1], h);
    EXPECT_FLOAT_EQ(vertex.tangent[2], h);
    EXPECT_FLOAT_EQ(vertex.texcoord[0], 0.5f);
    EXPECT_FLOAT_EQ(vertex.texcoord[1], 1);
}

} // namespace
