// The mesh operations for both mesh kinds: normals, edge generation, compaction and the validity check
// with its messages, which the object reader, the integrity checks and hull bending show to users.
#include "geometry/mesh.h"

#include "container/buffer.h"
#include "general/assertion.h"
#include "general/parallel_for.h"
#include "math/vector.h"

#include <cstdint>
#include <cstdio>
#include <new>
#include <type_traits>
#include <utility>

namespace ObjectMath {

namespace {

// A fixed buffer, so that a worker's first check needs no memory: a thread-local object with a destructor
// registers it at first use, which allocates, and the C library ends the process when that fails. Every
// finding fits with room to spare; a longer text would be cut at the end.
thread_local char errorText[128] = "";
static_assert(std::is_trivially_destructible_v<decltype(errorText)>);

// "Vertex link K of <kind> I <finding>".
void setLinkError(unsigned link, const char* kind, unsigned element, const char* finding)
{
    std::snprintf(errorText, sizeof errorText, "Vertex link %u of %s %u%s", link, kind, element, finding);
}

void setEdgeError(const char* prefix, unsigned edge, const char* finding)
{
    std::snprintf(errorText, sizeof errorText, "%s%u%s", prefix, edge, finding);
}

constexpr const char* brokenFinding = " is broken";
constexpr const char* collapsedFinding = " is identical to successor => triangle collapsed";

// Edge generation keeps face links as numbers until the edge array exists: a triangle index, or a
// quad index with the top bit set. No face array reaches 2^31 elements (a block stays below 4 GiB).
constexpr unsigned noFace = 0xFFFFFFFFu;
constexpr unsigned quadBit = 0x80000000u;

struct TEdgeDraft
{
    unsigned vertices[2];
    unsigned faces[2];
};

// One entry of a vertex's bucket: an edge at the vertex and the edge's other end.
struct TBucketEntry
{
    unsigned otherVertex;
    unsigned edge;
};

// The edges at every vertex, each bucket in creation order. Every bucket gets room for two edges per
// face corner at its vertex, the most that the faces can create there, so buckets never grow.
class EdgeBuckets
{
public:
    template <typename Def> explicit EdgeBuckets(const Mesh<Def>& mesh) : start(mesh.vertex_field.count() + 1)
    {
        const unsigned vertexCount = mesh.vertex_field.count();
        const MeshVertex<Def>* base = mesh.vertex_field.data();
        for (unsigned& value : start)
            value = 0;
        const auto countCorners = [&](const auto& faces) {
            for (const auto& face : faces) {
                for (const MeshVertex<Def>* corner : face.v)
                    start[static_cast<unsigned>(corner - base) + 1] += 2;
            }
        };
        countCorners(mesh.triangle_field);
        countCorners(mesh.quad_field);
        std::uint64_t total = 0;
        for (unsigned i = 1; i <= vertexCount; ++i) {
            total += start[i];
            if (total >= Arrays::undeterminedSize)
                throw std::bad_alloc();
            start[i] = static_cast<unsigned>(total);
        }
        fill.setSize(vertexCount);
        for (unsigned& value : fill)
            value = 0;
        entries.setSize(static_cast<unsigned>(total));
    }

    // The edge from vertex to otherVertex, in either direction, or noFace.
    unsigned find(unsigned vertex, unsigned otherVertex) const
    {
        const TBucketEntry* entry = entries.data() + start[vertex];
        const TBucketEntry* last = entry + fill[vertex];
        for (; entry != last; ++entry) {
            if (entry->otherVertex == otherVertex)
                return entry->edge;
        }
        return noFace;
    }

