// Graph-mesh generation on a long curved road cross-section: createGeometry per mode (time per detail
// level) with the hull welding against a std::unordered_map on the same keys, the one-pass vertex
// renumbering of split mirroring against per-vertex decrements, and the column-parallel normal map
// against a row-parallel one.
#include "general/parallel_for.h"
#include "geometry/graph_mesh/graph_mesh.h"

#include "compare.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <unordered_map>

namespace {

using Geometry = CGS::Geometry<CGS::StdDef>;

// A crown with shoulders, 48 wide, in eight curved edges, swept along a winding profile 40 long.
void curvedMesh(GraphMesh& mesh)
{
    // Half the width: x runs from 24 at n = 0 through 0 at n = 4 to -24 at n = 8, and the sine
    // lifts the middle node to 0.6 while both ends stay at about 0.
    const float width = 24;
    const unsigned nodes = 9;
    for (Graph* graph : {&mesh.graph, &mesh.physical_graph}) {
        graph->nodes.clear();
        graph->edges.clear();
        for (unsigned n = 0; n < nodes; ++n) {
            const float t = float(n) / (nodes - 1);
            Graph::Node node;
            node.position = {width * (1 - 2 * t), 0.6f * std::sin(3.14159f * t)};
            graph->nodes.append(node);
        }
        for (unsigned n = 0; n + 1 < nodes; ++n) {
            Graph::Edge edge;
            edge.node = {n, n + 1};
            // Edge n leaves node n and enters node n + 1, so the first node gets no in_edge here
            // and the last no out_edge; both keep the default of Graph::Node.
            graph->nodes[n].out_edge = n;
            graph->nodes[n + 1].in_edge = n;
            graph->edges.append(edge);
        }
        graph->computeDistances();
    }
    for (GraphMesh::ProfileBuffer* profile : {&mesh.profile, &mesh.physical_profile}) {
        profile->clear();
        for (unsigned k = 0; k < 9; ++k) {
            Profile::Node node;
            // Nine nodes 5 apart run from -20 to 20, which gives eight profile segments.
            node.position = {-20 + 5.0f * k, 0.8f * std::sin(float(k))};
            node.control = {1, 1};
            profile->append(node);
        }
    }
}

const GraphMesh& benchMesh()
{
    static GraphMesh mesh;
    // The mesh is filled on the first call; afterwards its node list is no longer empty, so later
    // calls return the same mesh.
    if (mesh.graph.nodes.isEmpty())
        curvedMesh(mesh);
    return mesh;
}

// The hull description that createGeometry welds in this mode.
const Graph::MeshDescription& hullDescription(int mode)
{
    // One description is cached per mode, and the mode is used directly as the index, so it must
    // be 0, 1 or 2.
    static Graph::MeshDescription descriptions[3];
    Graph::MeshDescription& desc = descriptions[mode];
    if (desc.vertices.isEmpty()) {
        const GraphMesh& mesh = benchMesh();
        // Split passes 0.25 * 0.25 = 0.0625 to defineSurface where the other modes pass 0.25.
        const float f = mode == Graph::Split ? 0.25f : 1;
        // Eight profile segments times eight graph edges append 64 surfaces to the same
        // description.
        for (unsigned k = 0; k + 1 < mesh.physical_profile.count(); ++k)
            for (unsigned i = 0; i < mesh.physical_graph.edges.count(); ++i)
                Graph::defineSurface(mesh.physical_graph, mesh.physical_profile[k],
                                     mesh.physical_profile[k + 1], i, 0.25f, 0.25f * f, 8, 4, desc, mode, 0);
        // Mirroring comes after the loops because it has to see the surfaces of all segments and
        // edges together.
        if (mode == Graph::Split)
            Graph::mirrorSplit(desc);
    }
    return desc;
}

struct KeyHash
{
    std::size_t operator()(const TVertexIntPosition& key) const { return VertexHash::hash(key); }
};

void BM_CreateGeometry(benchmark::State& state)
{
    const int mode = int(state.range(0));
    const GraphMesh& mesh = benchMesh();
    // With failbit set, std::cout drops whatever is written to it, so printing during the timed
    // loop neither clutters the report nor costs terminal output. The clear() after the loop turns
    // it on again.
    std::cout.setstate(std::ios::failbit);
    Geometry geometry;
    unsigned levels = 0;
    for (auto _ : state)
        levels = GraphMesh::createGeometry(geometry, mesh, 0.5f, 8, 4, mode, 0, 0);
    std::cout.clear();
    state.counters["levels"] = levels;
    // The rate multiplies the levels by the iterations and divides by the elapsed time, and
    // kInvert turns that into seconds per level: 4 levels in 8 ms are 500 per second, inverted
    // 0.002.
    state.counters["ns_per_level"] = benchmark::Counter(
        double(levels), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["hull_vertices"] = hullDescription(mode).vertices.count();
}
BENCHMARK(BM_CreateGeometry)
    ->Arg(Graph::Plain)
    ->Arg(Graph::Split)
    ->Arg(Graph::Ramp)
    ->Unit(benchmark::kMillisecond);

// The welding of convertDescriptionToHull against a std::unordered_map on the same keys.
void BM_HullWelding(benchmark::State& state)
{
    // Fetched before the comparison starts, so building the description on first use is not timed.
    const Graph::MeshDescription& hull = hullDescription(int(state.range(0)));
    VertexTable table;
    std::unordered_map<TVertexIntPosition, unsigned, KeyHash> reference;
    compareRunsSideBySide(
        state,
        [&] {
            // Clearing and reserving belong to the timed work on both sides, and each run
            // therefore welds from an empty table.
            table.clear();
            table.reserve(hull.vertices.count());
            for (const Graph::TVertex& vertex : hull.vertices)
                benchmark::DoNotOptimize(table.indexOf(vertex.position));
        },
        [&] {
            reference.clear();
            reference.reserve(hull.vertices.count());
            for (const Graph::TVertex& vertex : hull.vertices) {
                TVertexIntPosition key;
                // The key comes from the table's own quantize, so that the reference differs in
                // the container and not in the rounding of positions.
                VertexTable::quantize(vertex.position, 1e-8, key);
                benchmark::DoNotOptimize(
                    reference.try_emplace(key, unsigned(reference.size())).first->second);
            }
        },
        hull.vertices.count());
    // Both containers still hold the result of their last run. Only the number of distinct
    // positions is compared, not the index of each vertex.
    if (reference.size() != table.positions().count())
        state.SkipWithError("the weldings differ");
    state.counters["vertices"] = hull.vertices.count();
    state.counters["welded"] = table.positions().count();
}
BENCHMARK(BM_HullWelding)->Arg(Graph::Plain)->Arg(Graph::Split)->Arg(Graph::Ramp);

// A large turned split before its far vertices are removed: every vertex of the left half goes.
const Graph::MeshDescription& clippedSplit()
{
    static Graph::MeshDescription desc;
    if (desc.vertices.isEmpty()) {
        const unsigned columns = 200, rows = 120;
        for (unsigned z = 0; z < rows; ++z)
            for (unsigned x = 0; x < columns; ++x)
                desc.vertices.append(
                    {{float(x) - columns / 2.0f + 0.5f, 0, float(z)}, {0, 1, 0}, {1, 0, 0}, {0, 0}});
        // Quads only on the near side, as the clipping leaves them.
        for (unsigned z = 1; z < rows; ++z)
            for (unsigned x = columns / 2 + 1; x < columns; ++x) {
                const unsigned i = z * columns + x;
                for (unsigned index : {i, i - 1, i - columns - 1, i - columns})
                    desc.quad_indices.append(index);
            }
    }
    return desc;
}

// The per-vertex renumbering: each removed vertex decrements every index above the kept count.
void removeFarVerticesOneByOne(Graph::MeshDescription& desc)
{
    static Buffer<Graph::TVertex, 0, Strategy::Primitive> kept;
    kept.clear();
    for (const Graph::TVertex& vertex : desc.vertices) {
        // The small tolerance keeps vertices that rounding has pushed just left of the axis.
        if (vertex.position[0] >= -1e-6f) {
            kept.append(vertex);
            continue;
        }
        // The kept vertices have taken the numbers 0 to k - 1, so k is the removed vertex's own
        // number after the earlier removals, and only indices above it move. In the first row k
        // stays 0 for 100 removals, which brings index 100 down to 0.
        const unsigned k = kept.count();
        unsigned* indices = desc.quad_indices.begin();
        // Each iteration changes just its own index, so the order within a pass does not matter;
        // the passes themselves must run one after another, since each relies on the numbering
        // left by the one before.
        System::parallelFor(0, desc.quad_indices.count(), [indices, k](unsigned j) {
            if (indices[j] > k)
                --indices[j];
        });
    }
    // The vertices are replaced only after the loop, which is still reading them.
    desc.vertices.clear();
    desc.vertices.append(kept.begin(), kept.count());
}

void copyDescription(Graph::MeshDescription& target, const Graph::MeshDescription& source)
{
    target.clear();
    target.vertices.append(source.vertices.begin(), source.vertices.count());
    target.quad_indices.append(source.quad_indices.begin(), source.quad_indices.count());
}

void BM_MirrorRenumbering(benchmark::State& state)
{
    const Graph::MeshDescription& source = clippedSplit();
    Graph::MeshDescription ours, reference;
    compareRunsSideBySide(
        state,
        [&] {
            // Renumbering changes the description in place, so every run needs a fresh copy. Both
            // sides copy inside their own run, and both times include it.
            copyDescription(ours, source);
            Graph::removeFarVertices(ours);
        },
        [&] {
            copyDescription(reference, source);
            removeFarVerticesOneByOne(reference);
        });
    for (unsigned j = 0; j < ours.quad_indices.count(); ++j)
        if (ours.quad_indices[j] != reference.quad_indices[j])
            state.SkipWithError("the renumberings differ");
    state.counters["vertices"] = source.vertices.count();
}
BENCHMARK(BM_MirrorRenumbering)->Unit(benchmark::kMillisecond);

// The same normals with the rows as the parallel iterations.
void heightToNormalMapByRows(GenericImage& output, const GenericImage& height, float strength)
{
    const unsigned width = height.width(), rows = height.height();
    output.setDimensions(width, rows, 3);
    const auto h = [&height](unsigned x, unsigned y) { return float(height.pixel(x, y)[0]); };
    System::parallelFor(0, rows, [&](unsigned y) {
        // Neighbours wrap around at the borders, so the map tiles: row 0 takes the last row as its
        // upper neighbour, and the columns below do the same.
        const unsigned up = y == 0 ? rows - 1 : y - 1;
        const unsigned down = y + 1 == rows ? 0 : y + 1;
        unsigned char* pixel = output.pixel(0, y);
        for (unsigned x = 0; x < width; ++x, pixel += 3) {
            const unsigned left = x == 0 ? width - 1 : x - 1;
            const unsigned right = x + 1 == width ? 0 : x + 1;
            // The normal leans against the slope. With strength 0.01, 200 on the right, 100 on the
            // left and no vertical slope, fx is -1, the length is the square root of 2, and the
            // normal is about (-0.707, 0, 0.707).
            const float fx = -(h(right, y) - h(left, y)) * strength;
            const float fy = -(h(x, down) - h(x, up)) * strength;
            const float length = std::sqrt(fx * fx + fy * fy + 1);
            pixel[0] = NormalCoding::encode(fx / length);
            pixel[1] = NormalCoding::encode(fy / length);
            pixel[2] = NormalCoding::encode(1 / length);
        }
    });
}

void BM_HeightToNormalMap(benchmark::State& state)
{
    const unsigned side = 4096;
    static GenericImage height(side, side, 3);
    for (unsigned y = 0; y < side; ++y)
        for (unsigned x = 0; x < side; ++x)
            height.pixel(x, y)[0] = static_cast<unsigned char>((x * 7 + y * 13 + (x * y >> 5)) & 0xFF);
    GenericImage ours, reference;
    compareRunsSideBySide(
        state, [&] { Graph::heightToNormalMap(ours, height, 1, 1, 0.01f); },
        [&] { heightToNormalMapByRows(reference, height, 0.01f); });
    // The comparison is exact, so the reference must keep the same arithmetic and rounding as
    // heightToNormalMap; a difference of one in a single byte fails the benchmark.
    if (std::memcmp(ours.data(), reference.data(), ours.byteCount()) != 0)
        state.SkipWithError("the normal maps differ");
}
BENCHMARK(BM_HeightToNormalMap)->Unit(benchmark::kMillisecond);

} // namespace
