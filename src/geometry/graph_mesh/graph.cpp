// The graph-mesh records: along-graph distances and automatic node directions, edge removal, the link
// check, and the move of a whole graph mesh.
#include "geometry/graph_mesh/graph_mesh.h"

#include "general/assertion.h"

#include <cmath>

namespace {

// Distances within 1e-8 of 0 have no sign.
int signOf(float value)
{
    if (value < -1e-8f)
        return -1;
    return value > 1e-8f ? 1 : 0;
}

float chordLength(const Math::TVec2<float>& a, const Math::TVec2<float>& b)
{
    // Subtracting and squaring in double keeps the squares of large float coordinates from
    // overflowing; only the finished length is narrowed.
    const double dx = double(a.x) - b.x, dy = double(a.y) - b.y;
    return float(std::sqrt(dx * dx + dy * dy));
}

void reportBrokenLink(const StringTemplate<char>& message, const char* where)
{
    // When enterFatalReport returns false the message is dropped, yet verifyIntegrity still stops
    // at its first finding.
    if (enterFatalReport())
        reportFatalAssertion(message.c_str(), where);
}

} // namespace

// Known distances spread from the crossing edges to their neighbours, forwards and backwards. A
// pass visits the edges in buffer order, so a chain stored from its crossing onwards fills in one
// pass, while one stored the other way round gains one edge per pass. A further pass that finds
// both ends of every valid edge known ends the loop.
unsigned Graph::computeDistances()
{
    for (Node& node : nodes)
        node.flag = 0;
    const unsigned nodeCount = nodes.count();
    unsigned passes = 0;
    bool stable;
    do {
        stable = true;
        ++passes;
        for (Edge& edge : edges) {
            if (edge.node.x >= nodeCount || edge.node.y >= nodeCount)
                continue;
            Node& a = nodes[edge.node.x];
            Node& b = nodes[edge.node.y];
            const float length = chordLength(a.position, b.position);
            // Only this direction counts, so a loop that crosses x = 0 once each way has one
            // starting point instead of two competing ones.
            const bool crossing = a.position.x >= 0 && b.position.x < 0;
            if (a.flag && b.flag) {
                edge.distance[0] = a.distance;
                edge.distance[1] = b.distance;
                // A loop closes without a jump in the texture coordinate.
                if (!crossing && signOf(a.distance) != signOf(b.distance))
                    edge.distance[1] = a.distance - length;
                continue;
            }
            // This also counts edges whose ends are both unknown. A chain without a crossing edge
            // therefore never settles, and the pass limit ends the loop: 3 edges give 7 passes.
            // Its nodes keep the distances they had before.
            stable = false;
            if (a.flag) {
                // Distances fall along the edge direction, so the end lies one chord below the
                // start, and the start one chord above the end.
                b.distance = a.distance - length;
                b.flag = 1;
            } else if (b.flag) {
                a.distance = b.distance + length;
                a.flag = 1;
            } else if (crossing) {
                // The crossing test makes the divisor positive. From x = 3 to x = -1 with length
                // 4, t is 0.75, so a gets 3 and b gets -1, and the zero lies where the chord meets
                // x = 0.
                const float t = a.position.x / (a.position.x - b.position.x);
                a.distance = t * length;
                b.distance = -(1 - t) * length;
                a.flag = b.flag = 1;
            } else {
                continue;
            }
            edge.distance[0] = a.distance;
            edge.distance[1] = b.distance;
        }
    } while (!stable && passes <= 2 * edges.count());

    const unsigned edgeCount = edges.count();
    for (unsigned n = 0; n < nodeCount; ++n) {
        Node& node = nodes[n];
        // A missing neighbour is replaced by the node itself, so the end of a chain points along
        // its only chord.
        unsigned previous = n, next = n;
        bool automatic = true;
        if (node.in_edge < edgeCount) {
            const Edge& edge = edges[node.in_edge];
            automatic = edge.control[edge.node.y == n ? 1 : 0] == 0;
            if (edge.node.x < nodeCount)
                previous = edge.node.x;
        }
        if (automatic && node.out_edge < edgeCount) {
            const Edge& edge = edges[node.out_edge];
            automatic = edge.control[edge.node.x == n ? 0 : 1] == 0;
            if (edge.node.y < nodeCount)
                next = edge.node.y;
        }
        if (!automatic)
            continue;
        // The direction is parallel to the chord between the neighbours, wherever the node itself
        // lies: neighbours at (0, 0) and (3, 4) give (0.6, 0.8).
        Math::TVec2<float> direction{nodes[next].position.x - nodes[previous].position.x,
                                     nodes[next].position.y - nodes[previous].position.y};
        Vec::normalize(direction);
        node.direction = direction;
    }
    return passes;
}