    void add(unsigned vertex, unsigned otherVertex, unsigned edge)
    {
        entries[start[vertex] + fill[vertex]++] = {otherVertex, edge};
    }

private:
    Array<unsigned, Strategy::Primitive> start;
    Array<unsigned, Strategy::Primitive> fill;
    Array<TBucketEntry, Strategy::Primitive> entries;
};

template <typename Def> void zeroData(MeshEdge<Def>& edge)
{
    if constexpr (Mesh<Def>::hasNormals)
        edge.normal[0] = edge.normal[1] = edge.normal[2] = 0;
}

} // namespace

const char* meshErrorText()
{
    return errorText;
}

template <typename Def> unsigned MeshEdge<Def>::requireIndexOf(const MeshVertex<Def>* vertex) const
{
    if (vertex == v[0])
        return 0;
    if (vertex == v[1])
        return 1;
    VESTREL_FATAL("index lookup failed");
    return 0;
}

template <typename Def> void Mesh<Def>::clear()
{
    vertex_field.setSize(0);
    edge_field.setSize(0);
    triangle_field.setSize(0);
    quad_field.setSize(0);
    attachment.reset();
}

template <typename Def> void Mesh<Def>::adopt(Mesh& other)
{
    if (&other == this)
        return;
    vertex_field.adoptData(other.vertex_field);
    edge_field.adoptData(other.edge_field);
    quad_field.adoptData(other.quad_field);
    triangle_field.adoptData(other.triangle_field);
    attachment = std::move(other.attachment);
}

template <typename Def> void Mesh<Def>::scale(float factor)
{
    System::parallelForRange(0, vertex_field.count(), [this, factor](unsigned begin, unsigned end) {
        for (unsigned i = begin; i < end; ++i) {
            for (float& coordinate : vertex_field[i].position)
                coordinate *= factor;
        }
    });
}

template <typename Def> void Mesh<Def>::flip()
{
    for (Triangle& triangle : triangle_field)
        std::swap(triangle.v[0], triangle.v[1]);
    for (Quad& quad : quad_field) {
        std::swap(quad.v[0], quad.v[3]);
        std::swap(quad.v[1], quad.v[2]);
    }
}

template <typename Def> void updateVertexNormals(Mesh<Def>& mesh, FaceNormals faceNormals)
{
    // clang 14 instantiates the constrained caller also for meshes without normals.
    if constexpr (Mesh<Def>::hasNormals) {
        using Vertex = typename Mesh<Def>::Vertex;
        for (Vertex& vertex : mesh.vertex_field)
            vertex.normal[0] = vertex.normal[1] = vertex.normal[2] = 0;
        const auto addToFace = [faceNormals](const float(&normal)[3], auto& face) {
            if constexpr (requires { face.normal; }) {
                if (faceNormals == FaceNormals::Keep)
                    std::copy(normal, normal + 3, face.normal);
            }
            for (Vertex* corner : face.v) {
                for (int k = 0; k < 3; ++k)
                    corner->normal[k] += normal[k];
            }
        };
        for (auto& triangle : mesh.triangle_field) {
            float normal[3] = {0, 0, 0};
            Vec::accumulateNormal(normal, triangle.v[0]->position, triangle.v[1]->position,
                                  triangle.v[2]->position);
            addToFace(normal, triangle);
        }
        for (auto& quad : mesh.quad_field) {
            float normal[3] = {0, 0, 0};
            Vec::accumulateNormal(normal, quad.v[0]->position, quad.v[1]->position, quad.v[2]->position);
            Vec::accumulateNormal(normal, quad.v[0]->position, quad.v[2]->position, quad.v[3]->position);
            addToFace(normal, quad);
        }
        System::parallelForRange(0, mesh.vertex_field.count(), [&mesh](unsigned begin, unsigned end) {
            for (unsigned i = begin; i < end; ++i)
                Vec::normalize(mesh.vertex_field[i].normal);
        });
    }
}

template <typename Def> void Mesh<Def>::generateEdges()
{
    if (!edge_field.isEmpty())
        return;
    // The faces are checked before their links are followed: edges built from faces that pass are
    // always valid, and a broken face gets the report that the check after building would give.
    if (!valid()) {
        VESTREL_FATAL(errorText);
        return;
    }
    EdgeBuckets buckets(*this);
    Buffer<TEdgeDraft, 1024, Strategy::Primitive> drafts;
    const Vertex* base = vertex_field.data();
    const auto addFaces = [&](const auto& faces, unsigned flag) {
        for (unsigned f = 0; f < faces.count(); ++f) {
            const auto& corners = faces[f].v;
            constexpr unsigned cornerCount = std::extent_v<std::remove_reference_t<decltype(corners)>>;
            const unsigned face = f | flag;
            for (unsigned c = 0; c < cornerCount; ++c) {
                const unsigned a = static_cast<unsigned>(corners[c] - base);
                const unsigned b = static_cast<unsigned>(corners[(c + 1) % cornerCount] - base);
                const unsigned existing = buckets.find(a, b);
                if (existing != noFace) {
                    drafts[existing].faces[1] = face;
                    continue;
                }
                const unsigned edge = drafts.count();
                drafts.append({{a, b}, {face, noFace}});
                buckets.add(a, b, edge);
                buckets.add(b, a, edge);
            }
        }
    };
    addFaces(triangle_field, 0);
    addFaces(quad_field, quadBit);

    edge_field.setSize(drafts.count());
    System::parallelForRange(0, drafts.count(), [&](unsigned begin, unsigned end) {
        for (unsigned i = begin; i < end; ++i) {
            const TEdgeDraft& draft = drafts[i];
            Edge& edge = edge_field[i];
            edge.index = i;
            edge.marked = false;
            zeroData(edge);
            edge.v[0] = &vertex_field[draft.vertices[0]];
            edge.v[1] = &vertex_field[draft.vertices[1]];
            for (int k = 0; k < 2; ++k) {
                const unsigned face = draft.faces[k];
                if (face == noFace)
                    edge.neighbor[k].reset();
                else if (face & quadBit)
                    edge.neighbor[k].set(&quad_field[face & ~quadBit]);
                else
                    edge.neighbor[k].set(&triangle_field[face]);
            }
        }
    });
}

template <typename Def> void Mesh<Def>::compact()
{
    // Every block is allocated before anything changes, so a failed allocation leaves the mesh as it
    // was (apart from the marked flags). When nothing is removed, no array is copied.
    const auto markFaces = [this](auto& faces, Array<unsigned, Strategy::Primitive>& positions,
                                  bool checkOpposite) {
        positions.setSize(faces.count());
        unsigned kept = 0;
        for (unsigned f = 0; f < faces.count(); ++f) {
            auto& corners = faces[f].v;
            constexpr unsigned cornerCount = std::extent_v<std::remove_reference_t<decltype(corners)>>;
            bool broken = false;
            for (unsigned k = 0; k < cornerCount && !broken; ++k) {
                broken = !holds(vertex_field, corners[k]) || corners[k] == corners[(k + 1) % cornerCount] ||
                         (checkOpposite && corners[k] == corners[(k + 2) % cornerCount]);
            }
            faces[f].marked = broken;
            positions[f] = broken ? noFace : kept++;
        }
        return kept;
    };
    const auto keepFaces = [](auto& faces, const Array<unsigned, Strategy::Primitive>& positions,
                              unsigned kept) {
        std::remove_reference_t<decltype(faces)> survivors(kept == faces.count() ? 0 : kept);
        if (kept != faces.count()) {
            for (unsigned f = 0; f < faces.count(); ++f) {
                if (positions[f] != noFace)
                    survivors[positions[f]] = faces[f];
            }
        }
        return survivors;
    };
    // New position of every old face, or noFace for a removed one.
    Array<unsigned, Strategy::Primitive> trianglePositions;
    Array<unsigned, Strategy::Primitive> quadPositions;
    const unsigned keptTriangles = markFaces(triangle_field, trianglePositions, false);
    const unsigned keptQuads = markFaces(quad_field, quadPositions, true);
    Array<Triangle, Strategy::Copy> newTriangles =
        keepFaces(triangle_field, trianglePositions, keptTriangles);
    Array<Quad, Strategy::Copy> newQuads = keepFaces(quad_field, quadPositions, keptQuads);
    Triangle* triangleTarget =
        keptTriangles == triangle_field.count() ? triangle_field.data() : newTriangles.data();
    Quad* quadTarget = keptQuads == quad_field.count() ? quad_field.data() : newQuads.data();

    // The face's new position or noFace; only for a link in range.
    const auto newPosition = [&](const MeshFaceLink<Def>& link) {
        return link.isQuad
                   ? quadPositions[static_cast<unsigned>(link.quad() - quad_field.data())]
                   : trianglePositions[static_cast<unsigned>(link.triangle() - triangle_field.data())];
    };
    const auto present = [&](const MeshFaceLink<Def>& link) {
        return link.isSet() && holdsFace(link) && newPosition(link) != noFace;
    };
    // The same face at its compacted position; empty for a removed face.
    const auto moveLink = [&](MeshFaceLink<Def>& link) {
        const unsigned position = link.isSet() ? newPosition(link) : noFace;
        if (position == noFace)
            link.reset();
        else if (link.isQuad)
            link.set(quadTarget + position);
        else
            link.set(triangleTarget + position);
    };

    // An edge without a present first neighbour takes its second one, which must then lie in range.
    unsigned keptEdges = 0;
    for (Edge& edge : edge_field) {
        edge.marked =
            !holds(vertex_field, edge.v[0]) || !holds(vertex_field, edge.v[1]) ||
            (!present(edge.neighbor[0]) && edge.neighbor[1].isSet() && !holdsFace(edge.neighbor[1]));
        keptEdges += edge.marked ? 0 : 1;
    }
    Array<Edge, Strategy::Copy> newEdges(keptEdges == edge_field.count() ? 0 : keptEdges);
    Edge* edgeTarget = keptEdges == edge_field.count() ? edge_field.data() : newEdges.data();
    for (Edge& edge : edge_field) {
        if (edge.marked)
            continue;
        MeshFaceLink<Def>(&links)[2] = edge.neighbor;
        if (!present(links[0])) {
            links[0] = links[1];
            links[1].reset();
        } else if (links[1].isSet() && !holdsFace(links[1])) {
            links[1].reset();
        }
        moveLink(links[0]);
        moveLink(links[1]);
        if (edgeTarget != &edge)
            *edgeTarget = edge;
        ++edgeTarget;
    }
    if (keptEdges != edge_field.count())
        edge_field.adoptData(newEdges);
    if (keptTriangles != triangle_field.count())
        triangle_field.adoptData(newTriangles);
    if (keptQuads != quad_field.count())
        quad_field.adoptData(newQuads);
}

template <typename Def> bool Mesh<Def>::valid() const
{
    const auto checkFaces = [this](const auto& faces, const char* kind, bool checkOpposite) {
        for (unsigned i = 0; i < faces.count(); ++i) {
            const auto& corners = faces[i].v;
            constexpr unsigned cornerCount = std::extent_v<std::remove_reference_t<decltype(corners)>>;
            for (unsigned k = 0; k < cornerCount; ++k) {
                if (!holds(vertex_field, corners[k])) {
                    setLinkError(k, kind, i, brokenFinding);
                    return false;
                }
                // Quads use the triangle wording (intended: the text is what users have seen).
                if (corners[k] == corners[(k + 1) % cornerCount] ||
                    (checkOpposite && corners[k] == corners[(k + 2) % cornerCount])) {
                    setLinkError(k, kind, i, collapsedFinding);
                    return false;
                }
            }
        }
        return true;
    };
    if (!checkFaces(triangle_field, "triangle", false) || !checkFaces(quad_field, "quad", true))
        return false;
    for (unsigned i = 0; i < edge_field.count(); ++i) {
        const Edge& edge = edge_field[i];
        for (unsigned k = 0; k < 2; ++k) {
            if (!holds(vertex_field, edge.v[k])) {
                setLinkError(k, "edge", i, brokenFinding);
                return false;
            }
        }
        if (!holdsFace(edge.neighbor[0]) || (edge.neighbor[1].isSet() && !holdsFace(edge.neighbor[1]))) {
            setEdgeError("Neighbor link(s) of edge ", i, " is/are broken");
            return false;
        }
        if (edge.v[0] == edge.v[1]) {
            setEdgeError("Vertex links of edge ", i, " are identical => edge collapsed");
            return false;
        }
    }
    errorText[0] = 0;
    return true;
}

template <typename Def> void Mesh<Def>::resizeVertices(unsigned count)
{
    vertex_field.setSize(count);
    edge_field.setSize(0);
    triangle_field.setSize(0);
    quad_field.setSize(0);
}

template struct MeshEdge<TDef<float>>;
template struct MeshEdge<TVsDef<float>>;
template class Mesh<TDef<float>>;
template class Mesh<TVsDef<float>>;
template void updateVertexNormals(Mesh<TVsDef<float>>& mesh, FaceNormals faceNormals);

} // namespace ObjectMath
