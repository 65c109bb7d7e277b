// Mesh operations on small meshes with known edges and normals, and the validity check's messages.
#include "geometry/mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

using VsMesh = ObjectMath::Mesh<TVsDef<float>>;
using Vertex = VsMesh::Vertex;
using Triangle = VsMesh::Triangle;
using Quad = VsMesh::Quad;
using Edge = VsMesh::Edge;
using MeshFaceLink = ObjectMath::MeshFaceLink<TVsDef<float>>;

struct TPoint
{
    float x, y, z;
};

// A mesh from positions and faces given as vertex indices.
template <typename MeshType>
void build(MeshType& mesh, std::initializer_list<TPoint> points,
           std::initializer_list<std::vector<unsigned>> triangles,
           std::initializer_list<std::vector<unsigned>> quads = {})
{
    mesh.clear();
    // Faces store plain addresses into this array, so the vertices get their final number before
    // the first corner is linked. Resizing them after the loops below could leave the corners
    // pointing into an old block.
    mesh.vertex_field.setSize(static_cast<unsigned>(points.size()));
    unsigned i = 0;
    for (const TPoint& point : points) {
        auto& vertex = mesh.vertex_field[i];
        // The reference is already bound to element i, so the postfix step gives the vertex its
        // own position as index and then moves on to the next one.
        vertex.index = i++;
        vertex.position[0] = point.x;
        vertex.position[1] = point.y;
        vertex.position[2] = point.z;
    }
    mesh.triangle_field.setSize(static_cast<unsigned>(triangles.size()));
    i = 0;
    for (const auto& corners : triangles) {
        mesh.triangle_field[i].index = i;
        // Corner lists are read without a range check: a triangle needs three entries and a quad
        // four, each smaller than the number of points.
        for (unsigned k = 0; k < 3; ++k)
            mesh.triangle_field[i].v[k] = &mesh.vertex_field[corners[k]];
        ++i;
    }
    mesh.quad_field.setSize(static_cast<unsigned>(quads.size()));
    i = 0;
    for (const auto& corners : quads) {
        mesh.quad_field[i].index = i;
        for (unsigned k = 0; k < 4; ++k)
            mesh.quad_field[i].v[k] = &mesh.vertex_field[corners[k]];
        ++i;
    }
}

// Turns a link back into a position by pointer subtraction, so the pointer must lie in this mesh's
// own vertex array. For a link to the third vertex the result is 2.
unsigned vertexIndex(const VsMesh& mesh, const Vertex* vertex)
{
    return static_cast<unsigned>(vertex - mesh.vertex_field.data());
}

// The float comparison allows a few units in the last place and takes 0 and -0 as equal. The flip
// test depends on that, since negating a zero component gives -0.
void expectNormal(const Vertex& vertex, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(vertex.normal[0], x);
    EXPECT_FLOAT_EQ(vertex.normal[1], y);
    EXPECT_FLOAT_EQ(vertex.normal[2], z);
}

// The text is read without a mesh object: it belongs to the last check made, not to one mesh, so
// it must be read before another mesh is checked.
std::string errorText()
{
    return VsMesh::errorStr().c_str();
}

// Counts its own destructions, to show who deletes an attachment.
struct CountedAttachment : ObjectMath::IMeshAttachment
{
    // Keeps a reference to the caller's counter, so the counter has to outlive every mesh that may
    // still own the attachment.
    explicit CountedAttachment(int& deleted) : deleted(deleted) {}
    ~CountedAttachment() override { ++deleted; }
    int& deleted;
};

// ---- edges -----------------------------------------------------------------------------------------

