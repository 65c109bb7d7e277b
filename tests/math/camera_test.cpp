// Cameras: construction, the orbit camera's rotation and view, the projections, picking and projecting,
// and degenerate views that must not disturb the view already set.
#include "math/camera.h"

#include "math/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// Matrices are stored column by column: elements 12 to 14 hold the translation, and the diagonal
// sits at 0, 5, 10 and 15.
constexpr float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Compares exactly, without a tolerance, so it suits only inputs whose results come out exact in
// float. Zero and minus zero count as equal, so a negated zero sine does not matter. EXPECT rather
// than ASSERT lets one run list each differing element.
void expectMatrix(const float (&actual)[16], const float (&expected)[16])
{
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(actual[i], expected[i]) << "element " << i;
}

TEST(Camera, ConstructsWithIdentityMatricesAndFullRegion)
{
    Engine::Camera camera;
    expectMatrix(camera.view, identity);
    expectMatrix(camera.cameraSystem, identity);
    expectMatrix(camera.projection, identity);
    expectMatrix(camera.inverseProjection, identity);
    EXPECT_EQ(camera.region.x0, 0);
    EXPECT_EQ(camera.region.y0, 0);
    EXPECT_EQ(camera.region.x1, 1);
    EXPECT_EQ(camera.region.y1, 1);
    EXPECT_EQ(camera.depthMode, 1);
    EXPECT_EQ(camera.fieldOfView, 90);
    // The diagonal of the 3x3 rotation lies at 0, 4 and 8, the indices divisible by 4.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(camera.rotation[i], i % 4 == 0 ? 1 : 0);
}

TEST(Camera, ZeroAnglesAtTheOriginGiveIdentityViews)
{
    Engine::Camera camera;
    camera.updateRotation();
    expectMatrix(camera.view, identity);
    expectMatrix(camera.cameraSystem, identity);
}

TEST(Camera, QuarterTurnAboutXTurnsUpIntoTheViewAxis)
{
    Engine::Camera camera;
    camera.angles[0] = 90;
    camera.updateRotation();
    // Row by row, unlike the 4x4 matrices. The tolerance below is needed because 90 degrees in
    // radians is not exact in float, so its cosine is tiny rather than 0.
    const float rows[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(camera.rotation[i], rows[i], 1e-7) << "element " << i;
        // The inverse must be the transpose, element for element: index i is row i / 3 and column
        // i % 3, and the source swaps them. For i = 5 that reads rotation[3 * 2 + 1], element 7,
        // which is 1. It is compared exactly because transposing involves no rounding.
        EXPECT_EQ(camera.inverseRotation[i], camera.rotation[3 * (i % 3) + i / 3]);
    }
    const float up[3] = {0, 1, 0};
    float inCamera[3];
    // Focus and offset are still zero, so the view has no translation and acts as the rotation
    // alone. Row 2, (0, 1, 0), picks up the y of 1 as the new z.
    Mat::transformPoint(up, camera.view, inCamera);
    EXPECT_NEAR(inCamera[0], 0, 1e-7);
    EXPECT_NEAR(inCamera[1], 0, 1e-7);
    EXPECT_NEAR(inCamera[2], 1, 1e-7);
}

TEST(Camera, RotationComposesZThenXThenY)
{
    // Applied to a vector, Y acts first: x turned about y by 90 degrees goes to +z with the -sin in the
    // first row, then about x by 90 degrees to -y.
    Engine::Camera camera;
    camera.angles[0] = 90;
    camera.angles[1] = 90;
    camera.updateRotation();
    const float x[3] = {1, 0, 0};
    float turned[3];
    // The vector tells the two orders apart: with X acting first, x would stay on its own axis and
    // Y would then take it to +z, giving (0, 0, 1) instead of (0, -1, 0).
    Mat::transformVector(x, camera.view, turned);
    EXPECT_NEAR(turned[0], 0, 1e-7);
    EXPECT_NEAR(turned[1], -1, 1e-7);
    EXPECT_NEAR(turned[2], 0, 1e-7);
}

TEST(Camera, ViewOriginPutsTheFocusAtTheOffset)
{
    Engine::Camera camera;
    camera.focus[0] = 1;
    camera.focus[1] = 2;
    camera.focus[2] = 3;
    camera.offset[2] = -35;
    // The view first moves the focus to the origin, then rotates, then adds the offset. With no
    // rotation z is -3 - 35 = -38, so the focus itself lands at (0, 0, -35), which is the offset.
    // cameraSystem is the inverse, so it holds the camera's place in the world: focus minus
    // offset, (1, 2, 38).
    camera.updateRotation();
    EXPECT_EQ(camera.view[12], -1);
    EXPECT_EQ(camera.view[13], -2);
    EXPECT_EQ(camera.view[14], -38);
    EXPECT_EQ(camera.cameraSystem[12], 1);
    EXPECT_EQ(camera.cameraSystem[13], 2);
    EXPECT_EQ(camera.cameraSystem[14], 38);
}

