// Geometry and hull assembly: a graph mesh becomes one CGS object and one material whose render objects
// are the detail levels, with the welded visual and physical hulls and, for splits, two connectors.
#include "geometry/graph_mesh/graph_mesh.h"

#include "general/assertion.h"
#include "general/exception.h"
#include "general/standard_streams.h"
#include "geometry/graph_mesh/graph_texture.h"
#include "string/name64.h"

#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using String = StringTemplate<char>;
using Hull = CGS::StdDef::Hull;
using RenderObject = CGS::RenderObjectA<CGS::StdDef>;

// Keys are 64-bit integers; a quotient from here on has none.
constexpr double keyLimit = 9.2e18;
// GL_MODULATE.
constexpr unsigned modulateCombiner = 0x2100;

[[noreturn]] void fail(const String& message)
{
    throw Except::Program::ParameterFault("Graph mesh generation: " + message);
}

// For a triangle the ring of neighbours covers all pairs; a quad also needs its diagonals
// compared. Corners 5, 7, 5, 9 have no equal neighbours but are caught by the diagonal test.
template <unsigned N> bool collapsed(const unsigned (&corners)[N])
{
    for (unsigned k = 0; k < N; ++k)
        if (corners[k] == corners[(k + 1) % N] || (N == 4 && corners[k] == corners[(k + 2) % N]))
            return true;
    return false;
}

// The description's faces of N corners whose welded corners are distinct, as links into the mesh.
template <unsigned N, typename Faces>
unsigned linkFaces(Faces& faces, Hull& hull, const Buffer<unsigned, 1024, Strategy::Primitive>& indices,
                   const Buffer<unsigned, 0, Strategy::Primitive>& indexMap)
{
    // The first pass only counts the faces that survive, so that the field can be sized once. The
    // second pass must apply the same test, or next would run past the end or leave entries unset.
    const unsigned total = indices.count() / N;
    unsigned kept = 0;
    for (unsigned f = 0; f < total; ++f) {
        unsigned corners[N];
        for (unsigned k = 0; k < N; ++k)
            corners[k] = indexMap[indices[N * f + k]];
        kept += collapsed(corners) ? 0 : 1;
    }
    faces.setSize(kept);
    unsigned next = 0;
    for (unsigned f = 0; f < total; ++f) {
        unsigned corners[N];
        for (unsigned k = 0; k < N; ++k)
            corners[k] = indexMap[indices[N * f + k]];
        if (collapsed(corners))
            continue;
        auto& face = faces[next];
        // Numbers the kept faces without gaps, so index equals the position in the field even
        // after skipped faces.
        face.index = next++;
        face.marked = false;
        face.normal[0] = face.normal[1] = face.normal[2] = 0;
        // Faces hold pointers into vertex_field, so the field must already have its final size and
        // must not be reallocated while they are in use.
        for (unsigned k = 0; k < N; ++k)
            face.v[k] = &hull.vertex_field[corners[k]];
    }
    return total - kept;
}

// The render object of one level: position, normal, tangent, then the texture coordinates once per
// layer; all triangles first, then all quads.
void fillRenderObject(RenderObject& renderObject, const Graph::MeshDescription& visual_hull,
                      unsigned short layers)
{
    CGS::VertexPool& pool = renderObject.vpool;
    CGS::VertexPool::setSize(pool, visual_hull.vertices.count(), layers,
                             CGS::VertexPool::NormalFlag | CGS::VertexPool::TangentFlag);
    // The loop below writes the floats without gaps, so the pool's stride has to match exactly: 11
    // floats per vertex with one layer, 13 with two.
    VESTREL_ASSERT_COMPARE(pool.vsize(), ==, 9u + 2u * layers);
    float* out = pool.vdata.data();
    for (const Graph::TVertex& vertex : visual_hull.vertices) {
        for (const float* part : {vertex.position, vertex.normal, vertex.tangent})
            for (unsigned k = 0; k < 3; ++k)
                *out++ = part[k];
        // Each layer gets a copy of the same coordinate pair, so a colour and a normal texture are
        // sampled at the same place.
        for (unsigned layer = 0; layer < layers; ++layer) {
            *out++ = vertex.texcoord[0];
            *out++ = vertex.texcoord[1];
        }
    }
    const unsigned triangleIndices = visual_hull.triangle_indices.count();
    const unsigned quadIndices = visual_hull.quad_indices.count();
    renderObject.indices.setSize(triangleIndices + quadIndices);
    std::copy(visual_hull.triangle_indices.begin(), visual_hull.triangle_indices.end(),
              renderObject.indices.begin());
    std::copy(visual_hull.quad_indices.begin(), visual_hull.quad_indices.end(),
              renderObject.indices.begin() + triangleIndices);
    // The quads start at index 3 * triangles. With 6 triangle indices and 8 quad indices the array
    // holds 14 entries, 2 triangles and 2 quads, and the first quad starts at 6.
    renderObject.triangles = triangleIndices / 3;
    renderObject.quads = quadIndices / 4;
}

