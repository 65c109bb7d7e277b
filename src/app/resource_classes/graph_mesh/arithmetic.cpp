// The graph-mesh editor's arithmetic: snapping, the view point under the cursor, picking nodes and
// Bezier handles, where profile nodes are inserted, automatic directions, toggles and handle drags.
#include "app/resource_classes/graph_mesh/graph_mesh_class.h"

#include "math/vector.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace App::GraphMeshEditing {

namespace {

Vec2 operator-(const Vec2& a, const Vec2& b)
{
    return {a.x - b.x, a.y - b.y};
}

float dot(const Vec2& a, const Vec2& b)
{
    return a.x * b.x + a.y * b.y;
}

// The along-direction point: origin + 0.35 x chord x control x direction.
Vec2 handlePoint(const Vec2& origin, float chord, float control, const Vec2& direction, float sign)
{
    // A sign of -1 puts the handle behind the node, so a node's incoming and outgoing handles lie
    // on opposite sides along its one direction. Chord 2 and control 0.5 give a length of 0.35.
    const float length = sign * 0.35f * chord * control;
    return {origin.x + length * direction.x, origin.y + length * direction.y};
}

// Squared distances at most this are coincident points.
constexpr float coincident = 1e-12f;

} // namespace

float squaredDistance(const Vec2& a, const Vec2& b)
{
    const Vec2 d = a - b;
    return dot(d, d);
}

float snap(float coordinate, float grid)
{
    // std::clamp would let a NaN through, so it is replaced first.
    if (std::isnan(coordinate))
        coordinate = 0;
    coordinate = std::clamp(coordinate, -1.0f, 1.0f);
    // A grid of 0 means free placement, and must not reach the division.
    if (grid == 0)
        return coordinate;
    const float quotient = coordinate / grid;
    const float whole = std::floor(quotient);
    // Exact halves go down, also below zero: with a grid of 0.25, 0.375 has the quotient 1.5 and
    // becomes 0.25, while -0.375 has -1.5 and becomes -0.5.
    const float k = whole + (quotient - whole > 0.5f ? 1.0f : 0.0f);
    return k * grid;
}

Vec2 snap(const Vec2& point, float grid)
{
    return {snap(point.x, grid), snap(point.y, grid)};
}

float pickRadius(float grid)
{
    return grid != 0 ? grid : 0.1f;
}

float markerHalfSize(float grid, float zoom)
{
    // The marker never exceeds 0.01. On a grid it shrinks to a finer grid's step; without one it
    // shrinks when zoomed in, to 0.005 at zoom 2, but does not grow when zoomed out.
    return grid != 0 ? std::min(0.01f, grid) : std::min(0.01f, 0.01f / zoom);
}

float clampZoom(float zoom)
{
    if (std::isnan(zoom))
        return 1;
    return std::clamp(zoom, minimumZoom, maximumZoom);
}

// Clamps the magnitude and keeps the sign, so the preview stays on its side and never reaches
// distance 0; a positive zero becomes the positive minimum.
float clampPreviewDistance(float distance)
{
    if (std::isnan(distance))
        return -5;
    const float size = std::clamp(std::fabs(distance), minimumPreviewDistance, maximumPreviewDistance);
    return std::signbit(distance) ? -size : size;
}

float wheelFactor(short delta)
{
    // A delta of 120 gives 1.3 and -120 gives 0.7. From -360 downwards the lower bound holds,
    // which keeps the factor positive.
    return std::max(0.1f, 1.0f + float(delta) * 0.0025f);
}

bool viewCamera(Engine::AxisCamera& camera, const float (&pan)[3], int width, int height, float zoom)
{
    if (width <= 0 || height <= 0)
        return false;
    // Dividing by the shorter side makes it span -1.1 to 1.1 at zoom 1, a margin around the -1 to
    // 1 that snap clamps to. A view of 800 by 400 gets half extents of 2.2 and 1.1.
    const float side = float(std::min(width, height));
    const float halfWidth = 1.1f * float(width) / side / zoom;
    const float halfHeight = 1.1f * float(height) / side / zoom;
    std::copy(std::begin(pan), std::end(pan), camera.focus);
    camera.updateView();
    return camera.makeOrthographic(-halfWidth, halfWidth, -halfHeight, halfHeight, -1, 1);
}

