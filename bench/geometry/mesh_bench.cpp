// Mesh operations on a grid of about one million triangles: edge generation through per-vertex
// buckets against a straightforward std::unordered_map edge build, compaction against copying the
// same arrays, and normal generation against a plain float loop.
#include "geometry/mesh.h"

#include "compare.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

using VsMesh = ObjectMath::Mesh<TVsDef<float>>;

// 709 x 709 vertices, every grid cell split into two triangles: 1,002,528 triangles.
constexpr unsigned gridSide = 709;

void buildGrid(VsMesh& mesh)
{
    mesh.clear();
    // The vertices get their final size before any triangle is made, because triangles store raw
    // pointers into this field and resizing it later could leave them dangling.
    mesh.vertex_field.setSize(gridSide * gridSide);
    for (unsigned y = 0; y < gridSide; ++y) {
        for (unsigned x = 0; x < gridSide; ++x) {
            VsMesh::Vertex& vertex = mesh.vertex_field[y * gridSide + x];
            vertex.index = y * gridSide + x;
            vertex.position[0] = float(x);
            vertex.position[1] = float(y);
            vertex.position[2] = std::sin(float(x) * 0.1f) * std::cos(float(y) * 0.1f);
        }
    }
    const unsigned cells = gridSide - 1;
    mesh.triangle_field.setSize(cells * cells * 2);
    unsigned t = 0;
    for (unsigned y = 0; y < cells; ++y) {
        for (unsigned x = 0; x < cells; ++x) {
            VsMesh::Vertex* corner = &mesh.vertex_field[y * gridSide + x];
            // The index t lives outside the lambda and advances with each call, so a triangle's
            // index equals its place in triangle_field.
            const auto add = [&](VsMesh::Vertex* a, VsMesh::Vertex* b, VsMesh::Vertex* c) {
                VsMesh::Triangle& triangle = mesh.triangle_field[t];
                triangle.index = t++;
                triangle.v[0] = a;
                triangle.v[1] = b;
                triangle.v[2] = c;
            };
            // Both triangles run the same way round and share the diagonal from corner to corner +
            // gridSide + 1, which they cross in opposite directions. Their normals therefore point
            // to the same side.
            add(corner, corner + 1, corner + gridSide + 1);
            add(corner, corner + gridSide + 1, corner + gridSide);
        }
    }
}

VsMesh& gridMesh()
{
    // The benchmarks here share this one mesh and change its edges and normals, so each has to set
    // up the state it needs; the positions and triangles come from the first call.
    static VsMesh mesh;
    if (mesh.vertex_field.isEmpty())
        buildGrid(mesh);
    return mesh;
}

// The textbook edge build: one hash map from the sorted vertex pair to the edge.
std::vector<VsMesh::Edge> hashMapEdges(VsMesh& mesh)
{
    std::vector<VsMesh::Edge> edges;
    std::unordered_map<std::uint64_t, unsigned> byEnds;
    // Three sides per triangle, each shared by two triangles, give 3/2 edges per triangle. This is
    // an estimate, since border edges have a single triangle: the grid has 1,505,208 edges for
    // 1,503,792 reserved.
    byEnds.reserve(std::size_t{mesh.triangle_field.count()} * 3 / 2);
    edges.reserve(std::size_t{mesh.triangle_field.count()} * 3 / 2);
    const VsMesh::Vertex* base = mesh.vertex_field.data();
    for (VsMesh::Triangle& triangle : mesh.triangle_field) {
        for (unsigned c = 0; c < 3; ++c) {
            VsMesh::Vertex* a = triangle.v[c];
            VsMesh::Vertex* b = triangle.v[(c + 1) % 3];
            const std::uint64_t first = std::uint64_t(a - base);
            const std::uint64_t second = std::uint64_t(b - base);
            // The smaller vertex index goes into the upper 32 bits, so both directions of a side
            // give the same key: 5 to 2 and 2 to 5 both become 2 << 32 | 5. The indices must fit
            // in 32 bits.
            const std::uint64_t key = first < second ? first << 32 | second : second << 32 | first;
            // The value offered is the index the next edge will have; it is stored only if the key
            // is new.
            const auto [entry, created] = byEnds.try_emplace(key, unsigned(edges.size()));
            if (!created) {
                // The second triangle on a side fills neighbor[1]. This assumes at most two
                // triangles per edge, as in the grid; a third would overwrite the second.
                edges[entry->second].neighbor[1].set(&triangle);
                continue;
            }
            VsMesh::Edge& edge = edges.emplace_back();
            edge.index = entry->second;
            // The edge keeps the direction of the triangle that met it first, although its key is
            // sorted.
            edge.v[0] = a;
            edge.v[1] = b;
            edge.neighbor[0].set(&triangle);
        }
    }
    return edges;
}