void setLayer(CGS::TLayer& layer, std::int64_t name)
{
    layer.combiner = modulateCombiner;
    layer.cubeMap = false;
    layer.mirror_map = false;
    layer.clamp_x = false;
    layer.clamp_y = false;
    layer.textureName = name;
    layer.texture = graphTextureResource.find(name);
    // Replaces the false set above once the texture is known; a name with no texture keeps false.
    layer.cubeMap = layer.texture != nullptr && layer.texture->isCubeMap();
}

void setConnector(CGS::TConnector<CGS::StdDef>& connector, const float (&p0)[3], const float (&p1)[3],
                  const float (&direction)[3])
{
    for (unsigned k = 0; k < 3; ++k) {
        connector.p0[k] = p0[k];
        connector.p1[k] = p1[k];
        connector.direction[k] = direction[k];
    }
}

void mirrorX(const float (&v)[3], float (&out)[3])
{
    out[0] = -v[0];
    out[1] = v[1];
    out[2] = v[2];
}

// The two ends where the branches of a split meet the next tiles: the end of the turned branch at
// depth -1 and its mirror image.
void setSplitConnectors(CGS::Geometry<CGS::StdDef>& target)
{
    // Before the turn the vertex sits at depth -1 with normal (0, 1, 0) and tangent (1, 0, 0).
    // splitTurn changes it in place, so the values read below are those of the turned branch.
    Graph::TVertex reference = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {0, 1}};
    Graph::splitTurn(reference);
    const float(&p)[3] = reference.position;
    const float(&t)[3] = reference.tangent;
    float outwards[3];
    // For the unturned vertex, normal cross tangent is (0, 0, -1), which points away from the
    // origin and out of the tile.
    Vec::cross(reference.normal, t, outwards);
    // The connector's ends lie one tangent to either side of the position; unturned they would be
    // (1, 0, -1) and (-1, 0, -1).
    const float plus[3] = {p[0] + t[0], p[1] + t[1], p[2] + t[2]};
    const float minus[3] = {p[0] - t[0], p[1] - t[1], p[2] - t[2]};
    float mirroredPlus[3], mirroredMinus[3], mirroredOutwards[3];
    mirrorX(plus, mirroredPlus);
    mirrorX(minus, mirroredMinus);
    mirrorX(outwards, mirroredOutwards);
    target.connector_field.setSize(Graph::splitConnectors);
    setConnector(target.connector_field[0], plus, minus, outwards);
    // Mirroring swaps left and right, so the two ends are exchanged to keep their order relative
    // to the direction. Unturned, the mirrored minus is (1, 0, -1) again and comes first, as plus
    // does in the first connector.
    setConnector(target.connector_field[1], mirroredMinus, mirroredPlus, mirroredOutwards);
}

} // namespace

// Both parts are emptied together, because the table's values are indices into positionList. The
// cell size is kept.
void VertexTable::clear()
{
    table.clear();
    positionList.clear();
}

bool VertexTable::quantize(const float (&position)[3], double cellSize, TVertexIntPosition& key)
{
    std::int64_t values[3];
    for (unsigned k = 0; k < 3; ++k) {
        const double q = double(position[k]) / cellSize;
        // Written as a negated comparison so that NaN fails as well. The limit lies just below
        // 2^63, which keeps the conversion to a 64-bit integer defined; with cells of 1e-8 it
        // allows coordinates up to about 9.2e10.
        if (!(std::fabs(q) < keyLimit))
            return false;
        const double whole = std::floor(q);
        values[k] = std::int64_t(whole) + (q - whole > 0.5 ? 1 : 0);
    }
    key = {values[0], values[1], values[2]};
    return true;
}

void VertexTable::reserve(unsigned count)
{
    // At most half full, where linear probing keeps its runs short; the table itself only doubles
    // before an insert would reach 80 % load.
    std::uint64_t slots = table.capacity();
    // For 100 keys the loop asks for at least 202 slots, so a table of 64 slots goes to 256. A
    // table that is already large enough is left alone and never shrunk here.
    while (2 * (std::uint64_t{count} + 1) > slots)
        slots *= 2;
    // The doubling runs in 64 bits, so a size that no longer fits the unsigned argument of resize
    // is noticed here instead of being cut off.
    if (slots > 0xFFFFFFFFu)
        throw std::bad_alloc();
    if (slots != table.capacity())
        table.resize(unsigned(slots));
    positionList.reserve(count);
}

