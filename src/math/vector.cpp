// Vector operations. Each result is computed in double and rounded once to its destination; thresholds
// are compared against the rounded value.
#include "math/vector.h"

#include <cmath>
#include <initializer_list>

namespace {

// Squares of float components cannot overflow in double, so lengths built on this stay finite for
// finite vectors until they are rounded.
double dot(const float (&a)[3], const float (&b)[3])
{
    return double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2];
}

// The cross product (b - a) x (c - a), whose length is twice the triangle's area. It points
// towards a viewer who sees a, b, c counter-clockwise: (0, 0, 0), (1, 0, 0), (0, 1, 0) give (0, 0,
// 1).
void crossOfEdges(const float (&a)[3], const float (&b)[3], const float (&c)[3], float (&out)[3])
{
    const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    const double v[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
    out[0] = float(u[1] * v[2] - u[2] * v[1]);
    out[1] = float(u[2] * v[0] - u[0] * v[2]);
    out[2] = float(u[0] * v[1] - u[1] * v[0]);
}

template <typename T> void scaleToLength(float (&vector)[3], T target)
{
    const float current = Vec::length(vector);
    if (std::fabs(current) > 1e-6) {
        // (3, 4, 0) with target 10 has the factor 2 and becomes (6, 8, 0). A negative target
        // reverses the vector.
        const double factor = double(target) / current;
        for (float& component : vector)
            component = float(component * factor);
    } else {
        vector[0] = current;
    }
}

// Slides the point along its line from the pivot: pivot (1, 0, 0), point (4, 0, 0) and target 6
// give the factor 2 and the point (7, 0, 0).
template <typename T> void moveToDistance(float (&point)[3], const float (&pivot)[3], T target)
{
    const double offset[3] = {double(point[0]) - pivot[0], double(point[1]) - pivot[1],
                              double(point[2]) - pivot[2]};
    const double current = std::sqrt(offset[0] * offset[0] + offset[1] * offset[1] + offset[2] * offset[2]);
    // A point on the pivot has no direction to move in and stays there. The test is for exactly 0,
    // so even a tiny offset is enough to set the direction.
    if (current == 0)
        return;
    const double factor = double(target) / current;
    for (int i = 0; i < 3; ++i)
        point[i] = float(pivot[i] + offset[i] * factor);
}

} // namespace

namespace Math {

double min(double a, double b)
{
    return a < b ? a : b;
}

} // namespace Math

