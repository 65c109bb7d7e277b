// Mesh smoothing of a CGS object: "relax" evens out the edge lengths of the visual detail meshes and
// copies the result into the render objects; "ease" drops sliver triangles from the render objects.
#include "app/resource_classes/cgs/cgs_file.h"

#include "app/resource_classes/cgs/whole_edits.h"
#include "general/parallel_for.h"
#include "geometry/converter/vertex_hash_table.h"
#include "string/convert.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace App {

namespace {

using Hull = CGS::StdDef::Hull;

// A welding table over the positions of one detail mesh and the mesh vertex each of its keys came from.
struct THullTable
{
    Converter::VertexHashTable<Converter::PoolVertex> table;
    std::vector<unsigned> vertexOf;
};

// A render object of the relaxed object and its vertices' mesh vertices.
struct TMapping
{
    CGSFile::RenderObject* renderObject;
    std::vector<unsigned> vertex;
};

void buildTable(const Hull& mesh, THullTable& hull)
{
    hull.table.reserve(mesh.vertex_field.count());
    for (unsigned i = 0; i < mesh.vertex_field.count(); ++i) {
        Converter::PoolVertex key;
        std::copy_n(mesh.vertex_field[i].position, 3, key.position);
        if (hull.table.findOrInsert(key) == hull.vertexOf.size())
            hull.vertexOf.push_back(i);
    }
}

// Maps every render vertex to its mesh vertex; false when one has no match.
bool mapRenderObject(const CGSFile::RenderObject& renderObject, const THullTable& hull, TMapping& mapping)
{
    const CGS::VertexPool& pool = renderObject.vpool;
    const unsigned stride = pool.vsize();
    mapping.vertex.resize(pool.vcnt);
    for (unsigned i = 0; i < pool.vcnt; ++i) {
        Converter::PoolVertex key;
        std::copy_n(pool.vdata.data() + std::size_t(i) * stride, 3, key.position);
        unsigned index = 0;
        if (!hull.table.lookup(key, index))
            return false;
        mapping.vertex[i] = hull.vertexOf[index];
    }
    return true;
}

unsigned vertexIndex(const Hull& mesh, const ObjectMath::MeshVertex<TVsDef<float>>* vertex)
{
    return static_cast<unsigned>(vertex - mesh.vertex_field.data());
}

// A progress line of a relaxation under way: without the memory for it, the relaxation goes on without.
void progress(const char* line) noexcept
{
    showBestEffort([line] { consolePrintAndUpdate(line); });
}

// One pass of edge equalisation and centroid pull over the mesh; the room of the three buffers is taken
// beforehand, so that it needs no memory.
void relaxMesh(Hull& mesh, std::vector<float>& lengths, std::vector<float>& sums, std::vector<float>& counts)
{
    const unsigned edges = mesh.edge_field.count();
    const unsigned vertices = mesh.vertex_field.count();
    std::fill(sums.begin(), sums.end(), 0.f);
    std::fill(counts.begin(), counts.end(), 0.f);
    lengths.resize(edges);
    progress(" Calculating edge lengths...");
    System::parallelFor(0, edges, [&mesh, &lengths](unsigned e) {
        const float* a = mesh.edge_field[e].v[0]->position;
        const float* b = mesh.edge_field[e].v[1]->position;
        const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
        const float square = dx * dx + dy * dy + dz * dz;
        lengths[e] = std::sqrt(square);
    });
    progress(" Forwarding edge lengths to vertices...");
    for (unsigned e = 0; e < edges; ++e)
        for (unsigned k = 0; k < 2; ++k) {
            const unsigned v = vertexIndex(mesh, mesh.edge_field[e].v[k]);
            sums[v] += lengths[e];
            counts[v] += 1.f;
        }
    progress(" Equalizing vertex edge lengths...");
    System::parallelFor(
        0, vertices, [&sums, &counts](unsigned v) { sums[v] = counts[v] > 0 ? sums[v] / counts[v] : 0.f; });
    progress(" Relaxing edges...");
    for (unsigned e = 0; e < edges; ++e) {
        const float length = lengths[e];
        // A collapsed edge has no direction to push along.
        if (!(length > 1e-12f))
            continue;
        float* a = mesh.edge_field[e].v[0]->position;
        float* b = mesh.edge_field[e].v[1]->position;
        const float meanA = sums[vertexIndex(mesh, mesh.edge_field[e].v[0])];
        const float meanB = sums[vertexIndex(mesh, mesh.edge_field[e].v[1])];
        const float fa = std::clamp(0.25f * (meanA - length) / length, -0.5f, 0.5f);
        const float fb = std::clamp(0.25f * (meanB - length) / length, -0.5f, 0.5f);
        const float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        for (unsigned c = 0; c < 3; ++c)
            b[c] += fb * d[c];
        for (unsigned c = 0; c < 3; ++c)
            a[c] -= fa * d[c];
    }
    progress(" Relaxing triangles...");
    for (auto& triangle : mesh.triangle_field) {
        float center[3];
        for (unsigned c = 0; c < 3; ++c)
            center[c] =
                (triangle.v[0]->position[c] + triangle.v[1]->position[c] + triangle.v[2]->position[c]) / 3.f;
        for (unsigned k = 0; k < 3; ++k)
            for (unsigned c = 0; c < 3; ++c)
                triangle.v[k]->position[c] = 0.95f * triangle.v[k]->position[c] + 0.05f * center[c];
    }
    progress(" Iteration done");
}

float distance(const float* a, const float* b)
{
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    const float square = dx * dx + dy * dy + dz * dz;
    return std::sqrt(square);
}

} // namespace

