// Pointer-linked polygon meshes: vertices, edges, triangles and quads that refer to each other by
// address. Collision hulls and visual detail meshes of CGS objects are TVsDef meshes; polygon
// triangulation fills the plain TDef mesh.
#pragma once

#include "container/array.h"
#include "string/str_class.h"

#include <cstdint>
#include <memory>

// The definition of the plain mesh: vertices carry a position only, faces and edges only links.
template <typename Float> struct TDef
{
    using FloatType = Float;
    // The base of every mesh of this definition; it adds no data.
    struct Mesh
    {
    };
    struct TVertexData
    {
        Float position[3];
    };
    struct TFaceData
    {
    };
    struct TEdgeData
    {
    };
};

// The definition of the meshes of CGS objects: vertices with a normal, faces and edges with a normal
// that the object reader fills for collision hulls.
template <typename Float> struct TVsDef
{
    using FloatType = Float;
    struct Mesh
    {
    };
    struct TVertexData
    {
        Float normal[3];
        Float position[3];
    };
    struct TFaceData
    {
        Float normal[3];
    };
    // The sum of the normals of the edge's neighbour faces.
    struct TEdgeData
    {
        Float normal[3];
    };
};

namespace ObjectMath {

// The index of the array element that begins at the address; false for any other address, NULL
// included. Meshes and geometries link their parts by address, so this is how a link is checked
// against an array and turned back into a number.
template <typename T, typename S>
bool indexOfElement(const Array<T, S>& array, const void* element, unsigned& index)
{
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(element);
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(array.data());
    if (element == nullptr || address < begin ||
        address - begin >= std::uintptr_t{array.count()} * sizeof(T) || (address - begin) % sizeof(T) != 0)
        return false;
    index = static_cast<unsigned>((address - begin) / sizeof(T));
    return true;
}

// The fields every mesh element starts with: its position in its array when it was built (compact
// leaves it stale) and the working flag of compaction.
struct TMeshElement
{
    unsigned index = 0;
    bool marked = false;
};

template <typename Def> struct MeshVertex : TMeshElement, Def::TVertexData
{
};

template <typename Def> struct MeshTriangle : TMeshElement, Def::TFaceData
{
    MeshVertex<Def>* v[3];
};

// Corners in order around the quad.
template <typename Def> struct MeshQuad : TMeshElement, Def::TFaceData
{
    MeshVertex<Def>* v[4];
};

// A link from an edge to one of its faces: a face address and whether it lies in the quad array
// (true) or the triangle array (false).
template <typename Def> struct MeshFaceLink
{
    void* face = nullptr;
    bool isQuad = false;

    bool isSet() const noexcept { return face != nullptr; }
    MeshTriangle<Def>* triangle() const noexcept
    {
        return isQuad ? nullptr : static_cast<MeshTriangle<Def>*>(face);
    }
    MeshQuad<Def>* quad() const noexcept { return isQuad ? static_cast<MeshQuad<Def>*>(face) : nullptr; }
    void set(MeshTriangle<Def>* triangle) noexcept
    {
        face = triangle;
        isQuad = false;
    }
    void set(MeshQuad<Def>* quad) noexcept
    {
        face = quad;
        isQuad = true;
    }
    void reset() noexcept
    {
        face = nullptr;
        isQuad = false;
    }
};

// neighbor[0] is the face that produced the edge; neighbor[1] is empty for a border edge.
template <typename Def> struct MeshEdge : TMeshElement, Def::TEdgeData
{
    MeshVertex<Def>* v[2];
    MeshFaceLink<Def> neighbor[2];

    // 0 when the vertex is v[0], 1 when it is v[1]; any other vertex is a broken invariant.
    unsigned requireIndexOf(const MeshVertex<Def>* vertex) const;
};

// An optional object that travels with a mesh; the mesh owns it.
class IMeshAttachment
{
public:
    virtual ~IMeshAttachment() = default;
};

// The process-wide mesh error text: set by every validity check, empty after a mesh that passes. Each
// thread has its own, so a check is read back on the thread that made it; reading it needs no memory.
const char* meshErrorText();

template <typename Def> class Mesh;
// What updateVertexNormals does with each face's own normal: leaves it, or keeps there the
// unnormalised normal it added to the face's corners (the collision hull's faces).
enum class FaceNormals
{
    Untouched,
    Keep,
};
// The body of Mesh::updateNormals, instantiated in mesh.cpp for the meshes whose vertices have normals.
template <typename Def>
void updateVertexNormals(Mesh<Def>& mesh, FaceNormals faceNormals = FaceNormals::Untouched);

template <typename Def> class Mesh : public Def::Mesh
{
public:
    using Vertex = MeshVertex<Def>;
    using Edge = MeshEdge<Def>;
    using Triangle = MeshTriangle<Def>;
    using Quad = MeshQuad<Def>;
    static constexpr bool hasNormals = requires(Vertex vertex) { vertex.normal; };

    Mesh() = default;
    // Links point into the own arrays, so a mesh is moved by adopt, never copied.
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;
    // The attachment goes first, while the arrays it may refer to still exist.
    virtual ~Mesh() { attachment.reset(); }

    // Frees vertices, edges, triangles and quads and deletes the attachment.
    void clear();
    // Takes over the other mesh's arrays and attachment; the other mesh is left empty.
    void adopt(Mesh& other);
    // Multiplies every vertex position by the factor; normals stay.
    void scale(float factor);
    // Reverses every face: triangles swap v[0] and v[1], quads v[0] with v[3] and v[1] with v[2].
    void flip();
    // Every vertex normal becomes the normalised sum of the unnormalised normals of its faces, so
    // larger faces weigh more; a vertex of no face gets (1, 0, 0). The faces' vertex links must point
    // into the vertex array, as they do after compact.
    // Defined here: clang 14 matches no out-of-line definition to a declaration with a requires-clause.
    void updateNormals() requires hasNormals { updateVertexNormals(*this); }
    // Builds the edges from the faces when the mesh has none; a mesh that is not valid afterwards is
    // a broken invariant reported with the mesh error text.
    void generateEdges();
    // Removes faces with a broken or repeated vertex link and edges with a broken vertex link, and
    // moves the surviving edges' face links to the compacted faces. Vertices stay.
    void compact();
    // Checks every link, stopping at the first finding, whose message becomes the mesh error text.
    // Changes nothing in the mesh.
    bool valid() const;
    // A copy of the mesh error text.
    static StringTemplate<char> errorStr() { return meshErrorText(); }
    // n vertices (a new uninitialised block unless n is the count or undetermined) and no edges,
    // triangles or quads.
    void resizeVertices(unsigned count);

    // Whether the address lies on an element of the array (its start, not inside it).
    template <typename T> static bool holds(const Array<T, Strategy::Copy>& array, const void* element)
    {
        unsigned index = 0;
        return indexOfElement(array, element, index);
    }

    std::unique_ptr<IMeshAttachment> attachment;
    Array<Vertex, Strategy::Copy> vertex_field;
    Array<Edge, Strategy::Copy> edge_field;
    Array<Triangle, Strategy::Copy> triangle_field;
    Array<Quad, Strategy::Copy> quad_field;

private:
    // Whether the link points at an element of the face array it names.
    bool holdsFace(const MeshFaceLink<Def>& link) const
    {
        return link.isQuad ? holds(quad_field, link.face) : holds(triangle_field, link.face);
    }
};

} // namespace ObjectMath
