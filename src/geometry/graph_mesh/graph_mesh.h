// Graph meshes: a cross-section graph of cubic Bezier edges swept along a profile, once for the visual
// surface and once for the collision hull, from which road-track tiles, ramps and splits are generated
// as CGS geometry with levels of detail. The records, their ".gra" file, the surface generation, the
// geometry and hull assembly, the split mirroring and the graph textures are declared here.
//
// The generators build in function-local scratch buffers that keep their storage between calls; they
// run on the main thread only and are not reentrant.
#pragma once

#include "container/buffer.h"
#include "container/hashtable.h"
#include "geometry/cgs.h"
#include "image/generic_image.h"
#include "math/vector.h"
#include "string/str_class.h"

#include <cstdint>

namespace XML {
class Node;
}

namespace Profile {

// One node of an extrusion profile: x of the position is the depth (the vertex z), y pushes the
// cross-section outwards along its in-plane normal.
struct Node
{
    Math::TVec2<float> position{0, 0};
    Math::TVec2<float> direction{1, 0};
    std::uint8_t mark = 0;
    std::uint8_t selected = 0;
    // x: tangent length factor on the side of the segment that ends here; y: of the segment that
    // starts here. 0 means no curvature on that side.
    Math::TVec2<float> control{0, 0};
    // Kept for the graph-mesh editor; neither generated from nor stored in files.
    Math::TVec2<float> in_handle{0, 0};
    Math::TVec2<float> out_handle{0, 0};
};

} // namespace Profile

// The cross-section graph. Every node has at most one incoming and one outgoing edge, so a graph is a
// set of chains and loops.
class Graph
{
public:
    static constexpr unsigned noEdge = 0xFFFFFFFFu;

    struct Node
    {
        Math::TVec2<float> position{0, 0};
        // Recomputed by computeDistances where both adjacent edge ends have control 0.
        Math::TVec2<float> direction{1, 0};
        // The distance-known mark of computeDistances.
        std::uint8_t flag = 0;
        std::uint8_t selected = 0;
        unsigned in_edge = noEdge;
        unsigned out_edge = noEdge;
        // Signed along-graph distance from where the graph crosses x = 0.
        float distance = 0;
    };

    struct Edge
    {
        // x: start node, y: end node.
        Math::TVec2<unsigned> node{noEdge, noEdge};
        // Tangent length factors at the start and the end; 0 takes the automatic node direction.
        float control[2] = {1, 1};
        // Along-graph distances at both ends, for texture coordinates.
        float distance[2] = {0, 0};
        // Bezier handles kept for the graph-mesh editor; neither generated from nor stored in files.
        Math::TVec2<float> handle[2] = {{0, 0}, {0, 0}};
    };

    // One generated vertex.
    struct TVertex
    {
        float position[3];
        float normal[3];
        float tangent[3];
        float texcoord[2];
    };

    // Generated surface before it becomes render objects or a hull: quads (four indices each) and
    // triangles (three each) into the vertices.
    struct MeshDescription
    {
        Buffer<unsigned, 1024, Strategy::Primitive> triangle_indices;
        Buffer<unsigned, 1024, Strategy::Primitive> quad_indices;
        Buffer<TVertex, 0, Strategy::Primitive> vertices;

        void clear()
        {
            triangle_indices.clear();
            quad_indices.clear();
            vertices.clear();
        }
    };

    // The mesh modes; decode gives their numbers from "Plain", "Split" and "Ramp".
    enum Mode : int
    {
        Plain = 0,
        Split = 1,
        Ramp = 2,
    };
    // The connectors of a Split geometry, where its branches meet the next tiles; the other modes have
    // none.
    static constexpr unsigned splitConnectors = 2;

    // The most samples one surface, and the most vertices one description, may hold; generation past
    // either fails with Except::Program::ParameterFault rather than allocating without bound.
    static constexpr std::uint64_t maximumSurfaceSamples = std::uint64_t{1} << 22;
    static constexpr std::uint64_t maximumDescriptionVertices = std::uint64_t{1} << 22;
    // The most vertices all detail levels of one generation may hold together.
    static constexpr std::uint64_t maximumGeometryVertices = std::uint64_t{1} << 23;