TEST(Mesh, GenerateEdgesOfTwoTrianglesSharesTheMiddleEdge)
{
    VsMesh mesh;
    // a = 0, b = 1, c = 2, d = 3.
    build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {2, 1, 3}});
    mesh.generateEdges();

    // The edges follow the faces side by side. Triangle 0 gives (0, 1), (1, 2), (2, 0); triangle 1
    // starts with the side (2, 1), which finds edge 1 in the opposite direction, and adds (1, 3)
    // and (3, 2). Six sides with one shared make five edges.
    const unsigned expected[5][2] = {{0, 1}, {1, 2}, {2, 0}, {1, 3}, {3, 2}};
    ASSERT_EQ(mesh.edge_field.count(), 5u);
    for (unsigned i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const Edge& edge = mesh.edge_field[i];
        EXPECT_EQ(edge.index, i);
        EXPECT_FALSE(edge.marked);
        EXPECT_EQ(vertexIndex(mesh, edge.v[0]), expected[i][0]);
        EXPECT_EQ(vertexIndex(mesh, edge.v[1]), expected[i][1]);
        EXPECT_FALSE(edge.neighbor[0].isQuad);
        // Edges 0 to 2 were created by the first triangle and 3 and 4 by the second. The creator
        // takes the first neighbour place, so the shared edge 1 still names triangle 0 here.
        EXPECT_EQ(edge.neighbor[0].triangle(), &mesh.triangle_field[i < 3 ? 0 : 1]);
        if (i == 1)
            EXPECT_EQ(edge.neighbor[1].triangle(), &mesh.triangle_field[1]);
        else
            EXPECT_FALSE(edge.neighbor[1].isSet());
    }
    EXPECT_TRUE(mesh.valid());
    EXPECT_EQ(errorText(), "");
}

TEST(Mesh, GenerateEdgesOfAQuadGivesFourBorderEdges)
{
    VsMesh mesh;
    build(mesh, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {}, {{0, 1, 2, 3}});
    mesh.generateEdges();

    ASSERT_EQ(mesh.edge_field.count(), 4u);
    for (unsigned i = 0; i < 4; ++i) {
        const Edge& edge = mesh.edge_field[i];
        EXPECT_EQ(vertexIndex(mesh, edge.v[0]), i);
        // The last side runs from corner 3 back to corner 0, hence the remainder: for i = 3 the
        // end is (3 + 1) % 4 = 0.
        EXPECT_EQ(vertexIndex(mesh, edge.v[1]), (i + 1) % 4);
        EXPECT_TRUE(edge.neighbor[0].isQuad);
        EXPECT_EQ(edge.neighbor[0].quad(), &mesh.quad_field[0]);
        EXPECT_FALSE(edge.neighbor[1].isSet());
    }
}

TEST(Mesh, GenerateEdgesLinksTrianglesToQuadsAcrossKinds)
{
    VsMesh mesh;
    build(mesh, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}}, {{1, 4, 2}}, {{0, 1, 2, 3}});
    mesh.generateEdges();

    // The triangle's edges come first; the quad's side (1, 2) finds the triangle's edge 2, (2, 1).
    ASSERT_EQ(mesh.edge_field.count(), 6u);
    // Three triangle sides and four quad sides share one, which gives 3 + 4 - 1 = 6 edges. The
    // shared edge keeps the direction of the face that created it, so it reads (2, 1) although the
    // quad walks from 1 to 2.
    const Edge& shared = mesh.edge_field[2];
    EXPECT_EQ(vertexIndex(mesh, shared.v[0]), 2u);
    EXPECT_EQ(vertexIndex(mesh, shared.v[1]), 1u);
    EXPECT_EQ(shared.neighbor[0].triangle(), &mesh.triangle_field[0]);
    EXPECT_EQ(shared.neighbor[1].quad(), &mesh.quad_field[0]);
    EXPECT_TRUE(mesh.valid());
}