namespace Vec {

void normalize(float (&vector)[3])
{
    const double squared = dot(vector, vector);
    // The limit applies to the squared length, so vectors up to about 0.001 long become the x
    // axis: (0, 0.0005, 0) gives (1, 0, 0). NaN needs its own test because it would fail the <=
    // and reach the division.
    if (std::isnan(squared) || float(squared) <= 1e-6) {
        vector[0] = 1;
        vector[1] = 0;
        vector[2] = 0;
        return;
    }
    const double length = std::sqrt(squared);
    for (float& component : vector)
        component = float(component / length);
}

void normalize(double (&vector)[3])
{
    const double squared = vector[0] * vector[0] + vector[1] * vector[1] + vector[2] * vector[2];
    // A much lower limit than in the float form, about 1e-6 in length: here (0, 0.0005, 0) still
    // becomes (0, 1, 0).
    if (std::isnan(squared) || squared <= 1e-12) {
        vector[0] = 1;
        vector[1] = 0;
        vector[2] = 0;
        return;
    }
    const double length = std::sqrt(squared);
    for (double& component : vector)
        component /= length;
}

void normalize(Math::TVec2<float>& vector)
{
    const double squared = double(vector.x) * vector.x + double(vector.y) * vector.y;
    if (std::isnan(squared) || float(squared) <= 1e-6) {
        vector = {1, 0};
        return;
    }
    const double length = std::sqrt(squared);
    vector.x = float(vector.x / length);
    vector.y = float(vector.y / length);
}

void cross(const float (&a)[3], const float (&b)[3], float (&out)[3])
{
    // All three components are computed before the first is stored, so out may be the same array
    // as a or b.
    const float x = float(double(a[1]) * b[2] - double(a[2]) * b[1]);
    const float y = float(double(a[2]) * b[0] - double(a[0]) * b[2]);
    const float z = float(double(a[0]) * b[1] - double(a[1]) * b[0]);
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

float length(const float (&vector)[3])
{
    return float(std::sqrt(dot(vector, vector)));
}

float distance(const float (&a)[3], const float (&b)[3])
{
    const double x = double(a[0]) - b[0], y = double(a[1]) - b[1], z = double(a[2]) - b[2];
    return float(std::sqrt(x * x + y * y + z * z));
}

float distance(const float (&a)[2], const float (&b)[2])
{
    const double x = double(a[0]) - b[0], y = double(a[1]) - b[1];
    return float(std::sqrt(x * x + y * y));
}

void setLength(float (&vector)[3], float length)
{
    scaleToLength(vector, length);
}

void setLength(float (&vector)[3], double length)
{
    scaleToLength(vector, float(length));
}

void setDistance(float (&point)[3], const float (&pivot)[3], float distance)
{
    moveToDistance(point, pivot, distance);
}

void setDistance(float (&point)[3], const float (&pivot)[3], double distance)
{
    moveToDistance(point, pivot, distance);
}

bool isZero(const double (&vector)[3])
{
    return vector[0] == 0 && vector[1] == 0 && vector[2] == 0;
}

// The comparison is exact: -0 counts as zero, while a NaN element makes the matrix non-zero.
bool isZero(const float (&matrix)[16])
{
    for (float element : matrix)
        if (element != 0)
            return false;
    return true;
}

bool similar(const Math::TVec4<float>& a, const Math::TVec4<float>& b)
{
    const float differences[4] = {b.x - a.x, b.y - a.y, b.z - a.z, b.w - a.w};
    float sum = 0;
    for (float difference : differences)
        sum += difference * difference;
    // A bound on the squared distance, so the two must lie within about 1e-6 of each other over
    // all four components together.
    return sum < 1e-12f;
}

bool nearlyEqual(float a, float b)
{
    // The tolerance is absolute. From 16 upwards neighbouring floats are already more than 1e-6
    // apart, so there only equal values pass.
    return std::fabs(a - b) <= 1e-6;
}

// (-0.5, 0.25, 1.5, 1) becomes (0, 0.25, 1, 1). A NaN component fails both comparisons and stays.
void clampColor(Math::TVec4<float>& color)
{
    for (float* component : {&color.x, &color.y, &color.z, &color.w}) {
        if (*component < 0)
            *component = 0;
        else if (*component > 1)
            *component = 1;
    }
}

// A triangle without area has no normal of its own and gets the (1, 0, 0) of normalize.
void triangleNormal(const float (&a)[3], const float (&b)[3], const float (&c)[3], float (&out)[3])
{
    crossOfEdges(a, b, c, out);
    normalize(out);
}

// The face vector is deliberately added at full length, so larger triangles pull the sum more: one
// of twice the area weighs twice as much. The caller must start from a set value, normally zero,
// and normalise after the last face.
void accumulateNormal(float (&normal)[3], const float (&a)[3], const float (&b)[3], const float (&c)[3])
{
    float face[3];
    crossOfEdges(a, b, c, face);
    for (int i = 0; i < 3; ++i)
        normal[i] = float(double(normal[i]) + face[i]);
}

// Signed: positive on the side the normal points to. Normal (0, 0, 1), a point at z = 5 and a
// plane through z = 2 give 3. It is a true distance only for a unit normal, which
// Frustum::containsSphere relies on when it compares with a radius.
float planeDistance(const float (&normal)[3], const double (&point)[3], const float (&planePoint)[3])
{
    const double alongPoint = normal[0] * point[0] + normal[1] * point[1] + normal[2] * point[2];
    return float(alongPoint - dot(normal, planePoint));
}

} // namespace Vec