    Buffer<Node, 1024, Strategy::Primitive> nodes;
    Buffer<Edge, 1024, Strategy::Primitive> edges;

    // Fills node and edge distances from the edges that cross x = 0 from x >= 0 to x < 0, then the
    // automatic node directions. Returns the number of passes run (at most 2 x edges + 1).
    unsigned computeDistances();
    // Removes the edge and renumbers the node links above it; an index past the end changes nothing.
    void eraseEdge(unsigned index);
    // The first broken link is a fatal report at where (a text of formatWhereString).
    void verifyIntegrity(const char* where) const;

    // True and the mode for "Plain", "Split", "Ramp" (case-sensitive); false, mode untouched, else.
    static bool decode(const StringTemplate<char>& name, int& mode);
    // Appends the surface of one graph edge swept along one profile segment to desc. step_x and
    // step_z are the wanted sample spacings along the edge and the profile segment; visual is 1 for
    // the visual surface, 0 for the hull. True when either sample count is above 2. Throws
    // Except::Program::ParameterFault when the sample counts pass the caps.
    static bool defineSurface(const Graph& graph, const Profile::Node& p0, const Profile::Node& p1,
                              unsigned edge, float step_x, float step_z, float u_length, float v_length,
                              MeshDescription& desc, int mode, float visual);
    // The bends that the Split and Ramp modes apply to each generated vertex.
    static void splitTurn(TVertex& vertex);
    static void rampBend(TVertex& vertex);

    // Cuts the description at x = 0, keeps the side x >= 0 and adds its mirror image.
    static void mirrorSplit(MeshDescription& desc);
    // Removes the vertices at x < -1e-6 in one pass: every index j of the faces becomes the number of
    // kept vertices before j. Faces must not refer to removed vertices.
    static void removeFarVertices(MeshDescription& desc);
    // Appends the vertex (1 - f) a + f b with unit normal and tangent and returns its index. The
    // crossing vertices of the mirror lie exactly on x = 0.
    static unsigned interpolateVertex(Buffer<TVertex, 0, Strategy::Primitive>& vertices, unsigned a,
                                      unsigned b, float f);
    // Appends one quad to the mirror's list of kept quads.
    static void pushQuad(unsigned a, unsigned b, unsigned c, unsigned d);

    // A tangent-space normal map of the height image's first channel; neighbours wrap around the
    // borders, and the columns run on the data-parallel loop.
    static void heightToNormalMap(GenericImage& output, const GenericImage& height, float scale_x,
                                  float scale_y, float strength);
};

// A graph mesh: the visual and the physical cross-section with their extrusion profiles.
class GraphMesh
{
public:
    using ProfileBuffer = Buffer<Profile::Node, 1024, Strategy::Primitive>;

    GraphMesh() = default;
    GraphMesh(const GraphMesh&) = delete;
    GraphMesh& operator=(const GraphMesh&) = delete;
    // Takes over the six buffers and the caps flag; the source is left with empty buffers.
    GraphMesh& operator=(GraphMesh&& other) noexcept;

    // Replaces the content from a ".gra" file; compact shrinks the storage to the counts. Throws
    // Except::IO::DriveAccess::FileFormatFault (or the XML loader's faults); the mesh may then be
    // partly overwritten, and the report is left alone. caps is not read. Edges that would break the
    // links are dropped, each with a line (ending in a line break) appended to the report when one is
    // given.
    void readXML(const StringTemplate<char>& file_name, bool compact, StringTemplate<char>* report = nullptr);
    // Saves the content as a ".gra" file; a failed save leaves the file that was there. Returns the
    // error code of a folder that could not be synced once the file was in place (0 when it was), as
    // XML::Container::saveToFile does.
    int writeXML(const StringTemplate<char>& file_name) const;