TEST(Mesh, GenerateEdgesLetsAThirdFaceOverwriteTheSecondNeighbour)
{
    VsMesh mesh;
    build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}}, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}});
    mesh.generateEdges();

    // All three triangles have the side between vertices 0 and 1, but an edge has just two
    // neighbour places. Triangle 1 fills the second and triangle 2 then replaces it, so triangle 1
    // is no longer reachable from this edge. The count is 3 + 2 + 2 = 7.
    const Edge& shared = mesh.edge_field[0];
    EXPECT_EQ(shared.neighbor[0].triangle(), &mesh.triangle_field[0]);
    EXPECT_EQ(shared.neighbor[1].triangle(), &mesh.triangle_field[2]);
    EXPECT_EQ(mesh.edge_field.count(), 7u);
}

TEST(Mesh, GenerateEdgesLeavesExistingEdgesAlone)
{
    VsMesh mesh;
    build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}});
    mesh.generateEdges();
    ASSERT_EQ(mesh.edge_field.count(), 3u);
    // The address is kept to tell an untouched array from one rebuilt with the same contents.
    const Edge* edges = mesh.edge_field.data();

    Triangle second{};
    second.v[0] = &mesh.vertex_field[2];
    second.v[1] = &mesh.vertex_field[1];
    second.v[2] = &mesh.vertex_field[3];
    Array<Triangle, Strategy::Copy> more(1);
    more[0] = second;
    mesh.triangle_field.insert(1, more);
    // The edges now link into the freed block, so only the count and the block itself are compared.
    mesh.generateEdges();
    // Edges generated anew for both triangles would number five. Three shows that a mesh which
    // already has edges is left as it is, so a caller who changes faces must empty the edges first
    // to get new ones.
    EXPECT_EQ(mesh.edge_field.count(), 3u);
    EXPECT_EQ(mesh.edge_field.data(), edges);
}

TEST(Mesh, GenerateEdgesOnACollapsedFaceIsFatalWithTheMeshError)
{
    VsMesh mesh;
    // Triangle 1 is (1, 1, 2): its corner 0 and the following corner are the same vertex, so the
    // side between them has no length. The death test runs the call in a child process and matches
    // the message it prints.
    build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {1, 1, 2}});
    EXPECT_DEATH(mesh.generateEdges(),
                 "Vertex link 0 of triangle 1 is identical to successor => triangle collapsed");
}

TEST(Mesh, GenerateEdgesNeverFollowsABrokenVertexLink)
{
    VsMesh mesh;
    build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    // This vertex lives on the stack, outside the mesh's vertex array. The message names the link
    // by its position in the face, which shows that the links are checked before edges are made
    // from them.
    Vertex stray{};
    mesh.triangle_field[0].v[2] = &stray;
    EXPECT_DEATH(mesh.generateEdges(), "Vertex link 2 of triangle 0 is broken");
}

TEST(Mesh, RequireIndexOfNamesTheEndOrFails)
{
    VsMesh mesh;
    build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    mesh.generateEdges();
    const Edge& edge = mesh.edge_field[0];
    EXPECT_EQ(edge.requireIndexOf(&mesh.vertex_field[0]), 0u);
    EXPECT_EQ(edge.requireIndexOf(&mesh.vertex_field[1]), 1u);
    // Vertex 2 belongs to the mesh but is not an end of edge (0, 1). The lookup ends the process
    // instead of returning a value that could be used as an index.
    EXPECT_DEATH(edge.requireIndexOf(&mesh.vertex_field[2]), "index lookup failed");
}

// ---- normals, flip, scale --------------------------------------------------------------------------

TEST(Mesh, UpdateNormalsWeighsFacesByTheirArea)
{
    VsMesh mesh;
    // A 2x2 triangle in the xy plane and a 1x1 triangle in the xz plane share vertices 0 and 1;
    // vertex 4 belongs to no face.
    build(mesh, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, -1}, {5, 5, 5}}, {{0, 1, 2}, {0, 1, 3}});
    mesh.updateNormals();

    // Face normals unnormalised: (0, 0, 4) and (0, 2, 0).
    const float length = std::sqrt(20.0f);
    // The sum at the shared vertices is (0, 2, 4), of length sqrt(20). Had both faces counted
    // alike, y and z would be equal; the larger triangle pulls the normal towards z because its
    // cross product is twice as long.
    expectNormal(mesh.vertex_field[0], 0, 2 / length, 4 / length);
    expectNormal(mesh.vertex_field[1], 0, 2 / length, 4 / length);
    expectNormal(mesh.vertex_field[2], 0, 0, 1);
    expectNormal(mesh.vertex_field[3], 0, 1, 0);
    // A vertex without faces has a zero sum, which cannot be normalised. It gets the unit vector
    // (1, 0, 0) instead of the result of a division by zero.
    expectNormal(mesh.vertex_field[4], 1, 0, 0);
}

