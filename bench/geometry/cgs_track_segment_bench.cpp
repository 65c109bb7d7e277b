// Bending a 100,000-vertex tile along a long curved segment with the parallel loop against the same
// bend on one thread. "ratio" is parallel time over serial time, "speedup" its inverse.
#include "compare.h"

#include "general/parallel_for.h"
#include "geometry/cgs_track_segment.h"

#include <cmath>
#include <cstring>

namespace {

using Geometry = CGS::Geometry<CGS::StdDef>;
using Hull = CGS::StdDef::Hull;

// A road surface of columns x rows vertices, 8 wide and 20 long, drawn by one render object with
// normals, tangents and one texture layer, with the same grid as its visual mesh.
void makeRoadTile(CGS::Tile& tile, unsigned columns, unsigned rows)
{
    tile.name = "road";
    Geometry& geometry = tile.geometry;
    geometry.object_field.setSize(1);
    CGS::SubGeometryA<CGS::StdDef>& object = geometry.object_field[0];
    object.name = "surface";
    object.vs_hull_field.setSize(1);
    Hull& mesh = object.vs_hull_field[0];
    const unsigned count = columns * rows;
    // The vertices get their final count before the quads are built, because the quads keep
    // pointers into this array and resizing it later could leave them dangling.
    mesh.vertex_field.setSize(count);
    geometry.material_field.setSize(1);
    geometry.material_field[0].object_field.setSize(1);
    CGS::RenderObjectA<CGS::StdDef>& renderObject = geometry.material_field[0].object_field[0];
    renderObject.targetName = "surface";
    CGS::VertexPool::setSize(renderObject.vpool, count, 1,
                             CGS::VertexPool::NormalFlag | CGS::VertexPool::TangentFlag);
    // The pool's own vertex size, in floats, sets where each vertex starts; it must be at least
    // the 11 floats copied below, or neighbouring vertices would overwrite each other.
    const unsigned stride = renderObject.vpool.vsize();
    for (unsigned i = 0; i < count; ++i) {
        // Both parameters reach 1 on the last column and row, so the tile needs at least two of
        // each or the division is by zero. With 400 columns and 250 rows, vertex 401 is column 1
        // of row 1: u = 1/399, v = 1/249.
        const float u = float(i % columns) / float(columns - 1);
        const float v = float(i / columns) / float(rows - 1);
        const float x = 8 * (u - 0.5f);
        const float z = 20 * v;
        const float y = 0.1f * std::sin(3 * x) * std::cos(z);
        Hull::Vertex& vertex = mesh.vertex_field[i];
        vertex.position[0] = x;
        vertex.position[1] = y;
        vertex.position[2] = z;
        vertex.normal[0] = vertex.normal[2] = 0;
        vertex.normal[1] = 1;
        // Position, normal, tangent along x and texture coordinates. The normal stays straight up
        // although the surface ripples by up to 0.1, the same as in the mesh vertex.
        const float values[11] = {x, y, z, 0, 1, 0, 1, 0, 0, u, v};
        std::memcpy(renderObject.vpool.vdata.data() + std::size_t{i} * stride, values, sizeof values);
    }
    const unsigned quads = (columns - 1) * (rows - 1);
    mesh.quad_field.setSize(quads);
    renderObject.indices.setSize(quads * 4);
    renderObject.quads = quads;
    for (unsigned row = 0; row + 1 < rows; ++row) {
        for (unsigned column = 0; column + 1 < columns; ++column) {
            const unsigned q = row * (columns - 1) + column;
            // The corners go round the cell instead of zigzagging: with 400 columns, quad 0 is 0,
            // 1, 401, 400. Mesh and render object share this order, one as pointers and the other
            // as indices.
            const unsigned corners[4] = {row * columns + column, row * columns + column + 1,
                                         (row + 1) * columns + column + 1, (row + 1) * columns + column};
            for (unsigned c = 0; c < 4; ++c) {
                mesh.quad_field[q].v[c] = &mesh.vertex_field[corners[c]];
                renderObject.indices[q * 4 + c] = corners[c];
            }
        }
    }
    mesh.generateEdges();
    geometry.resetSystems();
    geometry.remap(-1);
    tile.updateDimensions();
}

// A segment 200 long that turns a quarter and climbs, so the tile is copied ten times.
void placeSegment(CGS::TrackSegment& segment)
{
    CGS::TTrackNode& first = segment.end_point[0].node;
    CGS::TTrackNode& second = segment.end_point[1].node;
    // The offset (140, 10, 140) is about 198 long, close to ten tile lengths of 20.
    second.coordinates.remainder[0] = 140;
    second.coordinates.remainder[1] = 10;
    second.coordinates.remainder[2] = 140;
    second.direction[0] = 0;
    second.direction[2] = -1;
    first.scale[0] = first.scale[1] = 1;
    second.scale[0] = second.scale[1] = 1;
    segment.updateControlPoints(50000, 0.39f, 0.39f);
}

void BendParallelAgainstSerial(benchmark::State& state)
{
    CGS::Tile tile;
    makeRoadTile(tile, 400, 250);
    CGS::TrackSegment segment;
    placeSegment(segment);
    // Both results outlive the single runs, so later bends write into geometries that are already
    // filled, and the parallel one can still be read after the comparison.
    Geometry parallel, serial;
    compareRunsSideBySide(
        state,
        [&] {
            segment.bend(&tile, &parallel);
            benchmark::DoNotOptimize(parallel.material_field.data());
        },
        [&] {
            // The limit is local to this lambda, so it covers the serial bend without reaching
            // into the parallel runs.
            System::ParallelismLimit oneThread(1);
            segment.bend(&tile, &serial);
            benchmark::DoNotOptimize(serial.material_field.data());
        });
    // The comparison must have run before these reads: a counter that is not set reads as 0, and
    // the speedup is then reported as 0 instead of dividing by zero.
    const double parallelTime = state.counters["ours_ns"].value;
    const double serialTime = state.counters["std_ns"].value;
    state.counters["speedup"] = parallelTime > 0 ? serialTime / parallelTime : 0;
    state.counters["bent_vertices"] = double(parallel.material_field[0].object_field[0].vpool.vcnt);
}
BENCHMARK(BendParallelAgainstSerial)->Unit(benchmark::kMillisecond);

} // namespace