void Graph::eraseEdge(unsigned index)
{
    if (index >= edges.count())
        return;
    for (Node& node : nodes) {
        // Edges behind the erased one move down a place, so with index 1 a link of 3 becomes 2 and
        // a link of 0 stays. noEdge is the largest unsigned value and must be excluded, or it
        // would turn into a seemingly real index.
        if (node.out_edge != noEdge && node.out_edge > index)
            --node.out_edge;
        if (node.in_edge != noEdge && node.in_edge > index)
            --node.in_edge;
    }
    // The reference points into the buffer, so both end nodes must be unlinked before the erase
    // shifts the edges.
    const Edge& edge = edges[index];
    if (edge.node.x < nodes.count())
        nodes[edge.node.x].out_edge = noEdge;
    if (edge.node.y < nodes.count())
        nodes[edge.node.y].in_edge = noEdge;
    edges.erase(index);
}

void Graph::verifyIntegrity(const char* where) const
{
    using String = StringTemplate<char>;
    const unsigned nodeCount = nodes.count(), edgeCount = edges.count();
    // The finding of one node link, empty when it holds: the linked edge must exist, start (own end 0)
    // or end (own end 1) at the node, and not come back to it at its other end.
    const auto linkFinding = [&](unsigned n, unsigned link, const char* name, unsigned ownEnd) -> String {
        if (link == noEdge)
            return String();
        if (link >= edgeCount)
            return "invalid " + String(name) + " index (" + String(link) + "/" + String(edgeCount) + ")";
        const unsigned ends[2] = {edges[link].node.x, edges[link].node.y};
        // Testing the far end first makes an edge that joins a node to itself count as confusion,
        // although its own end matches.
        if (ends[1 - ownEnd] == n)
            return "edge node confusion";
        if (ends[ownEnd] != n)
            return "edge " + String(link) + " doesn't know node " + String(n);
        return String();
    };
    for (unsigned n = 0; n < nodeCount; ++n) {
        for (const String& finding : {linkFinding(n, nodes[n].out_edge, "out_edge", 0),
                                      linkFinding(n, nodes[n].in_edge, "in_edge", 1)})
            if (!finding.isEmpty())
                return reportBrokenLink(finding, where);
    }
    // The node loop can't see an edge that no node links to. If two edges leave node 3, its
    // out_edge names just one of them, and the other is found here.
    for (unsigned e = 0; e < edgeCount; ++e) {
        const Edge& edge = edges[e];
        if (edge.node.x >= nodeCount)
            return reportBrokenLink("node.x (" + String(edge.node.x) + "), referenced by edge " + String(e) +
                                        " does not exist",
                                    where);
        if (edge.node.y >= nodeCount)
            return reportBrokenLink("node.y (" + String(edge.node.y) + "), referenced by edge " + String(e) +
                                        " does not exist",
                                    where);
        if (nodes[edge.node.x].in_edge == e || nodes[edge.node.y].out_edge == e)
            return reportBrokenLink("edge node confusion at edge " + String(e), where);
        if (nodes[edge.node.x].out_edge != e)
            return reportBrokenLink("node " + String(edge.node.x) + " doesn't know edge " + String(e), where);
        if (nodes[edge.node.y].in_edge != e)
            return reportBrokenLink("node " + String(edge.node.y) + " doesn't know edge " + String(e), where);
    }
}

GraphMesh& GraphMesh::operator=(GraphMesh&& other) noexcept
{
    // Without this test, self-assignment would swap each buffer with itself and then reset it,
    // losing the content.
    if (&other == this)
        return *this;
    // Buffers hand over their storage, which needs no memory; the target's old storage is released.
    const auto take = [](auto& target, auto& source) {
        target.swap(source);
        source.reset();
    };
    take(profile, other.profile);
    take(physical_profile, other.physical_profile);
    take(graph.nodes, other.graph.nodes);
    take(graph.edges, other.graph.edges);
    take(physical_graph.nodes, other.physical_graph.nodes);
    take(physical_graph.edges, other.physical_graph.edges);
    caps = other.caps;
    return *this;
}