TEST(Mesh, UpdateNormalsOfAQuadSumsBothHalves)
{
    VsMesh mesh;
    // A bent quad: the half (0, 1, 2) lies in z = 0, the half (0, 2, 3) rises towards corner 3.
    build(mesh, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 1}}, {}, {{0, 1, 2, 3}});
    mesh.updateNormals();

    // (1, 0, 0) x (1, 1, 0) = (0, 0, 1); (1, 1, 0) x (0, 1, 1) = (1, -1, 1); sum (1, -1, 2).
    const float length = std::sqrt(6.0f);
    // Corners 1 and 3 each lie in one half only, yet they get the sum of both halves like corners
    // 0 and 2. The quad counts as one face at all its corners.
    for (const Vertex& vertex : mesh.vertex_field)
        expectNormal(vertex, 1 / length, -1 / length, 2 / length);
}

TEST(Mesh, FlipReversesFacesAndNegatesNormals)
{
    VsMesh mesh;
    build(mesh, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}}, {{1, 4, 2}}, {{0, 1, 2, 3}});
    mesh.updateNormals();
    // The normals are copied out first, since the second updateNormals() overwrites them in the
    // vertices.
    float before[5][3];
    for (unsigned i = 0; i < 5; ++i)
        std::copy(std::begin(mesh.vertex_field[i].normal), std::end(mesh.vertex_field[i].normal), before[i]);

    mesh.flip();
    EXPECT_EQ(vertexIndex(mesh, mesh.triangle_field[0].v[0]), 4u);
    EXPECT_EQ(vertexIndex(mesh, mesh.triangle_field[0].v[1]), 1u);
    EXPECT_EQ(vertexIndex(mesh, mesh.quad_field[0].v[0]), 3u);
    EXPECT_EQ(vertexIndex(mesh, mesh.quad_field[0].v[1]), 2u);
    // The normals are computed again from the flipped faces, so the negated values come from the
    // new corner order and not from a sign change in the stored normals.
    mesh.updateNormals();
    for (unsigned i = 0; i < 5; ++i)
        expectNormal(mesh.vertex_field[i], -before[i][0], -before[i][1], -before[i][2]);

    // A second flip has to restore the exact starting corner. A rotated order such as (4, 2, 1)
    // would face the same way but fail here.
    mesh.flip();
    const unsigned triangle[3] = {1, 4, 2};
    const unsigned quad[4] = {0, 1, 2, 3};
    for (unsigned k = 0; k < 3; ++k)
        EXPECT_EQ(vertexIndex(mesh, mesh.triangle_field[0].v[k]), triangle[k]);
    for (unsigned k = 0; k < 4; ++k)
        EXPECT_EQ(vertexIndex(mesh, mesh.quad_field[0].v[k]), quad[k]);
}

