// Geometric tests: ray against box, triangle and sphere, the quadratic solver, the frustum sphere test,
// bounding boxes and Bezier curves.
#include "math/object.h"

#include "math/camera.h"
#include "math/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

// Serves as the starting best distance, meaning nothing has been hit yet, and as the seed for the
// bounds of an empty box.
constexpr float infinity = std::numeric_limits<float>::infinity();

const Math::TBox<float> unitBox{{0, 0, 0}, {1, 1, 1}};

TEST(RayBox, HitsTheNearestFaceAhead)
{
    // The t of a hit counts multiples of the direction, not units of length: from x = -5 with
    // direction 2 the face at 0 is reached at t = 2.5. From inside the box the face behind is
    // passed over, so z = 0.25 gives 0.75 and not -0.25. Points on an edge count as hits.
    const struct
    {
        const char* name;
        float origin[3];
        float direction[3];
        bool hit;
        float t;
    } cases[] = {
        {"from outside", {-5, 0.5f, 0.5f}, {1, 0, 0}, true, 5},
        {"scaled direction", {-5, 0.5f, 0.5f}, {2, 0, 0}, true, 2.5f},
        {"from inside only ahead", {0.5f, 0.5f, 0.25f}, {0, 0, 1}, true, 0.75f},
        {"parallel to an axis", {0.5f, -3, 0.5f}, {0, 1, 0}, true, 3},
        {"through an edge", {-1, 0, 0.5f}, {1, 0, 0}, true, 1},
        {"beside the box", {-5, 1.5f, 0.5f}, {1, 0, 0}, false, 0},
        {"pointing away", {-5, 0.5f, 0.5f}, {-1, 0, 0}, false, 0},
        // An origin just beyond a minimum face still reports it, at a slightly negative t.
        {"just past the minimum face", {5e-7f, 0.5f, 0.5f}, {1, 0, 0}, true, -5e-7f},
        // The maximum face has no such tolerance: the far minimum face is reported instead.
        {"just before the maximum face", {1 - 5e-7f, 0.5f, 0.5f}, {-1, 0, 0}, true, 1 - 5e-7f},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // best is both input and output: the limit a hit has to beat, and the place where a hit is
        // stored. A miss must leave it as it was.
        float best = infinity;
        EXPECT_EQ(ObjectMath::intersectRayBox(test.origin, unitBox, test.direction, best), test.hit);
        EXPECT_EQ(best, test.hit ? test.t : infinity);
    }
}

TEST(RayBox, KeepsANearerBestDistance)
{
    const float origin[3] = {-5, 0.5f, 0.5f}, direction[3] = {1, 0, 0};
    // The face is at t = 5, beyond the limit of 4. Because of this rule a caller can pass one best
    // through many objects and end up with the nearest.
    float best = 4;
    EXPECT_FALSE(ObjectMath::intersectRayBox(origin, unitBox, direction, best));
    EXPECT_EQ(best, 4);
}

// The triangle (0,0,0), (1,0,0), (0,1,0) seen from z = 5 straight down: u is x and v is y of the hit.
struct TriangleCase
{
    const char* name;
    // Where the ray starts in the plane z = 5. As it runs straight down, these are also u and v of
    // the hit.
    float x, y;
    // Whether u and v are not negative and add up to at most 1, within a small tolerance.
    bool triangleHit;
    // Whether u and v each lie between 0 and 1, which also takes in the half beyond the diagonal.
    bool parallelogramHit;
};

// The point (0.9, 0.9) separates the two shapes: its sum of 1.8 is too large for the triangle, yet
// each coordinate is below 1. The pair -5e-7 and -1e-5 brackets the edge tolerance, so a change to
// it beyond either value fails here.
const TriangleCase triangleCases[] = {
    {"inside", 0.25f, 0.25f, true, true},
    {"beyond the diagonal", 0.9f, 0.9f, false, true},
    {"just outside an edge", -5e-7f, 0.5f, true, true},
    {"clearly outside an edge", -1e-5f, 0.5f, false, false},
    {"beyond the parallelogram", 1.1f, 0.5f, false, false},
};

