// Matrix operations. The forms for float and double share one template each; every element is computed
// in double and rounded once to the destination. Results go through a local copy, so an output that is
// also an input still gives the right answer.
#include "math/matrix.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace {

// Works for rigid frames because the inverse of p -> R p + t is p -> R^T p - R^T t. Elements 3, 7,
// 11 and 15 of the input are not read, so a projection matrix must go through invert instead.
template <typename In, typename Out> void invertSystemOf(const In (&in)[16], Out (&out)[16])
{
    Out result[16];
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            result[4 * column + row] = Out(in[4 * row + column]);
        // Column row of the input is one of its axes, so this is the dot product of that axis with
        // the origin. With a quarter turn about z (axes (0, 1, 0), (-1, 0, 0), (0, 0, 1)) and
        // origin (5, 0, 0) the sums are 0, -5 and 0, and the negated origin is (0, 5, 0).
        const double origin = double(in[4 * row]) * in[12] + double(in[4 * row + 1]) * in[13] +
                              double(in[4 * row + 2]) * in[14];
        result[12 + row] = Out(-origin);
    }
    result[3] = result[7] = result[11] = 0;
    result[15] = 1;
    for (int i = 0; i < 16; ++i)
        out[i] = result[i];
}

// Treats the last row of both inputs as (0, 0, 0, 1) without reading it, which is why k stops at
// 2.
template <typename A, typename B, typename Out>
void multSystemOf(const A (&a)[16], const B (&b)[16], Out (&out)[16])
{
    Out result[16];
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column) {
            double sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += double(a[4 * k + row]) * b[4 * column + k];
            // That implied 1 in b's origin column brings in a's origin; the axis columns have a 0
            // there and stay pure rotation. With unrotated frames and origins (10, 0, 0) and (1,
            // 2, 3) the product has origin (11, 2, 3).
            if (column == 3)
                sum += a[12 + row];
            result[4 * column + row] = Out(sum);
        }
    }
    result[3] = result[7] = result[11] = 0;
    result[15] = 1;
    for (int i = 0; i < 16; ++i)
        out[i] = result[i];
}

template <typename S, typename Out>
void transformPointBy(const float (&point)[3], const S (&system)[16], Out (&out)[3])
{
    for (int row = 0; row < 3; ++row)
        out[row] = Out(double(system[row]) * point[0] + double(system[4 + row]) * point[1] +
                       double(system[8 + row]) * point[2] + double(system[12 + row]));
}

void rotated(const float (&vector)[3], const float (&system)[16], float (&out)[3])
{
    // The copies must come before the loop: rotate passes one array as both input and output, and
    // row 1 would otherwise read an x that row 0 had already replaced.
    const double x = vector[0], y = vector[1], z = vector[2];
    for (int row = 0; row < 3; ++row)
        out[row] = float(system[row] * x + system[4 + row] * y + system[8 + row] * z);
}

} // namespace

namespace Mat {

void invertSystem(const float (&in)[16], float (&out)[16])
{
    invertSystemOf(in, out);
}

void invertSystem(const double (&in)[16], double (&out)[16])
{
    invertSystemOf(in, out);
}

void invertSystem(const double (&in)[16], float (&out)[16])
{
    invertSystemOf(in, out);
}

void invertSystem(const float (&in)[16], double (&out)[16])
{
    invertSystemOf(in, out);
}

void multSystem(const double (&a)[16], const double (&b)[16], double (&out)[16])
{
    multSystemOf(a, b, out);
}

void multSystem(const float (&a)[16], const double (&b)[16], float (&out)[16])
{
    multSystemOf(a, b, out);
}

// Rows of a meet columns of b, and with row storage a column's elements lie 3 apart. Element 5
// (row 1, column 2) is a[3] b[2] + a[4] b[5] + a[5] b[8].
void mult3(const float (&a)[9], const float (&b)[9], float (&out)[9])
{
    float result[9];
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            result[3 * row + column] =
                float(double(a[3 * row]) * b[column] + double(a[3 * row + 1]) * b[3 + column] +
                      double(a[3 * row + 2]) * b[6 + column]);
    for (int i = 0; i < 9; ++i)
        out[i] = result[i];
}

void transformPoint(const float (&point)[3], const float (&system)[16], float (&out)[3])
{
    transformPointBy(point, system, out);
}

// The double result keeps positions a float cannot hold: an origin at 16777216 and a point at 1
// give 16777217, which the float forms would round back to 16777216.
void transformPoint(const float (&point)[3], const double (&system)[16], double (&out)[3])
{
    transformPointBy(point, system, out);
}

void transformPoint(const float (&point)[3], const double (&system)[16], float (&out)[3])
{
    transformPointBy(point, system, out);
}

void transformVector(const float (&vector)[3], const float (&system)[16], float (&out)[3])
{
    rotated(vector, system, out);
}

void rotate(const float (&system)[16], float (&vector)[3])
{
    rotated(vector, system, vector);
}

void transform4(const Math::TVec4<float>& vector, const float (&matrix)[16], Math::TVec4<float>& out)
{
    const double in[4] = {vector.x, vector.y, vector.z, vector.w};
    float result[4];
    for (int row = 0; row < 4; ++row)
        result[row] = float(matrix[row] * in[0] + matrix[4 + row] * in[1] + matrix[8 + row] * in[2] +
                            matrix[12 + row] * in[3]);
    out = {result[0], result[1], result[2], result[3]};
}

void toDouble(const float (&in)[16], double (&out)[16])
{
    for (int i = 0; i < 16; ++i)
        out[i] = in[i];
}

// Row operations turn M into an upper triangle while the same operations act on I; back
// substitution then solves for the inverse one column at a time.
bool invert(const float (&in)[16], float (&out)[16])
{
    // Rows of the block [M | I]; element (r, c) of M is in[4c + r].
    double block[4][8];
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            block[row][column] = in[4 * column + row];
            block[row][4 + column] = row == column ? 1 : 0;
        }
    // Pivot magnitudes are judged as the float the system stores.
    const auto usable = [](double value) { return std::fabs(float(value)) > 1e-6; };

