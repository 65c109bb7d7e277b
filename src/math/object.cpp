// Ray tests, the quadratic solver, the frustum test and the Bezier curves. Named intermediate values are
// rounded to float as the picking code has always stored them; each is computed in double first.
#include "math/object.h"

#include <cmath>

namespace {

// Accepts float and double vectors mixed, since triangle corners come in both; the casts keep
// float products from being rounded before they are summed.
template <typename A, typename B> double dot(const A (&a)[3], const B (&b)[3])
{
    return double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2];
}

// Finds where the ray meets the plane of the triangle, then expresses that point in the two edges
// from a and checks their ranges. Both sides of the triangle can be hit, because the sign of the
// denominator is not tested. best changes only on a hit.
template <typename A, typename B, typename C>
bool hitsTriangle(const A (&a)[3], const B (&b)[3], const C (&c)[3], const float (&direction)[3],
                  const float (&origin)[3], float& best, ObjectMath::TriangleSpan span)
{
    float edge1[3], edge2[3];
    for (int i = 0; i < 3; ++i) {
        // Subtracting before rounding matters for double corners far from the origin: 16777218 -
        // 16777217 is 1, but with both rounded to float first it would be 2.
        edge1[i] = float(double(b[i]) - a[i]);
        edge2[i] = float(double(c[i]) - a[i]);
    }
    float normal[3];
    Vec::cross(edge2, edge1, normal);

    const float denominator = float(dot(direction, normal));
    // Zero when the ray runs parallel to the plane, and also when the triangle has no area and so
    // no normal. Leaving here protects the division for t.
    if (denominator == 0)
        return false;
    const double toCorner[3] = {double(a[0]) - origin[0], double(a[1]) - origin[1], double(a[2]) - origin[2]};
    // Solves (o + t d - a) . n = 0. From z = 10 with direction (0, 0, -2) the plane z = 0 is met
    // at t = 5, not 10, because t counts in units of the direction.
    const float t = float(dot(toCorner, normal) / denominator);
    // A distance equal to best passes, so of two coplanar triangles the one tested last keeps the
    // hit. The box and sphere tests want a strictly smaller t.
    if (t < 0 || t > best)
        return false;

    // Coordinates of the hit point along edge1 and edge2, measured against the in-plane perpendiculars
    // of the other edge.
    double fromCorner[3];
    for (int i = 0; i < 3; ++i)
        fromCorner[i] = double(float(origin[i] + double(t) * direction[i])) - a[i];
    float acrossEdge2[3], acrossEdge1[3];
    Vec::cross(normal, edge2, acrossEdge2);
    Vec::cross(normal, edge1, acrossEdge1);
    // acrossEdge2 is perpendicular to edge2, so the edge2 part of the hit point drops out and the
    // quotient is the share of edge1; v works the same way. The length of the normal cancels, so
    // it need not be normalised.
    const float u = float(dot(acrossEdge2, fromCorner) / dot(acrossEdge2, edge1));
    const float v = float(dot(acrossEdge1, fromCorner) / dot(acrossEdge1, edge2));

    // With a = (0, 0, 0), b = (4, 0, 0), c = (0, 2, 0), the point (1, 1, 0) has u = 0.25 and v =
    // 0.5 and lies in both shapes. The point (3, 1.5, 0) has 0.75 and 0.75: their sum of 1.5 is
    // outside the triangle but inside the parallelogram.
    const bool inside = span == ObjectMath::TriangleSpan::Parallelogram
                            ? u > -1e-6 && v > -1e-6 && u < 1 + 1e-6 && v < 1 + 1e-6
                            : u > -1e-6 && v > -1e-6 && u + v < 1.000001;
    if (!inside)
        return false;
    best = t;
    return true;
}

