// The object section of CGS files: the object tree with each object's system and measures, visual
// hulls per detail level, collision hull, accelerators, mountings, wheels with their animators,
// constructs and children; the older chunk forms are read as well.
#include "geometry/cgs_file.h"
#include "geometry/cgs_file_format.h"

#include "math/vector.h"
#include "string/name64.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <span>
#include <utility>
#include <vector>

namespace CGS::FileFormat {

namespace {

constexpr std::uint32_t listId = riffId("LIST");
constexpr std::uint32_t animId = riffId("ANIM");
constexpr std::uint32_t objectId = riffId("OBJ ");
constexpr std::uint32_t mountingId = riffId("MNT ");
constexpr std::uint32_t metaSize = 180;
constexpr std::uint32_t mountingSize = 56;
constexpr std::int32_t noFace = 0x7fffffff;

using Vertex = Hull::Vertex;
using Triangle = Hull::Triangle;
using Quad = Hull::Quad;
using Edge = Hull::Edge;
using Accelerator = TAccelerator<StdDef>;
using Wheel = TWheel<StdDef>;
using Mounting = TMounting<StdDef>;
using Construct = Tracks<StdDef>;

// ---- meshes ------------------------------------------------------------------------------------------

// The chunks one mesh is read from; null for an absent one. Records lie stride bytes apart and begin
// with the values read.
struct TMeshChunks
{
    const Chunk* vertices = nullptr;
    std::uint32_t vertexStride = 12;
    const Chunk* triangles = nullptr;
    std::uint32_t triangleStride = 12;
    const Chunk* quads = nullptr;
    const Chunk* edges = nullptr;
};

template <typename Element> void setIndices(Array<Element, Strategy::Copy>& elements)
{
    for (unsigned i = 0; i < elements.count(); ++i) {
        elements[i].index = i;
        elements[i].marked = false;
    }
}

// Fills the mesh from the chunks. Vertex indices outside the vertex array give no vertex, so the
// compaction that follows removes the faces and edges that use them.
void readMesh(RiffFile& riff, const TMeshChunks& chunks, Hull& mesh)
{
    mesh.clear();
    if (chunks.vertices == nullptr)
        return;
    const std::vector<unsigned char> vertexBytes = readPayload(riff, *chunks.vertices);
    const std::size_t vertexCount = vertexBytes.size() / chunks.vertexStride;
    mesh.vertex_field.setSize(static_cast<unsigned>(vertexCount));
    for (std::size_t i = 0; i < vertexCount; ++i) {
        Vertex& vertex = mesh.vertex_field[static_cast<unsigned>(i)];
        Decoder decoder(vertexBytes.data() + i * chunks.vertexStride, chunks.vertexStride);
        decoder.f32s(vertex.position);
        vertex.normal[0] = vertex.normal[1] = vertex.normal[2] = 0;
    }
    setIndices(mesh.vertex_field);
    const auto vertexAt = [&](std::uint32_t index) -> Vertex* {
        return index < vertexCount ? &mesh.vertex_field[index] : nullptr;
    };
    const auto readFaces = [&](const Chunk* chunk, std::uint32_t stride, auto& faces) {
        if (chunk == nullptr)
            return;
        const std::vector<unsigned char> bytes = readPayload(riff, *chunk);
        faces.setSize(static_cast<unsigned>(bytes.size() / stride));
        for (unsigned f = 0; f < faces.count(); ++f) {
            Decoder decoder(bytes.data() + std::size_t{f} * stride, stride);
            for (Vertex*& corner : faces[f].v) {
                std::uint32_t index = 0;
                decoder.u32(index);
                corner = vertexAt(index);
            }
            faces[f].normal[0] = faces[f].normal[1] = faces[f].normal[2] = 0;
        }
        setIndices(faces);
    };
    readFaces(chunks.triangles, chunks.triangleStride, mesh.triangle_field);
    readFaces(chunks.quads, 16, mesh.quad_field);
    if (chunks.edges == nullptr)
        return;
    const std::vector<unsigned char> edgeBytes = readPayload(riff, *chunks.edges);
    mesh.edge_field.setSize(static_cast<unsigned>(edgeBytes.size() / 16));
    Decoder decoder(edgeBytes);
    for (Edge& edge : mesh.edge_field) {
        std::uint32_t first = 0, second = 0;
        decoder.u32(first);
        decoder.u32(second);
        edge.v[0] = vertexAt(first);
        edge.v[1] = vertexAt(second);
        for (auto& neighbor : edge.neighbor) {
            std::int32_t face = noFace;
            decoder.i32(face);
            neighbor.reset();
            if (face < 0 && static_cast<std::uint32_t>(~face) < mesh.quad_field.count())
                neighbor.set(&mesh.quad_field[static_cast<std::uint32_t>(~face)]);
            else if (face >= 0 && static_cast<std::uint32_t>(face) < mesh.triangle_field.count())
                neighbor.set(&mesh.triangle_field[static_cast<std::uint32_t>(face)]);
        }
        edge.normal[0] = edge.normal[1] = edge.normal[2] = 0;
    }
    setIndices(mesh.edge_field);
}

// The edges compaction cannot mend: an edge left without a first neighbour, or with both ends on one
// vertex, is dropped, so every loaded mesh passes the validity check.
void repairEdges(Hull& mesh, const String& what, Lines& lines)
{
    if (mesh.valid())
        return;
    const String finding = Hull::errorStr();
    unsigned kept = 0;
    for (const Edge& edge : mesh.edge_field)
        kept += edge.neighbor[0].isSet() && edge.v[0] != edge.v[1] ? 1 : 0;
    Array<Edge, Strategy::Copy> edges(kept);
    unsigned k = 0;
    for (const Edge& edge : mesh.edge_field) {
        if (edge.neighbor[0].isSet() && edge.v[0] != edge.v[1])
            edges[k++] = edge;
    }
    const unsigned dropped = mesh.edge_field.count() - kept;
    mesh.edge_field.adoptData(edges);
    if (!mesh.valid())
        mesh.edge_field.setSize(0);
    lines.line(About::hull,
               what + ": " + finding + "; " + String(dropped) + " edge(s) without a face dropped");
}

void compactAndRepair(Hull& mesh, const String& what, Lines& lines)
{
    mesh.compact();
    repairEdges(mesh, what, lines);
}

// The collision hull's normals: unnormalised face normals summed into the vertices, which are then
// normalised; every edge takes the sum of its faces' normals; the face normals are normalised last.
void finishHullNormals(Hull& hull)
{
    updateVertexNormals(hull, ObjectMath::FaceNormals::Keep);
    for (Edge& edge : hull.edge_field) {
        edge.normal[0] = edge.normal[1] = edge.normal[2] = 0;
        for (const auto& neighbor : edge.neighbor) {
            const float* normal = neighbor.isQuad    ? neighbor.quad()->normal
                                  : neighbor.isSet() ? neighbor.triangle()->normal
                                                     : nullptr;
            for (unsigned k = 0; normal != nullptr && k < 3; ++k)
                edge.normal[k] += normal[k];
        }
    }
    for (Triangle& triangle : hull.triangle_field)
        Vec::normalize(triangle.normal);
    for (Quad& quad : hull.quad_field)
        Vec::normalize(quad.normal);
}

bool isVertexChunk(const Chunk& chunk)
{
    return chunk.id == riffId("VVX3") || chunk.id == riffId("VVTX");
}

// One kind of mesh chunk: its id, the size of its records and what its records are.
struct TMeshPart
{
    const char* id;
    std::uint32_t recordSize;
    const char* what;
};

constexpr TMeshPart olderVisualParts[] = {{"VFCE", 16, "triangles"}, {"VEDG", 16, "edges"}};
constexpr TMeshPart visualParts[] = {{"VFC3", 12, "triangles"}, {"VFC4", 16, "quads"}, {"VEDG", 16, "edges"}};
constexpr TMeshPart collisionVertices[] = {{"HVTX", 16, "vertices"}, {"HVX3", 12, "vertices"}};
constexpr TMeshPart collisionParts[] = {
    {"HFCE", 44, "triangles"}, {"HTRI", 12, "triangles"}, {"HQAD", 16, "quads"}, {"HEDG", 16, "edges"}};

// The part the chunk's id names, or null.
template <std::size_t N> const TMeshPart* partOf(const Chunk& chunk, const TMeshPart (&parts)[N])
{
    for (const TMeshPart& part : parts) {
        if (chunk.id == riffId(part.id))
            return &part;
    }
    return nullptr;
}

// The part the chunk belongs to when its size is no multiple of the part's records, else null. An
// empty chunk holds no records, as the writer writes it for none.
template <std::size_t N> const TMeshPart* misfit(const Chunk& chunk, const TMeshPart (&parts)[N])
{
    const TMeshPart* part = partOf(chunk, parts);
    return part != nullptr && chunk.size % part->recordSize != 0 ? part : nullptr;
}

String multipleFault(const TMeshPart& part, std::uint32_t size)
{
    return sizeFault(part.id, size, "a multiple of " + String(part.recordSize) + " is needed");
}

String counted(unsigned count, const char* what)
{
    return String(count) + " " + what + (count == 1 ? "" : "s");
}

// A visual hull as the file gives it: its vertex chunk and, per part of its form, the first chunk of a
// fitting size up to the next vertex chunk (an empty one stands for no records); none where it has none.
struct TVisualHull
{
    std::size_t vertices = none;
    bool older = false;
    std::size_t parts[3] = {none, none, none};
    // The hull's number among the vertex chunks of the object, as the report calls it.
    unsigned number = 0;
};

// Sorts the object's visual-hull chunks into hulls. Every chunk left out gets a line: a vertex chunk of
// the wrong size takes its hull along; a face or edge chunk of the wrong size, one after the first of its
// kind in a hull, and one that no hull takes (before the first vertex chunk, after an empty VVTX, or of
// the other form) lose their own records only.
std::vector<TVisualHull> findVisualHulls(const Level& level, Lines& lines)
{
    const String& place = lines.name();
    constexpr TMeshPart vertexParts[] = {{"VVTX", 16, "vertices"}, {"VVX3", 12, "vertices"}};
    std::vector<TVisualHull> hulls;
    unsigned number = 0;
    String hullPlace;
    // The hull the chunks after a vertex chunk belong to; none after one that gives no hull, and
    // whether that hull was dropped with its chunks.
    std::size_t current = none;
    bool dropped = false;
    for (std::size_t i = 0; i < level.size(); ++i) {
        const Chunk& chunk = level[i];
        if (isVertexChunk(chunk)) {
            hullPlace = "visual hull " + String(number) + " of " + place;
            const TMeshPart* part = misfit(chunk, vertexParts);
            dropped = part != nullptr;
            current = none;
            if (dropped) {
                lines.dropped(About::hull, hullPlace, chunk.header(),
                              [&] { return multipleFault(*part, chunk.size); });
            } else if (chunk.id == riffId("VVX3") || chunk.size != 0) {
                // An empty VVTX gives no hull.
                current = hulls.size();
                hulls.push_back(TVisualHull{i, chunk.id == riffId("VVTX"), {none, none, none}, number});
            }
            ++number;
            continue;
        }
        const TMeshPart* any = partOf(chunk, visualParts);
        if (any == nullptr)
            any = partOf(chunk, olderVisualParts);
        if (any == nullptr || dropped)
            continue;
        const bool older = current != none && hulls[current].older;
        const TMeshPart* part = current == none ? nullptr
                                : older         ? partOf(chunk, olderVisualParts)
                                                : partOf(chunk, visualParts);
        if (part == nullptr) {
            lines.loss(About::strayChunk, [&] {
                return "chunk " + quotedId(chunk.id) + " at offset " + String(chunk.header()) + " in " +
                       place + " left out: no visual hull takes it";
            });
            continue;
        }
        if (chunk.size % part->recordSize != 0) {
            lines.dropped(
                About::hull, [&] { return String(part->what) + " of " + hullPlace; }, chunk.header(),
                [&] { return multipleFault(*part, chunk.size); });
            continue;
        }
        const TMeshPart* parts = older ? olderVisualParts : visualParts;
        std::size_t& taken = hulls[current].parts[part - parts];
        if (taken == none)
            taken = i;
        else
            reportRepeated(chunk, level[taken], lines);
    }
    return hulls;
}

// The faces and edges that compaction removed from a visual hull, one line per kind, at the chunk that
// held them.
void reportCompacted(const Level& level, const TVisualHull& found, const std::array<unsigned, 3>& read,
                     const Hull& hull, Lines& lines)
{
    const unsigned vertices = hull.vertex_field.count();
    const unsigned kept[3] = {hull.triangle_field.count(), hull.quad_field.count(), hull.edge_field.count()};
    // The part of the file's form that holds each kind: triangles, quads, edges.
    const std::size_t chunks[3] = {found.parts[0], found.older ? none : found.parts[1],
                                   found.older ? found.parts[1] : found.parts[2]};
    const char* names[3] = {"triangle", "quad", "edge"};
    for (unsigned k = 0; k < 3; ++k) {
        if (read[k] == kept[k])
            continue;
        const String why =
            vertices == 0 ? String("the hull has no vertices")
            : k < 2 ? "their corners name vertices beyond the hull's " + String(vertices) + ", or one twice"
                    : "their ends name vertices beyond the hull's " + String(vertices);
        lines.dropped(About::hull,
                      counted(read[k] - kept[k], names[k]) + " of visual hull " + String(found.number) +
                          " of " + lines.name(),
                      level[chunks[k]].header(), why);
    }
}

// Older files give visual hulls as VVTX (x, y, z and one ignored float) with VFCE triangles (three
// indices and one ignored word); they take the first detail levels. An empty VVX3 is an empty hull, as
// the writer writes it, so the levels after it keep their places.
void loadVisualHulls(RiffFile& riff, const Level& level, Object& object, Lines& lines)
{
    std::vector<TVisualHull> hulls = findVisualHulls(level, lines);
    std::stable_partition(hulls.begin(), hulls.end(), [](const TVisualHull& hull) { return hull.older; });
    object.vs_hull_field.setSize(static_cast<unsigned>(hulls.size()));
    for (unsigned slot = 0; slot < hulls.size(); ++slot) {
        const TVisualHull& found = hulls[slot];
        const auto chunkAt = [&](std::size_t at) {
            return at != none && level[at].size != 0 ? &level[at] : nullptr;
        };
        TMeshChunks chunks;
        chunks.vertices = &level[found.vertices];
        chunks.vertexStride = found.older ? 16 : 12;
        chunks.triangles = chunkAt(found.parts[0]);
        chunks.triangleStride = found.older ? 16 : 12;
        chunks.quads = found.older ? nullptr : chunkAt(found.parts[1]);
        chunks.edges = chunkAt(found.parts[found.older ? 1 : 2]);
        Hull& hull = object.vs_hull_field[slot];
        readMesh(riff, chunks, hull);
        const std::array<unsigned, 3> read = {hull.triangle_field.count(), hull.quad_field.count(),
                                              hull.edge_field.count()};
        hull.compact();
        reportCompacted(level, found, read, hull, lines);
        repairEdges(hull, lines.name() + " visual hull " + String(slot), lines);
        hull.updateNormals();
    }
}

// The first chunk of the id at or after the position whose size is a non-zero multiple of the record.
const Chunk* nextOfSize(const Level& level, std::size_t from, const char* id, std::uint32_t recordSize)
{
    for (std::size_t i = from; i < level.size(); ++i) {
        if (level[i].id == riffId(id) && level[i].size != 0 && level[i].size % recordSize == 0)
            return &level[i];
    }
    return nullptr;
}

// The line about a chunk of the collision hull's ids with records in it that the hull does not take,
// and why: the hull's vertices, faces and edges come from the chunks used (null for none), in that order.
void reportUnusedCollisionChunk(const Chunk& chunk, const Chunk* const (&used)[4], Lines& lines)
{
    for (const Chunk* read : used) {
        if (read != nullptr && read->id == chunk.id && read->offset < chunk.offset) {
            reportRepeated(chunk, *read, lines);
            return;
        }
    }
    const auto left = [&] {
        return "chunk " + quotedId(chunk.id) + " at offset " + String(chunk.header()) + " in " +
               lines.name() + " left out: ";
    };
    // The newer form, the older one read in its place, and which of the used chunks that is.
    const struct
    {
        const char* newer;
        const char* older;
        unsigned use;
    } supplanting[] = {{"HVX3", "HVTX", 0}, {"HTRI", "HFCE", 1}, {"HQAD", "HFCE", 1}};
    for (const auto& form : supplanting) {
        const Chunk* read = used[form.use];
        if (chunk.id == riffId(form.newer) && read != nullptr && read->id == riffId(form.older)) {
            lines.loss(About::newerForm, [&] {
                return left() + "the older " + quotedId(read->id) + " chunk at offset " +
                       String(read->header()) + " is read instead";
            });
            return;
        }
    }
    lines.loss(About::strayChunk, [&] { return left() + "no collision hull takes it"; });
}

// The older HFCE triangles are records of 44 bytes that begin with the three vertex indices.
void loadCollisionHull(RiffFile& riff, const Level& level, Object& object, Lines& lines)
{
    const String& where = lines.name();
    TMeshChunks chunks;
    chunks.vertices = nextOfSize(level, 0, "HVTX", 16);
    chunks.vertexStride = 16;
    if (chunks.vertices == nullptr) {
        chunks.vertices = nextOfSize(level, 0, "HVX3", 12);
        chunks.vertexStride = 12;
    }
    if (chunks.vertices != nullptr) {
        const std::size_t after = static_cast<std::size_t>(chunks.vertices - level.data()) + 1;
        chunks.triangles = nextOfSize(level, after, "HFCE", 44);
        chunks.triangleStride = 44;
        if (chunks.triangles == nullptr) {
            chunks.triangles = nextOfSize(level, after, "HTRI", 12);
            chunks.triangleStride = 12;
            chunks.quads = nextOfSize(level, after, "HQAD", 16);
        }
        chunks.edges = nextOfSize(level, after, "HEDG", 16);
    }
    // Every collision-hull chunk whose size leaves it unread (without usable vertices the whole hull),
    // and every one with records that the hull does not take.
    const Chunk* const used[] = {chunks.vertices, chunks.triangles, chunks.quads, chunks.edges};
    for (const Chunk& chunk : level) {
        if (const TMeshPart* part = misfit(chunk, collisionVertices)) {
            lines.dropped(
                About::hull,
                [&] {
                    return chunks.vertices == nullptr
                               ? "collision hull of " + where
                               : String(part->what) + " of the collision hull of " + where;
                },
                chunk.header(), [&] { return multipleFault(*part, chunk.size); });
        } else if (const TMeshPart* part = misfit(chunk, collisionParts)) {
            lines.dropped(
                About::hull, [&] { return String(part->what) + " of the collision hull of " + where; },
                chunk.header(), [&] { return multipleFault(*part, chunk.size); });
        } else if ((partOf(chunk, collisionVertices) != nullptr ||
                    partOf(chunk, collisionParts) != nullptr) &&
                   chunk.size != 0 && std::find(std::begin(used), std::end(used), &chunk) == std::end(used)) {
            reportUnusedCollisionChunk(chunk, used, lines);
        }
    }
    readMesh(riff, chunks, object.hull);
    if (!object.hull.valid())
        lines.line(About::hull, "ObjectMath::Mesh<struct TVsDef<float> >::verifyIntegrity: " + where +
                                    " collision hull: " + Hull::errorStr());
    compactAndRepair(object.hull, where + " collision hull", lines);
    finishHullNormals(object.hull);
}

// ---- parts -------------------------------------------------------------------------------------------

void readMeta(const std::vector<unsigned char>& payload, TMeta<StdDef>& meta)
{
    Decoder decoder(payload);
    for (double& value : meta.system) {
        if (!decoder.f64(value))
            return;
    }
    for (double& value : meta.center) {
        if (!decoder.f64(value))
            return;
    }
    if (decoder.f64(meta.radius) && decoder.f64(meta.volume) && decoder.f64(meta.density))
        decoder.f32(meta.detail);
}

void readMounting(const std::vector<unsigned char>& payload, Mounting& mounting)
{
    Decoder decoder(payload);
    decoder.u32(mounting.flags);
    decoder.f32s(mounting.position);
    decoder.f32s(mounting.direction);
    decoder.f32s(mounting.vertical);
    decoder.f32s(mounting.dimension);
    decoder.f32(mounting.maxPayload);
}

// Position to zero efficiency, as ACC2 and ACCL share them.
void readThrust(Decoder& decoder, Accelerator& accelerator)
{
    decoder.f64s(accelerator.position);
    decoder.f64s(accelerator.direction);
    decoder.f64(accelerator.power);
    decoder.f64(accelerator.zeroEfficiency);
}

void readFlame(Decoder& decoder, Accelerator& accelerator)
{
    decoder.f32(accelerator.flameWidth);
    decoder.f32(accelerator.flameLength);
    decoder.f32s(accelerator.flameColor);
}

// ACCL of 72 or 92 bytes when the object has any ACCL, else ACC2 of at least 84 bytes (an unnamed
// accelerator); every other chunk of the form read is reported and left out.
void loadAccelerators(RiffFile& riff, const Level& level, Object& object, Lines& lines)
{
    const bool older = contains(level, riffId("ACCL"));
    if (older)
        reportSupplanted(level, "ACC2", "ACCL", lines);
    const std::uint32_t id = riffId(older ? "ACCL" : "ACC2");
    const auto counts = [older, id](const Chunk& chunk) {
        return chunk.id == id && (older ? chunk.size == 72 || chunk.size == 92 : chunk.size >= 84);
    };
    std::size_t count = 0;
    for (const Chunk& chunk : level)
        count += counts(chunk) ? 1 : 0;
    object.accelerator_field.setSize(static_cast<unsigned>(count));
    unsigned next = 0, position = 0;
    for (const Chunk& chunk : level) {
        if (chunk.id != id)
            continue;
        const unsigned at = position++;
        if (!counts(chunk)) {
            lines.dropped(
                About::accelerator, [&] { return "accelerator " + String(at) + " of " + lines.name(); },
                chunk.header(),
                [&] {
                    return older ? sizeFault("ACCL", chunk.size, "72 or 92 are needed")
                                 : sizeFault("ACC2", chunk.size, "at least 84 are needed");
                });
            continue;
        }
        Accelerator& accelerator = object.accelerator_field[next++];
        const std::vector<unsigned char> payload = readPayload(riff, chunk);
        Decoder decoder(payload);
        if (older) {
            Name64 name = 0;
            decoder.name64(name);
            accelerator.name = name64ToString(name);
            readThrust(decoder, accelerator);
            if (chunk.size == 92) {
                readFlame(decoder, accelerator);
            } else {
                accelerator.flameWidth = accelerator.flameLength = 0;
                accelerator.flameColor[0] = 1;
                accelerator.flameColor[1] = 0.5f;
                accelerator.flameColor[2] = 0;
            }
        } else {
            readThrust(decoder, accelerator);
            readFlame(decoder, accelerator);
            accelerator.name = decoder.rest();
        }
    }
}

void readWheelRecord(Decoder& decoder, Wheel& wheel)
{
    decoder.f64s(wheel.position);
    decoder.f64s(wheel.contraction);
    decoder.f64s(wheel.axis);
    decoder.f64(wheel.radius);
    decoder.f64(wheel.width);
    for (double* value : {&wheel.power, &wheel.zeroEfficiency, &wheel.grip, &wheel.suspensionStrength,
                          &wheel.suspensionFriction, &wheel.rotationFriction, &wheel.density})
        decoder.f64(*value);
}

// The id of the wheel records the object's wheels are read from: the older WHEL when it has any.
std::uint32_t wheelIdOf(const Level& level)
{
    return riffId(contains(level, riffId("WHEL")) ? "WHEL" : "WHL2");
}

// What a LIST holds, judged by the ids of its chunks alone: an animator's trace records, an object's
// chunks, or neither (chunks of both kinds or of another id, or a LIST the walk could not list). An
// empty LIST is an animator's: the writer writes one for an animator without traces, while an object's
// LIST always holds its META.
enum class Holds : std::uint8_t
{
    traces,
    objectChunks,
    neither,
};

template <std::size_t N> constexpr std::array<std::uint32_t, N> idsOf(const char* const (&names)[N])
{
    std::array<std::uint32_t, N> ids{};
    for (std::size_t i = 0; i < N; ++i)
        ids[i] = riffId(names[i]);
    return ids;
}

bool allOf(const Level& chunks, std::span<const std::uint32_t> ids)
{
    return std::all_of(chunks.begin(), chunks.end(), [&](const Chunk& chunk) {
        return std::find(ids.begin(), ids.end(), chunk.id) != ids.end();
    });
}

Holds holdings(const Chunk& list)
{
    static constexpr auto traceIds = idsOf(traceChunkIds);
    static constexpr auto objectIds = idsOf(objectChunkIds);
    if (list.tooDeep)
        return Holds::neither;
    if (list.size == 0)
        return Holds::traces;
    if (list.children.empty())
        return Holds::neither;
    if (allOf(list.children, traceIds))
        return Holds::traces;
    return allOf(list.children, objectIds) ? Holds::objectChunks : Holds::neither;
}

// What the chunks of an object's LIST lead to, found once for the reader and for its report of what no
// part claims. A wheel record takes the ANIM + LIST pairs of its animators from the chunks up to the
// next wheel record, and a child's "OBJ " the next LIST when no other OBJ lies between them; a wheel's
// animator whose pair the next wheel record cuts off takes the next LIST when it is the ANIM nearest
// before it. A LIST that an animator and a child would both take goes to the one whose kind of chunks
// it holds, and to the nearer of the two when it holds neither kind alone; the one passed over takes
// the next LIST that holds its kind when no chunk between takes that one, an animator only up to the
// next wheel record, whose animators' traces follow it. A LIST that none of them takes goes with the
// ANIM nearest before it that no wheel record takes, which is left out with it.
// Every ANIM and every LIST is read at most once, however many chunks stand before it, the chunks of a
// LIST are looked at here at most once, and a LIST that any OBJ or ANIM leads to is taken.
struct TObjectLinks
{
    explicit TObjectLinks(const Level& level);