CGSFile::Object* CGSFile::smoothingTarget()
{
    TLocation at;
    locate(CLI::interpretor().executingFolder, at);
    if (at.document != this || !at.object)
        return nullptr;
    if (!at.object->vs_hull_field.count() || !at.object->vs_hull_field[0].vertex_field.count()) {
        consolePrint("Nothing to do");
        return nullptr;
    }
    return at.object;
}

void CGSFile::relax(const StringTemplate<char>& iterations)
{
    Object* target = smoothingTarget();
    if (!target)
        return;
    Object& object = *target;
    unsigned count = 5;
    if (!convert(iterations.c_str(), count)) {
        consolePrint("Iteration count not specified. Setting to 5");
        count = 5;
    }
    const unsigned details = object.vs_hull_field.count();
    consolePrintAndUpdate("Creating visual hull mapping");
    std::vector<THullTable> tables(details);
    for (unsigned d = 0; d < details; ++d)
        buildTable(object.vs_hull_field[d], tables[d]);
    consolePrintAndUpdate("Mapping rendered geometry to hull mapping");
    std::vector<TMapping> mappings;
    for (Material& material : geometry.material_field)
        for (RenderObject& renderObject : material.object_field) {
            if (renderObject.target != &object)
                continue;
            TMapping mapping{&renderObject, {}};
            if (renderObject.detail >= details ||
                !mapRenderObject(renderObject, tables[renderObject.detail], mapping)) {
                consolePrint("Unable to map render object of material '" + material.name + "' (detail " +
                             StringTemplate<char>(renderObject.detail) + ") to the visual hull");
                return;
            }
            mappings.push_back(std::move(mapping));
        }
    // The edges that meshes lack and the room of the passes are made before any vertex moves, so that the
    // relaxation itself needs no memory; edges made for a relaxation that cannot go ahead go again.
    std::vector<bool> edgesMade(details, false);
    std::vector<float> lengths, sums, counts;
    try {
        std::size_t edges = 0, points = 0;
        for (unsigned d = 0; d < details; ++d) {
            Hull& mesh = object.vs_hull_field[d];
            if (!mesh.edge_field.count()) {
                mesh.generateEdges();
                edgesMade[d] = true;
            }
            edges = std::max<std::size_t>(edges, mesh.edge_field.count());
            points = std::max<std::size_t>(points, mesh.vertex_field.count());
        }
        lengths.reserve(edges);
        sums.reserve(points);
        counts.reserve(points);
        prepareGeometryChange();
    } catch (const std::bad_alloc&) {
        for (unsigned d = 0; d < details; ++d)
            if (edgesMade[d])
                object.vs_hull_field[d].edge_field.setSize(0);
        throw;
    }
    {
        // The lines print with an update while the vertices move: a draw they let in only marks the window.
        const DrawHold hold(*this);
        for (unsigned t = 0; t < count; ++t)
            for (unsigned d = 0; d < details; ++d) {
                Hull& mesh = object.vs_hull_field[d];
                showBestEffort([&] {
                    consolePrintAndUpdate("Relaxing hull detail " + StringTemplate<char>(d) +
                                          " on iteration " + StringTemplate<char>(t) + "...");
                });
                sums.resize(mesh.vertex_field.count());
                counts.resize(mesh.vertex_field.count());
                // Told where the edges would have been made: at the first pass, and at each pass over a mesh
                // whose faces give none.
                if (edgesMade[d] && (t == 0 || !mesh.edge_field.count())) {
                    progress(" Edges not available. Generating...");
                    progress(" Done. Continuing relaxation...");
                }
                relaxMesh(mesh, lengths, sums, counts);
            }
        progress("Done relaxing. Adapting visual geometry...");
        for (unsigned d = 0; d < details; ++d)
            object.vs_hull_field[d].updateNormals();
        for (const TMapping& mapping : mappings) {
            RenderObject& renderObject = *mapping.renderObject;
            const Hull& mesh = object.vs_hull_field[renderObject.detail];
            CGS::VertexPool& pool = renderObject.vpool;
            const unsigned stride = pool.vsize();
            const bool normals = pool.vflags & CGS::VertexPool::NormalFlag;
            for (unsigned i = 0; i < pool.vcnt; ++i) {
                float* record = pool.vdata.data() + std::size_t(i) * stride;
                const auto& vertex = mesh.vertex_field[mapping.vertex[i]];
                std::copy_n(vertex.position, 3, record);
                if (normals)
                    std::copy_n(vertex.normal, 3, record + 3);
            }
        }
    }
    refreshAfterGeometryChange();
}

