// Split mirroring: a surface turned to one side is cut at the plane x = 0, the part at x >= 0 kept and
// its mirror image added, so that one description holds both branches of the fork.
#include "geometry/graph_mesh/graph_mesh.h"

#include "general/parallel_for.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using IndexList = Buffer<unsigned, 1024, Strategy::Primitive>;
using VertexList = Buffer<Graph::TVertex, 0, Strategy::Primitive>;

constexpr float epsilon = 1e-6f;

// The quads that survive the cut, swapped into the description afterwards.
IndexList& keptQuads()
{
    static IndexList quads;
    return quads;
}

void replaceContents(IndexList& target, const IndexList& source)
{
    target.clear();
    target.append(source.begin(), source.count());
}

void interpolate(float (&out)[3], const float (&a)[3], const float (&b)[3], float f)
{
    for (unsigned k = 0; k < 3; ++k)
        out[k] = (1 - f) * a[k] + f * b[k];
}

// Two quads that share a side walk it in opposite directions. Its crossing with x = 0 is therefore
// measured from the endpoint with the smaller x, whichever quad asks, so that both make the same
// vertex to the bit and the hull welds them into one.

// The crossing parameter of the side with the endpoints at x = xa and xb, counted from the endpoint
// with the smaller x; 0 for a side that does not cross.
float crossingParameter(float xa, float xb)
{
    const float low = std::min(xa, xb), high = std::max(xa, xb);
    const float dx = high - low;
    const float crossing = -low / dx;
    return dx > epsilon && crossing > epsilon && crossing < 1 - epsilon ? crossing : 0;
}

// The crossing vertex of the side from a to b with the parameter of crossingParameter.
unsigned crossingVertex(VertexList& vertices, unsigned a, unsigned b, float crossing)
{
    if (vertices[b].position[0] < vertices[a].position[0])
        std::swap(a, b);
    return Graph::interpolateVertex(vertices, a, b, crossing);
}

} // namespace

unsigned Graph::interpolateVertex(Buffer<TVertex, 0, Strategy::Primitive>& vertices, unsigned a, unsigned b,
                                  float f)
{
    const TVertex& first = vertices[a];
    const TVertex& second = vertices[b];
    TVertex vertex;
    interpolate(vertex.position, first.position, second.position, f);
    // Exactly on the cut, so rounding can never put a vertex that faces refer to on the removed side.
    vertex.position[0] = 0;
    interpolate(vertex.normal, first.normal, second.normal, f);
    Vec::normalize(vertex.normal);
    interpolate(vertex.tangent, first.tangent, second.tangent, f);
    Vec::normalize(vertex.tangent);
    for (unsigned k = 0; k < 2; ++k)
        vertex.texcoord[k] = (1 - f) * first.texcoord[k] + f * second.texcoord[k];
    vertices.append(vertex);
    return vertices.count() - 1;
}

void Graph::pushQuad(unsigned a, unsigned b, unsigned c, unsigned d)
{
    const unsigned quad[4] = {a, b, c, d};
    keptQuads().append(quad, 4);
}

void Graph::removeFarVertices(MeshDescription& desc)
{
    // A kept vertex's new index is the number of kept vertices before it.
    static VertexList keptVertices;
    static Buffer<unsigned, 0, Strategy::Primitive> newIndex;
    keptVertices.clear();
    newIndex.clear();
    newIndex.reserve(desc.vertices.count());
    for (const TVertex& vertex : desc.vertices) {
        newIndex.append(keptVertices.count());
        if (vertex.position[0] >= -epsilon)
            keptVertices.append(vertex);
    }
    for (IndexList* list : {&desc.quad_indices, &desc.triangle_indices}) {
        unsigned* indices = list->begin();
        System::parallelFor(0, list->count(), [indices](unsigned j) { indices[j] = newIndex[indices[j]]; });
    }
    desc.vertices.clear();
    desc.vertices.append(keptVertices.begin(), keptVertices.count());
}

