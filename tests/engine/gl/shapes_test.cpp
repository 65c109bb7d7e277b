// The vertices of the editors' shapes, without GL: grid colours, sphere windings and radius,
// cylinder caps, box corners and wire-box edges.
#include "engine/gl/shapes.h"

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>

namespace {

using namespace Engine::GL;

using Point = std::array<float, 3>;

// Copies the position into a std::array, whose == and < compare element by element. That lets the
// tests below compare whole points and keep them in a std::set. The comparison is exact, with no
// tolerance, so a shape must store the very floats expected.
Point at(const TShapeVertex& vertex)
{
    return {vertex.position[0], vertex.position[1], vertex.position[2]};
}

TEST(Shapes, GridLinesAreShadedByTheirIndex)
{
    const std::pair<int, float> alphas[] = {{-10, 1}, {-5, 0.75f}, {-4, 0.5f}, {-1, 0.25f},
                                            {0, 1},   {5, 0.75f},  {10, 1},    {3, 0.25f}};
    for (const auto& [line, alpha] : alphas)
        EXPECT_FLOAT_EQ(gridLineAlpha(line), alpha) << line;

    const Shape grid = gridShape(0.1f, 0.2f, 0.3f);
    ASSERT_EQ(grid.size(), 1u);
    const TShapePrimitive& lines = grid[0];
    EXPECT_EQ(lines.mode, unsigned(GL_LINES));
    // Two directions of 21 lines (-10 to 10) with two ends each make 84 vertices. Colours are a
    // separate flat array of four floats per vertex.
    ASSERT_EQ(lines.vertices.size(), 84u);
    ASSERT_EQ(lines.colors.size(), 84u * 4);
    for (int direction = 0; direction < 2; ++direction)
        for (int i = -10; i <= 10; ++i) {
            // The lines of direction 0 come first. Direction 1 with i = -10 is segment 21, and
            // with i = 10 it is segment 41, the last one.
            const std::size_t segment = std::size_t(direction * 21 + i + 10);
            const Point from = at(lines.vertices[segment * 2]);
            const Point to = at(lines.vertices[segment * 2 + 1]);
            const Point expectedFrom = direction == 0 ? Point{float(i), -10, 0} : Point{-10, float(i), 0};
            const Point expectedTo = direction == 0 ? Point{float(i), 10, 0} : Point{10, float(i), 0};
            EXPECT_EQ(from, expectedFrom);
            EXPECT_EQ(to, expectedTo);
            for (std::size_t end = 0; end < 2; ++end) {
                const float* color = &lines.colors[(segment * 2 + end) * 4];
                EXPECT_FLOAT_EQ(color[0], 0.1f);
                EXPECT_FLOAT_EQ(color[2], 0.3f);
                EXPECT_FLOAT_EQ(color[3], gridLineAlpha(i));
            }
        }
}

TEST(Shapes, AxesAreNineSegmentsWithTheYAxisFromTheOrigin)
{
    const Shape axes = axesShape();
    ASSERT_EQ(axes.size(), 1u);
    ASSERT_EQ(axes[0].vertices.size(), 18u);
    // Vertices 2s and 2s + 1 are the ends of segment s, so 12 and 13 below are segment 6. Only
    // that axis starts at the origin; the other two reach -5.
    EXPECT_EQ(at(axes[0].vertices[0]), (Point{0, 0, 5.5f}));
    EXPECT_EQ(at(axes[0].vertices[1]), (Point{0, 0, -5}));
    EXPECT_EQ(at(axes[0].vertices[7]), (Point{-5, 0, 0}));
    EXPECT_EQ(at(axes[0].vertices[12]), (Point{0, 0, 0}));
    EXPECT_EQ(at(axes[0].vertices[13]), (Point{0, 5.5f, 0}));
    EXPECT_EQ(at(axes[0].vertices[17]), (Point{-0.1f, 5.4f, -0.1f}));
}

TEST(Shapes, SphereQuadsLieOnTheSphereAndFaceOutwards)
{
    const Shape sphere = sphereShape(2);
    ASSERT_EQ(sphere.size(), 1u);
    const TShapePrimitive& quads = sphere[0];
    EXPECT_EQ(quads.mode, unsigned(GL_QUADS));
    EXPECT_TRUE(quads.hasNormals);
    ASSERT_EQ(quads.vertices.size(), 2166u * 4);
    for (const TShapeVertex& vertex : quads.vertices) {
        const float length =
            std::sqrt(vertex.position[0] * vertex.position[0] + vertex.position[1] * vertex.position[1] +
                      vertex.position[2] * vertex.position[2]);
        ASSERT_NEAR(length, 2, 1e-5);
        // The sphere is centred on the origin, so dividing a position by the radius gives its unit
        // outward normal.
        for (int i = 0; i < 3; ++i)
            ASSERT_FLOAT_EQ(vertex.normal[i], vertex.position[i] / 2);
    }
    for (std::size_t quad = 0; quad < 2166; ++quad) {
        const Point a = at(quads.vertices[quad * 4]), b = at(quads.vertices[quad * 4 + 1]),
                    c = at(quads.vertices[quad * 4 + 2]);
        const Point u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        // The cross product of two edges from a points outwards when the corners run
        // counter-clockwise seen from outside. As a itself points away from the centre, the dot
        // product is then positive. Three corners on one line would give 0 and fail as well.
        const Point n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        ASSERT_GT(n[0] * a[0] + n[1] * a[1] + n[2] * a[2], 0) << "quad " << quad;
    }
    // The first corner of the first face is the cube corner (1, 1, 1).
    const float corner = 2 / std::sqrt(3.0f);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(quads.vertices[0].position[i], corner, 1e-6);
}

// Shoelace formula over x and y; z is ignored. The result is positive for a counter-clockwise
// polygon seen from +z: (0,0), (1,0), (0,1) gives 0.5, and the reverse order -0.5. The modulo
// joins the last vertex to the first.
float signedArea(const std::vector<TShapeVertex>& polygon)
{
    float area = 0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const TShapeVertex& p = polygon[i];
        const TShapeVertex& q = polygon[(i + 1) % polygon.size()];
        area += p.position[0] * q.position[1] - q.position[0] * p.position[1];
    }
    return area / 2;
}