TEST(Camera, PerspectiveElements)
{
    Engine::Camera camera;
    ASSERT_TRUE(camera.makePerspective(90, 1, 1, 3));
    // With near 1 and far 3, element 10 is -(3 + 1) / (3 - 1) = -2 and element 14 is -2 * 3 * 1 /
    // (3 - 1) = -3. The -1 in element 11 makes w the distance in front of the camera.
    const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0};
    expectMatrix(camera.projection, expected);

    // makePerspective reads the region when it is called, so setting the region does not change
    // the projection by itself. Half the width makes the effective aspect 0.5, which doubles
    // element 0 to 2 and leaves the vertical scale in element 5 at 1.
    camera.region = {0, 0, 0.5f, 1};
    ASSERT_TRUE(camera.makePerspective(60, 1, 1, 3));
    EXPECT_EQ(camera.fieldOfView, 60);
    ASSERT_TRUE(camera.makePerspective(90, 1, 1, 3));
    EXPECT_EQ(camera.projection[0], 2);
    EXPECT_EQ(camera.projection[5], 1);
}

TEST(Camera, OrthographicElements)
{
    Engine::Aspect aspect;
    ASSERT_TRUE(aspect.makeOrthographic(0, 1, 0, 1, -1, 1));
    // The range 0 to 1 maps onto -1 to 1, so x becomes 2 * x - 1: scale 2 in element 0, shift -1
    // in element 12. The depth range -1 to 1 only changes sign.
    const float expected[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
    expectMatrix(aspect.projection, expected);
    const float inverse[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, -1, 0, 0.5f, 0.5f, 0, 1};
    expectMatrix(aspect.inverseProjection, inverse);
}

TEST(Camera, ProjectRejectsTheCameraPositionAndAcceptsPointsInFront)
{
    Engine::Camera camera;
    camera.makePerspective(90, 1, 1, 10);
    camera.updateRotation();
    const float position[3] = {0, 0, 0}, ahead[3] = {1, -2, -4}, beyondFar[3] = {0, 0, -20};
    float screen[2] = {7, 7};
    // At the camera position w is 0 and there is nothing to divide by, so the call fails before it
    // writes and the 7 survives.
    EXPECT_FALSE(camera.project(position, screen));
    EXPECT_EQ(screen[0], 7);
    // Here w is 4, so the screen point is (1 / 4, -2 / 4).
    EXPECT_TRUE(camera.project(ahead, screen));
    EXPECT_FLOAT_EQ(screen[0], 0.25f);
    EXPECT_FLOAT_EQ(screen[1], -0.5f);
    // A point beyond the far plane also returns false, but its screen position is still written: 0
    // replaces 0.25. Callers cannot take false to mean that the output is unchanged.
    EXPECT_FALSE(camera.project(beyondFar, screen));
    EXPECT_FLOAT_EQ(screen[0], 0);
}

TEST(Camera, PickRayAtTheCentreRunsAlongTheViewAxis)
{
    Engine::Camera camera;
    camera.angles[1] = 30;
    camera.focus[0] = 4;
    camera.offset[2] = -10;
    camera.makePerspective(60, 1.5f, 2, 100);
    camera.updateRotation();
    float direction[3], point[3];
    camera.pickRay(0, 0, direction, point);
    for (int i = 0; i < 3; ++i) {
        // The direction is not of unit length: it reaches from the camera to the near plane, so at
        // the centre its length is the near distance, 2. Elements 8 to 10 of cameraSystem are the
        // camera's z axis, and the camera looks along its negative.
        EXPECT_NEAR(direction[i], -2 * camera.cameraSystem[8 + i], 1e-5) << i;
        EXPECT_NEAR(point[i], camera.cameraSystem[12 + i] + direction[i], 1e-5) << i;
    }
    EXPECT_NEAR(Vec::length(direction), 2, 1e-5);
}

TEST(Camera, ProjectOfAPointOnThePickRayGivesBackTheScreenPoint)
{
    // The fixed seed repeats the same cameras on each run, so a round number in a failure message
    // can be reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> angle(-180, 180), position(-50, 50), screen(-1, 1), along(0, 20);
    for (int round = 0; round < 200; ++round) {
        Engine::Camera camera;
        for (int i = 0; i < 3; ++i) {
            camera.angles[i] = angle(random);
            camera.focus[i] = position(random);
        }
        camera.offset[2] = -30;
        camera.region = {0, 0, 0.75f, 1};
        ASSERT_TRUE(camera.makePerspective(45 + along(random), 1.25f, 0.5f, 500));
        camera.updateRotation();

        const float x = screen(random), y = screen(random);
        float direction[3], point[3];
        camera.pickRay(x, y, direction, point);
        // The pick point itself lies on the near plane, where rounding decides the depth test; only
        // its screen point is compared. Points farther along the ray lie inside the depth range.
        float projected[2] = {2, 2};
        camera.project(point, projected);
        // The starting value 2 lies outside the screen range of -1 to 1, so a call that wrote
        // nothing would fail here.
        EXPECT_NEAR(projected[0], x, 1e-4) << "round " << round;
        EXPECT_NEAR(projected[1], y, 1e-4) << "round " << round;

        // Each direction covers the near distance of 0.5 in depth, so the point lies at depth 0.5
        // * (1 + scale), from 0.55 to about 10.55. That is clear of the near plane and far short
        // of 500.
        const float scale = 0.1f + along(random);
        const float farther[3] = {point[0] + scale * direction[0], point[1] + scale * direction[1],
                                  point[2] + scale * direction[2]};
        ASSERT_TRUE(camera.project(farther, projected)) << "round " << round;
        EXPECT_NEAR(projected[0], x, 1e-4) << "round " << round;
        EXPECT_NEAR(projected[1], y, 1e-4) << "round " << round;
    }
}

TEST(Camera, DegenerateViewKeepsTheProjectionAndItsInverse)
{
    // Each row breaks one condition that the projection divides by or depends on; the aspect of
    // INFINITY is what a width divided by a zero height gives. NAN needs its own row because
    // ordered comparisons with it are false, so a check such as aspect <= 0 would let it pass.
    const struct
    {
        const char* name;
        Math::Rect<float> region;
        float fieldOfView, aspect, near, far;
    } perspectives[] = {
        {"region without width", {0.5f, 0, 0.5f, 1}, 90, 1, 1, 10},
        {"region without height", {0, 0.5f, 1, 0.5f}, 90, 1, 1, 10},
        {"window without width", {0, 0, 1, 1}, 90, 0, 1, 10},
        {"window without height", {0, 0, 1, 1}, 90, INFINITY, 1, 10},
        {"near equal to far", {0, 0, 1, 1}, 90, 1, 5, 5},
        {"no field of view", {0, 0, 1, 1}, 0, 1, 1, 10},
        {"not a number", {0, 0, 1, 1}, 90, NAN, 1, 10},
    };
    for (const auto& test : perspectives) {
        SCOPED_TRACE(test.name);
        Engine::Camera camera;
        // The valid view differs from the rows below in angle and aspect, so a matrix partly
        // overwritten by the failed call would show.
        ASSERT_TRUE(camera.makePerspective(60, 2, 1, 10));
        float projection[16], inverse[16];
        std::copy(std::begin(camera.projection), std::end(camera.projection), projection);
        std::copy(std::begin(camera.inverseProjection), std::end(camera.inverseProjection), inverse);
        // The region is changed only after the valid call, so the failing call is the first to see
        // it.
        camera.region = test.region;
        EXPECT_FALSE(camera.makePerspective(test.fieldOfView, test.aspect, test.near, test.far));
        expectMatrix(camera.projection, projection);
        expectMatrix(camera.inverseProjection, inverse);
        EXPECT_EQ(camera.fieldOfView, 60);
    }

    const struct
    {
        const char* name;
        float left, right, bottom, top, near, far;
    } orthographics[] = {
        {"left equal to right", 2, 2, 0, 1, -1, 1},
        {"bottom equal to top", 0, 1, 3, 3, -1, 1},
        {"near equal to far", 0, 1, 0, 1, 4, 4},
    };
    for (const auto& test : orthographics) {
        SCOPED_TRACE(test.name);
        Engine::Aspect aspect;
        // These bounds differ from those in the table, so even the axes that are valid in a
        // failing row would give other values if they were written.
        ASSERT_TRUE(aspect.makeOrthographic(-2, 2, -1, 1, 0, 10));
        float projection[16], inverse[16];
        std::copy(std::begin(aspect.projection), std::end(aspect.projection), projection);
        std::copy(std::begin(aspect.inverseProjection), std::end(aspect.inverseProjection), inverse);
        EXPECT_FALSE(
            aspect.makeOrthographic(test.left, test.right, test.bottom, test.top, test.near, test.far));
        expectMatrix(aspect.projection, projection);
        expectMatrix(aspect.inverseProjection, inverse);
    }
}

TEST(Camera, AxisCameraViewIsTheInverseOfItsAxes)
{
    Engine::AxisCamera camera;
    // The axes are of unit length, perpendicular and right-handed (x cross y is z). They become
    // the first three columns of cameraSystem, with focus as the fourth.
    const float x[3] = {0, 0, -1}, y[3] = {0, 1, 0}, z[3] = {1, 0, 0}, position[3] = {5, 6, 7};
    std::copy(std::begin(x), std::end(x), camera.axisX);
    std::copy(std::begin(y), std::end(y), camera.axisY);
    std::copy(std::begin(z), std::end(z), camera.axisZ);
    std::copy(std::begin(position), std::end(position), camera.focus);
    // The axes and focus are plain inputs: neither matrix follows them until updateView runs.
    camera.updateView();
    const float system[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 5, 6, 7, 1};
    expectMatrix(camera.cameraSystem, system);
    float back[3];
    Mat::transformPoint(position, camera.view, back);
    EXPECT_EQ(back[0], 0);
    EXPECT_EQ(back[1], 0);
    EXPECT_EQ(back[2], 0);
    const float ahead[3] = {4, 6, 7}; // one unit along -z of the camera
    Mat::transformPoint(ahead, camera.view, back);
    // The point is (-1, 0, 0) away from the camera, and its dot product with the z axis (1, 0, 0)
    // gives -1.
    EXPECT_EQ(back[2], -1);
}

} // namespace