// The first three calls cover the overloads by the types of a and b: both double, mixed, and both
// float. Without a span argument the triangle is tested. The last call asks for the parallelogram,
// whose fourth corner is (1, 1, 0).
TEST(RayTriangle, AcceptsTheTriangleOrTheParallelogramByForm)
{
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
    const float af[3] = {0, 0, 0}, bf[3] = {1, 0, 0}, c[3] = {0, 1, 0}, down[3] = {0, 0, -1};
    for (const auto& test : triangleCases) {
        SCOPED_TRACE(test.name);
        const float origin[3] = {test.x, test.y, 5};
        const float hitT = test.triangleHit ? 5 : infinity;
        float best = infinity;
        EXPECT_EQ(ObjectMath::detectTriangleIntersection(a, b, c, down, origin, best), test.triangleHit);
        EXPECT_EQ(best, hitT);
        // best is reset before each call, since a hit has just stored 5 there and the check that
        // follows should see only the result of its own call.
        best = infinity;
        EXPECT_EQ(ObjectMath::detectTriangleIntersection(a, bf, c, down, origin, best), test.triangleHit);
        EXPECT_EQ(best, hitT);
        best = infinity;
        EXPECT_EQ(ObjectMath::detectTriangleIntersection(af, bf, c, down, origin, best), test.triangleHit);
        EXPECT_EQ(best, hitT);
        best = infinity;
        EXPECT_EQ(ObjectMath::detectTriangleIntersection(af, bf, c, down, origin, best,
                                                         ObjectMath::TriangleSpan::Parallelogram),
                  test.parallelogramHit);
        EXPECT_EQ(best, test.parallelogramHit ? 5 : infinity);
    }
}

TEST(RayTriangle, RejectsParallelBehindAndFartherHits)
{
    const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0};
    const float above[3] = {0.25f, 0.25f, 5}, along[3] = {1, 0, 0}, up[3] = {0, 0, 1}, down[3] = {0, 0, -1};
    float best = infinity;
    // This ray runs parallel to the plane, so there is no single crossing and no valid division
    // for t.
    EXPECT_FALSE(ObjectMath::detectTriangleIntersection(a, b, c, along, above, best));
    // Pointing up, the ray's line meets the plane only at t = -5, behind the origin.
    EXPECT_FALSE(ObjectMath::detectTriangleIntersection(a, b, c, up, above, best));
    best = 4;
    EXPECT_FALSE(ObjectMath::detectTriangleIntersection(a, b, c, down, above, best));
    EXPECT_EQ(best, 4);
    best = 5; // a hit exactly at the best distance is taken
    EXPECT_TRUE(ObjectMath::detectTriangleIntersection(a, b, c, down, above, best));
    EXPECT_EQ(best, 5);
}

TEST(Quadratic, SolvesLinearDoubleAndDistinctRoots)
{
    const struct
    {
        float a, b, c;
        unsigned count;
        float r0, r1;
    } cases[] = {
        {0, 0, 5, 0, 0, 0},   {0, 2, -4, 1, 2, 2}, {1, -2, 1, 1, 1, 1},
        {1, 0, -1, 2, -1, 1}, {1, 0, 1, 0, 0, 0},  {2, -10, 12, 2, 2, 3},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << test.a << " " << test.b << " " << test.c);
        Math::QuadraticRoots roots;
        ASSERT_EQ(Math::solveQuadratic(roots, test.a, test.b, test.c), test.count);
        // With a count of 0 the roots carry no meaning and are not checked.
        if (test.count > 0) {
            EXPECT_EQ(roots.r0, test.r0);
            EXPECT_EQ(roots.r1, test.r1);
        }
    }
}

TEST(Quadratic, SmallestNonNegativeRoot)
{
    const struct
    {
        float r0, r1, expected;
    } cases[] = {{-1, 1, 1}, {2, 1, 1}, {1, 2, 1}, {-2, -1, -1}, {3, -1, 3}, {0, 0, 0}};
    for (const auto& test : cases) {
        Math::QuadraticRoots roots;
        // The roots are set by hand because the function has to cope with either order, while the
        // solver cases above yield only ordered pairs.
        roots.r0 = test.r0;
        roots.r1 = test.r1;
        EXPECT_EQ(roots.smallestNonNegative(), test.expected) << test.r0 << " " << test.r1;
    }
}

