// What the map and road-track benchmarks share: a generated road graph mesh, maps of many effect
// volumes and running a body quietly with the fake backend.
#pragma once

#include "geometry/graph_mesh/graph_mesh.h"
#include "platform/core_services.h"
#include "platform/fake_backend.h"
#include "platform/platform.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>

#include <unistd.h>

namespace MapBench {

// A road cross-section of a few nodes whose profile bends along a curve of the given number of nodes.
inline void writeCurvedGraph(const std::filesystem::path& file, unsigned profileNodes)
{
    GraphMesh mesh;
    const float positions[5][2] = {{6, -0.5f}, {3, 0.4f}, {0, 0.6f}, {-3, 0.4f}, {-6, -0.5f}};
    for (auto* graph : {&mesh.graph, &mesh.physical_graph}) {
        for (const auto& position : positions) {
            Graph::Node node;
            node.position = {position[0], position[1]};
            graph->nodes.append(node);
        }
        for (unsigned i = 0; i + 1 < 5; ++i) {
            Graph::Edge edge;
            edge.node = {i, i + 1};
            edge.control[0] = edge.control[1] = 1;
            graph->nodes[i].out_edge = graph->edges.count();
            graph->nodes[i + 1].in_edge = graph->edges.count();
            graph->edges.append(edge);
        }
        graph->computeDistances();
    }
    for (auto* profile : {&mesh.profile, &mesh.physical_profile})
        for (unsigned i = 0; i < profileNodes; ++i) {
            const float t = float(i) / float(profileNodes - 1);
            Profile::Node node;
            node.position = {2 * t - 1, 0.2f * std::sin(t * 6.2831853f)};
            node.control = {0, 0};
            profile->append(node);
        }
    mesh.writeXML(file.string().c_str());
}

// A map of effect volumes, one sphere each, laid out in rows of 1,000; name(out, i) writes the name
// of volume i.
template <typename Name> void writeVolumeMap(const std::filesystem::path& file, unsigned volumes, Name name)
{
    std::ofstream map(file);
    map << "<map><info/><environment/><effects>";
    for (unsigned i = 0; i < volumes; ++i) {
        map << "<volume type=\"sphere\" radius=\"1\" name=\"";
        name(map, i);
        map << "\" position=\"" << i % 1000 << ",0," << i / 1000 << "\"/>";
    }
    map << "</effects></map>";
}

// Runs the body with standard output on /dev/null and the fake backend installed.
template <typename Body> void quietly(Body body)
{
    Platform::useBackend(std::make_unique<Platform::FakeBackend>(5000));
    Platform::installCoreServices();
    std::fflush(stdout);
    const int output = ::dup(1);
    std::freopen("/dev/null", "w", stdout);
    body();
    std::fflush(stdout);
    ::dup2(output, 1);
    ::close(output);
    Platform::shutdown();
}

} // namespace MapBench