// Builds its camera through viewCamera, so both share one mapping of the view. The point is
// written only on success.
bool viewPoint(const float (&pan)[3], int width, int height, float zoom, float fx, float fy, Vec2& point)
{
    Engine::AxisCamera camera;
    if (!viewCamera(camera, pan, width, height, zoom))
        return false;
    float direction[3], near[3];
    // fx and fy are fractions of the view, mapped from 0..1 to -1..1, so 0.5 is the middle. The
    // projection is orthographic, so the start of the ray already gives x and y and its direction
    // is not needed.
    camera.pickRay(fx * 2 - 1, fy * 2 - 1, direction, near);
    if (!std::isfinite(near[0]) || !std::isfinite(near[1]))
        return false;
    point = {near[0], near[1]};
    return true;
}

Vec2 direction(const Vec2& vector)
{
    Vec2 unit = vector;
    Vec::normalize(unit);
    return unit;
}

// A quarter turn counterclockwise: (1, 0) gives (0, 1).
Vec2 leftNormal(const Vec2& vector)
{
    const Vec2 unit = direction(vector);
    return {-unit.y, unit.x};
}

unsigned curvePoints(float chord)
{
    const float count = chord / 0.02f;
    // One point per 0.02 of chord, at least 2; the negated comparison sends a NaN here too. A
    // chord of 0.51 gives 25.5, cut to 25.
    if (!(count >= 2))
        return 2;
    // Compared as floats before the conversion, because converting a value too large for unsigned
    // is undefined.
    if (count >= float(maximumCurvePoints))
        return maximumCurvePoints;
    return unsigned(count);
}

namespace {

// The index of the position strictly nearest to the point within the radius, or none.
template <typename Nodes> unsigned nearest(const Nodes& nodes, const Vec2& point, float radius)
{
    unsigned found = none;
    // Starting from the squared radius makes it the limit: a node exactly at the radius is not
    // found, and of equally near nodes the lowest index wins.
    float best = radius * radius;
    for (unsigned i = 0; i < nodes.count(); ++i) {
        const float distance = squaredDistance(nodes[i].position, point);
        if (distance < best) {
            best = distance;
            found = i;
        }
    }
    return found;
}

} // namespace

unsigned nearestGraphNode(const Graph& graph, const Vec2& point, float radius)
{
    return nearest(graph.nodes, point, radius);
}

unsigned nearestProfileNode(const GraphMesh::ProfileBuffer& profile, const Vec2& point, float radius)
{
    return nearest(profile, point, radius);
}

void updateGraphHandles(Graph& graph)
{
    const unsigned nodeCount = graph.nodes.count();
    for (Graph::Edge& edge : graph.edges) {
        // An edge with an end outside the node array keeps the handles it had.
        if (edge.node.x >= nodeCount || edge.node.y >= nodeCount)
            continue;
        const Graph::Node& start = graph.nodes[edge.node.x];
        const Graph::Node& end = graph.nodes[edge.node.y];
        const float chord = std::sqrt(squaredDistance(start.position, end.position));
        edge.handle[0] = handlePoint(start.position, chord, edge.control[0], start.direction, 1);
        edge.handle[1] = handlePoint(end.position, chord, edge.control[1], end.direction, -1);
    }
}

// Each pair of neighbours sets the outgoing handle of the first and the incoming handle of the
// second, so the profile's outermost two handles are not touched. Writing k + 1 < count also keeps
// an empty profile from wrapping below zero.
void updateProfileHandles(GraphMesh::ProfileBuffer& profile)
{
    for (unsigned k = 0; k + 1 < profile.count(); ++k) {
        Profile::Node& from = profile[k];
        Profile::Node& to = profile[k + 1];
        const float chord = std::sqrt(squaredDistance(from.position, to.position));
        from.out_handle = handlePoint(from.position, chord, from.control.y, from.direction, 1);
        to.in_handle = handlePoint(to.position, chord, to.control.x, to.direction, -1);
    }
}

unsigned pickGraphHandle(const Graph& graph, const Vec2& point, float limit)
{
    unsigned found = none;
    float best = limit * limit;
    for (unsigned e = 0; e < graph.edges.count(); ++e)
        for (unsigned k = 0; k < 2; ++k) {
            // With control 0 the handle coincides with its node, so it cannot be picked.
            if (graph.edges[e].control[k] == 0)
                continue;
            const float distance = squaredDistance(graph.edges[e].handle[k], point);
            if (distance < best) {
                best = distance;
                // dragGraphHandle splits this number again: edge 3, end 1 is 7, and 7 / 2 and 7 %
                // 2 give them back.
                found = 2 * e + k;
            }
        }
    return found;
}