    for (int k = 0; k < 4; ++k) {
        // A small or zero pivot does not yet mean a singular matrix. For one that exchanges x and
        // y, element (0, 0) is 0 but (1, 0) is 1, so row 1 is swapped up. Rows above k already
        // hold finished pivots and are not searched. A NaN fails the comparison and so is never
        // taken as a pivot.
        if (!usable(block[k][k])) {
            int swapRow = k + 1;
            while (swapRow < 4 && !usable(block[swapRow][k]))
                ++swapRow;
            if (swapRow == 4)
                return false;
            // The right half must move with the left, or the solutions would belong to the wrong
            // equations.
            for (int column = 0; column < 8; ++column)
                std::swap(block[k][column], block[swapRow][column]);
        }
        for (int row = k + 1; row < 4; ++row) {
            const double factor = block[row][k] / block[k][k];
            // Runs to column 7 so that the right half gets the same subtraction. Column k is left
            // out because its result is known to be 0 and is stored directly.
            for (int column = k + 1; column < 8; ++column)
                block[row][column] -= factor * block[k][column];
            block[row][k] = 0;
        }
    }

    float result[16] = {};
    for (int column = 0; column < 4; ++column) {
        double solution[4];
        // Goes upwards because each row needs the solutions of the rows below it. The divisor is a
        // pivot accepted above, so it is not 0. For a diagonal of 2, 4, 5, 1 the inverse has 0.5,
        // 0.25, 0.2, 1.
        for (int row = 3; row >= 0; --row) {
            double sum = block[row][4 + column];
            for (int j = row + 1; j < 4; ++j)
                sum -= block[row][j] * solution[j];
            solution[row] = sum / block[row][row];
            result[4 * column + row] = float(solution[row]);
        }
    }
    for (int i = 0; i < 16; ++i)
        out[i] = result[i];
    return true;
}

} // namespace Mat

namespace Math::Mat3 {

// Rodrigues' rotation formula, written row by row. For 90 degrees about (0, 0, 1), c is nearly 0
// and s is 1, so the rows are close to (0, -1, 0), (1, 0, 0), (0, 0, 1) and the x axis turns onto
// y. An axis that is not of unit length also scales and distorts.
void rotateAxis(float (&out)[9], const float (&axis)[3], float angle)
{
    const double radians = angle * std::numbers::pi / 180.0;
    const float c = float(std::cos(radians));
    const float s = float(std::sin(radians));
    // Taken from the already rounded c, so that c + k gives 1 on the diagonal when the axis is a
    // coordinate axis.
    const double k = 1.0 - c;
    const double x = axis[0], y = axis[1], z = axis[2];
    const double rows[9] = {c + x * x * k,     x * y * k - z * s, x * z * k + y * s,
                            x * y * k + z * s, c + y * y * k,     y * z * k - x * s,
                            x * z * k - y * s, y * z * k + x * s, c + z * z * k};
    for (int i = 0; i < 9; ++i)
        out[i] = float(rows[i]);
}

} // namespace Math::Mat3
