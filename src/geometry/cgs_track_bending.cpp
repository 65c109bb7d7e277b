// Bending a tile along a track segment: every vertex, normal and hull point of the tile is carried
// from the tile's straight frame into the segment's curved one, with as many copies of the tile along
// the segment as its length asks for, limited so that every block stays within 32 bits.
#include "geometry/cgs_track_segment.h"

#include "general/assertion.h"
#include "general/parallel_for.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "math/vector_text.h"
#include "string/quoted_bytes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace CGS {

namespace {

using Text = StringTemplate<char>;

// The 3x3 part of a system times the vector, in double, rounded to float.
void rotateByDouble(const double (&system)[16], const float (&vector)[3], float (&out)[3])
{
    // The system is stored by columns, so row 0 takes elements 0, 4 and 8. The translation in
    // elements 12 to 14 is left out, because a direction must not move with the object. The result
    // keeps any scale of the system; frameVector or a later normalisation removes it.
    for (int row = 0; row < 3; ++row)
        out[row] = float(system[row] * vector[0] + system[4 + row] * vector[1] + system[8 + row] * vector[2]);
}

// normalise(side x a + up x b + tangent x c).
void frameVector(const TSegmentFrame& frame, float a, float b, float c, float* out)
{
    // The sum goes into a local array first because out is a bare pointer into a vertex record,
    // while the normalisation works on a whole vector.
    float vector[3];
    for (unsigned k = 0; k < 3; ++k)
        vector[k] = frame.side[k] * a + frame.up[k] * b + frame.tangent[k] * c;
    // Since the length is dropped here, just the ratio of a, b and c matters: (1, 2, 0) and (2, 4,
    // 0) give the same direction.
    Vec::normalize(vector);
    std::memcpy(out, vector, sizeof vector);
}

// Three consecutive floats of a vertex record as a vector.
const float (&tripleAt(const float* floats))[3]
{
    // The caller vouches for three readable floats from here on; the array type carries that
    // length without checking it.
    return *reinterpret_cast<const float(*)[3]>(floats);
}

// Used by rebuild for render objects that hang on no object, whose vertices therefore count as
// already lying in the tile's frame.
const double identitySystem[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Held in 64 bits so that the products and quotients compared with it do not wrap at 32 bits.
constexpr std::uint64_t largestBlock = 0xFFFFFFFFu;

// Lowers the limit so that limit copies of bytesPerCopy bytes stay within a 32-bit block.
void limitCopies(std::uint64_t& limit, std::uint64_t bytesPerCopy)
{
    // An empty array sets no limit and must not reach the division. Otherwise the quotient rounds
    // down: 100000 bytes per copy allow 42949 copies. Repeated calls keep the smallest result, so
    // one limit can gather many arrays.
    if (bytesPerCopy > 0)
        limit = std::min(limit, largestBlock / bytesPerCopy);
}

// The four arrays are separate blocks, so they are limited one by one instead of by their sum.
// Counts are widened before the multiplication, which could wrap in 32 bits.
template <typename Mesh> void limitCopiesOfHull(std::uint64_t& limit, const Mesh& hull)
{
    limitCopies(limit, std::uint64_t{hull.vertex_field.count()} * sizeof(typename Mesh::Vertex));
    limitCopies(limit, std::uint64_t{hull.triangle_field.count()} * sizeof(typename Mesh::Triangle));
    limitCopies(limit, std::uint64_t{hull.quad_field.count()} * sizeof(typename Mesh::Quad));
    limitCopies(limit, std::uint64_t{hull.edge_field.count()} * sizeof(typename Mesh::Edge));
}

// Walks the object tree downwards, narrowing the same limit, so a single large mesh deep among the
// children can decide the copy count of the whole tile.
void limitCopiesOfObject(std::uint64_t& limit, const SubGeometryA<StdDef>& object)
{
    limitCopiesOfHull(limit, object.hull);
    for (const auto& visual : object.vs_hull_field)
        limitCopiesOfHull(limit, visual);
    for (const SubGeometryA<StdDef>& child : object.child_field)
        limitCopiesOfObject(limit, child);
}

// The floats one copy of the render object's vertices takes.
std::uint64_t floatsPerCopy(const RenderObjectA<StdDef>& renderObject)
{
    // vsize() counts floats, not bytes; copyLimit multiplies by sizeof(float), while
    // findUnbendablePart compares the plain count with the array.
    return std::uint64_t{renderObject.vpool.vcnt} * renderObject.vpool.vsize();
}

// Three indices for a triangle and four for a quad: 10 triangles and 2 quads take 38.
std::uint64_t indicesPerCopy(const RenderObjectA<StdDef>& renderObject)
{
    return std::uint64_t{renderObject.triangles} * 3 + std::uint64_t{renderObject.quads} * 4;
}

// Why the object's meshes cannot be bent, or an empty text.
Text findInvalidHull(const SubGeometryA<StdDef>& object)
{
    // The error text is fetched right after the check that failed, before another mesh is
    // examined.
    if (!object.hull.valid())
        return "the collision hull of object " + quotedBytes(object.name) +
               " is invalid: " + ObjectMath::meshErrorText();
    for (unsigned j = 0; j < object.vs_hull_field.count(); ++j) {
        if (!object.vs_hull_field[j].valid())
            return "detail mesh " + Text(j) + " of object " + quotedBytes(object.name) +
                   " is invalid: " + ObjectMath::meshErrorText();
    }
    // Depth first, ending at the first fault, so the caller is told of one invalid mesh even if
    // several are.
    for (const SubGeometryA<StdDef>& child : object.child_field) {
        Text reason = findInvalidHull(child);
        if (!reason.isEmpty())
            return reason;
    }
    return Text();
}

// Why the tile's data cannot be bent, or an empty text: render objects whose arrays are shorter than
// their counts say, or meshes with broken links.
Text findUnbendablePart(const Geometry<StdDef>& tile)
{
    // Has to pass before bendRenderObject runs, which reads vertices and indices through raw
    // pointers and relies on the counts alone.
    for (unsigned m = 0; m < tile.material_field.count(); ++m) {
        const MaterialA<StdDef>& material = tile.material_field[m];
        for (unsigned r = 0; r < material.object_field.count(); ++r) {
            const RenderObjectA<StdDef>& renderObject = material.object_field[r];
            const Text where = "render object " + Text(r) + " of material " + Text(m);
            // Only a shortage is refused; floats beyond the counted vertices do no harm, as the
            // bending never reads them.
            if (renderObject.vpool.vdata.count() < floatsPerCopy(renderObject))
                return where + " has fewer vertex floats than its " + Text(renderObject.vpool.vcnt) +
                       " vertices need";
            if (renderObject.indices.count() < indicesPerCopy(renderObject))
                return where + " has fewer indices than its " + Text(renderObject.triangles) +
                       " triangles and " + Text(renderObject.quads) + " quads need";
        }
    }
    for (const SubGeometryA<StdDef>& object : tile.object_field) {
        Text reason = findInvalidHull(object);
        if (!reason.isEmpty())
            return reason;
    }
    return Text();
}

// The object's name, local system and the rest of its record, with as many detail meshes and
// children as the source; parts (wheels, accelerators, mountings, constructs) are removed.
void copyShell(const SubGeometryA<StdDef>& source, SubGeometryA<StdDef>& target)
{
    // The target may hold an earlier result, so its parts are emptied explicitly instead of being
    // left as they are.
    target.wheel_field.setSize(0);
    target.accelerator_field.setSize(0);
    target.mounting_field.setSize(0);
    target.construct_field.setSize(0);
    target.name = source.name;
    target.meta = source.meta;
    // Sizes only: the meshes are filled later by copyHull. bendObject indexes source and target in
    // step and depends on these equal counts.
    target.vs_hull_field.setSize(source.vs_hull_field.count());
    target.child_field.setSize(source.child_field.count());
    for (unsigned i = 0; i < source.child_field.count(); ++i)
        copyShell(source.child_field[i], target.child_field[i]);
}

} // namespace

void TrackSegment::mapPoint(const TSegmentFrame& frame, const float (&point)[3], const float (&centre)[3],
                            float* out)
{
    // The point's z is not used here, because curveParameter has already spent it on choosing the
    // frame. With profile (2, 1), a point at x = 3, y = 1 lands 6 along side and 1 along up.
    // Subtracting the centre makes the result relative to the segment's middle; rebuild puts the
    // centre back through the root system.
    const float x = frame.profile[0] * point[0];
    const float y = frame.profile[1] * point[1];
    for (unsigned k = 0; k < 3; ++k)
        out[k] = frame.position[k] + frame.side[k] * x + frame.up[k] * y - centre[k];
}

float TrackSegment::curveParameter(float z, unsigned copy, const TBendParameters& parameters) const
{
    // The tile runs backwards along the curve, from parameter 1 at its smallest z to 0 at the far
    // end of the last copy. With minZ -2, length 4 and two copies, step is 0.5 and totalLength 8:
    // copy 0 covers 1 to 0.5 and copy 1 covers 0.5 to 0. Neighbouring copies thus meet at the same
    // parameter.
    return 1 - ((z - parameters.minZ) / parameters.totalLength + float(copy) * parameters.step);
}

unsigned TrackSegment::copyLimit(const Geometry<StdDef>& tile)
{
    // Starting from the 32-bit maximum gives a tile without any data a defined limit too, and
    // makes the narrowing cast at the end lossless.
    std::uint64_t limit = largestBlock;
    for (const MaterialA<StdDef>& material : tile.material_field) {
        for (const RenderObjectA<StdDef>& renderObject : material.object_field) {
            limitCopies(limit, floatsPerCopy(renderObject) * sizeof(float));
            limitCopies(limit, indicesPerCopy(renderObject) * sizeof(unsigned));
        }
    }
    for (const SubGeometryA<StdDef>& object : tile.object_field)
        limitCopiesOfObject(limit, object);
    return static_cast<unsigned>(limit);
}

// The vertices are first carried by world into the tile's frame and then bent one by one. The
// output holds the complete vertices of copy 0, then those of copy 1 and so on, which is what lets
// the indices be shifted by whole copies.
void TrackSegment::bendRenderObject(const RenderObjectA<StdDef>& source, RenderObjectA<StdDef>& target,
                                    const TBendParameters& parameters, const double (&world)[16]) const
{
    const unsigned copies = parameters.copies;
    const VertexPool& pool = source.vpool;
    target.detail = source.detail;
    // The name is handed over instead of the pointer, which leads to an object of the source tile.
    // A linked object's current name takes precedence over the stored one.
    target.targetName = source.target != nullptr ? source.target->name : source.targetName;
    target.particles.setSize(0);
    target.vpool.vlyr = pool.vlyr;
    target.vpool.vflags = pool.vflags;
    target.vpool.vcnt = pool.vcnt * copies;

    const unsigned stride = pool.vsize();
    const std::size_t copyFloats = std::size_t{pool.vcnt} * stride;
    target.vpool.vdata.setSize(static_cast<unsigned>(copyFloats * copies));
    const bool hasNormal = (pool.vflags & VertexPool::NormalFlag) != 0;
    const bool hasTangent = (pool.vflags & VertexPool::TangentFlag) != 0;
    // A record holds the position, then the normal and tangent if flagged, then whatever else the
    // layout has. With a normal but no tangent the rest starts at float 6, with both at 9.
    const unsigned restOffset = 3 + (hasNormal ? 3 : 0) + (hasTangent ? 3 : 0);
    // Both pointers are taken after the resizing, which may move the target's array.
    const float* sourceData = pool.vdata.data();
    float* targetData = target.vpool.vdata.data();

    ::System::parallelForRange(0, pool.vcnt, [&](unsigned begin, unsigned end) {
        // The work is split by source vertex. Vertex k writes only to the slots i * vcnt + k, so
        // no two ranges touch the same floats and no lock is needed.
        for (unsigned k = begin; k < end; ++k) {
            const float* vertex = sourceData + std::size_t{k} * stride;
            float position[3], normal[3] = {0, 0, 0}, tangent[3] = {0, 0, 0};
            Mat::transformPoint(tripleAt(vertex), world, position);
            if (hasNormal)
                rotateByDouble(world, tripleAt(vertex + 3), normal);
            if (hasTangent)
                rotateByDouble(world, tripleAt(vertex + (hasNormal ? 6 : 3)), tangent);
            // Counting down this way ends correctly with an unsigned index. The order itself has
            // no effect, since each copy has its own slot.
            for (unsigned i = copies; i-- > 0;) {
                TSegmentFrame frame;
                // The z after the world transform decides the place on the curve, not the z stored
                // in the vertex.
                evaluate(curveParameter(position[2], i, parameters), frame);
                const float sx = frame.profile[0], sy = frame.profile[1];
                // Widened to std::size_t before multiplying, so the float offset is not computed
                // in 32 bits.
                float* out = targetData + (std::size_t{i} * pool.vcnt + k) * stride;
                mapPoint(frame, position, parameters.centre, out);
                float* next = out + 3;
                if (hasNormal) {
                    frameVector(frame, sy * normal[0] / sx, sx * normal[1] / sy, normal[2], next);
                    next += 3;
                }
                if (hasTangent)
                    frameVector(frame, sy * tangent[0] / sx, sx * tangent[1] / sy, tangent[2], next);
                // The remaining floats are repeated unchanged in every copy. The condition also
                // keeps the unsigned subtraction from being evaluated when nothing follows.
                if (stride > restOffset)
                    std::memcpy(out + restOffset, vertex + restOffset, (stride - restOffset) * sizeof(float));
            }
        }
    });

    const unsigned triangleIndices = source.triangles * 3;
    const unsigned quadIndices = source.quads * 4;
    // For a single copy the shift would be zero and the order unchanged, so the source's index
    // array can be taken over as it is.
    if (copies == 1) {
        target.indices = source.indices;
        target.triangles = source.triangles;
        target.quads = source.quads;
        return;
    }
    target.triangles = source.triangles * copies;
    target.quads = source.quads * copies;
    target.indices.setSize((triangleIndices + quadIndices) * copies);
    if (triangleIndices + quadIndices == 0)
        return;
    const unsigned* sourceIndices = source.indices.data();
    unsigned* targetIndices = target.indices.data();
    // The triangles of all copies come before the quads of all copies, matching the source's
    // order. With 2 triangles, 1 quad and 3 copies, the quads start at index 18 of 30; copy 1
    // writes its triangles from 6 and its quad from 22.
    const unsigned quadStart = triangleIndices * copies;
    ::System::parallelFor(0, copies, [&](unsigned copy) {
        // Moves the indices to the copy's own vertices: with 24 vertices, index 5 becomes 53 in
        // copy 2.
        const unsigned shift = copy * pool.vcnt;
        unsigned* triangles = targetIndices + std::size_t{copy} * triangleIndices;
        for (unsigned j = 0; j < triangleIndices; ++j)
            triangles[j] = sourceIndices[j] + shift;
        unsigned* quads = targetIndices + quadStart + std::size_t{copy} * quadIndices;
        for (unsigned j = 0; j < quadIndices; ++j)
            quads[j] = sourceIndices[triangleIndices + j] + shift;
    });
}

bool TrackSegment::bendHull(const Hull& source, Hull& target, const TBendParameters& parameters,
                            const double (&world)[16], StringTemplate<char>* error) const
{
    // This entry point bends a single mesh and makes its own checks, while bendObject goes
    // straight to copyHull after bend has checked the whole tile. Both checks come before the
    // target is touched, so a refusal leaves it as it was.
    if (!source.valid()) {
        if (error != nullptr)
            *error = StringTemplate<char>("The mesh to bend is invalid: ") + ObjectMath::meshErrorText();
        return false;
    }
    // The limit is worked out for this mesh alone, because the caller's copy count need not have
    // passed through copyLimit.
    std::uint64_t limit = largestBlock;
    limitCopiesOfHull(limit, source);
    const unsigned copies = parameters.copies;
    if (copies > limit) {
        if (error != nullptr)
            *error = Text(copies) + " copies of the mesh would exceed the largest array";
        return false;
    }
    copyHull(source, target, parameters, world);
    return true;
}

// Expects a valid source, a copy count within the block limit, and a target other than the source,
// since the target's arrays are resized before the source is read.
void TrackSegment::copyHull(const Hull& source, Hull& target, const TBendParameters& parameters,
                            const double (&world)[16]) const
{
    using Vertex = Hull::Vertex;
    const unsigned copies = parameters.copies;
    const unsigned vertexCount = source.vertex_field.count();
    const unsigned triangleCount = source.triangle_field.count();
    const unsigned quadCount = source.quad_field.count();
    const unsigned edgeCount = source.edge_field.count();
    target.attachment.reset();
    // Arrays of unchanged size are reused; should one fail to grow, the others would point into it.
    try {
        target.vertex_field.setSize(vertexCount * copies);
        target.triangle_field.setSize(triangleCount * copies);
        target.quad_field.setSize(quadCount * copies);
        target.edge_field.setSize(edgeCount * copies);
    } catch (...) {
        target.clear();
        throw;
    }

    ::System::parallelForRange(0, vertexCount, [&](unsigned begin, unsigned end) {
        for (unsigned k = begin; k < end; ++k) {
            const Vertex& vertex = source.vertex_field[k];
            float position[3], normal[3];
            Mat::transformPoint(vertex.position, world, position);
            rotateByDouble(world, vertex.normal, normal);
            for (unsigned i = 0; i < copies; ++i) {
                TSegmentFrame frame;
                evaluate(curveParameter(position[2], i, parameters), frame);
                Vertex& out = target.vertex_field[i * vertexCount + k];
                // The index repeats the element's place in the array: with 8 vertices, vertex 3 of
                // copy 2 is number 19.
                out.index = i * vertexCount + k;
                out.marked = false;
                mapPoint(frame, position, parameters.centre, out.position);
                // A normal is divided by the scales that multiply the points, otherwise it would
                // no longer stand upright on a stretched surface. With profile (2, 1), the normal
                // direction (1, 1, 0) turns towards (0.5, 1, 0). Along the tangent the divisor is
                // the mean scale, the same factor bend uses when it works out the number of
                // copies.
                frameVector(frame, normal[0] / frame.profile[0], normal[1] / frame.profile[1],
                            normal[2] / parameters.meanScale, out.normal);
            }
        }
    });

    // Faces and edges of copy l point at copy l's vertices and faces; their normals start at zero
    // like those of freshly built elements. Every link is the valid source's link moved by whole
    // copies, so each copy is as valid as the source and the result needs no second check.
    const Vertex* sourceVertices = source.vertex_field.data();
    // Serves triangles and quads alike, as the number of corners comes from the size of the face's
    // own vertex array.
    const auto copyFaces = [&](const auto& sourceFaces, auto& targetFaces) {
        const unsigned count = sourceFaces.count();
        ::System::parallelForRange(0, count, [&](unsigned begin, unsigned end) {
            for (unsigned j = begin; j < end; ++j) {
                const auto& face = sourceFaces[j];
                for (unsigned l = 0; l < copies; ++l) {
                    auto& out = targetFaces[l * count + j];
                    out.index = l * count + j;
                    out.marked = false;
                    out.normal[0] = out.normal[1] = out.normal[2] = 0;
                    // A corner is a pointer into the source's vertex array. Its distance from the
                    // array's start gives the number, which is then moved to the copy: corner 5 of
                    // an 8-vertex mesh becomes vertex 21 in copy 2.
                    for (unsigned c = 0; c < std::size(face.v); ++c)
                        out.v[c] =
                            &target.vertex_field[l * vertexCount + unsigned(face.v[c] - sourceVertices)];
                }
            }
        });
    };
    copyFaces(source.triangle_field, target.triangle_field);
    copyFaces(source.quad_field, target.quad_field);

    // Edges link to faces by address, so the starts of both source arrays are needed to turn those
    // links back into numbers.
    const auto* sourceTriangles = source.triangle_field.data();
    const auto* sourceQuads = source.quad_field.data();
    ::System::parallelForRange(0, edgeCount, [&](unsigned begin, unsigned end) {
        for (unsigned j = begin; j < end; ++j) {
            const Hull::Edge& edge = source.edge_field[j];
            for (unsigned l = 0; l < copies; ++l) {
                Hull::Edge& out = target.edge_field[l * edgeCount + j];
                out.index = l * edgeCount + j;
                out.marked = false;
                out.normal[0] = out.normal[1] = out.normal[2] = 0;
                for (unsigned c = 0; c < 2; ++c) {
                    out.v[c] = &target.vertex_field[l * vertexCount + unsigned(edge.v[c] - sourceVertices)];
                    // An edge side without a face stays without one in each copy. Copies are
                    // therefore not joined where they meet: each remains a separate piece with its
                    // own vertices and borders. For a set link, isQuad tells which array the
                    // pointer belongs to.
                    const auto& link = edge.neighbor[c];
                    if (!link.isSet())
                        out.neighbor[c].reset();
                    else if (link.isQuad)
                        out.neighbor[c].set(
                            &target.quad_field[l * quadCount + unsigned(link.quad() - sourceQuads)]);
                    else
                        out.neighbor[c].set(
                            &target.triangle_field[l * triangleCount +
                                                   unsigned(link.triangle() - sourceTriangles)]);
                }
            }
        }
    });
}

// The detail value is scaled by the length of segment that falls to one copy: a value of 2 on a
// segment of 30 with 3 copies becomes 20.
void TrackSegment::bendObject(const SubGeometryA<StdDef>& source, SubGeometryA<StdDef>& target,
                              const TBendParameters& parameters, float distance) const
{
    // bend has checked every mesh of the tile and kept the copy count within the tile's limit.
    target.meta.detail = source.meta.detail * distance / float(parameters.copies);
    // The object's world system is applied to the points themselves, so the bent meshes lie in one
    // common frame whatever their place in the tree.
    for (unsigned j = 0; j < source.vs_hull_field.count(); ++j)
        copyHull(source.vs_hull_field[j], target.vs_hull_field[j], parameters, source.worldSystem);
    copyHull(source.hull, target.hull, parameters, source.worldSystem);
    // A child passes its own world system, so the parent's is not handed down. The target's
    // children exist already, made by copyShell.
    for (unsigned i = 0; i < source.child_field.count(); ++i)
        bendObject(source.child_field[i], target.child_field[i], parameters, distance);
}

// Works in a fixed order: textures, then the sizes of the object and material arrays, then the
// links, then the bent data, and last the systems. The target must differ from the source, as its
// arrays are overwritten while the source is still being read.
void TrackSegment::rebuild(const Geometry<StdDef>& source, Geometry<StdDef>& target,
                           const TBendParameters& parameters, float distance) const
{
    // A tile that uses its own texture list gives the target a copy, and the pointer must then
    // lead to the target's list, not the source's. Any other list is shared by pointer.
    if (source.textureSource == &source.localTextures) {
        target.localTextures.textures = source.localTextures.textures;
        target.textureSource = &target.localTextures;
    } else {
        target.textureSource = source.textureSource;
    }
    target.object_field.setSize(source.object_field.count());
    for (unsigned i = 0; i < source.object_field.count(); ++i)
        copyShell(source.object_field[i], target.object_field[i]);
    target.animator_field.setSize(0);
    target.connector_field.setSize(0);
    target.material_field.setSize(source.material_field.count());
    for (unsigned m = 0; m < source.material_field.count(); ++m) {
        const MaterialA<StdDef>& material = source.material_field[m];
        MaterialA<StdDef>& bent = target.material_field[m];
        bent.info = material.info;
        bent.coord_layers = material.coord_layers;
        // Creates the slots only; bendRenderObject fills them once the links are made.
        bent.object_field.setSize(material.object_field.count());
    }
    // Comes after the last resizing of the object, child and render object arrays, since growing
    // them later could invalidate addresses into them.
    target.relinkSystems();

    for (unsigned m = 0; m < source.material_field.count(); ++m) {
        const MaterialA<StdDef>& material = source.material_field[m];
        for (unsigned r = 0; r < material.object_field.count(); ++r) {
            const RenderObjectA<StdDef>& renderObject = material.object_field[r];
            // The owner is looked up in the source, because its world system is the one the
            // source's vertices were stored against.
            const SubGeometryA<StdDef>* owner = renderObject.target;
            bendRenderObject(renderObject, target.material_field[m].object_field[r], parameters,
                             owner != nullptr ? owner->worldSystem : identitySystem);
        }
    }
    for (unsigned i = 0; i < source.object_field.count(); ++i)
        bendObject(source.object_field[i], target.object_field[i], parameters, distance);

    // The objects' placement is already contained in the bent points, so it must not remain in the
    // target's systems and be applied a second time.
    target.resetSystems();
    // Elements 12 to 14 are the translation. This restores what mapPoint subtracted: a point at
    // 105 with the centre at 100 is stored as 5 and moved by 100 again.
    for (unsigned k = 0; k < 3; ++k)
        target.rootSystem.matrix[12 + k] = parameters.centre[k];
    // Must follow the direct writes to the matrix, which by themselves announce nothing.
    target.rootSystem.notifyChange();
    target.remap(-1);
}

bool TrackSegment::bend(const Tile* tile, Geometry<StdDef>* target, StringTemplate<char>* error) const
{
    // Lets each check report and leave in one statement; the reason is dropped if the caller
    // passed no text.
    const auto refuse = [error](const Text& reason) {
        if (error != nullptr)
            *error = reason;
        return false;
    };
    if (tile == nullptr)
        return refuse("No tile to bend");
    if (target == nullptr)
        return refuse("No geometry to bend the tile into");
    // rebuild resizes and overwrites the target while reading the source, which would destroy the
    // tile.
    if (target == &tile->geometry)
        return refuse("A tile cannot be bent into its own geometry");
    const TTrackNode& first = end_point[0].node;
    const TTrackNode& second = end_point[1].node;
    // The remainders are positions within a sector. The distance and the centre computed from them
    // below have meaning only if both ends share that sector.
    if (!std::equal(std::begin(first.coordinates.sector), std::end(first.coordinates.sector),
                    std::begin(second.coordinates.sector))) {
        const Text sector0 = Vec::toString(Math::TVec3<int>{
            first.coordinates.sector[0], first.coordinates.sector[1], first.coordinates.sector[2]});
        const Text sector1 = Vec::toString(Math::TVec3<int>{
            second.coordinates.sector[0], second.coordinates.sector[1], second.coordinates.sector[2]});
        VESTREL_FATAL(("Vec::equal(end_point[0].coordinates.sector,end_point[1].coordinates.sector) (with "
                       "Vec::toString(end_point[0].coordinates.sector)='" +
                       sector0 + "' and Vec::toString(end_point[1].coordinates.sector)='" + sector1 +
                       "') evaluates to false")
                          .c_str());
        return refuse("The end points lie in different sectors " + sector0 + " and " + sector1);
    }
    const Text tileText = "Tile " + quotedBytes(tile->name);
    if (!tile->hasDimensions())
        return refuse(tileText + " has no measured dimensions");
    const float length = tile->dimensions.max.z - tile->dimensions.min.z;
    // Written as a negated comparison so that NaN is refused along with zero and negative lengths.
    // The length is a divisor further down.
    if (!(length > 0) || !std::isfinite(length))
        return refuse(tileText + " has the length " + Text(length) + "; bending needs a positive length");
    const float meanScale = (first.scale[0] + second.scale[0]) / 2;
    if (!(meanScale > 0) || !std::isfinite(meanScale))
        return refuse("The mean cross-section scale " + Text(meanScale) + " of the segment is not positive");
    // The straight distance between the end points, not the length along the curve.
    const float distance = Vec::distance(first.coordinates.remainder, second.coordinates.remainder);
    const Geometry<StdDef>& source = tile->geometry;

    // Examined before the target is touched, because the later steps no longer check the tile's
    // data.
    const Text unbendable = findUnbendablePart(source);
    if (!unbendable.isEmpty())
        return refuse(tileText + ": " + unbendable);

    TBendParameters parameters;
    // A segment that is not repetitive keeps the default copy count of the parameters.
    if (repetitive) {
        // The number of scaled tile lengths that fit: a distance of 50, a tile length of 8 and a
        // mean scale of 1 give 6.25.
        const float ratio = distance / length / meanScale;
        if (!std::isfinite(ratio) || !(ratio >= 0))
            return refuse("The segment's length " + Text(distance) + " gives no finite number of copies of " +
                          tileText);
        // Rounds to the nearest whole number, with an exact half going down: 6.25 and 6.5 give 6,
        // 6.75 gives 7.
        const double whole = std::floor(double(ratio));
        double copies = whole + (double(ratio) - whole > 0.5 ? 1 : 0);
        // Limited while still a double, because converting a value beyond the unsigned range is
        // undefined. A segment shorter than half a tile, rounded to 0, still gets one copy.
        copies = std::clamp(copies, 1.0, double(copyLimit(source)));
        parameters.copies = std::max(1u, static_cast<unsigned>(copies));
    }
    parameters.minZ = tile->dimensions.min.z;
    parameters.step = 1 / float(parameters.copies);
    // The length of all copies laid end to end in the tile's own units, for example 48 for 6
    // copies of 8. Mapping it onto the whole parameter range stretches or squeezes the copies
    // evenly to fill the segment.
    parameters.totalLength = length / parameters.step;
    parameters.meanScale = meanScale;
    for (unsigned k = 0; k < 3; ++k)
        parameters.centre[k] = (first.coordinates.remainder[k] + second.coordinates.remainder[k]) / 2;

    // Every refusal lies behind; from here on the target is rebuilt in place, reusing its arrays
    // wherever the counts stay. Should an allocation fail, the target is left empty rather than
    // holding links into freed arrays.
    try {
        rebuild(source, *target, parameters, distance);
    } catch (...) {
        target->clear();
        target->remap(-1);
        throw;
    }
    // On success the error text is left as the caller passed it.
    return true;
}

} // namespace CGS