// Handles are numbered along the profile: node 2 has 3 for the incoming and 4 for the outgoing
// one, so odd means incoming, as dragProfileHandle expects. Handles at the outer ends and those
// with control 0 are passed over.
unsigned pickProfileHandle(const GraphMesh::ProfileBuffer& profile, const Vec2& point, float limit)
{
    unsigned found = none;
    float best = limit * limit;
    const auto consider = [&](const Vec2& handle, unsigned index) {
        const float distance = squaredDistance(handle, point);
        if (distance < best) {
            best = distance;
            found = index;
        }
    };
    for (unsigned i = 0; i < profile.count(); ++i) {
        if (i > 0 && profile[i].control.x != 0)
            consider(profile[i].in_handle, 2 * i - 1);
        if (i + 1 < profile.count() && profile[i].control.y != 0)
            consider(profile[i].out_handle, 2 * i);
    }
    return found;
}

// Finds the nearest node and decides from the direction of its neighbours whether the point goes
// before or after it. With nodes at x = 0, 1 and 2, a point at 1.2 is nearest to node 1; backwards
// is -0.2 and forwards 0.2, so the result is 2.
unsigned profileInsertIndex(const GraphMesh::ProfileBuffer& profile, const Vec2& point)
{
    const unsigned count = profile.count();
    if (count < 2)
        return count;
    unsigned c = nearest(profile, point, std::numeric_limits<float>::infinity());
    // No node is found when no distance compares below infinity, as with NaN coordinates.
    if (c == none)
        c = 0;
    const Vec2 toPoint = point - profile[c].position;
    // The first node has no predecessor, so only a point facing away from node 1 goes in front of
    // it.
    if (c == 0)
        return dot(profile[1].position - profile[0].position, toPoint) < 0 ? 0 : 1;
    const float backwards = dot(profile[c - 1].position - profile[c].position, toPoint);
    // At the last node a negative product means the point lies beyond the end and is appended.
    if (c == count - 1)
        return backwards < 0 ? count : count - 1;
    const float forwards = dot(profile[c + 1].position - profile[c].position, toPoint);
    return backwards > forwards ? c : c + 1;
}

namespace {

// The control of the in-edge's end at the node and of the out-edge's end at it; null when missing.
template <typename G> auto inEnd(G& graph, unsigned node) -> decltype(&graph.edges[0].control[1])
{
    // G is deduced as Graph or const Graph, so the same body serves the reading in
    // automaticGraphNode and the writing in toggleGraphNode. An index outside the edge array
    // counts as no edge.
    const unsigned edge = graph.nodes[node].in_edge;
    return edge < graph.edges.count() ? &graph.edges[edge].control[1] : nullptr;
}

template <typename G> auto outEnd(G& graph, unsigned node) -> decltype(&graph.edges[0].control[0])
{
    const unsigned edge = graph.nodes[node].out_edge;
    return edge < graph.edges.count() ? &graph.edges[edge].control[0] : nullptr;
}

} // namespace

// A missing edge does not count against the node, so one without edges is automatic.
bool automaticGraphNode(const Graph& graph, unsigned node)
{
    if (node >= graph.nodes.count())
        return false;
    const float* in = inEnd(graph, node);
    const float* out = outEnd(graph, node);
    return (!in || *in == 0) && (!out || *out == 0);
}

void autoGraphDirection(Graph& graph, unsigned node)
{
    if (node >= graph.nodes.count())
        return;
    const unsigned nodeCount = graph.nodes.count();
    const Graph::Node& self = graph.nodes[node];
    // A missing neighbour is replaced by the node itself, so an end node points along its only
    // edge, while an inner one takes the direction from its predecessor to its successor, whatever
    // its own position.
    unsigned previous = node, next = node;
    if (self.in_edge < graph.edges.count() && graph.edges[self.in_edge].node.x < nodeCount)
        previous = graph.edges[self.in_edge].node.x;
    if (self.out_edge < graph.edges.count() && graph.edges[self.out_edge].node.y < nodeCount)
        next = graph.edges[self.out_edge].node.y;
    graph.nodes[node].direction = direction(graph.nodes[next].position - graph.nodes[previous].position);
}

bool automaticProfileNode(const GraphMesh::ProfileBuffer& profile, unsigned node)
{
    const unsigned count = profile.count();
    // The outer controls of the first and last node belong to no segment, so their values are
    // ignored.
    return node < count && (node == 0 || profile[node].control.x == 0) &&
           (node + 1 == count || profile[node].control.y == 0);
}