TEST(Shapes, CylinderCapsFaceAwayFromEachOther)
{
    const Shape cylinder = cylinderShape(10, -0.5f, 0.5f, 1);
    ASSERT_EQ(cylinder.size(), 3u);
    EXPECT_EQ(cylinder[0].mode, unsigned(GL_POLYGON));
    EXPECT_EQ(cylinder[2].mode, unsigned(GL_TRIANGLE_STRIP));
    ASSERT_EQ(cylinder[0].vertices.size(), 10u);
    ASSERT_EQ(cylinder[1].vertices.size(), 10u);
    // Ten sides need eleven top and bottom pairs, because the strip repeats its first pair to
    // close. Vertex 20 therefore lies where vertex 0 does, up to rounding.
    ASSERT_EQ(cylinder[2].vertices.size(), 22u);
    EXPECT_LT(signedArea(cylinder[0].vertices), 0); // clockwise seen from +z: faces down
    EXPECT_GT(signedArea(cylinder[1].vertices), 0);
    for (const TShapeVertex& vertex : cylinder[0].vertices)
        EXPECT_FLOAT_EQ(vertex.position[2], -0.5f);
    for (std::size_t i = 0; i < 22; ++i)
        EXPECT_FLOAT_EQ(cylinder[2].vertices[i].position[2], i % 2 == 0 ? 0.5f : -0.5f);
    EXPECT_FLOAT_EQ(cylinder[2].vertices[0].position[0], 1);
    EXPECT_NEAR(cylinder[2].vertices[20].position[0], 1, 1e-6);
    EXPECT_NEAR(cylinder[2].vertices[20].position[1], 0, 1e-6);
}

TEST(Shapes, BoxCornersEndOneSixthInwards)
{
    const Shape corners = boxCornersShape(6);
    ASSERT_EQ(corners.size(), 1u);
    ASSERT_EQ(corners[0].vertices.size(), 48u);
    std::set<Point> cubeCorners;
    for (std::size_t segment = 0; segment < 24; ++segment) {
        const Point from = at(corners[0].vertices[segment * 2]);
        const Point to = at(corners[0].vertices[segment * 2 + 1]);
        // Each run of three segments takes the x, y and z axes in turn. With size 6 a corner lies
        // at 3 on each axis, and the segment's far end at 2 on its own axis, 6 / 6 = 1 further in.
        const int axis = int(segment % 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(std::fabs(from[i]), 3);
            EXPECT_FLOAT_EQ(std::fabs(to[i]), i == axis ? 2.0f : 3.0f);
            // The checks above ignore signs, so a segment from 3 to -2 would pass them. The
            // positive product keeps both ends on the same side of the centre.
            EXPECT_GT(from[i] * to[i], 0);
        }
        cubeCorners.insert(from);
    }
    EXPECT_EQ(cubeCorners.size(), 8u);
    EXPECT_EQ(at(corners[0].vertices[0]), (Point{3, 3, 3}));
    EXPECT_EQ(at(corners[0].vertices[42]), (Point{3, -3, 3}));
}

TEST(Shapes, TheWireBoxDrawsEveryEdgeOnce)
{
    const Shape box = wireBoxShape(1);
    ASSERT_EQ(box.size(), 2u);
    EXPECT_EQ(box[0].mode, unsigned(GL_LINE_LOOP));
    EXPECT_EQ(box[1].mode, unsigned(GL_LINES));
    std::vector<std::pair<Point, Point>> edges;
    const auto& loop = box[0].vertices;
    // GL_LINE_LOOP also draws a line from the last vertex to the first, so the modulo adds that
    // closing edge.
    for (std::size_t i = 0; i < loop.size(); ++i)
        edges.emplace_back(at(loop[i]), at(loop[(i + 1) % loop.size()]));
    for (std::size_t i = 0; i < box[1].vertices.size(); i += 2)
        edges.emplace_back(at(box[1].vertices[i]), at(box[1].vertices[i + 1]));
    ASSERT_EQ(edges.size(), 12u);
    std::set<std::pair<Point, Point>> distinct;
    for (auto [from, to] : edges) {
        int differing = 0;
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(std::fabs(from[i]), 0.5f);
            differing += from[i] != to[i];
        }
        // With all coordinates at plus or minus 0.5, ends that differ in exactly one form a cube
        // edge. None would be a point, two or three a diagonal.
        EXPECT_EQ(differing, 1);
        // Puts the smaller end first, so that an edge drawn again in the opposite direction counts
        // as the same one. Twelve distinct edges are then all that a cube has.
        distinct.insert(from < to ? std::pair(from, to) : std::pair(to, from));
    }
    EXPECT_EQ(distinct.size(), 12u);
}

} // namespace