TEST(RaySphere, ReportsEntryFromOutsideAndExitFromInside)
{
    const float centre[3] = {0, 0, 0}, forward[3] = {0, 0, 1};
    const float outside[3] = {0, 0, -5}, inside[3] = {0, 0.5f, 0}, beside[3] = {2, 0, -5};
    float best = infinity;
    EXPECT_TRUE(ObjectMath::intersectRaySphere(forward, outside, best, centre, 1));
    // The sphere is entered at z = -1, 4 units from the start at z = -5.
    EXPECT_EQ(best, 4);
    best = infinity;
    EXPECT_TRUE(ObjectMath::intersectRaySphere(forward, inside, best, centre, 1));
    // From inside, the entry lies behind the origin, so the exit counts. At height 0.5 the unit
    // sphere ends at z = sqrt(1 - 0.25).
    EXPECT_NEAR(best, std::sqrt(0.75), 1e-6);
    best = infinity;
    EXPECT_FALSE(ObjectMath::intersectRaySphere(forward, beside, best, centre, 1));
    // The entry at 4 is farther than the 3 already found, so the call reports no hit and keeps 3.
    best = 3;
    EXPECT_FALSE(ObjectMath::intersectRaySphere(forward, outside, best, centre, 1));
    EXPECT_EQ(best, 3);
}

TEST(RaySphere, NeverHitsASphereBehindTheOrigin)
{
    const float origin[3] = {0, 0, 0}, forward[3] = {0, 0, 1};
    const float behind[3] = {0, 0, -10}, ahead[3] = {0, 0, 10};
    float best = infinity;
    // The line crosses this sphere at -11 and -9. If -9 were stored in best, the later hit at 9
    // would look farther away and be lost.
    EXPECT_FALSE(ObjectMath::intersectRaySphere(forward, origin, best, behind, 1));
    EXPECT_EQ(best, infinity);
    // A sphere behind must not hide one in front of the viewer.
    EXPECT_TRUE(ObjectMath::intersectRaySphere(forward, origin, best, ahead, 1));
    EXPECT_EQ(best, 9);
}