TEST(Mesh, ScaleMultipliesPositionsAndKeepsLinks)
{
    VsMesh mesh;
    build(mesh, {{1, -2, 3}, {0.5f, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    mesh.generateEdges();
    mesh.scale(2);
    EXPECT_FLOAT_EQ(mesh.vertex_field[0].position[0], 2);
    EXPECT_FLOAT_EQ(mesh.vertex_field[0].position[1], -4);
    EXPECT_FLOAT_EQ(mesh.vertex_field[0].position[2], 6);
    EXPECT_FLOAT_EQ(mesh.vertex_field[1].position[0], 1);
    // Scaling changes the positions in place. The vertices keep their addresses, so the faces and
    // edges linked to them need no update.
    EXPECT_EQ(mesh.triangle_field[0].v[2], &mesh.vertex_field[2]);
    EXPECT_TRUE(mesh.valid());
}

// ---- clear, adopt, resize --------------------------------------------------------------------------

TEST(Mesh, AdoptTakesArraysAndAttachmentAndClearDeletesIt)
{
    // Declared before both meshes and therefore destroyed after them, so an attachment still owned
    // when the test ends can count into it.
    int deleted = 0;
    VsMesh source;
    build(source, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    source.generateEdges();
    source.attachment = std::make_unique<CountedAttachment>(deleted);
    // Finding the same address in the target shows that the block itself changes hands. The face
    // and edge links point into these blocks and stay right without being rewritten.
    const Vertex* vertices = source.vertex_field.data();

    VsMesh target;
    target.attachment = std::make_unique<CountedAttachment>(deleted);
    target.adopt(source);
    // The one deletion so far is that of the target's former attachment. The source's attachment
    // has moved over alive, and the source no longer holds it, so clear() on the target brings the
    // count to 2.
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(target.vertex_field.data(), vertices);
    EXPECT_EQ(target.edge_field.count(), 3u);
    EXPECT_EQ(target.triangle_field.count(), 1u);
    EXPECT_TRUE(target.valid());
    EXPECT_TRUE(source.vertex_field.isEmpty() && source.edge_field.isEmpty() &&
                source.triangle_field.isEmpty());
    EXPECT_EQ(source.attachment, nullptr);

    target.clear();
    EXPECT_EQ(deleted, 2);
    EXPECT_TRUE(target.vertex_field.isEmpty() && target.edge_field.isEmpty() &&
                target.triangle_field.isEmpty());
}

TEST(Mesh, ResizeVerticesEmptiesTheFaces)
{
    ObjectMath::Mesh<TDef<float>> mesh;
    build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    mesh.generateEdges();
    // Edges and faces hold addresses of the old vertices, so they are emptied along with the
    // change of size. Callers set the number of vertices first and fill in the faces afterwards.
    mesh.resizeVertices(5);
    EXPECT_EQ(mesh.vertex_field.count(), 5u);
    EXPECT_TRUE(mesh.edge_field.isEmpty() && mesh.triangle_field.isEmpty() && mesh.quad_field.isEmpty());
}

// ---- compact ---------------------------------------------------------------------------------------

// Triangles T0 (collapsed), T1, T2, T3 and a collapsed quad; edges with every kind of neighbour.
class MeshCompact : public testing::Test
{
protected:
    void SetUp() override
    {
        // T0 repeats vertex 0 in neighbouring corners, while Q0 = (0, 1, 0, 2) repeats it in
        // opposite corners. Both count as collapsed; the other four faces have distinct corners.
        build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}},
              {{0, 0, 1}, {0, 1, 2}, {2, 1, 3}, {1, 4, 3}}, {{0, 1, 0, 2}, {1, 4, 3, 2}});
        // The edges are laid out by hand because generateEdges() ends the process on a collapsed
        // face. All of them run between vertices 1 and 2, since the cases differ in their
        // neighbours and in whether the links are intact, not in the sides they stand for.
        mesh.edge_field.setSize(6);
        for (unsigned i = 0; i < 6; ++i) {
            Edge& edge = mesh.edge_field[i];
            // The index records the place before compacting, so the tests can tell which edges are
            // left.
            edge.index = i;
            edge.v[0] = &mesh.vertex_field[1];
            edge.v[1] = &mesh.vertex_field[2];
            edge.neighbor[0].reset();
            edge.neighbor[1].reset();
        }
        // 0: T1 and T2, both kept.
        mesh.edge_field[0].neighbor[0].set(&mesh.triangle_field[1]);
        // set() takes the address of a triangle or of a quad, and the link remembers which kind it
        // was given.
        mesh.edge_field[0].neighbor[1].set(&mesh.triangle_field[2]);
        // 1: only T0, which is removed.
        mesh.edge_field[1].neighbor[0].set(&mesh.triangle_field[0]);
        // 2: the removed quad Q0, then T3: T3 moves to the first place.
        mesh.edge_field[2].neighbor[0].set(&mesh.quad_field[0]);
        mesh.edge_field[2].neighbor[1].set(&mesh.triangle_field[3]);
        // 3: a broken vertex link: removed.
        mesh.edge_field[3].v[1] = &stray;
        // 4: Q1, then the removed T0: the second place empties.
        mesh.edge_field[4].neighbor[0].set(&mesh.quad_field[1]);
        mesh.edge_field[4].neighbor[1].set(&mesh.triangle_field[0]);
        // 5: no first neighbour and a second one out of range: removed.
        mesh.edge_field[5].neighbor[1].face = &stray;
    }

    VsMesh mesh;
    // Lies outside the mesh's vertex array, so any link to it counts as broken. As a member it
    // lives as long as the mesh that points to it.
    Vertex stray{};
};

TEST_F(MeshCompact, RemovesCollapsedFacesAndKeepsTheOrderOfTheOthers)
{
    mesh.compact();
    // Faces move up to close the gap but keep their index: the triangles at places 0, 1 and 2
    // still carry 1, 2 and 3. After compacting, index and array position can therefore differ.
    ASSERT_EQ(mesh.triangle_field.count(), 3u);
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_EQ(mesh.triangle_field[i].index, i + 1);
    ASSERT_EQ(mesh.quad_field.count(), 1u);
    EXPECT_EQ(mesh.quad_field[0].index, 1u);
    EXPECT_EQ(mesh.vertex_field.count(), 5u);
}

TEST_F(MeshCompact, MovesEdgeLinksToTheCompactedFaces)
{
    mesh.compact();
    ASSERT_EQ(mesh.edge_field.count(), 4u);
    // Edges 3 and 5 are gone because of broken links. Edge 1 stays although its only face was
    // removed: losing a face is not a reason to drop an edge.
    const unsigned keptEdges[4] = {0, 1, 2, 4};
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(mesh.edge_field[i].index, keptEdges[i]);

    // The links follow the faces to their new places. T1 moves from place 1 to 0 and T2 from 2 to
    // 1, so the old addresses would name the wrong triangles.
    EXPECT_EQ(mesh.edge_field[0].neighbor[0].triangle(), &mesh.triangle_field[0]);
    EXPECT_EQ(mesh.edge_field[0].neighbor[1].triangle(), &mesh.triangle_field[1]);
    EXPECT_FALSE(mesh.edge_field[1].neighbor[0].isSet());
    EXPECT_FALSE(mesh.edge_field[1].neighbor[1].isSet());
    // T3 now stands at place 2. It was the second neighbour and moved into the first place that Q0
    // left, because an edge with an empty first place does not pass valid().
    EXPECT_EQ(mesh.edge_field[2].neighbor[0].triangle(), &mesh.triangle_field[2]);
    EXPECT_FALSE(mesh.edge_field[2].neighbor[1].isSet());
    EXPECT_EQ(mesh.edge_field[3].neighbor[0].quad(), &mesh.quad_field[0]);
    EXPECT_FALSE(mesh.edge_field[3].neighbor[1].isSet());
}

TEST_F(MeshCompact, LeavesAnEdgeWithoutFacesThatTheCheckReports)
{
    mesh.compact();
    // Edge 1 had only the removed T0 as neighbour, so its first place is empty now. Code that
    // compacts a mesh with collapsed faces cannot take it for valid afterwards.
    EXPECT_FALSE(mesh.valid());
    EXPECT_EQ(errorText(), "Neighbor link(s) of edge 1 is/are broken");
}

TEST(Mesh, CompactOnAValidMeshKeepsEveryBlockAndLink)
{
    VsMesh mesh;
    build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}}, {{0, 1, 2}, {2, 1, 3}},
          {{1, 4, 3, 2}});
    mesh.generateEdges();
    const Triangle* triangles = mesh.triangle_field.data();
    const Edge* edges = mesh.edge_field.data();
    const unsigned edgeCount = mesh.edge_field.count();
    // A copy of the link taken before the call, so the comparison below is with the old address
    // and not with the link itself. The blocks must stay where they are, as nothing has to be
    // removed.
    const MeshFaceLink shared = mesh.edge_field[1].neighbor[1];

    mesh.compact();
    EXPECT_EQ(mesh.triangle_field.data(), triangles);
    EXPECT_EQ(mesh.edge_field.data(), edges);
    EXPECT_EQ(mesh.edge_field.count(), edgeCount);
    EXPECT_EQ(mesh.edge_field[1].neighbor[1].face, shared.face);
    EXPECT_TRUE(mesh.valid());
}