template <typename T>
void tangentAt(const Math::TVec2<float>& p0, const Math::TVec2<float>& c0, const Math::TVec2<float>& c1,
               const Math::TVec2<float>& p1, T t, Math::TVec2<float>& out)
{
    // The derivative divided by 3; its length is irrelevant once normalised.
    const T u = 1 - t;
    // Weights of the three control polygon legs: 0.25, 0.5, 0.25 at t = 0.5. At t = 0 only c0 - p0
    // counts, so a control point lying on its end point leaves a zero vector there, for which
    // normalize supplies (1, 0).
    const double start = double(u) * u, middle = 2.0 * t * u, end = double(t) * t;
    out.x =
        float(start * (double(c0.x) - p0.x) + middle * (double(c1.x) - c0.x) + end * (double(p1.x) - c1.x));
    out.y =
        float(start * (double(c0.y) - p0.y) + middle * (double(c1.y) - c0.y) + end * (double(p1.y) - c1.y));
    Vec::normalize(out);
}

} // namespace

namespace Math {

// Does not assume r0 <= r1, because solveQuadratic stores the larger root in r0 when a is
// negative: -x^2 + 4 = 0 gives r0 = 2 and r1 = -2. Equal roots fall through to the last line.
float QuadraticRoots::smallestNonNegative() const
{
    if (r0 < r1 && r0 >= 0)
        return r0;
    if (r1 < r0 && r1 >= 0)
        return r1;
    return r0 >= 0 ? r0 : r1;
}

// When the result is 0, roots keeps what it held before, so callers must look at the count first.
unsigned solveQuadratic(QuadraticRoots& roots, float a, float b, float c)
{
    const float discriminant = float(double(b) * b - 4.0 * a * c);
    if (discriminant < 0)
        return 0;
    if (std::fabs(a) <= 1e-6) {
        // Without a and b no x is left in the equation; it counts as having no root, even if c is
        // 0 too.
        if (std::fabs(b) <= 1e-6)
            return 0;
        roots.r0 = roots.r1 = float(-double(c) / b);
        return 1;
    }
    const double root = float(std::sqrt(double(discriminant)));
    roots.r0 = float((-double(b) - root) / (2.0 * a));
    roots.r1 = float((root - b) / (2.0 * a));
    // Compares the rounded roots, so two roots too close for float to tell apart count as one.
    return roots.r0 == roots.r1 ? 1 : 2;
}

// The normals point outwards, so a positive distance means outside: a radius of 2 survives a
// centre 1 unit outside a plane but not one 3 units outside. The test is conservative, as a sphere
// near an edge can pass all planes without touching the volume. The negated comparisons also
// reject a NaN distance.
bool Frustum::containsSphere(const double (&centre)[3], float radius) const
{
    for (int side = 0; side < 4; ++side)
        if (!(Vec::planeDistance(sideNormal[side], centre, corner[side]) < radius))
            return false;
    if (!(Vec::planeDistance(nearNormal, centre, corner[0]) < radius))
        return false;
    return Vec::planeDistance(farNormal, centre, corner[4]) < radius;
}

// The weights add up to 1 apart from rounding: 0.125, 0.375, 0.375, 0.125 at t = 0.5. At t = 0 and
// t = 1 a single weight is 1 and the others 0, so curves sharing an end point meet exactly.
void bezierPoint(const TVec2<float>& p0, const TVec2<float>& c0, const TVec2<float>& c1,
                 const TVec2<float>& p1, float t, TVec2<float>& out)
{
    const float u = 1 - t;
    const double weight0 = float(double(u) * u * u);
    const double weight1 = float(3.0 * t * u * u);
    const double weight2 = float(3.0 * t * t * u);
    const double weight3 = float(double(t) * t * t);
    out.x = float(weight0 * p0.x + weight1 * c0.x + weight2 * c1.x + weight3 * p1.x);
    out.y = float(weight0 * p0.y + weight1 * c0.y + weight2 * c1.y + weight3 * p1.y);
}

void bezierTangent(const TVec2<float>& p0, const TVec2<float>& c0, const TVec2<float>& c1,
                   const TVec2<float>& p1, float t, TVec2<float>& out)
{
    tangentAt(p0, c0, c1, p1, t, out);
}

void bezierTangent(const TVec2<float>& p0, const TVec2<float>& c0, const TVec2<float>& c1,
                   const TVec2<float>& p1, double t, TVec2<float>& out)
{
    tangentAt(p0, c0, c1, p1, t, out);
}

} // namespace Math