void Graph::mirrorSplit(MeshDescription& desc)
{
    VertexList& vertices = desc.vertices;
    const auto near = [&vertices](unsigned index) { return vertices[index].position[0] >= -epsilon; };

    // 1. Clip the quads; a face never keeps a corner of the far side.
    IndexList& kept = keptQuads();
    kept.clear();
    const unsigned quadCount = desc.quad_indices.count() / 4;
    for (unsigned q = 0; q < quadCount; ++q) {
        unsigned i[4];
        float x[4];
        bool allNear = true, allFar = true;
        for (unsigned k = 0; k < 4; ++k) {
            i[k] = desc.quad_indices[4 * q + k];
            x[k] = vertices[i[k]].position[0];
            allNear = allNear && x[k] >= -epsilon;
            allFar = allFar && x[k] < 0;
        }
        if (allNear) {
            pushQuad(i[0], i[1], i[2], i[3]);
            continue;
        }
        if (allFar)
            continue;
        // The crossing parameter of each side, 0 for a side that does not cross.
        float h[4];
        for (unsigned k = 0; k < 4; ++k)
            h[k] = crossingParameter(x[k], x[(k + 1) % 4]);
        const auto corner = [&i](unsigned k) { return i[k % 4]; };
        const auto cornersNear = [&](std::initializer_list<unsigned> corners) {
            for (unsigned k : corners)
                if (!near(corner(k)))
                    return false;
            return true;
        };
        const int pair = h[0] > 0 && h[2] > 0 ? 0 : h[1] > 0 && h[3] > 0 ? 1 : -1;
        if (pair >= 0) {
            const unsigned m = unsigned(pair);
            const bool forward = x[m + 1] >= -epsilon;
            // Corners that alternate sides would leave a far corner in the kept quad: dropped.
            if (!(forward ? cornersNear({m + 1, m + 2}) : cornersNear({m + 3, m})))
                continue;
            const unsigned a = crossingVertex(vertices, corner(m), corner(m + 1), h[m]);
            const unsigned b = crossingVertex(vertices, corner(m + 2), corner(m + 3), h[m + 2]);
            if (forward)
                pushQuad(a, corner(m + 1), corner(m + 2), b);
            else
                pushQuad(b, corner(m + 3), corner(m), a);
            continue;
        }
        for (unsigned k = 0; k < 4; ++k) {
            if (!(h[k] > 0 && h[(k + 1) % 4] > 0))
                continue;
            // Corner k + 1 is cut off.
            const bool tip = x[(k + 1) % 4] > 0;
            if (!(tip ? cornersNear({k + 1}) : cornersNear({k + 2, k + 3, k})))
                break;
            const unsigned a = crossingVertex(vertices, corner(k), corner(k + 1), h[k]);
            const unsigned b = crossingVertex(vertices, corner(k + 1), corner(k + 2), h[(k + 1) % 4]);
            if (tip) {
                const unsigned triangle[3] = {a, corner(k + 1), b};
                desc.triangle_indices.append(triangle, 3);
            } else {
                pushQuad(a, b, corner(k + 2), corner(k + 3));
                const unsigned triangle[3] = {a, corner(k + 3), corner(k)};
                desc.triangle_indices.append(triangle, 3);
            }
            break;
        }
    }
    replaceContents(desc.quad_indices, kept);
    // Triangles that reached the mirror with a far corner would lose it below: they are dropped too.
    IndexList& triangles = kept;
    triangles.clear();
    for (unsigned t = 0; t + 3 <= desc.triangle_indices.count(); t += 3) {
        const unsigned* corners = desc.triangle_indices.begin() + t;
        if (near(corners[0]) && near(corners[1]) && near(corners[2]))
            triangles.append(corners, 3);
    }
    replaceContents(desc.triangle_indices, triangles);

    // 2. Remove the far vertices.
    removeFarVertices(desc);

    // 3. Mirror across x = 0, each mirrored face with its corners in reversed order.
    const unsigned count = vertices.count();
    vertices.reserve(count);
    for (unsigned v = 0; v < count; ++v) {
        TVertex mirrored = vertices[v];
        mirrored.position[0] = -mirrored.position[0];
        mirrored.normal[0] = -mirrored.normal[0];
        mirrored.tangent[1] = -mirrored.tangent[1];
        mirrored.tangent[2] = -mirrored.tangent[2];
        mirrored.texcoord[0] = 1 - mirrored.texcoord[0];
        vertices.append(mirrored);
    }
    for (IndexList* list : {&desc.quad_indices, &desc.triangle_indices}) {
        const unsigned corners = list == &desc.quad_indices ? 4 : 3;
        const unsigned faceIndices = list->count();
        list->reserve(faceIndices);
        for (unsigned f = 0; f < faceIndices; f += corners)
            for (unsigned k = corners; k-- > 0;)
                list->append(count + (*list)[f + k]);
    }
}
