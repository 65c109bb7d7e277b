// Helpers of the graph-mesh tests: graphs and profiles written as point lists, and small meshes.
#pragma once

#include "geometry/graph_mesh/graph_mesh.h"

#include <vector>

namespace GraphMeshTestSupport {

struct TEdgeSpec
{
    unsigned start, end;
    float control0 = 1, control1 = 1;
};

// A graph of the positions joined by the edges, with the node links set as the file reader sets them.
inline void makeGraph(Graph& graph, const std::vector<Math::TVec2<float>>& positions,
                      const std::vector<TEdgeSpec>& edges)
{
    graph.nodes.clear();
    graph.edges.clear();
    for (const auto& position : positions) {
        Graph::Node node;
        node.position = position;
        graph.nodes.append(node);
    }
    for (const TEdgeSpec& spec : edges) {
        Graph::Edge edge;
        edge.node = {spec.start, spec.end};
        edge.control[0] = spec.control0;
        edge.control[1] = spec.control1;
        graph.nodes[spec.start].out_edge = graph.edges.count();
        graph.nodes[spec.end].in_edge = graph.edges.count();
        graph.edges.append(edge);
    }
}

struct TProfileSpec
{
    Math::TVec2<float> position;
    Math::TVec2<float> control{0, 0};
};

inline void setProfile(GraphMesh::ProfileBuffer& profile, const std::vector<TProfileSpec>& nodes)
{
    profile.clear();
    for (const TProfileSpec& spec : nodes) {
        Profile::Node node;
        node.position = spec.position;
        node.control = spec.control;
        profile.append(node);
    }
}

// A mesh of the graph, swept along the profile from depth -1 to 1, the same for the hull.
inline void makeMesh(GraphMesh& mesh, const Graph& graph,
                     const std::vector<TProfileSpec>& profile = {{{-1, 0}}, {{1, 0}}})
{
    mesh.graph.nodes = graph.nodes;
    mesh.graph.edges = graph.edges;
    mesh.graph.computeDistances();
    mesh.physical_graph.nodes = mesh.graph.nodes;
    mesh.physical_graph.edges = mesh.graph.edges;
    setProfile(mesh.profile, profile);
    setProfile(mesh.physical_profile, profile);
}

} // namespace GraphMeshTestSupport
