// Surface generation: one graph edge swept along one profile segment becomes a grid of vertices and
// quads, bent afterwards by the mesh mode (the Split turn, the Ramp bend).
#include "geometry/graph_mesh/graph_mesh.h"

#include "general/assertion.h"
#include "general/exception.h"
#include "math/object.h"

#include <cmath>

namespace {

using Vec2 = Math::TVec2<float>;

// Bezier handles lie at this share of the chord.
constexpr float handleFactor = 0.35f;
// Straight parts are sampled this much more coarsely.
constexpr float coarseningFactor = 10;

float length2(const Vec2& a, const Vec2& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

Vec2 direction2(const Vec2& from, const Vec2& to)
{
    Vec2 direction{to.x - from.x, to.y - from.y};
    Vec::normalize(direction);
    return direction;
}

// A negative factor moves the point against the direction, which is how the handles at the far
// ends are placed.
Vec2 offset(const Vec2& point, const Vec2& direction, float factor)
{
    return {point.x + direction.x * factor, point.y + direction.y * factor};
}

// max(2, round(q)) where an exact half rounds down. A count past the sample cap (or no number) fails.
unsigned sampleCount(float q)
{
    // Written as a negated comparison so that NaN, for which every ordered comparison is false, is
    // rejected as well. This also keeps the conversion to unsigned below in range.
    if (!(q <= float(Graph::maximumSurfaceSamples)))
        throw Except::Program::ParameterFault("Graph mesh generation: " + StringTemplate<char>(q) +
                                              " samples along one side exceed the limit");
    // At least two samples are needed because callers divide by the count minus one.
    if (q < 2)
        return 2;
    // For example, 7.5 gives 7 and 7.6 gives 8.
    const float whole = std::floor(q);
    return unsigned(whole) + (q - whole > 0.5f ? 1 : 0);
}

void normalize3(float (&vector)[3], float x, float y, float z)
{
    vector[0] = x;
    vector[1] = y;
    vector[2] = z;
    Vec::normalize(vector);
}

} // namespace

// The position in the table is the mode value, so its order must match the constants that
// defineSurface compares with. An unknown name leaves mode unchanged.
bool Graph::decode(const StringTemplate<char>& name, int& mode)
{
    static const char* const names[] = {"Plain", "Split", "Ramp"};
    for (int i = 0; i < 3; ++i) {
        if (name == names[i]) {
            mode = i;
            return true;
        }
    }
    return false;
}

// Rotates the vertex in the xz plane about the point x = 32, z = 1, by an angle that grows
// linearly from 0 at z = 1 to asin(0.25) at z = -1. A vertex at x = 0, z = -1 lands at about x =
// 1.016, z = -7, while the end at z = 1 stays in place.
void Graph::splitTurn(TVertex& vertex)
{
    const float angle = std::asin(0.25f) * (0.5f - 0.5f * vertex.position[2]);
    const float c = std::cos(angle), s = std::sin(angle);
    // Kept aside because the next line overwrites it and the new z still needs the old x.
    const float x = vertex.position[0];
    vertex.position[0] = c * x + 32 * (1 - c);
    vertex.position[2] = s * x + 1 - 32 * s;
    // Directions turn by the same angle but take no part in the shift of the centre.
    for (float* vector : {vertex.normal, vertex.tangent}) {
        const float vx = vector[0], vz = vector[2];
        vector[0] = c * vx - s * vz;
        vector[2] = s * vx + c * vz;
    }
    vertex.texcoord[1] *= 2;
}

// Flattens the height towards z = -1: the factor 1 - b falls from 1 at z = 1 to 0.02 at z = -1, so
// y = 2 ends at 0.04. The tangent is left alone.
void Graph::rampBend(TVertex& vertex)
{
    const float b = 0.98f * (0.5f - 0.5f * vertex.position[2]);
    const float y = vertex.position[1];
    // The derivative of the flattened height along z, since 1 - b equals 0.51 + 0.49 z. The vector
    // (0, 1, -slope), scaled to unit length, is therefore perpendicular to the ramp.
    const float slope = 0.49f * y;
    const float scale = 1 / std::sqrt(1 + slope * slope);
    float ramp[3] = {0, scale, -slope * scale};
    // A surface facing down needs the opposite ramp normal, or the blend would pull its normal
    // through to the other side.
    if (vertex.normal[1] < 0)
        for (float& component : ramp)
            component = -component;
    vertex.position[1] = (1 - b) * y;
    // The blend is not normalised again (intended).
    for (unsigned k = 0; k < 3; ++k)
        vertex.normal[k] = (1 - b) * vertex.normal[k] + b * ramp[k];
}

// Samples the edge curve once, then sweeps it along the profile row by row, appending to whatever
// the description already holds. Its checks throw before the first append, so a rejected surface
// leaves the description unchanged.
bool Graph::defineSurface(const Graph& graph, const Profile::Node& p0, const Profile::Node& p1, unsigned edge,
                          float step_x, float step_z, float u_length, float v_length, MeshDescription& desc,
                          int mode, float visual)
{
    if (edge >= graph.edges.count() || graph.edges[edge].node.x >= graph.nodes.count() ||
        graph.edges[edge].node.y >= graph.nodes.count())
        throw Except::Program::ParameterFault("Graph mesh generation: edge " + StringTemplate<char>(edge) +
                                              " does not join two nodes of the graph");
    const Edge& e = graph.edges[edge];
    const Node& a = graph.nodes[e.node.x];
    const Node& b = graph.nodes[e.node.y];
    const unsigned voffset = desc.vertices.count();

    const float chord = length2(a.position, b.position);
    const float profileChord = length2(p0.position, p1.position);
    const Vec2 d = direction2(a.position, b.position);
    const Vec2 ep = direction2(p0.position, p1.position);

    // Two zero controls mean a straight edge, which needs few samples. With chord 8 and step 0.5
    // there are 16 samples; coarsened to step 5, the quotient 1.6 becomes the minimum of 2.
    if (visual != 0 && e.control[0] == 0 && e.control[1] == 0)
        step_x *= coarseningFactor;
    // Only Ramp coarsens along the profile. Split bends this direction into an arc and would lose
    // its roundness.
    if (mode == Ramp && p0.control.y == 0 && p1.control.x == 0)
        step_z *= coarseningFactor;
    const unsigned res_x = sampleCount(chord / step_x);
    const unsigned res_z = sampleCount(profileChord / step_z);
    // Multiplied in 64 bits, so the product cannot wrap around and slip under the limits.
    const std::uint64_t samples = std::uint64_t{res_x} * res_z;
    if (samples > maximumSurfaceSamples || voffset + samples > maximumDescriptionVertices)
        throw Except::Program::ParameterFault("Graph mesh generation: " + StringTemplate<char>(res_x) +
                                              " x " + StringTemplate<char>(res_z) +
                                              " samples exceed the vertex limit of one detail level");

    Vec2 c0, c1;
    // One positive control is enough to use the node directions, and a zero control then puts its
    // handle on the node itself. With both at zero the handles lie on the chord and the curve is a
    // straight line.
    if (e.control[0] > 0 || e.control[1] > 0) {
        c0 = offset(a.position, a.direction, handleFactor * chord * e.control[0]);
        c1 = offset(b.position, b.direction, -(handleFactor * chord * e.control[1]));
    } else {
        c0 = offset(a.position, d, handleFactor * chord);
        c1 = offset(b.position, d, -(handleFactor * chord));
    }
    Vec2 q0, q1;
    if (p0.control.y > 0 || p1.control.x > 0) {
        q0 = offset(p0.position, p0.direction, handleFactor * profileChord * p0.control.y);
        q1 = offset(p1.position, p1.direction, -(handleFactor * profileChord * p1.control.x));
    } else {
        q0 = offset(p0.position, ep, handleFactor * profileChord);
        q1 = offset(p1.position, ep, -(handleFactor * profileChord));
    }

    // Every row reuses these edge samples. The buffer is shared between calls, so two calls must
    // not overlap.
    static Buffer<Node, 0, Strategy::Primitive> samplesAlongEdge;
    samplesAlongEdge.clear();
    samplesAlongEdge.reserve(res_x);
    for (unsigned x = 0; x < res_x; ++x) {
        const float t = float(x) / float(res_x - 1);
        Node sample;
        Math::bezierPoint(a.position, c0, c1, b.position, t, sample.position);
        // A handle lying on its node makes the Bezier derivative zero there, leaving no direction
        // to normalise. The tangent is taken slightly inside instead, at 0.05 or 0.95.
        const bool endWithoutHandle = (x == 0 && e.control[0] == 0) || (x == res_x - 1 && e.control[1] == 0);
        if (endWithoutHandle)
            Math::bezierTangent(a.position, c0, c1, b.position, 0.9 * t + 0.05, sample.direction);
        else
            Math::bezierTangent(a.position, c0, c1, b.position, t, sample.direction);
        Vec::normalize(sample.direction);
        samplesAlongEdge.append(sample);
    }

    desc.vertices.reserve(unsigned(samples));
    for (unsigned z = 0; z < res_z; ++z) {
        const float s = float(z) / float(res_z - 1);
        Vec2 q, r;
        Math::bezierPoint(p0.position, q0, q1, p1.position, s, q);
        Math::bezierTangent(p0.position, q0, q1, p1.position, s, r);
        Vec::normalize(r);
        for (unsigned x = 0; x < res_x; ++x) {
            const Node& sample = samplesAlongEdge[x];
            const float t = float(x) / float(res_x - 1);
            // The edge direction turned clockwise by a quarter: (1, 0) gives (0, -1).
            const Vec2 side{sample.direction.y, -sample.direction.x};
            Vec2 sidePosition = side;
            // At an end without a handle the offset follows the node's own direction, so edges
            // sharing the node place their border vertices alike. The normal below still uses this
            // edge's side.
            if (x == 0 && e.control[0] == 0)
                sidePosition = {a.direction.y, -a.direction.x};
            else if (x == res_x - 1 && e.control[1] == 0)
                sidePosition = {b.direction.y, -b.direction.x};
            TVertex vertex;
            vertex.position[0] = sample.position.x + sidePosition.x * q.y;
            vertex.position[1] = sample.position.y + sidePosition.y * q.y;
            vertex.position[2] = q.x;
            // Perpendicular to both the edge and the profile direction r; a profile running
            // straight along z gives the side vector itself.
            normalize3(vertex.normal, side.x * r.x, side.y * r.x, -r.y);
            normalize3(vertex.tangent, vertex.normal[1], -vertex.normal[0], 0);
            // Distance 0 maps to the texture's middle. Distances 0 and 4 with u_length 8 give 0.75
            // halfway along.
            vertex.texcoord[0] = ((1 - t) * e.distance[0] + t * e.distance[1]) / u_length + 0.5f;
            vertex.texcoord[1] = vertex.position[2] / v_length;
            // Bending comes last because the normal and the texture coordinates are derived from
            // the unbent position.
            if (mode == Split)
                splitTurn(vertex);
            else if (mode == Ramp)
                rampBend(vertex);
            desc.vertices.append(vertex);
            // The first row and column have no predecessors to join. With an empty description and
            // res_x = 3, the vertex at z = 1, x = 1 has index 4 and closes the quad 4, 3, 0, 1.
            if (z > 0 && x > 0) {
                const unsigned index = desc.vertices.count() - 1;
                // clang-format off
                VESTREL_ASSERT_COMPARE(voffset+z*res_x+x, ==, desc.vertices.count()-1);
                // clang-format on
                const unsigned quad[4] = {index, index - 1, index - res_x - 1, index - res_x};
                desc.quad_indices.append(quad, 4);
            }
        }
    }
    // False means the grid is already at its minimum of 2 by 2, which larger steps cannot reduce.
    return res_x > 2 || res_z > 2;
}
