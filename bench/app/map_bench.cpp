// Maps headless with the fake backend: loading a map of graph-mesh imports (three variants each) and
// many map objects against reading the same ".gra" files and generating their variants directly, and
// the export of many imports against writing the same geometries with CGS::saveToFile. Console lines
// and the generator's statistics go to /dev/null.
#include "app/resource_classes/map_class.h"
#include "compare.h"
#include "engine/interface/console.h"
#include "geometry/cgs_file.h"
#include "geometry/graph_mesh/graph_mesh.h"
#include "platform/core_services.h"
#include "platform/fake_backend.h"
#include "platform/platform.h"
#include "string/name64.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

// The map's objects cycle through these files, so with 400 objects each file is the source of 50.
constexpr unsigned graphFiles = 8;
constexpr unsigned mapObjects = 400;
constexpr unsigned exportedImports = 200;

// A road cross-section of a few nodes whose profile bends along a curve of the given number of nodes.
void writeCurvedGraph(const std::filesystem::path& file, unsigned profileNodes)
{
    // The visual and the physical half get the same five nodes and the same profile, so both carry
    // equal work.
    GraphMesh mesh;
    const float positions[5][2] = {{6, -0.5f}, {3, 0.4f}, {0, 0.6f}, {-3, 0.4f}, {-6, -0.5f}};
    for (auto* graph : {&mesh.graph, &mesh.physical_graph}) {
        for (const auto& position : positions) {
            Graph::Node node;
            node.position = {position[0], position[1]};
            graph->nodes.append(node);
        }
        // Five nodes in a row make four edges, edge i joining node i to node i + 1.
        for (unsigned i = 0; i + 1 < 5; ++i) {
            Graph::Edge edge;
            edge.node = {i, i + 1};
            edge.control[0] = edge.control[1] = 1;
            // The count is read before the append, so it is the index the new edge is about to
            // get. For i = 2 it is 2: node 2 leaves by edge 2 and node 3 is entered by it.
            // Appending first would shift both links by one.
            graph->nodes[i].out_edge = graph->edges.count();
            graph->nodes[i + 1].in_edge = graph->edges.count();
            graph->edges.append(edge);
        }
        graph->computeDistances();
    }
    for (auto* profile : {&mesh.profile, &mesh.physical_profile})
        for (unsigned i = 0; i < profileNodes; ++i) {
            // Runs from 0 to 1 with both ends included, so profileNodes must be at least 2. With
            // 200 nodes, i = 199 gives t = 1 and the first coordinate 1, after one full sine wave.
            const float t = float(i) / float(profileNodes - 1);
            Profile::Node node;
            node.position = {2 * t - 1, 0.2f * std::sin(t * 6.2831853f)};
            node.control = {0, 0};
            profile->append(node);
        }
    mesh.writeXML(file.string().c_str());
}

// Runs the body with standard output on /dev/null and the fake backend installed.
template <typename Body> void quietly(Body body)
{
    Platform::useBackend(std::make_unique<Platform::FakeBackend>(5000));
    Platform::installCoreServices();
    std::fflush(stdout);
    // The duplicate keeps the real output open while stdout is reopened on /dev/null.
    const int output = ::dup(1);
    std::freopen("/dev/null", "w", stdout);
    body();
    // Pushes the body's last buffered lines to /dev/null. After the descriptor is restored they
    // would appear among the benchmark's results.
    std::fflush(stdout);
    ::dup2(output, 1);
    ::close(output);
    Platform::shutdown();
}

void loadMapAgainstGraphMeshes(benchmark::State& state)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vestrel_map_bench";
    std::filesystem::create_directories(folder);
    std::ofstream map(folder / "level.map");
    map << "<map><info/><environment/><data>";
    for (unsigned i = 0; i < graphFiles; ++i) {
        writeCurvedGraph(folder / ("road" + std::to_string(i) + ".gra"), 200);
        map << "<import name=\"road" << i << "\" src=\"road" << i << ".gra\"/>";
    }
    map << "</data><geometries>";
    // Object 4 names road4_split because 4 % 3 is 1, while object 5 names plain road5.
    for (unsigned i = 0; i < mapObjects; ++i)
        map << "<geometry type=\"Physical\" src=\"road" << i % graphFiles << (i % 3 == 1 ? "_split" : "")
            << "\" name=\"o" << i << "\" position=\"" << i << ",0,0\"/>";
    map << "</geometries></map>";
    // Closed before the first run, so that the buffered end of the document is in the file when
    // the map is opened.
    map.close();
    const std::int64_t colour = charsToName64("GraphTex"), normal = charsToName64("GraphNrm");
    quietly([&] {
        compareRunsSideBySide(
            state,
            [&] {
                App::Resource* loaded = App::mapClass().create((folder / "level.map").string().c_str());
                benchmark::DoNotOptimize(loaded);
                delete loaded;
                // Keeps the console lines of one load from piling up over the runs.
                Engine::console().history.clear();
            },
            [&] {
                // Each file is read once and its mesh serves all three modes, which makes 8 reads
                // and 24 geometries a run.
                for (unsigned i = 0; i < graphFiles; ++i) {
                    GraphMesh mesh;
                    mesh.readXML((folder / ("road" + std::to_string(i) + ".gra")).string().c_str(), true);
                    for (int mode = 0; mode < 3; ++mode) {
                        CGS::Geometry<CGS::StdDef> geometry;
                        GraphMesh::createGeometry(geometry, mesh, 0.5f, 8, 4, mode, colour, normal);
                    }
                }
            });
    });
    std::filesystem::remove_all(folder);
}

void exportAgainstSaveToFile(benchmark::State& state)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vestrel_map_export_bench";
    std::filesystem::create_directories(folder / "out");
    std::filesystem::create_directories(folder / "direct");
    writeCurvedGraph(folder / "road.gra", 60);
    const std::filesystem::path previous = std::filesystem::current_path();
    // Relative names such as road.cgs now resolve inside the bench folder.
    std::filesystem::current_path(folder);
    quietly([&] {
        App::MapFile map("bench");
        App::mapSettings().exportFolder = "out";
        App::MapComponents::Import* source = map.importReported(nullptr, 0, "road.gra", "");
        // Saved once, so that each import below can load its own copy of the geometry.
        source->tile.geometry.saveToFile("road.cgs");
        for (unsigned i = 0; i < exportedImports; ++i) {
            auto item = std::make_unique<App::MapComponents::Import>(map);
            item->name = ("import" + std::to_string(i)).c_str();
            item->tile.geometry.loadFromFile("road.cgs");
            // Set by hand, since this loop adds no map object that uses the import.
            item->useCount = 1;
            // Both lists get the same object. The raw pointer has to be taken first, because get()
            // returns null after release().
            map.imports.push_back(item.get());
            map.droppables.append(item.release());
        }
        compareRunsSideBySide(
            state,
            [&] {
                map.exportTo();
                Engine::console().history.clear();
            },
            [&] {
                // Writes the one source geometry under 200 names, the same content the imports
                // loaded from road.cgs.
                for (unsigned i = 0; i < exportedImports; ++i)
                    CGS::saveToFile(
                        source->tile.geometry,
                        (folder / "direct" / ("import" + std::to_string(i) + ".cgs")).string().c_str());
            },
            exportedImports);
    });
    // Goes back before the removal, so that the process does not stand in a deleted folder.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
}

// The fixed iteration count replaces the library's own choice by elapsed time.
BENCHMARK(loadMapAgainstGraphMeshes)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(exportAgainstSaveToFile)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