// Fills the frustum from a camera the way the scenery does before it culls.
Math::Frustum frustumOf(const Engine::Aspect& camera)
{
    // The near ring comes first, then the far ring in the same order, so corners i and i + 4 share
    // an edge. The index arithmetic for the normals relies on this.
    static constexpr float normalised[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                               {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    Math::Frustum frustum;
    for (int i = 0; i < 8; ++i) {
        Math::TVec4<float> corner;
        Mat::transform4({normalised[i][0], normalised[i][1], normalised[i][2], 1}, camera.inverseProjection,
                        corner);
        // The inverse projection gives homogeneous coordinates. The division by w has to come
        // before the rigid move into the world, which takes a plain point.
        const float local[3] = {corner.x / corner.w, corner.y / corner.w, corner.z / corner.w};
        Mat::transformPoint(local, camera.cameraSystem, frustum.corner[i]);
    }
    // Gives the vector that leads from one corner to the other; its direction decides which way
    // the cross products point.
    const auto difference = [&](int to, int from, float(&out)[3]) {
        for (int k = 0; k < 3; ++k)
            out[k] = frustum.corner[to][k] - frustum.corner[from][k];
    };
    // Adds the four edges from far to near. Their sideways parts cancel in a symmetric view, which
    // leaves a vector pointing out of the volume towards the viewer.
    for (int k = 0; k < 3; ++k) {
        frustum.nearNormal[k] = 0;
        for (int i = 0; i < 4; ++i)
            frustum.nearNormal[k] += frustum.corner[i][k] - frustum.corner[i + 4][k];
    }
    Vec::normalize(frustum.nearNormal);
    float first[3], second[3];
    // In camera terms these are (+x) and (+x, -y), whose cross product points along -z, out
    // through the far plane.
    difference(6, 7, first);
    difference(5, 7, second);
    Vec::cross(first, second, frustum.farNormal);
    Vec::normalize(frustum.farNormal);
    for (int i = 0; i < 4; ++i) {
        // Each side plane is spanned by its edge from near to far and a vector to the next corner,
        // in the order that makes the normal point outwards. For the cube, i = 0 gives (0, 0, -2)
        // cross (2, 0, 0) = (0, -4, 0), the bottom.
        difference(i + 4, i, first);
        // The last side closes the ring. Corner 4 stands in for corner 0: both lie in the left
        // plane, so the normal has the same direction.
        difference(i < 3 ? i + 1 : 4, i, second);
        Vec::cross(first, second, frustum.sideNormal[i]);
        Vec::normalize(frustum.sideNormal[i]);
    }
    return frustum;
}

// Field of view 90, aspect 1, near 1, far 10: in camera space the volume is |x| <= -z, |y| <= -z,
// 1 <= -z <= 10.
Engine::Camera squareCamera()
{
    // Only the projection is set here. Callers place the camera and then call updateRotation,
    // since frustumOf also reads cameraSystem.
    Engine::Camera camera;
    camera.makePerspective(90, 1, 1, 10);
    return camera;
}

TEST(Frustum, SphereOnTheNearPlaneIsInsideAndOneBeyondASidePlaneIsOutside)
{
    Engine::Camera camera = squareCamera();
    camera.updateRotation();
    const Math::Frustum frustum = frustumOf(camera);
    const double onNearPlane[3] = {0, 0, -1};
    EXPECT_TRUE(frustum.containsSphere(onNearPlane, 1));
    // The right plane has the outward normal (1, 0, 1) / sqrt(2), so the centre is 2 * sqrt(2) /
    // sqrt(2) = 2 outside it, more than the radius of 1.
    const double beyondRightPlane[3] = {5 + 2 * std::sqrt(2.0), 0, -5};
    EXPECT_FALSE(frustum.containsSphere(beyondRightPlane, 1));
}

TEST(Frustum, TouchingAPlaneFromOutsideCountsAsOutside)
{
    // The cube -1 <= x, y, z <= 1, whose corners and normals are exact.
    Engine::Aspect cube;
    ASSERT_TRUE(cube.makeOrthographic(-1, 1, -1, 1, -1, 1));
    const Math::Frustum frustum = frustumOf(cube);
    // The centres are 2, 2 and 2.5 outside their planes. A radius equal to the distance only
    // touches and counts as outside; a slightly larger one counts as inside.
    const double beyondFar[3] = {0, 0, -3}, beyondSide[3] = {3, 0.5, 0}, beyondNear[3] = {0, 0, 3.5};
    EXPECT_FALSE(frustum.containsSphere(beyondFar, 2));
    EXPECT_TRUE(frustum.containsSphere(beyondFar, 2.01f));
    EXPECT_FALSE(frustum.containsSphere(beyondSide, 2));
    EXPECT_TRUE(frustum.containsSphere(beyondSide, 2.01f));
    EXPECT_FALSE(frustum.containsSphere(beyondNear, 2.5f));
    EXPECT_TRUE(frustum.containsSphere(beyondNear, 2.75f));
}

TEST(Frustum, ContainsSphereAgreesWithBruteForce)
{
    std::mt19937 random(99);
    std::uniform_real_distribution<float> angle(-180, 180), position(-20, 20), radius(0.05f, 3);
    for (int round = 0; round < 20; ++round) {
        Engine::Camera camera = squareCamera();
        camera.angles[0] = angle(random);
        camera.angles[1] = angle(random);
        camera.angles[2] = angle(random);
        camera.focus[0] = position(random);
        camera.focus[1] = position(random);
        camera.focus[2] = position(random);
        camera.offset[2] = -5;
        camera.updateRotation();
        const Math::Frustum frustum = frustumOf(camera);

        for (int sphere = 0; sphere < 500; ++sphere) {
            // x and y reach 12 either way and z runs from -12 to 0, so the centres fall on both
            // sides of all six planes.
            const float local[3] = {position(random) * 0.6f, position(random) * 0.6f,
                                    position(random) * 0.3f - 6};
            float world[3];
            Mat::transformPoint(local, camera.cameraSystem, world);
            const float r = radius(random);
            // Distances along the outward unit normals of the six planes, in camera space.
            const double x = local[0], y = local[1], z = local[2], half = std::sqrt(0.5);
            // Positive means outside that plane. The point (0, 0, -5) is negative for all six:
            // about -3.5 for each side, -4 for near and -5 for far.
            const double distances[6] = {(x + z) * half,  (-x + z) * half, (y + z) * half,
                                         (-y + z) * half, z + 1,           -z - 10};
            // The sphere is outside once a single plane has it wholly beyond. This is a test by
            // planes, not an exact distance: for the cube above, a centre at (1.9, 1.9, 0) with
            // radius 1 counts as inside, since each plane is only 0.9 away, though the nearest
            // edge is about 1.27 away.
            bool outside = false, nearBoundary = false;
            for (double distance : distances) {
                outside = outside || distance >= r;
                nearBoundary = nearBoundary || std::fabs(distance - r) < 1e-3;
            }
            // The frustum has been rotated and moved in float, so within 1e-3 of touching rounding
            // may decide either way.
            if (nearBoundary)
                continue;
            const double centre[3] = {world[0], world[1], world[2]};
            ASSERT_EQ(frustum.containsSphere(centre, r), !outside)
                << "round " << round << " centre " << x << " " << y << " " << z << " radius " << r;
        }
    }
}

TEST(Box, IncludeGrowsEachBoundIndependently)
{
    Math::TBox<float> box{{1, 1, 1}, {1, 1, 1}};
    // One point can move different bounds on different axes: this one raises max.x to 3 and lowers
    // min.y to 0. The array form follows with a second point.
    box.include({3, 0, 1});
    const float point[3] = {-1, 2, 5};
    box.include(point);
    EXPECT_EQ(box.min.x, -1);
    EXPECT_EQ(box.min.y, 0);
    EXPECT_EQ(box.min.z, 1);
    EXPECT_EQ(box.max.x, 3);
    EXPECT_EQ(box.max.y, 2);
    EXPECT_EQ(box.max.z, 5);

    // A box seeded empty takes its first point as both bounds.
    Math::TBox<float> empty{{infinity, infinity, infinity}, {-infinity, -infinity, -infinity}};
    // The minimum and the maximum must both be compared for the same point. If max were tested
    // only when min had not moved, it would stay at -infinity here.
    empty.include({2, 3, 4});
    EXPECT_EQ(empty.min.x, 2);
    EXPECT_EQ(empty.max.x, 2);
    EXPECT_EQ(empty.min.z, 4);
    EXPECT_EQ(empty.max.z, 4);
}

TEST(Bezier, PointRunsFromStartToEnd)
{
    const Math::TVec2<float> p0{1, 2}, c0{3, 7}, c1{-4, 5}, p1{6, -1};
    Math::TVec2<float> out;
    // The ends are compared exactly, so curves that share an end point meet without a gap.
    Math::bezierPoint(p0, c0, c1, p1, 0, out);
    EXPECT_EQ(out.x, 1);
    EXPECT_EQ(out.y, 2);
    Math::bezierPoint(p0, c0, c1, p1, 1, out);
    EXPECT_EQ(out.x, 6);
    EXPECT_EQ(out.y, -1);
    // Weights 1/8, 3/8, 3/8, 1/8.
    Math::bezierPoint(p0, c0, c1, p1, 0.5f, out);
    EXPECT_EQ(out.x, (1 + 9 - 12 + 6) / 8.0f);
    EXPECT_EQ(out.y, (2 + 21 + 15 - 1) / 8.0f);
}

TEST(Bezier, TangentIsUnitOrFallsBackToXAxis)
{
    const Math::TVec2<float> p0{0, 0}, c0{0, 1}, c1{0, 2}, p1{0, 3};
    Math::TVec2<float> out;
    // The points are evenly spaced on the y axis, so the derivative is (0, 3) at any t and
    // normalises to (0, 1). Reversing the points turns it round. The 0.3f here and the 0.7 below
    // also cover a float and a double parameter.
    Math::bezierTangent(p0, c0, c1, p1, 0.3f, out);
    EXPECT_FLOAT_EQ(out.x, 0);
    EXPECT_FLOAT_EQ(out.y, 1);
    Math::bezierTangent(p1, c1, c0, p0, 0.7, out);
    EXPECT_FLOAT_EQ(out.x, 0);
    EXPECT_FLOAT_EQ(out.y, -1);

    const Math::TVec2<float> same{4, 4};
    // With all points equal the derivative is zero and has no direction. The result is then (1, 0)
    // instead of a division by zero, so callers receive a unit vector here too.
    Math::bezierTangent(same, same, same, same, 0.5f, out);
    EXPECT_EQ(out.x, 1);
    EXPECT_EQ(out.y, 0);
    Math::bezierTangent(same, same, same, same, 0.5, out);
    EXPECT_EQ(out.x, 1);
    EXPECT_EQ(out.y, 0);

    // A quarter circle's control polygon: the tangent at the ends follows the handles.
    const Math::TVec2<float> start{1, 0}, handle0{1, 0.55f}, handle1{0.55f, 1}, end{0, 1};
    // At the start the derivative is 3 * (handle0 - start) = (0, 1.65), and at the end 3 * (end -
    // handle1) = (-1.65, 0). Their lengths are divided out, leaving (0, 1) and (-1, 0).
    Math::bezierTangent(start, handle0, handle1, end, 0.0f, out);
    EXPECT_FLOAT_EQ(out.x, 0);
    EXPECT_FLOAT_EQ(out.y, 1);
    Math::bezierTangent(start, handle0, handle1, end, 1.0f, out);
    EXPECT_FLOAT_EQ(out.x, -1);
    EXPECT_FLOAT_EQ(out.y, 0);
}

} // namespace
