// Vector operations: normalisation thresholds, lengths, scaling, comparisons and face normals.
#include "math/vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Feeds small literal vectors to the Vec and Math helpers and compares the results with values
// that can be worked out by hand. Several helpers overwrite the array they are given, so in the
// length, distance and accumulation tests a later call starts from the result of the one before.
// Many cases sit at the edges: zero, near-zero and NaN input, where a plain division by the length
// would give infinities or NaN.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

void expectVector(const float (&actual)[3], float x, float y, float z)
{
    // EXPECT_FLOAT_EQ allows four representable steps, which around an expected 0 is next to
    // nothing.
    EXPECT_FLOAT_EQ(actual[0], x);
    EXPECT_FLOAT_EQ(actual[1], y);
    EXPECT_FLOAT_EQ(actual[2], z);
}

// The threshold lies between the squared lengths 2.5e-7 and 4e-6. Small vectors along y show which
// path ran, since one along x gives (1, 0, 0) either way. A NaN component makes the squared length
// NaN, and the whole vector must then be replaced, its valid 1 included.
TEST(Vector, NormalizeFloatFallsBackToXAxisBelowSquaredThreshold)
{
    const struct
    {
        float in[3];
        float out[3];
    } cases[] = {
        {{0.0005f, 0, 0}, {1, 0, 0}}, // squared length 2.5e-7
        {{0, 0.0005f, 0}, {1, 0, 0}}, // the fallback, not a division
        {{0, 0.002f, 0}, {0, 1, 0}},  // squared length 4e-6 is divided
        {{0.002f, 0, 0}, {1, 0, 0}},  {{3, 0, -4}, {0.6f, 0, -0.8f}},
        {{nan, 1, 0}, {1, 0, 0}},     {{0, 0, 0}, {1, 0, 0}},
    };
    for (const auto& test : cases) {
        float vector[3] = {test.in[0], test.in[1], test.in[2]};
        Vec::normalize(vector);
        // The checks sit in a shared helper, so without the trace a failure would not tell which
        // case it came from.
        SCOPED_TRACE(testing::Message() << test.in[0] << " " << test.in[1] << " " << test.in[2]);
        expectVector(vector, test.out[0], test.out[1], test.out[2]);
    }
}

// 1e-5 squares to 1e-10 and is still divided, while 1e-7 squares to 1e-14 and falls back; the
// float limit would already have rejected the first.
TEST(Vector, NormalizeDoubleUsesItsOwnThreshold)
{
    const struct
    {
        double in[3];
        double out[3];
    } cases[] = {
        {{1e-5, 0, 0}, {1, 0, 0}},         {{0, 1e-5, 0}, {0, 1, 0}}, {{0, 1e-7, 0}, {1, 0, 0}},
        {{0, std::nan(""), 0}, {1, 0, 0}}, {{0, 0, -2}, {0, 0, -1}},
    };
    for (const auto& test : cases) {
        double vector[3] = {test.in[0], test.in[1], test.in[2]};
        Vec::normalize(vector);
        EXPECT_DOUBLE_EQ(vector[0], test.out[0]);
        EXPECT_DOUBLE_EQ(vector[1], test.out[1]);
        EXPECT_DOUBLE_EQ(vector[2], test.out[2]);
    }
}

// The two-component form follows the float rule: 0.0005 squares to 2.5e-7 and gives (1, 0).
TEST(Vector, NormalizeTwoComponents)
{
    Math::TVec2<float> small{0, 0.0005f}, upward{0, 2}, broken{nan, 0};
    Vec::normalize(small);
    Vec::normalize(upward);
    Vec::normalize(broken);
    EXPECT_EQ(small.x, 1);
    EXPECT_EQ(small.y, 0);
    EXPECT_EQ(upward.x, 0);
    EXPECT_EQ(upward.y, 1);
    EXPECT_EQ(broken.x, 1);
    EXPECT_EQ(broken.y, 0);
}

TEST(Vector, CrossFollowsTheRightHandRule)
{
    const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    float out[3];
    Vec::cross(x, y, out);
    expectVector(out, 0, 0, 1);
    Vec::cross(y, x, out);
    expectVector(out, 0, 0, -1);
    // Worked out: 2*6 - 3*5 = -3, 3*4 - 1*6 = 6, 1*5 - 2*4 = -3.
    const float a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
    Vec::cross(a, b, out);
    expectVector(out, -3, 6, -3);
}

TEST(Vector, LengthAndDistance)
{
    // 9 + 16 + 144 = 169, whose root is exactly 13, so plain equality will do.
    const float a[3] = {3, 4, 12}, origin[3] = {0, 0, 0};
    EXPECT_EQ(Vec::length(a), 13);
    EXPECT_EQ(Vec::distance(a, origin), 13);
    const float p[2] = {1, 1}, q[2] = {4, 5};
    EXPECT_EQ(Vec::distance(p, q), 5);
}

TEST(Vector, SetLengthScalesOrKeepsANearZeroVectorNearZero)
{
    float zero[3] = {0, 0, 0};
    Vec::setLength(zero, 5.0f);
    expectVector(zero, 0, 0, 0);

    float vector[3] = {3, 4, 0};
    Vec::setLength(vector, 10.0f);
    expectVector(vector, 6, 8, 0);
    Vec::setLength(vector, 5.0);
    expectVector(vector, 3, 4, 0);

    // Intended: a vector without direction gets its own length as x.
    float tiny[3] = {0, 3e-7f, 4e-7f};
    // The squares 9e-14 and 16e-14 add up to 25e-14, a length of 5e-7. The requested 3 has no
    // effect, and y and z stay as they are.
    Vec::setLength(tiny, 3.0f);
    expectVector(tiny, 5e-7f, 3e-7f, 4e-7f);
}