// The first position in a cell is stored with its exact coordinates, and later ones in that cell
// get its index. Only equal cells weld: positions at 1.4 and 1.6 cells round to 1 and 2 and stay
// apart, however close they are.
unsigned VertexTable::indexOf(const float (&position)[3])
{
    TVertexIntPosition key;
    if (!quantize(position, cellSize, key))
        fail("the coordinate (" + String(position, 3) + ") lies too far out to weld");
    bool created = false;
    auto* slot = table.find(key, true, &created);
    if (created) {
        slot->value() = positionList.count();
        positionList.append({position[0], position[1], position[2]});
    }
    return slot->value();
}

// Welds by position alone, so description vertices that differ only in normal, tangent or texture
// coordinate become one hull vertex. Returns the number of faces dropped because welding merged
// some of their corners. The work buffers are static and reused, so calls must not overlap.
unsigned convertDescriptionToHull(Hull& hull, const Graph::MeshDescription& description)
{
    static VertexTable table;
    static Buffer<unsigned, 0, Strategy::Primitive> indexMap;
    table.clear();
    table.setCellSize(1e-8);
    table.reserve(description.vertices.count());
    indexMap.clear();
    indexMap.reserve(description.vertices.count());
    // Entry i of indexMap becomes the hull vertex of description vertex i; linkFaces translates
    // the face corners through it.
    for (const Graph::TVertex& vertex : description.vertices)
        indexMap.append(table.indexOf(vertex.position));

    hull.clear();
    const VertexTable::Positions& positions = table.positions();
    // The vertices have to be in place before linkFaces runs, since it stores their addresses.
    hull.vertex_field.setSize(positions.count());
    for (unsigned i = 0; i < positions.count(); ++i) {
        auto& vertex = hull.vertex_field[i];
        vertex.index = i;
        vertex.marked = false;
        vertex.position[0] = positions[i].x;
        vertex.position[1] = positions[i].y;
        vertex.position[2] = positions[i].z;
        vertex.normal[0] = vertex.normal[1] = vertex.normal[2] = 0;
    }
    const unsigned skipped = linkFaces<3>(hull.triangle_field, hull, description.triangle_indices, indexMap) +
                             linkFaces<4>(hull.quad_field, hull, description.quad_indices, indexMap);
    if (!hull.valid())
        fail("the welded hull is not valid: " + hull.errorStr());
    return skipped;
}