    // The chunk that takes the one at the index: for a LIST the ANIM or OBJ, for an ANIM the wheel
    // record; none when no chunk takes it.
    std::size_t takerOf(std::size_t index) const { return takers[index]; }
    // The LIST that the OBJ or ANIM at the index takes, none when it takes none: the next LIST after
    // it, or the one it took once that was passed over.
    std::size_t listOf(std::size_t index) const;

    // The chunks up to the next wheel record that a wheel record takes: the ANIM and the LIST of the
    // traces of its suspension animator, then of its rotation animator (each LIST the next after its
    // ANIM); none where those chunks hold none. An animator's LIST past them is found by listOf.
    struct TWheelLinks
    {
        std::size_t record;
        std::array<std::size_t, 4> animators;
    };

    Followers followers;
    std::uint32_t wheelId;
    // Per wheel record (one too short included), in order.
    std::vector<TWheelLinks> wheels;
    // Per "OBJ ", in order: its index and that of the next LIST after it, none when no LIST follows.
    std::vector<std::pair<std::size_t, std::size_t>> children;

private:
    std::vector<std::size_t> takers;
    // The OBJ or ANIM chunks passed over at the LIST after them with the later LIST each took, by the
    // chunk's index.
    std::vector<std::pair<std::size_t, std::size_t>> laterLists;
};

TObjectLinks::TObjectLinks(const Level& level)
    : followers(level), wheelId(wheelIdOf(level)), takers(level.size(), none)
{
    for (std::size_t i = 0; i < level.size(); ++i) {
        if (level[i].id == wheelId)
            wheels.push_back({i, {none, none, none, none}});
    }
    for (std::size_t w = 0; w < wheels.size(); ++w) {
        // The chunks a wheel record takes end at the next one.
        const std::size_t end = w + 1 < wheels.size() ? wheels[w + 1].record : level.size();
        std::array<std::size_t, 4>& animators = wheels[w].animators;
        std::size_t position = wheels[w].record;
        for (unsigned k = 0; k < 4; k += 2) {
            const std::size_t anim = followers.animFrom(position + 1);
            if (anim >= end)
                break;
            const std::size_t list = followers.listFrom(anim + 1);
            animators[k] = anim;
            takers[anim] = wheels[w].record;
            if (list < end) {
                animators[k + 1] = list;
                takers[list] = anim;
            }
            position = list < end ? list : anim;
        }
    }
    // The last OBJ and the last ANIM since the LIST before, and per kind the chunk passed over that
    // waits for the next LIST holding that kind. The traces after a wheel record are its own animators':
    // an animator passed over before it waits no longer. A child waits on, as no wheel takes a LIST of
    // an object's chunks.
    std::size_t lastObject = none, lastAnim = none;
    std::size_t waiting[2] = {none, none};
    const auto slot = [](Holds holds) { return holds == Holds::traces ? 0 : 1; };
    for (std::size_t i = 0; i < level.size(); ++i) {
        if (level[i].id == wheelId) {
            waiting[slot(Holds::traces)] = none;
            continue;
        }
        if (level[i].id == objectId) {
            children.emplace_back(i, followers.listFrom(i + 1));
            lastObject = i;
            continue;
        }
        if (level[i].id == animId)
            lastAnim = i;
        if (level[i].id != listId)
            continue;
        // The wheel's animator that leads here: the one whose pair holds this LIST, else the last ANIM
        // when a wheel record takes it.
        std::size_t anim = takers[i];
        if (anim == none && lastAnim != none && takers[lastAnim] != none)
            anim = lastAnim;
        const bool contested = anim != none && lastObject != none;
        const bool awaited = waiting[0] != none || waiting[1] != none;
        const Holds holds = contested || awaited ? holdings(level[i]) : Holds::neither;
        // A contested LIST that holds neither kind alone goes to the nearer.
        const bool toObject =
            contested ? holds == Holds::objectChunks || (holds == Holds::neither && lastObject > anim)
                      : anim == none;
        takers[i] = toObject ? lastObject : anim;
        if (holds != Holds::neither) {
            std::size_t& waiter = waiting[slot(holds)];
            if (waiter != none && takers[i] == none) {
                takers[i] = waiter;
                laterLists.emplace_back(waiter, i);
            }
            waiter = none;
        }
        if (contested)
            waiting[slot(toObject ? Holds::traces : Holds::objectChunks)] = toObject ? anim : lastObject;
        if (takers[i] == none)
            takers[i] = lastAnim;
        lastObject = lastAnim = none;
    }
    std::sort(laterLists.begin(), laterLists.end());
}

std::size_t TObjectLinks::listOf(std::size_t index) const
{
    const std::size_t next = followers.listFrom(index + 1);
    if (next != none && takers[next] == index)
        return next;
    const auto later =
        std::lower_bound(laterLists.begin(), laterLists.end(), std::make_pair(index, std::size_t{0}));
    return later != laterLists.end() && later->first == index ? later->second : none;
}

// Why a chunk goes without the LIST after it, at the index, which the other chunk takes: "the LIST at
// offset <offset> after its <id> chunk is taken by the <id> chunk at offset <offset>".
String takenList(const Level& level, std::size_t list, const char* id, std::size_t taker)
{
    return "the LIST at offset " + String(level[list].header()) + " after its " + id +
           " chunk is taken by the " + (level[taker].id == objectId ? "OBJ" : "ANIM") + " chunk at offset " +
           String(level[taker].header());
}

// WHEL: a 64-bit name, 16 ignored bytes, then the WHL2 record. WHL2: the record, then the name.
// Shorter chunks cannot hold a wheel and are refused with a line in the report, and their animators
// with them. A wheel whose chunks up to the next wheel record hold too few animators keeps what they
// hold, with a line when an ANIM after them is another wheel record's.
void loadWheels(RiffFile& riff, const Level& level, const TObjectLinks& links, Object& object, Lines& lines)
{
    const std::uint32_t id = links.wheelId;
    const bool older = id == riffId("WHEL");
    if (older)
        reportSupplanted(level, "WHL2", "WHEL", lines);
    const std::uint32_t least = older ? 168 : 144;
    const auto counts = [least](const Chunk& chunk) { return chunk.size >= least; };
    std::size_t count = 0;
    for (const TObjectLinks::TWheelLinks& found : links.wheels)
        count += counts(level[found.record]) ? 1 : 0;
    object.wheel_field.setSize(static_cast<unsigned>(count));
    unsigned next = 0, position = 0;
    for (const TObjectLinks::TWheelLinks& found : links.wheels) {
        // Named apart: the lambdas of the lines capture them.
        const std::size_t i = found.record;
        const std::array<std::size_t, 4>& anims = found.animators;
        const auto wheelWhere = [&, number = position++] {
            return "wheel " + String(number) + " of " + lines.name();
        };
        if (!counts(level[i])) {
            lines.dropped(About::wheel, wheelWhere, level[i].header(), [&] {
                return sizeFault(older ? "WHEL" : "WHL2", level[i].size,
                                 "at least " + String(least) + " are needed");
            });
            continue;
        }
        Wheel& wheel = object.wheel_field[next++];
        const std::vector<unsigned char> payload = readPayload(riff, level[i]);
        Decoder decoder(payload);
        if (older) {
            Name64 name = 0;
            decoder.name64(name);
            wheel.name = name64ToString(name);
            decoder.skip(16);
            readWheelRecord(decoder, wheel);
        } else {
            readWheelRecord(decoder, wheel);
            wheel.name = decoder.rest();
        }
        const std::pair<Animator*, const char*> animators[] = {{&wheel.suspensionAnimator, "the suspension"},
                                                               {&wheel.rotationAnimator, "the rotation"}};
        for (unsigned k = 0; k < 2; ++k) {
            const std::size_t anim = anims[2 * k];
            if (anim == none) {
                const std::size_t searched = k == 0 ? i : anims[1] != none ? anims[1] : anims[0];
                const std::size_t after = links.followers.animFrom(searched + 1);
                if (after != none)
                    lines.loss(About::wheel, [&] {
                        return wheelWhere() + " at offset " + String(level[i].header()) + " kept without " +
                               (k == 0 ? "animators" : "its rotation animator") +
                               ": the ANIM chunk at offset " + String(level[after].header()) +
                               " after it is taken by the wheel record at offset " +
                               String(level[links.takerOf(after)].header());
                    });
                break;
            }
            const String what = String(animators[k].second) + " animator of " + wheelWhere();
            const std::size_t next = links.followers.listFrom(anim + 1), traces = links.listOf(anim);
            const auto taken = [&] { return takenList(level, next, "ANIM", links.takerOf(next)); };
            if (traces == none && next != none) {
                loadAnimator(*animators[k].first, riff, level, anim, none, what, lines, taken);
                continue;
            }
            // Traces read past other chunks may be another part's: the line names where they come from,
            // and which chunk took the LIST after the ANIM when the animator was passed over for it.
            if (traces != none && traces != anim + 1)
                lines.loss(About::animator, [&] {
                    return what + " at offset " + String(level[anim].header()) +
                           " reads its traces from the LIST at offset " + String(level[traces].header()) +
                           (traces != next ? ": " + taken()
                                           : String(", which does not follow its ANIM chunk directly"));
                });
            loadAnimator(*animators[k].first, riff, level, anim, traces, what, lines);
        }
    }
}

// CNST: one 64-bit wheel name per 8 bytes. TRK2: a member count, then per member a length and the
// name; a count the chunk cannot hold, or a name running past its end, leaves the construct empty. A
// TRK2 without its count fills no construct. Each is reported; an empty CNST holds no member to lose.
void loadConstructs(RiffFile& riff, const Level& level, Object& object, Lines& lines)
{
    const bool older = contains(level, riffId("CNST"));
    if (older)
        reportSupplanted(level, "TRK2", "CNST", lines);
    const std::uint32_t id = riffId(older ? "CNST" : "TRK2");
    object.construct_field.setSize(static_cast<unsigned>(countOf(level, id)));
    unsigned next = 0, position = 0;
    for (const Chunk& chunk : level) {
        if (chunk.id != id || next >= object.construct_field.count())
            continue;
        const auto construct = [&, number = position++] {
            return "construct " + String(number) + " of " + lines.name();
        };
        const std::vector<unsigned char> payload = readPayload(riff, chunk);
        Decoder decoder(payload);
        if (older) {
            Construct& target = object.construct_field[next++];
            if (chunk.size % 8 != 0) {
                lines.dropped(
                    About::construct, [&] { return "members of " + construct(); }, chunk.header(),
                    [&] { return sizeFault("CNST", chunk.size, "a multiple of 8 is needed"); });
                continue;
            }
            if (chunk.size == 0)
                continue;
            target.members.setSize(chunk.size / 8);
            for (auto& member : target.members) {
                Name64 name = 0;
                decoder.name64(name);
                member.name = name64ToString(name);
            }
            continue;
        }
        std::uint32_t count = 0;
        if (!decoder.u32(count)) {
            lines.dropped(About::construct, construct, chunk.header(),
                          [&] { return sizeFault("TRK2", chunk.size, "at least 4 are needed"); });
            continue;
        }
        Construct& target = object.construct_field[next++];
        if (count > decoder.remaining() / 4) {
            lines.dropped(
                About::construct, [&] { return "members of " + construct(); }, chunk.header(),
                [&] {
                    return sizeFault("TRK2", chunk.size,
                                     "at least " +
                                         String(static_cast<long long>(4 + 4 * std::uint64_t{count})) +
                                         " are needed for " + String(count) + " members");
                });
            continue;
        }
        target.members.setSize(count);
        for (unsigned m = 0; m < count; ++m) {
            std::uint32_t length = 0;
            const bool lengthRead = decoder.u32(length);
            if (lengthRead && decoder.chars(length, target.members[m].name))
                continue;
            // The length is known once read; without it four bytes more are the least needed.
            const std::uint64_t needed = std::uint64_t{decoder.offset()} + (lengthRead ? length : 4);
            lines.dropped(
                About::construct, [&] { return "members of " + construct(); }, chunk.header(),
                [&] {
                    return sizeFault("TRK2", chunk.size,
                                     String(lengthRead ? "" : "at least ") +
                                         String(static_cast<long long>(needed)) + " are needed for member " +
                                         String(m));
                });
            target.members.setSize(0);
            break;
        }
    }
}

// Why the object an "OBJ " names cannot be read from the LIST, or an empty text.
String depthRefusal(const Chunk& list)
{
    if (list.tooDeep)
        return "its LIST lies deeper than the " + String(maximumObjectDepth) +
               " levels of objects a file holds";
    return String();
}

void loadObject(RiffFile& riff, const Chunk& list, Object& object, const String& where, Lines& parent);

// The name an "OBJ " chunk gives its object.
String objectName(RiffFile& riff, const Chunk& chunk)
{
    return Decoder(readPayload(riff, chunk)).rest().trimmed();
}

// Every ANIM that no wheel record takes (and the LIST its traces would be read from, when no other
// chunk takes that), and every LIST that no ANIM or child's OBJ leads to, is reported.
void reportUnclaimed(RiffFile& riff, const Level& level, const TObjectLinks& links, Lines& lines)
{
    for (std::size_t i = 0; i < level.size(); ++i) {
        if (links.takerOf(i) != none)
            continue;
        if (level[i].id == animId)
            lines.dropped(
                About::animator,
                [&] {
                    return "animator " + quotedBytes(animatorName(riff, level[i])) + " of " + lines.name();
                },
                level[i].header(), "no wheel record before it takes it");
        else if (level[i].id == listId)
            lines.loss(About::strayChunk, [&] {
                return "LIST at offset " + String(level[i].header()) + " in " + lines.name() +
                       " left out: no OBJ or ANIM chunk before it leads to it";
            });
    }
}

// Every "OBJ " that a LIST follows names a child: read from that LIST when the OBJ takes it, else kept
// with its name and no contents, so that the render objects and traces naming it keep it. One that no
// LIST follows is reported and left out first, then, in order, one the depth refuses, and one kept
// without contents is named with the chunk that takes its LIST.
void loadChildren(RiffFile& riff, const Level& level, const TObjectLinks& links, Object& object,
                  const String& where, Lines& lines)
{
    const auto child = [&](std::size_t at) {
        return "child " + quotedBytes(objectName(riff, level[at])) + " of " + lines.name();
    };
    std::size_t kept = 0;
    for (const auto& found : links.children) {
        // Named apart: the lambdas of the lines capture them.
        const std::size_t name = found.first, list = found.second;
        if (list == none)
            lines.dropped(
                About::object, [&] { return child(name); }, level[name].header(),
                "no LIST follows its OBJ chunk");
        else
            kept += depthRefusal(level[list]).isEmpty() ? 1 : 0;
    }
    object.child_field.setSize(static_cast<unsigned>(kept));
    unsigned made = 0;
    for (const auto& found : links.children) {
        const std::size_t name = found.first, list = found.second;
        if (list == none)
            continue;
        if (const String refusal = depthRefusal(level[list]); !refusal.isEmpty()) {
            lines.dropped(
                About::object, [&] { return child(name); }, level[name].header(), refusal);
            continue;
        }
        Object& read = object.child_field[made];
        read.name = objectName(riff, level[name]);
        const std::size_t contents = links.listOf(name);
        const auto taken = [&] { return takenList(level, list, "OBJ", links.takerOf(list)); };
        if (contents == none)
            lines.loss(About::object, [&] {
                return child(name) + " at offset " + String(level[name].header()) +
                       " kept without contents: " + taken();
            });
        else if (contents != list)
            lines.loss(About::object, [&] {
                return child(name) + " at offset " + String(level[name].header()) +
                       " reads its contents from the LIST at offset " + String(level[contents].header()) +
                       ": " + taken();
            });
        if (contents != none)
            loadObject(riff, level[contents], read, where + "/" + String(made), lines);
        ++made;
    }
}

// The lines about the LIST's structure come first, then those about the parts read from it in the order
// below, then the children's.
void loadObject(RiffFile& riff, const Chunk& list, Object& object, const String& where, Lines& parent)
{
    const Level& level = list.children;
    object.clear();
    const String place = "object " + quotedBytes(object.name) + " (" + where + ")";
    Lines lines = parent.of(place);
    reportStructure(riff, list, objectChunkIds, lines);
    const TObjectLinks links(level);
    reportUnclaimed(riff, level, links, lines);
    const std::size_t meta = findFrom(level, riffId("META"), 0);
    if (meta != none) {
        reportRepeated(level, meta, lines);
        readMeta(readPayload(riff, level[meta]), object.meta);
        // Older writers wrote the record without its detail factor; an empty META holds nothing.
        const std::uint32_t size = level[meta].size;
        if (size != 0 && size < metaSize && size != metaSize - 4)
            lines.loss(About::object, "META of " + place + " at offset " + String(level[meta].header()) +
                                          " read in part, the rest left at defaults: " +
                                          sizeFault("META", size, String(metaSize) + " are needed"));
    }
    loadVisualHulls(riff, level, object, lines);
    loadCollisionHull(riff, level, object, lines);
    std::size_t mountings = 0;
    for (const Chunk& chunk : level)
        mountings += chunk.id == mountingId && chunk.size == mountingSize ? 1 : 0;
    object.mounting_field.setSize(static_cast<unsigned>(mountings));
    unsigned next = 0, position = 0;
    for (const Chunk& chunk : level) {
        if (chunk.id != mountingId)
            continue;
        const unsigned at = position++;
        if (chunk.size == mountingSize)
            readMounting(readPayload(riff, chunk), object.mounting_field[next++]);
        else
            lines.dropped(
                About::mounting, [&] { return "mounting " + String(at) + " of " + place; }, chunk.header(),
                [&] { return sizeFault("MNT", chunk.size, String(mountingSize) + " are needed"); });
    }
    loadAccelerators(riff, level, object, lines);
    loadWheels(riff, level, links, object, lines);
    loadConstructs(riff, level, object, lines);
    loadChildren(riff, level, links, object, where, lines);
}

// ---- writing -----------------------------------------------------------------------------------------

// The element's index, or 0xFFFFFFFF for a link outside the array.
template <typename Element>
std::uint32_t indexIn(const Array<Element, Strategy::Copy>& elements, const void* element)
{
    unsigned index = 0;
    return ObjectMath::indexOfElement(elements, element, index) ? index : 0xFFFFFFFFu;
}

std::int32_t faceLink(const Hull& mesh, const ObjectMath::MeshFaceLink<TVsDef<float>>& link)
{
    if (!link.isSet())
        return noFace;
    if (link.isQuad) {
        const std::uint32_t index = indexIn(mesh.quad_field, link.face);
        return index == 0xFFFFFFFFu ? noFace : static_cast<std::int32_t>(~index);
    }
    const std::uint32_t index = indexIn(mesh.triangle_field, link.face);
    return index == 0xFFFFFFFFu ? noFace : static_cast<std::int32_t>(index);
}

void saveMesh(const Hull& mesh, IRiffTarget& list, const char* const (&ids)[4])
{
    Encoder vertices(std::size_t{mesh.vertex_field.count()} * 12 + 1);
    for (const Vertex& vertex : mesh.vertex_field)
        vertices.f32s(vertex.position);
    vertices.appendTo(list, ids[0]);
    Encoder triangles(std::size_t{mesh.triangle_field.count()} * 12 + 1);
    for (const Triangle& triangle : mesh.triangle_field) {
        for (const Vertex* corner : triangle.v)
            triangles.u32(indexIn(mesh.vertex_field, corner));
    }
    triangles.appendTo(list, ids[1]);
    Encoder quads(std::size_t{mesh.quad_field.count()} * 16 + 1);
    for (const Quad& quad : mesh.quad_field) {
        for (const Vertex* corner : quad.v)
            quads.u32(indexIn(mesh.vertex_field, corner));
    }
    quads.appendTo(list, ids[2]);
    Encoder edges(std::size_t{mesh.edge_field.count()} * 16 + 1);
    for (const Edge& edge : mesh.edge_field) {
        edges.u32(indexIn(mesh.vertex_field, edge.v[0]));
        edges.u32(indexIn(mesh.vertex_field, edge.v[1]));
        edges.u32(static_cast<std::uint32_t>(faceLink(mesh, edge.neighbor[0])));
        edges.u32(static_cast<std::uint32_t>(faceLink(mesh, edge.neighbor[1])));
    }
    edges.appendTo(list, ids[3]);
}

} // namespace

// Objects are read from each "OBJ " directly followed by a "LIST"; an OBJ without its LIST and a LIST
// without its OBJ are reported and left out.
void loadObjects(StdGeometry& geometry, RiffFile& riff, const Chunk& list, LoadLines& load)
{
    const Level& section = list.children;
    const String name = "the OBJECTS section";
    Lines lines(load, name);
    reportStructure(riff, list, {"OBJ ", "LIST"}, lines);
    std::size_t count = 0;
    for (std::size_t i = 0; i < section.size(); ++i) {
        const bool listed = i + 1 < section.size() && section[i + 1].id == listId;
        if (section[i].id == objectId && listed)
            ++count;
        else if (section[i].id == objectId)
            lines.dropped(
                About::object, [&] { return "object " + quotedBytes(objectName(riff, section[i])); },
                section[i].header(), "no LIST follows its OBJ chunk directly");
        else if (section[i].id == listId && (i == 0 || section[i - 1].id != objectId))
            lines.dropped(About::object, "object", section[i].header(), "no OBJ chunk comes before its LIST");
    }
    geometry.object_field.setSize(0);
    geometry.object_field.setSize(static_cast<unsigned>(count));
    unsigned made = 0;
    for (std::size_t i = 0; i + 1 < section.size(); ++i) {
        if (section[i].id != objectId || section[i + 1].id != listId)
            continue;
        Object& object = geometry.object_field[made];
        object.name = objectName(riff, section[i]);
        if (const String refusal = depthRefusal(section[i + 1]); !refusal.isEmpty()) {
            lines.dropped(About::object, "object " + quotedBytes(object.name), section[i].header(), refusal);
            continue;
        }
        loadObject(riff, section[i + 1], object, String(made), lines);
        ++made;
    }
    geometry.object_field.resizePreserveContent(made);
}

void saveObject(const Object& object, IRiffTarget& parent)
{
    parent.append("OBJ ", object.name.c_str(), object.name.length());
    IRiffTarget& list = *parent.append("LIST", nullptr, 0);
    Encoder meta(180);
    meta.f64s(object.meta.system);
    meta.f64s(object.meta.center);
    meta.f64(object.meta.radius);
    meta.f64(object.meta.volume);
    meta.f64(object.meta.density);
    meta.f32(object.meta.detail);
    meta.appendTo(list, "META");
    for (const Hull& hull : object.vs_hull_field)
        saveMesh(hull, list, {"VVX3", "VFC3", "VFC4", "VEDG"});
    if (!object.hull.vertex_field.isEmpty())
        saveMesh(object.hull, list, {"HVX3", "HTRI", "HQAD", "HEDG"});
    for (const Accelerator& accelerator : object.accelerator_field) {
        Encoder encoder(84 + std::size_t{accelerator.name.length()});
        encoder.f64s(accelerator.position);
        encoder.f64s(accelerator.direction);
        encoder.f64(accelerator.power);
        encoder.f64(accelerator.zeroEfficiency);
        encoder.f32(accelerator.flameWidth);
        encoder.f32(accelerator.flameLength);
        encoder.f32s(accelerator.flameColor);
        encoder.chars(accelerator.name);
        encoder.appendTo(list, "ACC2");
    }
    for (const Mounting& mounting : object.mounting_field) {
        Encoder encoder(56);
        encoder.u32(mounting.flags);
        encoder.f32s(mounting.position);
        encoder.f32s(mounting.direction);
        encoder.f32s(mounting.vertical);
        encoder.f32s(mounting.dimension);
        encoder.f32(mounting.maxPayload);
        encoder.appendTo(list, "MNT ");
    }
    for (const Wheel& wheel : object.wheel_field) {
        Encoder encoder(144 + std::size_t{wheel.name.length()});
        encoder.f64s(wheel.position);
        encoder.f64s(wheel.contraction);
        encoder.f64s(wheel.axis);
        encoder.f64(wheel.radius);
        encoder.f64(wheel.width);
        for (double value : {wheel.power, wheel.zeroEfficiency, wheel.grip, wheel.suspensionStrength,
                             wheel.suspensionFriction, wheel.rotationFriction, wheel.density})
            encoder.f64(value);
        encoder.chars(wheel.name);
        encoder.appendTo(list, "WHL2");
        saveAnimator(wheel.suspensionAnimator, list);
        saveAnimator(wheel.rotationAnimator, list);
    }
    for (const Construct& construct : object.construct_field) {
        Encoder encoder;
        encoder.u32(construct.members.count());
        for (const auto& member : construct.members) {
            const String& name = member.wheel != nullptr ? member.wheel->name : member.name;
            encoder.u32(name.length());
            encoder.chars(name);
        }
        encoder.appendTo(list, "TRK2");
    }
    for (const Object& child : object.child_field)
        saveObject(child, list);
}

} // namespace CGS::FileFormat
