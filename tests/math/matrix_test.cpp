// Matrix operations: systems (column by column), 3x3 rotations (row by row) and the general inverse.
#include "math/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

constexpr float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A rigid system: 90 degrees about z, then moved to (1, 0, 0).
constexpr float quarterTurn[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
// The same values in double, to reach the overloads that take or mix doubles. All are exact in
// both types, so one float table can serve as the expected result.
constexpr double quarterTurnDouble[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};

// Element (r, c) of the product of two general 4x4 matrices stored column by column.
double productElement(const float (&a)[16], const float (&b)[16], int row, int column)
{
    // A product of two floats is exact in double, so the rounding seen by the callers comes almost
    // wholly from the inverse under test. All four rows and columns take part, including the last
    // row that multSystem fixes.
    double sum = 0;
    for (int k = 0; k < 4; ++k)
        sum += double(a[4 * k + row]) * b[4 * column + k];
    return sum;
}

// T is the type of the result under test. A double result is compared with the float widened to
// double, which is exact, so expected values must be exact in float.
template <typename T> void expectMatrix(const T (&actual)[16], const float (&expected)[16])
{
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(actual[i], expected[i]) << "element " << i;
}

TEST(Matrix, InvertOfIdentityIsIdentity)
{
    float out[16];
    ASSERT_TRUE(Mat::invert(identity, out));
    expectMatrix(out, identity);
}

TEST(Matrix, InvertWithoutPivotFailsAndLeavesOutUntouched)
{
    float singular[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}; // column 2 is zero
    float out[16];
    // 7 appears in neither the input nor a plausible result, so a partial write before the failure
    // would show.
    for (float& element : out)
        element = 7;
    EXPECT_FALSE(Mat::invert(singular, out));
    for (float element : out)
        EXPECT_EQ(element, 7);

    // This matrix has an inverse in exact arithmetic, but its only candidate pivot in column 0 is
    // 5e-7, which counts as zero. Matrices with very small scales are therefore refused.
    float tinyPivot[16] = {5e-7f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_FALSE(Mat::invert(tinyPivot, out));
}

TEST(Matrix, InvertExchangesRowsForAZeroPivot)
{
    // [0] is 0 and [1] is 1: the first row below has a usable pivot.
    const float swapped[16] = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 2, 0, 3, 0, 0, 1};
    float out[16];
    ASSERT_TRUE(Mat::invert(swapped, out));
    // The product is checked instead of fixed elements: an exchange of rows applied to the matrix
    // but not to the inverse being built would leave ones off the diagonal.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_DOUBLE_EQ(productElement(out, swapped, row, column), row == column ? 1 : 0);
}

TEST(Matrix, InvertTimesMatrixIsIdentityForWellConditionedMatrices)
{
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> entry(-1, 1);
    for (int round = 0; round < 500; ++round) {
        float matrix[16];
        for (float& element : matrix)
            element = entry(random);
        // Index 5 * i is the diagonal. Adding 4 away from zero leaves it at least 3 in size, while
        // the other three entries of a row add up to at most 3. That keeps the random matrices
        // invertible and the 1e-6 tolerance realistic.
        for (int i = 0; i < 4; ++i)
            matrix[5 * i] += entry(random) < 0 ? -4 : 4; // diagonally dominant
        float inverse[16];
        ASSERT_TRUE(Mat::invert(matrix, inverse));
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                ASSERT_NEAR(productElement(inverse, matrix, row, column), row == column ? 1 : 0, 1e-6)
                    << "round " << round;
    }
}

TEST(Matrix, InvertSystemUndoesARigidSystemInEveryForm)
{
    float inverse[16];
    Mat::invertSystem(quarterTurn, inverse);
    // The rotation is transposed and the translation becomes minus the transposed rotation times
    // the old one. For (1, 0, 0) the transpose gives (0, -1, 0), so elements 12 to 14 are (0, 1,
    // 0).
    const float expected[16] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1};
    expectMatrix(inverse, expected);

    double inverseDouble[16];
    Mat::invertSystem(quarterTurnDouble, inverseDouble);
    expectMatrix(inverseDouble, expected);
    // The two mixed forms follow: float in and double out, then double in and float out.
    Mat::invertSystem(quarterTurn, inverseDouble);
    expectMatrix(inverseDouble, expected);
    Mat::invertSystem(quarterTurnDouble, inverse);
    expectMatrix(inverse, expected);

    double product[16];
    Mat::multSystem(quarterTurnDouble, inverseDouble, product);
    expectMatrix(product, identity);
}

TEST(Matrix, InvertSystemTransposesAScaledSystem)
{
    // The input breaks the rule that a system is rigid. The function does not notice and only
    // transposes: the 2 stays 2 where a true inverse has 0.5, and the 1 moves from element 9 to
    // element 6. Matrices with scale need invert instead.
    const float scaled[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 1, 4, 0, 0, 0, 0, 1};
    float out[16];
    Mat::invertSystem(scaled, out);
    const float transposed[16] = {2, 0, 0, 0, 0, 3, 1, 0, 0, 0, 4, 0, 0, 0, 0, 1};
    expectMatrix(out, transposed);
}