    // The graph from its nodes and edges elements; an edge that would break the links (a node index
    // out of range, a node joined to itself, a second edge leaving or entering a node) is dropped with
    // a line in the report that names it by its place among the children of the element at edgesPath.
    static void readGraphXML(Graph& graph, const XML::Node* nodes, const XML::Node* edges,
                             StringTemplate<char>* report = nullptr, const char* edgesPath = "edges");
    static void readProfileXML(ProfileBuffer& profile, const XML::Node* element);
    static void writeGraphXML(const Graph& graph, XML::Node& parent);
    static void writeProfileXML(XML::Node& parent, const Profile::Node& node);

    // Fills the geometry with one object and one material whose render objects are the detail levels
    // (the sample spacing doubling from resolution until every surface is at 2 x 2 samples), the hull
    // at half the finest spacing and, in mode Split, two connectors. colour_name and normal_name name
    // textures of the graph texture registry; a normal_name of 0 gives one layer only. Returns the
    // number of detail levels. Throws Except::Program::ParameterFault, the geometry untouched, when
    // the mesh is too large or too far out to generate, or gives no valid hull.
    static unsigned createGeometry(CGS::Geometry<CGS::StdDef>& target, const GraphMesh& source,
                                   float resolution, float u_length, float v_length, int mode,
                                   std::int64_t colour_name, std::int64_t normal_name);

    // Loads the image file into the graph texture registry under the name, as a normal map of its
    // heights when height_to_normal is set. Except::Program::UniquenessViolation when the name is
    // defined already; image faults propagate. A failure leaves the registry unchanged.
    static void defineTexture(const StringTemplate<char>& file_name, std::int64_t name, bool height_to_normal,
                              float strength);

    ProfileBuffer profile;
    ProfileBuffer physical_profile;
    Graph graph;
    Graph physical_graph;
    // Written to files, never read.
    bool caps = false;
};

// The pair attributes of ".gra" files: two comma-separated numbers. Each failure raises
// Except::IO::DriveAccess::FileFormatFault naming the attribute and the element; non-finite floats
// are refused.
void readFloatPair(const XML::Node& element, const char* name, float (&out)[2]);
void readUnsignedPair(const XML::Node& element, unsigned (&out)[2]);

// A position on the welding grid: each coordinate divided by the cell size and rounded (halves down).
struct TVertexIntPosition
{
    std::int64_t x, y, z;

    bool operator==(const TVertexIntPosition& other) const = default;
};

struct VertexHash
{
    static unsigned hash(const TVertexIntPosition& key) { return StdHash::hash(sizeof key, &key); }
};

// The distinct positions of a weld in the order they were first seen, found by their grid key.
class VertexTable
{
public:
    using Positions = Buffer<Math::TVec3<float>, 0, Strategy::Primitive>;

    // No positions, the table back to 4 slots.
    void clear();
    void setCellSize(double size) { cellSize = size; }
    // Room for count positions without the table growing on the way.
    void reserve(unsigned count);
    // The grid key of the position; false when a coordinate is not finite or lies past 64-bit keys.
    static bool quantize(const float (&position)[3], double cellSize, TVertexIntPosition& key);
    // The index of the welded vertex, appending the position when its key is new. Throws
    // Except::Program::ParameterFault when the position has no key.
    unsigned indexOf(const float (&position)[3]);
    const Positions& positions() const { return positionList; }

private:
    GenericHashTable<TVertexIntPosition, unsigned, VertexHash, Strategy::Primitive, Strategy::Primitive>
        table;
    Positions positionList;
    double cellSize = 1e-8;
};

// Welds the description's vertices (positions equal within the 1e-8 grid become one) into the mesh.
// Faces that collapse in the weld are skipped; returns their number. Throws
// Except::Program::ParameterFault when a coordinate lies past the grid's 64-bit keys or the result is
// no valid mesh.
unsigned convertDescriptionToHull(CGS::StdDef::Hull& hull, const Graph::MeshDescription& description);
