// The plain vector records and the free vector operations on which geometry, scenery, cameras and
// editors compute. Every operation forms its sums and products in double and rounds the result to the
// destination type, so the same input gives the same bits on every machine.
#pragma once

namespace Math {

template <typename T> struct TVec2
{
    T x, y;
};

// The two-component vector as a class, for callers that want it constructed.
template <typename T> class Vec2
{
public:
    T x = 0, y = 0;

    constexpr Vec2() = default;
    constexpr Vec2(T x, T y) : x(x), y(y) {}
    constexpr Vec2(const TVec2<T>& vector) : x(vector.x), y(vector.y) {}
    constexpr operator TVec2<T>() const { return {x, y}; }
};

template <typename T> struct TVec3
{
    T x, y, z;

    void negate()
    {
        x = -x;
        y = -y;
        z = -z;
    }
};

// A four-component vector; colours use x, y, z, w as red, green, blue, alpha.
template <typename T> struct TVec4
{
    T x, y, z, w;
};

// The first when it is smaller, else the second (so a NaN first argument yields the second).
double min(double a, double b);

} // namespace Math

namespace Vec {

// Normalisation never fails: a vector too short to have a direction (or with a NaN component) becomes
// the x axis. The thresholds apply to the squared length.
void normalize(float (&vector)[3]);
void normalize(double (&vector)[3]);
void normalize(Math::TVec2<float>& vector);

void cross(const float (&a)[3], const float (&b)[3], float (&out)[3]);
float length(const float (&vector)[3]);
float distance(const float (&a)[3], const float (&b)[3]);
float distance(const float (&a)[2], const float (&b)[2]);

// A vector no longer than 1e-6 has no direction to scale along; its x becomes its own length and y, z
// stay as they are (intended: callers rely on the vector staying near zero).
void setLength(float (&vector)[3], float length);
void setLength(float (&vector)[3], double length);
// Moves point along the line from pivot to the given distance. A point on the pivot has no such line
// and stays where it is.
void setDistance(float (&point)[3], const float (&pivot)[3], float distance);
void setDistance(float (&point)[3], const float (&pivot)[3], double distance);

// Exact comparisons with zero.
bool isZero(const double (&vector)[3]);
bool isZero(const float (&matrix)[16]);

// The squared distance, each step rounded to float, is below the float nearest to 1e-12.
bool similar(const Math::TVec4<float>& a, const Math::TVec4<float>& b);
bool nearlyEqual(float a, float b);
void clampColor(Math::TVec4<float>& color);

// (b - a) x (c - a), normalised as normalize does.
void triangleNormal(const float (&a)[3], const float (&b)[3], const float (&c)[3], float (&out)[3]);
// Adds (b - a) x (c - a) unnormalised, so summed face normals are weighted by twice their areas.
void accumulateNormal(float (&normal)[3], const float (&a)[3], const float (&b)[3], const float (&c)[3]);

// Signed distance of point from the plane through planePoint with the unit normal.
float planeDistance(const float (&normal)[3], const double (&point)[3], const float (&planePoint)[3]);

} // namespace Vec