TEST(Matrix, MultSystemAppliesTheRightOperandFirst)
{
    const double identityDouble[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double out[16];
    Mat::multSystem(quarterTurnDouble, identityDouble, out);
    expectMatrix(out, quarterTurn);
    Mat::multSystem(identityDouble, quarterTurnDouble, out);
    expectMatrix(out, quarterTurn);

    // Local origin (0, 2, 0) turned a quarter about z lands at (-2, 0, 0), then moves by (1, 0, 0).
    const double moveUp[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 2, 0, 1};
    Mat::multSystem(quarterTurnDouble, moveUp, out);
    // With the operands exchanged the translation would be (1, 2, 0), so this case fixes the
    // order, which the identity cases cannot do.
    const float world[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, -1, 0, 0, 1};
    expectMatrix(out, world);
    float outFloat[16];
    Mat::multSystem(quarterTurn, moveUp, outFloat);
    expectMatrix(outFloat, world);

    // The last row of the result is (0, 0, 0, 1) whatever the inputs hold there.
    double junk[16] = {1, 0, 0, 9, 0, 1, 0, 9, 0, 0, 1, 9, 0, 0, 0, 9};
    // A general product would put 9 * 1 + 9 * 9 = 90 into element 3. The system product treats the
    // last row as known and leaves it out of the sums.
    Mat::multSystem(junk, junk, out);
    expectMatrix(out, identity);
}

TEST(Matrix, Mult3IsRowByRow)
{
    const float a[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // As rows, b makes each result row a cycle of the row of a: 1 * (0, 1, 0) + 2 * (0, 0, 1) + 3
    // * (1, 0, 0) = (3, 1, 2). Read column by column, the same arrays would give 4, 5, 6 first.
    const float b[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};
    float out[9];
    Mat::mult3(a, b, out);
    const float expected[9] = {3, 1, 2, 6, 4, 5, 9, 7, 8};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(out[i], expected[i]);
}

TEST(Matrix, TransformPointAndVectorInEveryForm)
{
    const float point[3] = {1, 2, 3};
    float out[3];
    Mat::transformPoint(point, quarterTurn, out);
    // The turn takes (1, 2, 3) to (-2, 1, 3), and the translation then adds 1 to x.
    EXPECT_EQ(out[0], -1);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[2], 3);
    double outDouble[3];
    Mat::transformPoint(point, quarterTurnDouble, outDouble);
    EXPECT_EQ(outDouble[0], -1);
    EXPECT_EQ(outDouble[1], 1);
    Mat::transformPoint(point, quarterTurnDouble, out);
    EXPECT_EQ(out[0], -1);

    // A vector has no position, so the translation is left out and x stays -2.
    Mat::transformVector(point, quarterTurn, out);
    EXPECT_EQ(out[0], -2);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[2], 3);
    float inPlace[3] = {1, 2, 3};
    // Input and output are the same array. The new y is the old x, 1, so the old values must be
    // read before x is overwritten with -2.
    Mat::rotate(quarterTurn, inPlace);
    EXPECT_EQ(inPlace[0], -2);
    EXPECT_EQ(inPlace[1], 1);
    EXPECT_EQ(inPlace[2], 3);
}

TEST(Matrix, Transform4UsesAllSixteenElements)
{
    float matrix[16] = {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 5, 6, 7, 4};
    // The w of 2 scales the translation column: x is 1 + 2 * 5 = 11, and w is 1 + 2 + 3 + 2 * 4 =
    // 14. The result is not divided by w; that is left to the caller.
    Math::TVec4<float> out;
    Mat::transform4({1, 1, 1, 2}, matrix, out);
    EXPECT_EQ(out.x, 11);
    EXPECT_EQ(out.y, 13);
    EXPECT_EQ(out.z, 15);
    EXPECT_EQ(out.w, 14);
    double asDouble[16];
    Mat::toDouble(matrix, asDouble);
    expectMatrix(asDouble, matrix);
}

TEST(Matrix, RotateAxisTurnsCounterClockwise)
{
    const float z[3] = {0, 0, 1};
    float rotation[9];
    Math::Mat3::rotateAxis(rotation, z, 0);
    const float unit[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(rotation[i], unit[i]);

    // The angle is in degrees and the result is stored row by row. Column 0 is (0, 1, 0), so x
    // turns to y.
    Math::Mat3::rotateAxis(rotation, z, 90);
    const float quarter[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(rotation[i], quarter[i], 1e-7) << "element " << i;

    const float diagonal[3] = {float(1 / std::sqrt(3.0)), float(1 / std::sqrt(3.0)),
                               float(1 / std::sqrt(3.0))};
    // The axis has unit length. With cosine -0.5, a diagonal element is -0.5 + 1.5 / 3 = 0, and
    // the others are 0.5 plus or minus 0.5. The rounded axis adds error, hence the wider
    // tolerance.
    Math::Mat3::rotateAxis(rotation, diagonal, 120); // cycles the axes: x -> y
    const float cycle[9] = {0, 0, 1, 1, 0, 0, 0, 1, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(rotation[i], cycle[i], 1e-6) << "element " << i;
}

} // namespace
