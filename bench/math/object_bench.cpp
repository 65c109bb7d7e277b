// Picking over a mesh: the system's ray-triangle test (every step rounded through double) against a
// plain float Moller-Trumbore test, over the same rays and triangles.
#include "math/object.h"

#include "compare.h"

#include <random>
#include <vector>

namespace {

// Compares two ray-triangle tests on identical random data from a fixed seed. Each operation takes
// one ray through all 4096 triangles, carrying the nearest distance so far in a variable that both
// tests receive by reference. That variable starts at 1e30 for each ray, so no result leaks into
// the next.
struct Triangle
{
    float a[3], b[3], c[3];
};

struct Ray
{
    float origin[3], direction[3];
};

// Solves for the weights u and v along the two edges and the distance t along the ray, writing
// best only on a hit. For corners (0,0,0), (1,0,0), (0,1,0), origin (0.25,0.25,1) and direction
// (0,0,-1), the determinant is 1, u and v are 0.25 and t is 1.
bool mollerTrumbore(const Triangle& triangle, const Ray& ray, float& best)
{
    float edge1[3], edge2[3], toOrigin[3], p[3], q[3];
    for (int i = 0; i < 3; ++i) {
        edge1[i] = triangle.b[i] - triangle.a[i];
        edge2[i] = triangle.c[i] - triangle.a[i];
        toOrigin[i] = ray.origin[i] - triangle.a[i];
    }
    const auto cross = [](const float(&x)[3], const float(&y)[3], float(&out)[3]) {
        out[0] = x[1] * y[2] - x[2] * y[1];
        out[1] = x[2] * y[0] - x[0] * y[2];
        out[2] = x[0] * y[1] - x[1] * y[0];
    };
    const auto dot = [](const float(&x)[3], const float(&y)[3]) {
        return x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
    };
    cross(ray.direction, edge2, p);
    const float determinant = dot(edge1, p);
    // Zero means the ray is parallel to the plane or the triangle has no area; leaving here avoids
    // dividing by it.
    if (determinant == 0)
        return false;
    const float inverse = 1 / determinant;
    const float u = dot(toOrigin, p) * inverse;
    cross(toOrigin, edge1, q);
    const float v = dot(ray.direction, q) * inverse;
    // The small margins accept hits that rounding pushes just past an edge.
    if (u < -1e-6f || v < -1e-6f || u + v > 1.000001f)
        return false;
    const float t = dot(edge2, q) * inverse;
    // Hits behind the origin or beyond the current best are refused, while an equal distance still
    // counts. Directions are not normalised, so t is measured in lengths of the direction vector.
    if (t < 0 || t > best)
        return false;
    best = t;
    return true;
}

void pickTriangles(benchmark::State& state)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> coordinate(-1, 1);
    std::vector<Triangle> triangles(4096);
    for (Triangle& triangle : triangles)
        for (float* corner : {triangle.a, triangle.b, triangle.c})
            for (int i = 0; i < 3; ++i)
                corner[i] = coordinate(random);
    std::vector<Ray> rays(256);
    for (Ray& ray : rays)
        for (int i = 0; i < 3; ++i) {
            ray.origin[i] = 3 * coordinate(random);
            ray.direction[i] = coordinate(random);
        }
    // One operation is one ray against every triangle.
    compareSideBySide(
        state,
        [&](int index) {
            const Ray& ray = rays[static_cast<std::size_t>(index)];
            float best = 1e30f;
            // The direction goes before the origin in this call; both are float arrays of three,
            // so the compiler would not notice a swap.
            for (const Triangle& triangle : triangles)
                ObjectMath::detectTriangleIntersection(triangle.a, triangle.b, triangle.c, ray.direction,
                                                       ray.origin, best);
            benchmark::DoNotOptimize(best);
        },
        [&](int index) {
            const Ray& ray = rays[static_cast<std::size_t>(index)];
            float best = 1e30f;
            for (const Triangle& triangle : triangles)
                mollerTrumbore(triangle, ray, best);
            benchmark::DoNotOptimize(best);
        });
}

} // namespace

BENCHMARK(pickTriangles);
