// Matrix operations on 3x3 rotation matrices and 4x4 systems (coordinate frames).
// A 3x3 matrix is stored row by row: element (r, c) at 3r + c. A system is stored column by column as
// OpenGL loads it: element (r, c) at 4c + r; columns 0 to 2 are its axes, column 3 its origin, and it
// maps a local point p to R p + t. The product A x B applies B first, so a world system is parent x local.
#pragma once

#include "math/vector.h"

namespace Mat {

// The orthonormal inverse: transposed 3x3 and origin -(R^T t). A scaled 3x3 is transposed, not inverted
// (intended: systems are rigid frames).
void invertSystem(const float (&in)[16], float (&out)[16]);
void invertSystem(const double (&in)[16], double (&out)[16]);
void invertSystem(const double (&in)[16], float (&out)[16]);
void invertSystem(const float (&in)[16], double (&out)[16]);

// out = A x B over the 3x3 parts and origins; the last row of out becomes (0, 0, 0, 1).
void multSystem(const double (&a)[16], const double (&b)[16], double (&out)[16]);
void multSystem(const float (&a)[16], const double (&b)[16], float (&out)[16]);

// out = A x B of two 3x3 matrices.
void mult3(const float (&a)[9], const float (&b)[9], float (&out)[9]);

// out = R p + t.
void transformPoint(const float (&point)[3], const float (&system)[16], float (&out)[3]);
void transformPoint(const float (&point)[3], const double (&system)[16], double (&out)[3]);
void transformPoint(const float (&point)[3], const double (&system)[16], float (&out)[3]);
// out = R v, without the translation.
void transformVector(const float (&vector)[3], const float (&system)[16], float (&out)[3]);
// vector = R vector in place.
void rotate(const float (&system)[16], float (&vector)[3]);

// out = M v with all sixteen elements of M.
void transform4(const Math::TVec4<float>& vector, const float (&matrix)[16], Math::TVec4<float>& out);
void toDouble(const float (&in)[16], double (&out)[16]);

// The general inverse by Gaussian elimination, taking the first pivot whose magnitude exceeds 1e-6 (not
// the largest). False, with out untouched, when a column has no such pivot.
bool invert(const float (&in)[16], float (&out)[16]);

} // namespace Mat

namespace Math::Mat3 {

// Rotation by angle degrees about a unit axis, counter-clockwise when looking down the axis towards the
// origin. The axis is used as given.
void rotateAxis(float (&out)[9], const float (&axis)[3], float angle);

} // namespace Math::Mat3