void generateEdges(benchmark::State& state)
{
    VsMesh& mesh = gridMesh();
    compareRunsSideBySide(
        state,
        [&] {
            // Dropping the edges of the previous run makes each run build them from an empty
            // field.
            mesh.edge_field.setSize(0);
            mesh.generateEdges();
            benchmark::DoNotOptimize(mesh.edge_field.data());
        },
        [&] {
            std::vector<VsMesh::Edge> edges = hashMapEdges(mesh);
            benchmark::DoNotOptimize(edges.data());
        });
    state.counters["edges"] = mesh.edge_field.count();
}
BENCHMARK(generateEdges)->Unit(benchmark::kMillisecond);

// Nothing is removed, so every run does the whole work: copy faces and edges, move every face link.
// The reference copies the same bytes.
void compact(benchmark::State& state)
{
    VsMesh& mesh = gridMesh();
    // The edges must exist before the buffers below are sized from their count, and this benchmark
    // cannot count on another one having made them.
    mesh.generateEdges();
    std::vector<VsMesh::Triangle> triangles(mesh.triangle_field.count());
    std::vector<VsMesh::Edge> edges(mesh.edge_field.count());
    compareRunsSideBySide(
        state,
        [&] {
            mesh.compact();
            benchmark::DoNotOptimize(mesh.edge_field.data());
        },
        [&] {
            // The cast to void* tells the compiler that the raw copy over class objects is
            // intended. The copied pointers still lead into the mesh, which is enough for a
            // measure of copying speed.
            std::memcpy(static_cast<void*>(triangles.data()), mesh.triangle_field.data(),
                        triangles.size() * sizeof(VsMesh::Triangle));
            std::memcpy(static_cast<void*>(edges.data()), mesh.edge_field.data(),
                        edges.size() * sizeof(VsMesh::Edge));
            benchmark::ClobberMemory();
        });
}
BENCHMARK(compact)->Unit(benchmark::kMillisecond);

// The reference: float cross products summed per vertex and normalised, no rounding through double.
void plainNormals(VsMesh& mesh)
{
    // The normals are summed in place, so what the previous run left must be cleared first.
    for (VsMesh::Vertex& vertex : mesh.vertex_field)
        vertex.normal[0] = vertex.normal[1] = vertex.normal[2] = 0;
    for (VsMesh::Triangle& triangle : mesh.triangle_field) {
        const float* p0 = triangle.v[0]->position;
        const float* p1 = triangle.v[1]->position;
        const float* p2 = triangle.v[2]->position;
        const float u[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const float w[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        // The cross product is not normalised here, and its length is twice the triangle's area,
        // so larger triangles weigh more in a vertex's sum. For u = (1, 0, 0) and w = (1, 1, 0) it
        // is (0, 0, 1).
        const float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        for (VsMesh::Vertex* corner : triangle.v) {
            for (int k = 0; k < 3; ++k)
                corner->normal[k] += n[k];
        }
    }
    for (VsMesh::Vertex& vertex : mesh.vertex_field) {
        float* n = vertex.normal;
        const float squared = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
        // Sums no longer than 0.001 stay as they are, which avoids dividing by zero for vertices
        // without triangles or with cancelling faces.
        if (squared > 1e-6f) {
            const float length = std::sqrt(squared);
            n[0] /= length;
            n[1] /= length;
            n[2] /= length;
        }
    }
}

void updateNormals(benchmark::State& state)
{
    VsMesh& mesh = gridMesh();
    // Both sides overwrite the normals of the same mesh and read only positions and triangles, so
    // neither changes the other's input.
    compareRunsSideBySide(
        state, [&] { mesh.updateNormals(); }, [&] { plainNormals(mesh); });
}
BENCHMARK(updateNormals)->Unit(benchmark::kMillisecond);

} // namespace