// Builds the detail levels and the physical description, welds the hulls and only then fills
// target. The returned count is that of the detail levels, at least one. The descriptions are
// static and keep their storage between calls, so calls must not overlap.
unsigned GraphMesh::createGeometry(CGS::Geometry<CGS::StdDef>& target, const GraphMesh& source,
                                   float resolution, float u_length, float v_length, int mode,
                                   std::int64_t colour_name, std::int64_t normal_name)
{
    static std::vector<std::unique_ptr<Graph::MeshDescription>> levels;
    static Graph::MeshDescription hullDescription;
    const float f = mode == Graph::Split ? 0.25f : 1;

    // Every description is made and welded before the geometry changes, so a failure leaves it as it was.
    unsigned levelCount = 0;
    std::uint64_t totalVertices = 0;
    float m = resolution;
    bool refine;
    do {
        // The pool grows only when a call needs more levels than any before it. levelCount, not
        // levels.size(), says how many belong to this call.
        if (levelCount == levels.size())
            levels.push_back(std::make_unique<Graph::MeshDescription>());
        Graph::MeshDescription& desc = *levels[levelCount++];
        desc.clear();
        refine = false;
        const unsigned segments = source.profile.count();
        // Each pair of neighbouring profile points makes one strip. Comparing k + 1 keeps an empty
        // profile from wrapping around, as segments - 1 would.
        for (unsigned k = 0; k + 1 < segments; ++k)
            for (unsigned i = 0; i < source.graph.edges.count(); ++i)
                refine = Graph::defineSurface(source.graph, source.profile[k], source.profile[k + 1], i, m,
                                              m * f, u_length, v_length, desc, mode, 1) ||
                         refine;
        if (mode == Graph::Split)
            Graph::mirrorSplit(desc);
        // clang-format off
        const Graph::MeshDescription& visual_hull = desc;
        VESTREL_ASSERT(!(visual_hull.quad_indices.count()%4));
        VESTREL_ASSERT(!(visual_hull.triangle_indices.count()%3));
        // clang-format on
        totalVertices += desc.vertices.count();
        // Checked after every level, so the loop stops as soon as the sum over all levels passes
        // the limit.
        if (totalVertices > Graph::maximumGeometryVertices)
            fail(String(unsigned(totalVertices)) + " vertices over " + String(levelCount) +
                 " detail levels exceed the limit");
        // Level n is built with resolution * 2^n: starting from 0.1 the levels use 0.1, 0.2, 0.4
        // and so on, until no surface asks for another.
        m = 2 * m;
    } while (refine);

    // The physical hull is a single pass at half the base resolution, from its own graph and
    // profile; the results of defineSurface are not needed because no further level follows.
    hullDescription.clear();
    const unsigned physicalSegments = source.physical_profile.count();
    for (unsigned k = 0; k + 1 < physicalSegments; ++k)
        for (unsigned i = 0; i < source.physical_graph.edges.count(); ++i)
            Graph::defineSurface(source.physical_graph, source.physical_profile[k],
                                 source.physical_profile[k + 1], i, 0.5f * resolution, 0.5f * resolution * f,
                                 u_length, v_length, hullDescription, mode, 0);
    // Printed before the mirroring below, so for a split the figures describe the description
    // without what mirrorSplit does to it.
    System::copyToStandardOutput(
        "Physical hull complexity:\n Vertices: " + std::to_string(hullDescription.vertices.count()) +
        "\n Triangles: " + std::to_string(hullDescription.triangle_indices.count() / 3) +
        "\n Quads: " + std::to_string(hullDescription.quad_indices.count() / 4));
    if (mode == Graph::Split)
        Graph::mirrorSplit(hullDescription);

    Hull visualMesh, physicalMesh;
    // Only level 0 is welded into a visual hull. Both conversions can throw, which is why they
    // come before the first change to target.
    const unsigned skipped = convertDescriptionToHull(visualMesh, *levels[0]) +
                             convertDescriptionToHull(physicalMesh, hullDescription);
    if (skipped > 0)
        System::copyToStandardOutput(" Collapsed faces skipped: " + std::to_string(skipped));

    const unsigned short layers = normal_name != 0 ? 2 : 1;
    Array<RenderObject, Strategy::Adopt> renderObjects(levelCount);
    for (unsigned level = 0; level < levelCount; ++level) {
        fillRenderObject(renderObjects[level], *levels[level], layers);
        renderObjects[level].detail = level;
    }

    // A target that already holds exactly one object and one material is refilled in place, so the
    // fields below must all be set anew rather than expected to hold defaults.
    if (target.object_field.count() != 1)
        target.object_field.setSize(1);
    CGS::SubGeometryA<CGS::StdDef>& object = target.object_field[0];
    object.name.setInt64(charsToName64("object"));
    if (target.material_field.count() != 1)
        target.material_field.setSize(1);
    CGS::MaterialA<CGS::StdDef>& material = target.material_field[0];
    material.info.specular = {0.4f, 0.4f, 0.4f, 0.4f};
    target.textureSource = &graphTextureResource;
    material.info.layer_field.setSize(layers);
    setLayer(material.info.layer_field[0], colour_name);
    if (layers == 2)
        setLayer(material.info.layer_field[1], normal_name);

    // The links are set before the array is moved into the material. They point into object_field,
    // which must therefore keep its size from here on.
    for (RenderObject& renderObject : renderObjects) {
        renderObject.target = &object;
        renderObject.targetName = object.name;
    }
    material.object_field = std::move(renderObjects);
    material.coord_layers = layers;

    // There is one hull per level, but only the first receives a mesh. The others are cleared
    // because a reused object may still hold hulls from an earlier call.
    object.vs_hull_field.setSize(levelCount);
    for (Hull& mesh : object.vs_hull_field)
        mesh.clear();
    object.vs_hull_field[0].adopt(visualMesh);
    object.hull.adopt(physicalMesh);

    // Matches the scaled step passed to defineSurface for level 0: a split at resolution 0.5
    // records 0.125, other modes record 0.5.
    object.meta.detail = f * resolution;
    CGS::loadIdentity(object.meta.system);
    object.meta.center[0] = object.meta.center[1] = object.meta.center[2] = 0;
    object.meta.radius = 1;
    object.meta.volume = 1;
    object.meta.density = 1;
    CGS::loadIdentity(object.worldSystem);
    // Points into the object itself, so the pointer must be set again if the object is ever moved
    // or copied.
    object.activeWorldSystem = &object.worldSystem;

    // Modes without a split drop their connectors explicitly, because a reused target may still
    // carry the two of an earlier split.
    if (mode == Graph::Split)
        setSplitConnectors(target);
    else
        target.connector_field.setSize(0);
    return levelCount;
}
