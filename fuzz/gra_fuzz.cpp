// The ".gra" reader on arbitrary bytes, then the generator on what loads: a mesh that reads must have
// sound links, and each of the three modes must either generate sound geometry (valid hulls, every
// index inside its vertex pool, a geometry that passes the integrity check) or fail with an error.
#include "general/exception.h"
#include "geometry/graph_mesh/graph_mesh.h"
#include "memory_file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>

namespace {

using Geometry = CGS::Geometry<CGS::StdDef>;

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "unsound graph mesh: %s\n", what);
        std::abort();
    }
}

float chord(const Math::TVec2<float>& a, const Math::TVec2<float>& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

// An upper estimate of the samples of the finest hull, the largest description (half the visual
// spacing, a quarter along the profile for splits). Meshes far beyond what a fuzz run can generate in
// time are left to the unit tests of the generation caps.
double estimatedSamples(const Graph& graph, const GraphMesh::ProfileBuffer& profile)
{
    double edges = 0, segments = 0;
    for (const Graph::Edge& edge : graph.edges)
        edges += chord(graph.nodes[edge.node.x].position, graph.nodes[edge.node.y].position) / 0.25 + 3;
    for (unsigned k = 0; k + 1 < profile.count(); ++k)
        segments += chord(profile[k].position, profile[k + 1].position) / 0.0625 + 3;
    return edges * segments;
}

void checkSound(const Geometry& geometry)
{
    require(geometry.object_field.count() == 1, "object count");
    const auto& object = geometry.object_field[0];
    require(object.hull.valid(), "hull");
    for (const auto& hull : object.vs_hull_field)
        require(hull.valid(), "detail hull");
    for (const auto& renderObject : geometry.material_field[0].object_field) {
        require(renderObject.indices.count() == 3 * renderObject.triangles + 4 * renderObject.quads,
                "index count");
        for (unsigned index : renderObject.indices)
            require(index < renderObject.vpool.vcnt, "index in pool");
    }
    require(geometry.checkIntegrity(), "integrity");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static MemoryFile input;
    // The hull statistics of every generation would flood the fuzzer's log.
    std::cout.setstate(std::ios::failbit);
    GraphMesh mesh;
    StringTemplate<char> report;
    try {
        mesh.readXML(input.hold(data, size).c_str(), true, &report);
    } catch (const Except::Exception&) {
        return 0;
    }
    mesh.graph.verifyIntegrity("gra_fuzz graph");
    mesh.physical_graph.verifyIntegrity("gra_fuzz physical graph");
    require(!mesh.physical_profile.isEmpty(), "physical profile");
    if (estimatedSamples(mesh.graph, mesh.profile) > 2e5 ||
        estimatedSamples(mesh.physical_graph, mesh.physical_profile) > 2e5)
        return 0;
    for (int mode : {int(Graph::Plain), int(Graph::Split), int(Graph::Ramp)}) {
        Geometry geometry;
        try {
            GraphMesh::createGeometry(geometry, mesh, 0.5f, 8, 4, mode, 0, 0);
        } catch (const Except::Program::ParameterFault&) {
            continue;
        }
        checkSound(geometry);
    }
    return 0;
}
