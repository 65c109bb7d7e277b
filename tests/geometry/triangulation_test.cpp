// Ear clipping of convex, concave, collinear and self-touching polygons, and the segment test.
#include "geometry/triangulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using Point = Math::TVec2<float>;
using PlainMesh = ObjectMath::Mesh<TDef<float>>;

// Lists the corners as vertex numbers, keeping the order of the triangles and of the corners
// within each. A comparison with the result therefore also fixes the order in which ears are
// clipped.
std::vector<std::vector<unsigned>> triangleCorners(const PlainMesh& mesh)
{
    std::vector<std::vector<unsigned>> result;
    for (const auto& triangle : mesh.triangle_field) {
        result.push_back({});
        for (const auto* corner : triangle.v)
            result.back().push_back(static_cast<unsigned>(corner - mesh.vertex_field.data()));
    }
    return result;
}

// Half the cross product of the sides from a to b and from a to c, with z left out: positive for a
// counter-clockwise triangle, so (0, 0), (1, 0), (0, 1) gives 0.5. Converting to double before
// subtracting keeps float rounding out of the differences.
double signedArea(const PlainMesh::Triangle& triangle)
{
    const float* a = triangle.v[0]->position;
    const float* b = triangle.v[1]->position;
    const float* c = triangle.v[2]->position;
    return 0.5 *
           ((double(b[0]) - a[0]) * (double(c[1]) - a[1]) - (double(c[0]) - a[0]) * (double(b[1]) - a[1]));
}

// The covered area, with every triangle turning the way the polygon turns.
double coveredArea(const PlainMesh& mesh, int orientation)
{
    double total = 0;
    for (const auto& triangle : mesh.triangle_field) {
        const double area = signedArea(triangle);
        // Zero fails as well, so a flat triangle is reported. The absolute value is added below,
        // so a triangle turning the wrong way enlarges the total instead of cancelling another.
        EXPECT_GT(area * orientation, 0) << "a triangle turns against the polygon";
        total += std::fabs(area);
    }
    return total;
}