// ---- valid -----------------------------------------------------------------------------------------

// A valid mesh of two triangles and a quad with generated edges, broken in one place per case.
TEST(Mesh, ValidNamesTheFirstBrokenLink)
{
    Vertex stray{};
    Triangle strayTriangle{};
    const struct
    {
        const char* name;
        // A plain function pointer, which lambdas without captures convert to. The stray objects
        // therefore come in as parameters.
        void (*breakMesh)(VsMesh& mesh, Vertex& stray, Triangle& strayTriangle);
        const char* message;
    } cases[] = {
        {"triangle link outside",
         [](VsMesh& mesh, Vertex& stray, Triangle&) { mesh.triangle_field[1].v[1] = &stray; },
         "Vertex link 1 of triangle 1 is broken"},
        {"triangle link before the array",
         [](VsMesh& mesh, Vertex&, Triangle&) {
             // The address goes through an integer because pointer arithmetic to before the start
             // of an array is undefined. It lies exactly one vertex before the first, so the check
             // needs a lower bound as well as an upper one.
             const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(mesh.vertex_field.data());
             mesh.triangle_field[0].v[0] = reinterpret_cast<Vertex*>(start - sizeof(Vertex));
         },
         "Vertex link 0 of triangle 0 is broken"},
        {"triangle (p, p, q)",
         [](VsMesh& mesh, Vertex&, Triangle&) { mesh.triangle_field[0].v[1] = mesh.triangle_field[0].v[0]; },
         "Vertex link 0 of triangle 0 is identical to successor => triangle collapsed"},
        {"triangle (p, q, p)",
         [](VsMesh& mesh, Vertex&, Triangle&) { mesh.triangle_field[0].v[2] = mesh.triangle_field[0].v[0]; },
         "Vertex link 2 of triangle 0 is identical to successor => triangle collapsed"},
        {"quad link outside",
         [](VsMesh& mesh, Vertex& stray, Triangle&) { mesh.quad_field[0].v[3] = &stray; },
         "Vertex link 3 of quad 0 is broken"},
        {"quad (a, b, a, c)",
         [](VsMesh& mesh, Vertex&, Triangle&) { mesh.quad_field[0].v[2] = mesh.quad_field[0].v[0]; },
         "Vertex link 0 of quad 0 is identical to successor => triangle collapsed"},
        {"quad (a, b, c, c)",
         [](VsMesh& mesh, Vertex&, Triangle&) { mesh.quad_field[0].v[3] = mesh.quad_field[0].v[2]; },
         "Vertex link 2 of quad 0 is identical to successor => triangle collapsed"},
        {"edge vertex outside",
         [](VsMesh& mesh, Vertex& stray, Triangle&) { mesh.edge_field[4].v[1] = &stray; },
         "Vertex link 1 of edge 4 is broken"},
        {"edge without first neighbour",
         [](VsMesh& mesh, Vertex&, Triangle&) { mesh.edge_field[2].neighbor[0].reset(); },
         "Neighbor link(s) of edge 2 is/are broken"},
        {"edge neighbour in the wrong array",
         [](VsMesh& mesh, Vertex&, Triangle&) { mesh.edge_field[0].neighbor[0].isQuad = true; },
         "Neighbor link(s) of edge 0 is/are broken"},
        {"edge second neighbour outside",
         [](VsMesh& mesh, Vertex&, Triangle& strayTriangle) {
             // The triangle has the right type but lies outside the mesh's array. A second
             // neighbour may be empty, but if it is set it must point into the array of its kind.
             mesh.edge_field[1].neighbor[1].set(&strayTriangle);
         },
         "Neighbor link(s) of edge 1 is/are broken"},
        {"edge collapsed",
         [](VsMesh& mesh, Vertex&, Triangle&) { mesh.edge_field[3].v[1] = mesh.edge_field[3].v[0]; },
         "Vertex links of edge 3 are identical => edge collapsed"},
        {"edge collapsed and without neighbour: the neighbours are checked first",
         [](VsMesh& mesh, Vertex&, Triangle&) {
             // Two faults in the same edge, so the message shows which check comes first: the
             // neighbours, then the comparison of the two ends.
             mesh.edge_field[3].v[1] = mesh.edge_field[3].v[0];
             mesh.edge_field[3].neighbor[0].reset();
         },
         "Neighbor link(s) of edge 3 is/are broken"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case gets a fresh mesh, so damage from one cannot reach the next. The mesh must
        // pass the check before it is broken, which ties the later failure to that one change.
        VsMesh mesh;
        build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}, {1, 2, 0}},
              {{0, 1, 2}, {2, 1, 3}}, {{2, 3, 5, 4}});
        mesh.generateEdges();
        ASSERT_TRUE(mesh.valid());
        // The border edge 0 (0, 1) has no second neighbour and passes.
        ASSERT_FALSE(mesh.edge_field[0].neighbor[1].isSet());
        test.breakMesh(mesh, stray, strayTriangle);
        EXPECT_FALSE(mesh.valid());
        EXPECT_EQ(errorText(), test.message);
    }
}

