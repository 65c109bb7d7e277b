// Ear clipping in single precision: a corner is an ear when its triangle and the triangle beyond it
// turn the polygon's way and the diagonal that cuts it off meets no other side.
#include "geometry/triangulation.h"

#include "container/buffer.h"

#include <cmath>

namespace ObjectMath {

namespace {

using Point = Math::TVec2<float>;

// The z part of the 3D cross product: positive when b lies counter-clockwise of a, zero when the
// two are parallel.
float cross(const Point& a, const Point& b)
{
    return a.x * b.y - a.y * b.x;
}

Point difference(const Point& a, const Point& b)
{
    return {a.x - b.x, a.y - b.y};
}

// -1 clockwise, +1 counter-clockwise, 0 for an area too small to turn either way.
int orientation(float signedArea)
{
    // The bound is an absolute area, not one relative to the polygon's size.
    if (signedArea < -1e-8f)
        return -1;
    if (signedArea > 1e-8f)
        return 1;
    return 0;
}

int triangleOrientation(const Point& a, const Point& b, const Point& c)
{
    // Half the sum of the three cross products is the signed area: (0,0), (1,0), (0,1) gives 0.5 *
    // (0 + 1 + 0) = 0.5, so +1.
    return orientation(0.5f * (cross(a, b) + cross(b, c) + cross(c, a)));
}

} // namespace

bool intersectSegments(const Point& p, const Point& q, const Point& s, const Point& r, float& sParameter,
                       float& tParameter)
{
    const Point alongPQ = difference(q, p);
    const Point alongSR = difference(r, s);
    const float determinant = cross(alongPQ, alongSR);
    // Parallel segments, overlapping ones included, count as not meeting, and neither parameter is
    // written.
    if (std::fabs(determinant) < 1e-6f)
        return false;
    const Point offset = difference(p, s);
    // Crossing P + t * PQ = S + s * SR with PQ removes t, and crossing it with SR removes s. For
    // P(0,0), Q(2,0), S(1,-1), R(1,1) the determinant is 4 and both parameters are 2 / 4 = 0.5.
    sParameter = cross(alongPQ, offset) / determinant;
    tParameter = cross(alongSR, offset) / determinant;
    return sParameter >= -1e-6f && sParameter <= 1.000001f && tParameter >= -1e-6f && tParameter <= 1.000001f;
}

bool triangulatePolygon(const Point points[], unsigned count, Mesh<TDef<float>>& mesh)
{
    // Cleared before the count is checked, so too few points leave an empty mesh.
    mesh.clear();
    if (count < 3)
        return false;
    mesh.resizeVertices(count);
    for (unsigned i = 0; i < count; ++i) {
        MeshVertex<TDef<float>>& vertex = mesh.vertex_field[i];
        // Vertex i is point i, so the corner numbers collected below serve directly as vertex
        // indices.
        vertex.index = i;
        vertex.marked = false;
        vertex.position[0] = points[i].x;
        vertex.position[1] = points[i].y;
        vertex.position[2] = 0;
    }

    float area = 0;
    for (unsigned j = 0; j < count; ++j) {
        const Point& next = points[j + 1 == count ? 0 : j + 1];
        // Shoelace formula: the unit square taken counter-clockwise adds 0, 0.5, 0.5 and 0, an
        // area of 1.
        area += 0.5f * (points[j].x * next.y - next.x * points[j].y);
    }
    const int orient = orientation(area);

    // The remaining corners of the polygon, and the corners of the clipped triangles, three each.
    Buffer<unsigned, 1024, Strategy::Primitive> corners;
    for (unsigned i = 0; i < count; ++i)
        corners.append(i);
    Buffer<unsigned, 1024, Strategy::Primitive> clipped;

    bool failed = false;
    unsigned position = 0;
    while (corners.count() > 3 && !failed) {
        const unsigned remaining = corners.count();
        // Intended: attempts are limited by the input's corner count, not by the remaining ones.
        for (unsigned attempts = 1;; ++attempts) {
            // Each attempt moves one corner on, and no more corners remain than were given, so by
            // this point each remaining corner has been tried as b.
            if (attempts > count) {
                failed = true;
                break;
            }
            const unsigned a = corners[position];
            const unsigned positionB = position + 1 == remaining ? 0 : position + 1;
            const unsigned b = corners[positionB];
            const unsigned c = corners[(positionB + 1) % remaining];
            const unsigned d = corners[(positionB + 2) % remaining];
            position = positionB;
            // The second test keeps the corner at c turning the right way once b is gone. With
            // four corners left, a, c, d is also the final triangle.
            if (triangleOrientation(points[a], points[b], points[c]) != orient ||
                triangleOrientation(points[a], points[c], points[d]) != orient)
                continue;
            bool diagonalCrosses = false;
            for (unsigned j = 0; j < remaining && !diagonalCrosses; ++j) {
                const unsigned from = corners[j];
                const unsigned to = corners[j + 1 == remaining ? 0 : j + 1];
                // Sides that share an end with the diagonal a-c would be reported as meeting it
                // there. This also leaves out both sides at b.
                if (from == a || from == c || to == a || to == c)
                    continue;
                float sParameter = 0;
                float tParameter = 0;
                diagonalCrosses =
                    intersectSegments(points[a], points[c], points[from], points[to], sParameter, tParameter);
            }
            if (diagonalCrosses)
                continue;
            clipped.append(a);
            clipped.append(b);
            clipped.append(c);
            // Only the ear's tip goes: clipping 0, 1, 2 from corners 0, 1, 2, 3 leaves 0, 2, 3,
            // and the search goes on from 2.
            corners.erase(positionB);
            // The position now holds c.
            position = positionB == corners.count() ? 0 : positionB;
            break;
        }
    }
    // The last three corners form a triangle themselves. After a failure more than three remain,
    // and none of them are added.
    if (!failed) {
        for (unsigned k = 0; k < 3; ++k)
            clipped.append(corners[k]);
    }

    const unsigned triangleCount = clipped.count() / 3;
    mesh.triangle_field.setSize(triangleCount);
    for (unsigned t = 0; t < triangleCount; ++t) {
        // Triangles hold pointers into vertex_field, which therefore has its final size before
        // this loop.
        MeshTriangle<TDef<float>>& triangle = mesh.triangle_field[t];
        triangle.index = t;
        triangle.marked = false;
        for (unsigned k = 0; k < 3; ++k)
            triangle.v[k] = &mesh.vertex_field[clipped[3 * t + k]];
    }
    return !failed;
}

} // namespace ObjectMath