void CGSFile::easeCall()
{
    Object* target = smoothingTarget();
    if (!target)
        return;
    Object& object = *target;
    prepareGeometryChange();
    // The kept triangles of every render object of the object, made before any of them changes.
    struct TEased
    {
        RenderObject* renderObject;
        Array<unsigned, Strategy::Primitive> indices;
    };
    std::vector<TEased> eased;
    for (Material& material : geometry.material_field)
        for (RenderObject& renderObject : material.object_field) {
            if (renderObject.target != &object)
                continue;
            const CGS::VertexPool& pool = renderObject.vpool;
            const unsigned stride = pool.vsize();
            std::vector<unsigned> kept;
            for (unsigned t = 0; t < renderObject.triangles; ++t) {
                const unsigned* corner = renderObject.indices.data() + 3 * t;
                if (corner[0] >= pool.vcnt || corner[1] >= pool.vcnt || corner[2] >= pool.vcnt)
                    continue;
                const float* a = pool.vdata.data() + std::size_t(corner[0]) * stride;
                const float* b = pool.vdata.data() + std::size_t(corner[1]) * stride;
                const float* c = pool.vdata.data() + std::size_t(corner[2]) * stride;
                const float ab = distance(a, b), bc = distance(b, c), ca = distance(c, a);
                if (std::max({ab, bc, ca}) <= 4.f * std::min({ab, bc, ca}))
                    kept.insert(kept.end(), corner, corner + 3);
            }
            TEased& made = eased.emplace_back(TEased{&renderObject, {}});
            made.indices = Array<unsigned, Strategy::Primitive>(unsigned(kept.size()));
            std::copy(kept.begin(), kept.end(), made.indices.data());
        }
    for (TEased& made : eased) {
        RenderObject& renderObject = *made.renderObject;
        renderObject.triangles = made.indices.count() / 3;
        renderObject.quads = 0;
        renderObject.indices.adoptData(made.indices);
    }
    refreshAfterGeometryChange();
}

} // namespace App