TEST(Mesh, ValidEmptiesTheErrorTextOfAnEarlierCheck)
{
    VsMesh broken;
    build(broken, {{0, 0, 0}, {1, 0, 0}}, {{0, 0, 1}});
    EXPECT_FALSE(broken.valid());
    EXPECT_NE(errorText(), "");
    // An empty mesh is valid. Checking it clears the text left by the other mesh, because the text
    // is shared and each check starts it anew.
    VsMesh good;
    EXPECT_TRUE(good.valid());
    EXPECT_EQ(errorText(), "");
}

TEST(Mesh, PlainMeshBuildsEdgesAndCompacts)
{
    ObjectMath::Mesh<TDef<float>> mesh;
    build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {2, 1, 3}});
    mesh.generateEdges();
    EXPECT_EQ(mesh.edge_field.count(), 5u);
    // Triangle 0 collapses after the edges were made, so edges 0 to 2 still name it when compact()
    // removes it.
    mesh.triangle_field[0].v[1] = mesh.triangle_field[0].v[0];
    mesh.compact();
    EXPECT_EQ(mesh.triangle_field.count(), 1u);
    // Edge 1 had both triangles as neighbours. Triangle 1 moves to place 0 of the array and also
    // takes the first neighbour place, which leaves the second empty.
    EXPECT_EQ(mesh.edge_field[1].neighbor[0].triangle(), &mesh.triangle_field[0]);
    EXPECT_FALSE(mesh.edge_field[1].neighbor[1].isSet());
    EXPECT_FALSE(mesh.valid());
    // Edge 0 belonged to triangle 0 alone and now has no neighbour. The text is read through the
    // other mesh type, so both kinds of mesh share one error string.
    EXPECT_EQ(errorText(), "Neighbor link(s) of edge 0 is/are broken");
}

} // namespace