TEST(Triangulation, KnownPolygonsGiveKnownTriangles)
{
    const struct
    {
        const char* name;
        std::vector<Point> points;
        std::vector<std::vector<unsigned>> triangles;
    } cases[] = {
        {"triangle", {{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 2}}},
        {"clockwise triangle", {{0, 0}, {0, 1}, {1, 0}}, {{0, 1, 2}}},
        {"collinear triangle", {{0, 0}, {1, 0}, {2, 0}}, {{0, 1, 2}}},
        {"square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 1, 2}, {0, 2, 3}}},
        {"clockwise square", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, {{0, 1, 2}, {0, 2, 3}}},
        // The reflex corner 3 is never clipped as an ear.
        {"concave", {{0, 0}, {4, 0}, {4, 4}, {2, 1}, {0, 4}}, {{3, 4, 0}, {1, 2, 3}, {0, 1, 3}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        PlainMesh mesh;
        EXPECT_TRUE(ObjectMath::triangulatePolygon(test.points.data(), unsigned(test.points.size()), mesh));
        // The corners keep the polygon's own direction: the clockwise triangle also gives (0, 1,
        // 2) and is not turned round. Three collinear points give their one triangle although it
        // has no area.
        EXPECT_EQ(triangleCorners(mesh), test.triangles);
        // Stops the test on a different count, since the loop uses the mesh's count to index the
        // points.
        ASSERT_EQ(mesh.vertex_field.count(), test.points.size());
        for (unsigned i = 0; i < mesh.vertex_field.count(); ++i) {
            EXPECT_EQ(mesh.vertex_field[i].index, i);
            EXPECT_EQ(mesh.vertex_field[i].position[0], test.points[i].x);
            EXPECT_EQ(mesh.vertex_field[i].position[1], test.points[i].y);
            EXPECT_EQ(mesh.vertex_field[i].position[2], 0);
        }
        EXPECT_TRUE(mesh.edge_field.isEmpty() && mesh.quad_field.isEmpty());
    }
}

TEST(Triangulation, CoversThePolygonInItsOrientation)
{
    const struct
    {
        const char* name;
        std::vector<Point> points;
        // The expected return value: true when the whole polygon was cut up, which takes two
        // triangles fewer than there are corners. The comb has 12 corners and gives 10; its area
        // is 5 * 3 less two gaps of 1 * 2, which is 11.
        bool complete;
        unsigned triangles;
        double area;
        // 1 for counter-clockwise and -1 for clockwise, so that multiplying a signed area by it is
        // positive for a triangle turning the polygon's way.
        int orientation;
    } cases[] = {
        {"concave clockwise", {{0, 4}, {2, 1}, {4, 4}, {4, 0}, {0, 0}}, true, 3, 10, -1},
        {"collinear corners on a side", {{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}}, true, 3, 4, 1},
        {"comb",
         {{0, 0}, {5, 0}, {5, 3}, {4, 3}, {4, 1}, {3, 1}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}},
         true,
         10,
         11,
         1},
        // Two squares meeting at the corner (1, 1), walked through it twice: every diagonal from the
        // corner touches the sides at its second visit, so only the far square is clipped.
        {"self-touching", {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {0, 1}}, false, 2, 1, 1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        PlainMesh mesh;
        EXPECT_EQ(ObjectMath::triangulatePolygon(test.points.data(), unsigned(test.points.size()), mesh),
                  test.complete);
        EXPECT_EQ(mesh.triangle_field.count(), test.triangles);
        EXPECT_NEAR(coveredArea(mesh, test.orientation), test.area, 1e-5);
    }
}

TEST(Triangulation, LargeConvexPolygonGivesAFan)
{
    constexpr unsigned corners = 200;
    std::vector<Point> points;
    for (unsigned i = 0; i < corners; ++i) {
        const double angle = 2 * std::numbers::pi * i / corners;
        points.push_back({float(10 * std::cos(angle)), float(10 * std::sin(angle))});
    }
    PlainMesh mesh;
    EXPECT_TRUE(ObjectMath::triangulatePolygon(points.data(), corners, mesh));
    EXPECT_EQ(mesh.triangle_field.count(), corners - 2);
    // The area of a regular polygon with radius 10 is n / 2 * 100 * sin(2 pi / n), about 314.11
    // for 200 corners. The tolerance is wider than above because the corners are rounded to float
    // and the area is larger.
    EXPECT_NEAR(coveredArea(mesh, 1), 0.5 * corners * 100 * std::sin(2 * std::numbers::pi / corners), 1e-2);
}

TEST(Triangulation, FewerThanThreePointsGiveAnEmptyMesh)
{
    const Point points[2] = {{0, 0}, {1, 0}};
    PlainMesh mesh;
    const Point square[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Fills the mesh first, so that the failing call below has something to empty.
    ASSERT_TRUE(ObjectMath::triangulatePolygon(square, 4, mesh));
    EXPECT_FALSE(ObjectMath::triangulatePolygon(points, 2, mesh));
    EXPECT_TRUE(mesh.vertex_field.isEmpty() && mesh.triangle_field.isEmpty());
    EXPECT_FALSE(ObjectMath::triangulatePolygon(nullptr, 0, mesh));
}

TEST(Triangulation, SelfIntersectingPolygonFailsAndKeepsWhatWasClipped)
{
    // The bow tie has no area, so no triangle turns its way.
    const Point bowTie[4] = {{0, 0}, {2, 2}, {2, 0}, {0, 2}};
    PlainMesh mesh;
    EXPECT_FALSE(ObjectMath::triangulatePolygon(bowTie, 4, mesh));
    // A failed attempt still leaves all the polygon's points in the mesh, unlike a call with fewer
    // than three points, which leaves it empty.
    EXPECT_EQ(mesh.vertex_field.count(), 4u);
    EXPECT_EQ(mesh.triangle_field.count(), 0u);

    // A square with a tail that crosses its side: one ear is clipped before the attempts run out.
    const Point tail[6] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 1}, {6, 2}};
    // The mesh is reused: its contents are replaced, not added to. A caller who gets false may
    // find some triangles in it and cannot take them for the whole polygon.
    EXPECT_FALSE(ObjectMath::triangulatePolygon(tail, 6, mesh));
    EXPECT_EQ(mesh.vertex_field.count(), 6u);
    EXPECT_EQ(triangleCorners(mesh), (std::vector<std::vector<unsigned>>{{2, 3, 4}}));
}

TEST(Triangulation, IntersectSegmentsGivesBothParameters)
{
    const struct
    {
        const char* name;
        Point p, q, s, r;
        bool meets;
        // sParameter runs along the second segment from s to r, tParameter along the first from p
        // to q. In the case touching at an end, the meeting point (1, 0) is s and also q, which
        // gives 0 and 1.
        float sParameter, tParameter;
    } cases[] = {
        {"crossing", {0, 0}, {2, 2}, {0, 2}, {2, 0}, true, 0.5f, 0.5f},
        {"off centre", {0, 0}, {4, 0}, {1, -1}, {1, 3}, true, 0.25f, 0.25f},
        {"touching at an end", {0, 0}, {1, 0}, {1, 0}, {1, 1}, true, 0, 1},
        {"just within the tolerance",
         {0, 0},
         {1, 0},
         {1.0000005f, -1},
         {1.0000005f, 1},
         true,
         0.5f,
         1.0000005f},
        {"past the end", {0, 0}, {1, 0}, {2, -1}, {2, 1}, false, 0.5f, 2},
        {"beside", {0, 0}, {1, 0}, {0.5f, 1}, {0.5f, 2}, false, -1, 0.5f},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // A start value that no case expects, so a parameter left unwritten shows. Both are
        // written even when the segments miss each other, as long as they are not parallel: the
        // case past the end returns false with tParameter 2.
        float sParameter = 99;
        float tParameter = 99;
        EXPECT_EQ(ObjectMath::intersectSegments(test.p, test.q, test.s, test.r, sParameter, tParameter),
                  test.meets);
        EXPECT_FLOAT_EQ(sParameter, test.sParameter);
        EXPECT_FLOAT_EQ(tParameter, test.tParameter);
    }
}

TEST(Triangulation, IntersectSegmentsLeavesParametersOfParallelSegments)
{
    float sParameter = 7;
    float tParameter = 8;
    // These two lie on one line and overlap, and still count as not meeting; the pair below is
    // parallel at a distance. A caller must not read the parameters after false unless they were
    // set beforehand.
    EXPECT_FALSE(ObjectMath::intersectSegments({0, 0}, {1, 0}, {0, 0}, {2, 0}, sParameter, tParameter));
    EXPECT_FALSE(ObjectMath::intersectSegments({0, 0}, {1, 1}, {0, 1}, {1, 2}, sParameter, tParameter));
    EXPECT_EQ(sParameter, 7);
    EXPECT_EQ(tParameter, 8);
}

} // namespace