void autoProfileDirection(GraphMesh::ProfileBuffer& profile, unsigned node)
{
    const unsigned count = profile.count();
    if (node >= count)
        return;
    const Vec2 next = node + 1 < count ? profile[node + 1].position : profile[node].position;
    const Vec2 previous = node > 0 ? profile[node - 1].position : profile[node].position;
    profile[node].direction = direction(next - previous);
}

// An automatic node gets a fresh direction and controls of 1; any other gets controls of 0 and
// keeps its direction. A node with just one nonzero control is therefore cleared first. The stored
// handles stay as they are until updateGraphHandles runs.
bool toggleGraphNode(Graph& graph, unsigned node)
{
    if (node >= graph.nodes.count())
        return false;
    float* in = inEnd(graph, node);
    float* out = outEnd(graph, node);
    const bool automatic = automaticGraphNode(graph, node);
    const float control = automatic ? 1.0f : 0.0f;
    const Vec2 before = graph.nodes[node].direction;
    if (automatic)
        autoGraphDirection(graph, node);
    // Tells whether the toggle had an effect: a node without edges whose direction comes out the
    // same reports false.
    bool changed = before.x != graph.nodes[node].direction.x || before.y != graph.nodes[node].direction.y;
    for (float* end : {in, out})
        if (end) {
            changed = changed || *end != control;
            *end = control;
        }
    return changed;
}

bool toggleProfileNode(GraphMesh::ProfileBuffer& profile, unsigned node)
{
    const unsigned count = profile.count();
    if (node >= count)
        return false;
    const bool automatic = automaticProfileNode(profile, node);
    if (automatic)
        autoProfileDirection(profile, node);
    const float control = automatic ? 1.0f : 0.0f;
    if (node > 0)
        profile[node].control.x = control;
    if (node + 1 < count)
        profile[node].control.y = control;
    return true;
}

bool dragGraphHandle(Graph& graph, unsigned handle, const Vec2& target)
{
    const unsigned e = handle / 2, k = handle % 2;
    if (e >= graph.edges.count())
        return false;
    Graph::Edge& edge = graph.edges[e];
    const unsigned nodeCount = graph.nodes.count();
    if (edge.node.x >= nodeCount || edge.node.y >= nodeCount)
        return false;
    const Vec2 start = graph.nodes[edge.node.x].position, end = graph.nodes[edge.node.y].position;
    const float chord = squaredDistance(start, end);
    // chord is still squared here, so the limit of 1e-12 means a distance of 1e-6. The negated
    // test also refuses NaN and keeps the division below from a zero chord.
    if (!(chord > coincident))
        return false;
    Graph::Node& node = graph.nodes[k == 0 ? edge.node.x : edge.node.y];
    edge.handle[k] = target;
    // The inverse of handlePoint, so updateGraphHandles puts the handle back at the target: chord
    // 2 and a target 0.7 away give control 1.
    edge.control[k] = std::sqrt(squaredDistance(target, node.position)) / std::sqrt(chord) / 0.35f;
    // The direction points forwards along the edge, so it is reversed for the incoming end. The
    // node's other handle shares it and follows at the next updateGraphHandles.
    node.direction = direction(k == 0 ? target - node.position : node.position - target);
    return true;
}

bool dragProfileHandle(GraphMesh::ProfileBuffer& profile, unsigned handle, const Vec2& target)
{
    const unsigned i = profileHandleNode(handle);
    const bool in = handle % 2 == 1;
    const unsigned count = profile.count();
    // The first node has no incoming segment and the last no outgoing one; this also keeps the
    // neighbour's index within the profile.
    if (i >= count || (in && i == 0) || (!in && i + 1 >= count))
        return false;
    Profile::Node& node = profile[i];
    const Profile::Node& neighbour = profile[in ? i - 1 : i + 1];
    const float chord = squaredDistance(node.position, neighbour.position);
    if (!(chord > coincident))
        return false;
    // As for graph edges, this undoes handlePoint's scaling by the segment's chord, so
    // updateProfileHandles reproduces the dragged position.
    const float control = std::sqrt(squaredDistance(target, node.position)) / std::sqrt(chord) / 0.35f;
    if (in) {
        node.in_handle = target;
        node.control.x = control;
    } else {
        node.out_handle = target;
        node.control.y = control;
    }
    node.direction = direction(in ? node.position - target : target - node.position);
    return true;
}

} // namespace App::GraphMeshEditing