namespace ObjectMath {

bool intersectRayBox(const float (&origin)[3], const Math::TBox<float>& box, const float (&direction)[3],
                     float& best)
{
    const float lower[3] = {box.min.x, box.min.y, box.min.z};
    const float upper[3] = {box.max.x, box.max.y, box.max.z};
    bool hit = false;
    for (int i = 0; i < 3; ++i) {
        // A ray parallel to this pair of faces cannot cross them, and the division below would
        // fail. Whether it runs between them is still checked when the faces of the other axes are
        // tried.
        if (direction[i] == 0)
            continue;
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        // Shares best among all faces, so the nearest one wins whatever the order. For a box from
        // 0 to 1, origin (-2, 0.5, 0.5) and direction (1, 0, 0), the minimum face sets best to 2
        // and the maximum face at 3 is then refused.
        const auto tryFace = [&](float face, double lowestT) {
            const float t = float((double(face) - origin[i]) / direction[i]);
            if (!(t >= lowestT && t < best))
                return;
            const float onJ = float(origin[j] + double(t) * direction[j]);
            const float onK = float(origin[k] + double(t) * direction[k]);
            if (lower[j] <= onJ && onJ <= upper[j] && lower[k] <= onK && onK <= upper[k]) {
                best = t;
                hit = true;
            }
        };
        // Intended: only the minimum face forgives an origin that lies just beyond it.
        tryFace(lower[i], -1e-6);
        tryFace(upper[i], 0);
    }
    return hit;
}

bool detectTriangleIntersection(const double (&a)[3], const double (&b)[3], const float (&c)[3],
                                const float (&direction)[3], const float (&origin)[3], float& best)
{
    return hitsTriangle(a, b, c, direction, origin, best, TriangleSpan::Triangle);
}

bool detectTriangleIntersection(const double (&a)[3], const float (&b)[3], const float (&c)[3],
                                const float (&direction)[3], const float (&origin)[3], float& best)
{
    return hitsTriangle(a, b, c, direction, origin, best, TriangleSpan::Triangle);
}

bool detectTriangleIntersection(const float (&a)[3], const float (&b)[3], const float (&c)[3],
                                const float (&direction)[3], const float (&origin)[3], float& best,
                                TriangleSpan span)
{
    return hitsTriangle(a, b, c, direction, origin, best, span);
}

bool intersectRaySphere(const float (&direction)[3], const float (&origin)[3], float& best,
                        const float (&centre)[3], float radius)
{
    const double fromCentre[3] = {double(origin[0]) - centre[0], double(origin[1]) - centre[1],
                                  double(origin[2]) - centre[2]};
    Math::QuadraticRoots roots;
    // The ray put into the sphere equation; the leading coefficient is 1 because the direction has
    // unit length. From (0, 0, 10) towards (0, 0, -1), a sphere of radius 2 at the origin gives
    // t^2 - 20 t + 96 = 0 with roots 8 and 12, so the hit is at 8.
    const unsigned count = Math::solveQuadratic(roots, 1, float(2 * dot(fromCentre, direction)),
                                                float(dot(fromCentre, fromCentre) - double(radius) * radius));
    if (count == 0)
        return false;
    // With a leading 1, r0 is the smaller root, the entry. If it is negative the origin is inside
    // the sphere or past it, and r1 is the exit.
    const float t = count == 1 || roots.r0 >= 0 ? roots.r0 : roots.r1;
    // A sphere behind the origin is not under the mouse; accepting its negative t would also hide every
    // real hit in front.
    if (t < 0 || !(t < best))
        return false;
    best = t;
    return true;
}

} // namespace ObjectMath
