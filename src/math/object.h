// Geometric tests and curves: the ray tests with which editors pick what lies under the mouse, the
// frustum test with which the scenery culls, bounding boxes, and the 2D cubic Bezier curves of roads
// and graph meshes.
//
// Picking convention: a ray is an origin o and a direction d; a hit lies at o + t d, t in units of d.
// Every ray test takes the best distance found so far (in and out) and accepts only a nearer hit, so
// running the tests over all candidates with one best distance leaves the nearest hit.
#pragma once

#include "math/vector.h"

namespace Math {

template <typename T> struct TBox
{
    TVec3<T> min, max;

    // Grows the box to contain the point. Each bound is checked on its own, so a box seeded empty
    // (min above max) takes the first point on both sides.
    void include(const T (&point)[3]);
    void include(const TVec3<T>& point);
};

struct QuadraticRoots
{
    float r0 = 0, r1 = 0;

    // The smaller non-negative root; with both roots negative this is r1, a negative value.
    float smallestNonNegative() const;
};

// Number of real roots of a x^2 + b x + c = 0 (0, 1 or 2), written to roots. A nearly vanishing a makes
// the equation linear; a single root is stored in both r0 and r1.
unsigned solveQuadratic(QuadraticRoots& roots, float a, float b, float c);

// The view volume as the scenery fills it from the camera before culling.
struct Frustum
{
    // The unprojected corners of the normalised view volume in the order (-1,-1,-1), (1,-1,-1),
    // (1,1,-1), (-1,1,-1), (-1,-1,1), (1,-1,1), (1,1,1), (-1,1,1); corners 0 to 3 lie on the near plane.
    float corner[8][3];
    // Unit normals pointing out of the volume; side plane i passes through corner i.
    float nearNormal[3];
    float farNormal[3];
    float sideNormal[4][3];

    // False when the sphere lies entirely outside one of the six planes. A sphere that only touches a
    // plane from outside counts as outside.
    bool containsSphere(const double (&centre)[3], float radius) const;
};

// Cubic Bezier curve through p0 and p1 with the control points c0 and c1.
void bezierPoint(const TVec2<float>& p0, const TVec2<float>& c0, const TVec2<float>& c1,
                 const TVec2<float>& p1, float t, TVec2<float>& out);
// Unit tangent at t; a curve without direction there gives (1, 0).
void bezierTangent(const TVec2<float>& p0, const TVec2<float>& c0, const TVec2<float>& c1,
                   const TVec2<float>& p1, float t, TVec2<float>& out);
void bezierTangent(const TVec2<float>& p0, const TVec2<float>& c0, const TVec2<float>& c1,
                   const TVec2<float>& p1, double t, TVec2<float>& out);

} // namespace Math

namespace ObjectMath {

// Slab test over the six faces. A minimum face is still reported from an origin up to 1e-6 beyond it
// (at a slightly negative t); a maximum face only at t >= 0.
bool intersectRayBox(const float (&origin)[3], const Math::TBox<float>& box, const float (&direction)[3],
                     float& best);

// Which part of the plane spanned by the edges a->b and a->c counts as a hit.
enum class TriangleSpan
{
    Triangle,     // u, v >= 0 and u + v <= 1, each within 1e-6
    Parallelogram // u and v each in [0, 1] within 1e-6: a box face given by a corner and its two neighbours
};

bool detectTriangleIntersection(const double (&a)[3], const double (&b)[3], const float (&c)[3],
                                const float (&direction)[3], const float (&origin)[3], float& best);
bool detectTriangleIntersection(const double (&a)[3], const float (&b)[3], const float (&c)[3],
                                const float (&direction)[3], const float (&origin)[3], float& best);
bool detectTriangleIntersection(const float (&a)[3], const float (&b)[3], const float (&c)[3],
                                const float (&direction)[3], const float (&origin)[3], float& best,
                                TriangleSpan span = TriangleSpan::Triangle);

// The direction must have unit length. Only hits at t >= 0 count: a sphere wholly behind the origin is
// never hit, and from inside the sphere the exit is reported.
bool intersectRaySphere(const float (&direction)[3], const float (&origin)[3], float& best,
                        const float (&centre)[3], float radius);

} // namespace ObjectMath

#include "math/object.tpl.h"
