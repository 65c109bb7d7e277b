// The object section of CGS files: the object tree with each object's system and measures, visual
// hulls per detail level, collision hull, accelerators, mountings, wheels with their animators,
// constructs and children; the older chunk forms are read as well.
#include "geometry/cgs_file_format.h"

#include "math/vector.h"
#include "string/name64.h"

#include <array>
#include <cstdint>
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

// Compaction, then the edges it cannot mend: an edge left without a first neighbour, or with both ends
// on one vertex, is dropped, so every loaded mesh passes the validity check.
void compactAndRepair(Hull& mesh, const String& what, String& report)
{
    mesh.compact();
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
    reportLine(report, what + ": " + finding + "; " + String(dropped) + " edge(s) without a face dropped");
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

// The first chunk of the id from the position up to the next vertex chunk whose size is a multiple of
// the record size; an empty one stands for no records.
const Chunk* meshChunk(const Level& level, std::size_t from, const char* id, std::uint32_t recordSize)
{
    for (std::size_t i = from; i < level.size() && !isVertexChunk(level[i]); ++i) {
        if (level[i].id == riffId(id) && level[i].size % recordSize == 0)
            return level[i].size == 0 ? nullptr : &level[i];
    }
    return nullptr;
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

// The part the chunk belongs to when its size is no multiple of the part's records, else null. An
// empty chunk holds no records, as the writer writes it for none.
template <std::size_t N> const TMeshPart* misfit(const Chunk& chunk, const TMeshPart (&parts)[N])
{
    for (const TMeshPart& part : parts) {
        if (chunk.id == riffId(part.id) && chunk.size % part.recordSize != 0)
            return &part;
    }
    return nullptr;
}

String multipleFault(const TMeshPart& part, std::uint32_t size)
{
    return sizeFault(part.id, size, "a multiple of " + String(part.recordSize) + " is needed");
}

// Reports every visual-hull chunk whose size leaves it unread. A vertex chunk takes its hull along;
// a face or edge chunk between a hull's vertex chunk and the next one loses its own records only.
// Hulls are counted by their vertex chunks in file order.
void reportVisualHullChunks(const Level& level, const String& place, String& report)
{
    constexpr TMeshPart vertexParts[] = {{"VVTX", 16, "vertices"}, {"VVX3", 12, "vertices"}};
    unsigned hull = 0;
    String hullPlace;
    bool older = false, read = false;
    for (const Chunk& chunk : level) {
        if (isVertexChunk(chunk)) {
            hullPlace = "visual hull " + String(hull++) + " of " + place;
            older = chunk.id == riffId("VVTX");
            const TMeshPart* part = misfit(chunk, vertexParts);
            if (part != nullptr)
                reportDropped(report, hullPlace, chunk.header(), multipleFault(*part, chunk.size));
            // An empty VVTX gives no hull, and nothing is read after it.
            read = part == nullptr && !(older && chunk.size == 0);
            continue;
        }
        const TMeshPart* part = !read   ? nullptr
                                : older ? misfit(chunk, olderVisualParts)
                                        : misfit(chunk, visualParts);
        if (part != nullptr)
            reportDropped(report, String(part->what) + " of " + hullPlace, chunk.header(),
                          multipleFault(*part, chunk.size));
    }
}

// Older files give visual hulls as VVTX (x, y, z and one ignored float) with VFCE triangles (three
// indices and one ignored word); they take the first detail levels. An empty VVX3 is an empty hull, as
// the writer writes it, so the levels after it keep their places.
void loadVisualHulls(RiffFile& riff, const Level& level, Object& object, const String& where, String& report)
{
    reportVisualHullChunks(level, where, report);
    std::vector<std::size_t> older, current;
    for (std::size_t i = 0; i < level.size(); ++i) {
        if (level[i].id == riffId("VVTX") && level[i].size != 0 && level[i].size % 16 == 0)
            older.push_back(i);
        else if (level[i].id == riffId("VVX3") && level[i].size % 12 == 0)
            current.push_back(i);
    }
    object.vs_hull_field.setSize(static_cast<unsigned>(older.size() + current.size()));
    unsigned slot = 0;
    const auto readHull = [&](std::size_t at, bool olderForm) {
        TMeshChunks chunks;
        chunks.vertices = level[at].size != 0 ? &level[at] : nullptr;
        chunks.vertexStride = olderForm ? 16 : 12;
        chunks.triangles = meshChunk(level, at + 1, olderForm ? "VFCE" : "VFC3", olderForm ? 16 : 12);
        chunks.triangleStride = olderForm ? 16 : 12;
        chunks.quads = olderForm ? nullptr : meshChunk(level, at + 1, "VFC4", 16);
        chunks.edges = meshChunk(level, at + 1, "VEDG", 16);
        Hull& hull = object.vs_hull_field[slot];
        readMesh(riff, chunks, hull);
        compactAndRepair(hull, where + " visual hull " + String(slot), report);
        hull.updateNormals();
        ++slot;
    };
    for (std::size_t at : older)
        readHull(at, true);
    for (std::size_t at : current)
        readHull(at, false);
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

// The older HFCE triangles are records of 44 bytes that begin with the three vertex indices.
void loadCollisionHull(RiffFile& riff, const Level& level, Object& object, const String& where,
                       String& report)
{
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
    // Every collision-hull chunk whose size leaves it unread; without usable vertices the whole hull.
    for (const Chunk& chunk : level) {
        if (const TMeshPart* part = misfit(chunk, collisionVertices)) {
            reportDropped(report,
                          chunks.vertices == nullptr
                              ? "collision hull of " + where
                              : String(part->what) + " of the collision hull of " + where,
                          chunk.header(), multipleFault(*part, chunk.size));
        } else if (const TMeshPart* part = misfit(chunk, collisionParts)) {
            reportDropped(report, String(part->what) + " of the collision hull of " + where, chunk.header(),
                          multipleFault(*part, chunk.size));
        }
    }
    readMesh(riff, chunks, object.hull);
    if (!object.hull.valid())
        reportLine(report, "ObjectMath::Mesh<struct TVsDef<float> >::verifyIntegrity: " + where +
                               " collision hull: " + Hull::errorStr());
    compactAndRepair(object.hull, where + " collision hull", report);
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
void loadAccelerators(RiffFile& riff, const Level& level, Object& object, const String& where, String& report)
{
    const bool older = contains(level, riffId("ACCL"));
    if (older)
        reportSupplanted(level, "ACC2", "ACCL", where, report);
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
            reportDropped(report, "accelerator " + String(at) + " of " + where, chunk.header(),
                          older ? sizeFault("ACCL", chunk.size, "72 or 92 are needed")
                                : sizeFault("ACC2", chunk.size, "at least 84 are needed"));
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
std::uint32_t wheelId(const Level& level)
{
    return riffId(contains(level, riffId("WHEL")) ? "WHEL" : "WHL2");
}

// The ANIM chunks of the suspension and rotation animators of the wheel whose record is at the index:
// the first ANIM after the record, then the first after that animator's trace list; none where the
// object holds no more.
std::array<std::size_t, 2> wheelAnimators(const Level& level, std::size_t wheel)
{
    std::array<std::size_t, 2> anims{none, none};
    std::size_t position = wheel;
    for (std::size_t& anim : anims) {
        anim = findFrom(level, animId, position + 1);
        if (anim == none)
            break;
        const std::size_t list = findFrom(level, listId, anim + 1);
        position = list != none ? list : anim;
    }
    return anims;
}

// WHEL: a 64-bit name, 16 ignored bytes, then the WHL2 record. WHL2: the record, then the name.
// Shorter chunks cannot hold a wheel and are refused with a line in the report, and their animators
// with them.
void loadWheels(RiffFile& riff, const Level& level, Object& object, const String& where, String& report)
{
    const std::uint32_t id = wheelId(level);
    const bool older = id == riffId("WHEL");
    if (older)
        reportSupplanted(level, "WHL2", "WHEL", where, report);
    const std::uint32_t least = older ? 168 : 144;
    const auto counts = [id, least](const Chunk& chunk) { return chunk.id == id && chunk.size >= least; };
    std::size_t count = 0;
    for (const Chunk& chunk : level)
        count += counts(chunk) ? 1 : 0;
    object.wheel_field.setSize(static_cast<unsigned>(count));
    unsigned next = 0, position = 0;
    for (std::size_t i = 0; i < level.size(); ++i) {
        if (level[i].id != id)
            continue;
        const String wheelWhere = "wheel " + String(position++) + " of " + where;
        if (!counts(level[i])) {
            reportDropped(report, wheelWhere, level[i].header(),
                          sizeFault(older ? "WHEL" : "WHL2", level[i].size,
                                    "at least " + String(least) + " are needed"));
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
        const std::array<std::size_t, 2> anims = wheelAnimators(level, i);
        const std::pair<Animator*, const char*> animators[] = {{&wheel.suspensionAnimator, "the suspension"},
                                                               {&wheel.rotationAnimator, "the rotation"}};
        for (unsigned k = 0; k < 2 && anims[k] != none; ++k)
            loadAnimator(*animators[k].first, riff, level, anims[k],
                         String(animators[k].second) + " animator of " + wheelWhere, report);
    }
}

// CNST: one 64-bit wheel name per 8 bytes. TRK2: a member count, then per member a length and the
// name; a count the chunk cannot hold, or a name running past its end, leaves the construct empty. A
// TRK2 without its count fills no construct. Each is reported; an empty CNST holds no member to lose.
void loadConstructs(RiffFile& riff, const Level& level, Object& object, const String& where, String& report)
{
    const bool older = contains(level, riffId("CNST"));
    if (older)
        reportSupplanted(level, "TRK2", "CNST", where, report);
    const std::uint32_t id = riffId(older ? "CNST" : "TRK2");
    object.construct_field.setSize(static_cast<unsigned>(countOf(level, id)));
    unsigned next = 0, position = 0;
    for (const Chunk& chunk : level) {
        if (chunk.id != id || next >= object.construct_field.count())
            continue;
        const String construct = "construct " + String(position++) + " of " + where;
        const std::vector<unsigned char> payload = readPayload(riff, chunk);
        Decoder decoder(payload);
        if (older) {
            Construct& target = object.construct_field[next++];
            if (chunk.size % 8 != 0) {
                reportDropped(report, "members of " + construct, chunk.header(),
                              sizeFault("CNST", chunk.size, "a multiple of 8 is needed"));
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
            reportDropped(report, construct, chunk.header(),
                          sizeFault("TRK2", chunk.size, "at least 4 are needed"));
            continue;
        }
        Construct& target = object.construct_field[next++];
        if (count > decoder.remaining() / 4) {
            reportDropped(report, "members of " + construct, chunk.header(),
                          sizeFault("TRK2", chunk.size,
                                    "at least " +
                                        String(static_cast<long long>(4 + 4 * std::uint64_t{count})) +
                                        " are needed for " + String(count) + " members"));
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
            reportDropped(report, "members of " + construct, chunk.header(),
                          sizeFault("TRK2", chunk.size,
                                    String(lengthRead ? "" : "at least ") +
                                        String(static_cast<long long>(needed)) + " are needed for member " +
                                        String(m)));
            target.members.setSize(0);
            break;
        }
    }
}

void loadObject(RiffFile& riff, const Chunk& list, Object& object, const String& where, String& report);

// The name an "OBJ " chunk gives its object.
String objectName(RiffFile& riff, const Chunk& chunk)
{
    return Decoder(readPayload(riff, chunk)).rest().trimmed();
}

// The index of the object's last LIST, or none.
std::size_t lastList(const Level& level)
{
    for (std::size_t i = level.size(); i > 0; --i) {
        if (level[i - 1].id == listId)
            return i - 1;
    }
    return none;
}

// Every ANIM that no wheel record takes (with the next LIST after it, its traces), and every LIST that
// no ANIM or child's OBJ leads to, is reported: each wheel record (one too short included) takes the
// animators that wheelAnimators finds, each "OBJ " before the last LIST the next LIST after it.
void reportUnclaimed(RiffFile& riff, const Level& level, const String& place, String& report)
{
    std::vector<bool> claimed(level.size(), false);
    const std::uint32_t id = wheelId(level);
    const std::size_t last = lastList(level);
    for (std::size_t i = 0; i < level.size(); ++i) {
        if (level[i].id == id) {
            for (std::size_t anim : wheelAnimators(level, i)) {
                if (anim == none)
                    break;
                claimed[anim] = true;
                if (const std::size_t list = findFrom(level, listId, anim + 1); list != none)
                    claimed[list] = true;
            }
        } else if (level[i].id == objectId && last != none && i < last) {
            claimed[findFrom(level, listId, i + 1)] = true;
        }
    }
    for (std::size_t i = 0; i < level.size(); ++i) {
        if (claimed[i])
            continue;
        if (level[i].id == animId) {
            // The animator's traces go with it.
            if (const std::size_t list = findFrom(level, listId, i + 1); list != none)
                claimed[list] = true;
            reportDropped(report, "animator \"" + animatorName(riff, level[i]) + "\" of " + place,
                          level[i].header(), "no wheel record before it takes it");
        } else if (level[i].id == listId) {
            reportLoss(report, "LIST at offset " + String(level[i].header()) + " in " + place +
                                   " left out: no OBJ or ANIM chunk before it leads to it");
        }
    }
}

// Every "OBJ " followed somewhere after it by a "LIST" names a child, read from the next LIST after it;
// one after the last LIST is reported and left out.
void loadChildren(RiffFile& riff, const Level& level, Object& object, const String& where,
                  const String& place, String& report)
{
    const std::size_t last = lastList(level);
    std::size_t count = 0;
    for (std::size_t i = 0; last != none && i < last; ++i)
        count += level[i].id == objectId ? 1 : 0;
    for (std::size_t i = last == none ? 0 : last + 1; i < level.size(); ++i) {
        if (level[i].id == objectId)
            reportDropped(report, "child \"" + objectName(riff, level[i]) + "\" of " + place,
                          level[i].header(), "no LIST follows its OBJ chunk");
    }
    object.child_field.setSize(static_cast<unsigned>(count));
    unsigned next = 0;
    for (std::size_t i = 0; next < count && i < level.size(); ++i) {
        if (level[i].id != objectId)
            continue;
        Object& child = object.child_field[next];
        child.name = objectName(riff, level[i]);
        const std::size_t list = findFrom(level, listId, i + 1);
        loadObject(riff, level[list], child, where + "/" + String(next), report);
        ++next;
    }
}

// The lines about the LIST's structure come first, then those about the parts read from it in the order
// below, then the children's.
void loadObject(RiffFile& riff, const Chunk& list, Object& object, const String& where, String& report)
{
    const Level& level = list.children;
    object.clear();
    const String place = "object \"" + object.name + "\" (" + where + ")";
    reportStructure(riff, list, place, {"META", "VVX3", "VFC3", "VFC4", "VEDG", "VVTX", "VFCE", "HVX3",
                                        "HTRI", "HQAD", "HEDG", "HVTX", "HFCE", "ACC2", "ACCL", "MNT ",
                                        "WHL2", "WHEL", "ANIM", "LIST", "TRK2", "CNST", "OBJ "},
                    report);
    reportUnclaimed(riff, level, place, report);
    const std::size_t meta = findFrom(level, riffId("META"), 0);
    if (meta != none) {
        readMeta(readPayload(riff, level[meta]), object.meta);
        // Older writers wrote the record without its detail factor; an empty META holds nothing.
        const std::uint32_t size = level[meta].size;
        if (size != 0 && size < metaSize && size != metaSize - 4)
            reportLoss(report, "META of " + place + " at offset " + String(level[meta].header()) +
                                   " read in part, the rest left at defaults: " +
                                   sizeFault("META", size, String(metaSize) + " are needed"));
    }
    loadVisualHulls(riff, level, object, place, report);
    loadCollisionHull(riff, level, object, place, report);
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
            reportDropped(report, "mounting " + String(at) + " of " + place, chunk.header(),
                          sizeFault("MNT", chunk.size, String(mountingSize) + " are needed"));
    }
    loadAccelerators(riff, level, object, place, report);
    loadWheels(riff, level, object, place, report);
    loadConstructs(riff, level, object, place, report);
    loadChildren(riff, level, object, where, place, report);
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
void loadObjects(StdGeometry& geometry, RiffFile& riff, const Chunk& list, String& report)
{
    const Level& section = list.children;
    reportStructure(riff, list, "the OBJECTS section", {"OBJ ", "LIST"}, report);
    std::size_t count = 0;
    for (std::size_t i = 0; i < section.size(); ++i) {
        const bool listed = i + 1 < section.size() && section[i + 1].id == listId;
        if (section[i].id == objectId && listed)
            ++count;
        else if (section[i].id == objectId)
            reportDropped(report, "object \"" + objectName(riff, section[i]) + "\"", section[i].header(),
                          "no LIST follows its OBJ chunk directly");
        else if (section[i].id == listId && (i == 0 || section[i - 1].id != objectId))
            reportDropped(report, "object", section[i].header(), "no OBJ chunk comes before its LIST");
    }
    geometry.object_field.setSize(0);
    geometry.object_field.setSize(static_cast<unsigned>(count));
    unsigned next = 0;
    for (std::size_t i = 0; i + 1 < section.size() && next < count; ++i) {
        if (section[i].id != objectId || section[i + 1].id != listId)
            continue;
        Object& object = geometry.object_field[next];
        object.name = objectName(riff, section[i]);
        loadObject(riff, section[i + 1], object, String(next), report);
        ++next;
    }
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