TEST(Vector, SetDistanceMovesAlongThePivotLine)
{
    const float pivot[3] = {1, 1, 1};
    float point[3] = {4, 5, 1};
    // The offset from the pivot is (3, 4, 0), of length 5; doubled to (6, 8, 0) and added to the
    // pivot it gives (7, 9, 1).
    Vec::setDistance(point, pivot, 10.0f);
    expectVector(point, 7, 9, 1);
    Vec::setDistance(point, pivot, 2.5);
    expectVector(point, 2.5f, 3, 1);
}

// A zero offset has no direction to scale, so the requested distance of 4 is not reached and the
// point stays finite.
TEST(Vector, SetDistanceLeavesAPointOnThePivotUnchanged)
{
    const float pivot[3] = {1, 2, 3};
    float point[3] = {1, 2, 3};
    Vec::setDistance(point, pivot, 4.0f);
    expectVector(point, 1, 2, 3);
}

TEST(Vector, IsZeroIsExact)
{
    // The square of 1e-300 underflows to 0, so a test of the squared length would wrongly pass
    // here; negative zero does count as zero.
    const double zero[3] = {0, -0.0, 0}, tiny[3] = {0, 1e-300, 0};
    EXPECT_TRUE(Vec::isZero(zero));
    EXPECT_FALSE(Vec::isZero(tiny));
    float matrix[16] = {};
    EXPECT_TRUE(Vec::isZero(matrix));
    matrix[15] = 1e-30f;
    EXPECT_FALSE(Vec::isZero(matrix));
}

TEST(Vector, MinPrefersTheSecondUnlessTheFirstIsSmaller)
{
    EXPECT_EQ(Math::min(1, 2), 1);
    EXPECT_EQ(Math::min(2, 1), 1);
    // Comparisons with NaN are false, so the second argument is returned: swapping the arguments
    // changes the result.
    EXPECT_EQ(Math::min(std::nan(""), 1), 1);
    EXPECT_TRUE(std::isnan(Math::min(1, std::nan(""))));
}

TEST(Vector, SimilarAndNearlyEqualThresholds)
{
    const Math::TVec4<float> colour{0.25f, 0.5f, 0.75f, 1};
    EXPECT_TRUE(Vec::similar(colour, colour));
    EXPECT_TRUE(Vec::similar(colour, {0.25f, 0.5f + 1e-7f, 0.75f, 1}));
    EXPECT_FALSE(Vec::similar(colour, {0.25f, 0.5f, 0.75f + 1e-5f, 1}));
    EXPECT_FALSE(Vec::similar(colour, {0.25f, 0.5f, 0.75f, nan}));

    EXPECT_TRUE(Vec::nearlyEqual(1, 1 + 1e-7f));
    // The tolerance is absolute enough to accept 1e-6 next to 0, yet a difference of about 1e-5 at
    // 1 is refused.
    EXPECT_TRUE(Vec::nearlyEqual(0, 1e-6f));
    EXPECT_FALSE(Vec::nearlyEqual(1, 1.00001f));
}

TEST(Vector, ClampColorLimitsEveryChannel)
{
    Math::TVec4<float> colour{-0.5f, 0.5f, 1.5f, 2};
    Vec::clampColor(colour);
    EXPECT_EQ(colour.x, 0);
    EXPECT_EQ(colour.y, 0.5f);
    EXPECT_EQ(colour.z, 1);
    EXPECT_EQ(colour.w, 1);
}

TEST(Vector, TriangleNormalIsUnitAndDegenerateTrianglesGiveXAxis)
{
    const float a[3] = {1, 1, 1}, b[3] = {3, 1, 1}, c[3] = {1, 3, 1}, onLine[3] = {5, 1, 1};
    float normal[3];
    // The edges (2, 0, 0) and (0, 2, 0) have the cross product (0, 0, 4), scaled to unit length.
    // With onLine the edges are parallel and the product is zero.
    Vec::triangleNormal(a, b, c, normal);
    expectVector(normal, 0, 0, 1);
    Vec::triangleNormal(a, b, onLine, normal);
    expectVector(normal, 1, 0, 0);
}

TEST(Vector, AccumulateNormalWeightsFacesByArea)
{
    const float origin[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, x2[3] = {2, 0, 0},
                z2[3] = {0, 0, 2};
    float normal[3] = {0, 0, 0};
    // Each call adds the unnormalised cross product, whose length is twice the area: (0, 0, 1) for
    // the first triangle and (0, 4, 0) for the second, so normal has to start at zero.
    Vec::accumulateNormal(normal, origin, x, y);
    Vec::accumulateNormal(normal, origin, z2, x2);
    expectVector(normal, 0, 4, 1);
}

TEST(Vector, PlaneDistanceIsSigned)
{
    const float normal[3] = {0, 0, 1}, planePoint[3] = {7, -3, 2};
    const double above[3] = {1, 2, 5}, below[3] = {1, 2, -1};
    // The offset (-6, 5, 3) projected on the normal leaves 3; only the z difference counts.
    EXPECT_EQ(Vec::planeDistance(normal, above, planePoint), 3);
    EXPECT_EQ(Vec::planeDistance(normal, below, planePoint), -3);
}

TEST(Vector, NegateFlipsEveryComponent)
{
    Math::TVec3<float> vector{1, -2, 0};
    vector.negate();
    EXPECT_EQ(vector.x, -1);
    EXPECT_EQ(vector.y, 2);
    // 0 and -0 compare equal, so only the sign bit shows that the zero was flipped too.
    EXPECT_TRUE(std::signbit(vector.z));
}

} // namespace
