// Road tracks headless with the fake backend: a node joined by two connections carrying a large tile,
// dragged (per move and on release, 1 and 4 threads) against the two bare bends of the same segments;
// the export of many bent tiles against CGS::saveToFile of the same geometries; and loading a map of
// many tiled connections against as many bare bends. Console lines go to /dev/null.
#include "app/resource_classes/map/map_class.h"
#include "compare.h"
#include "engine/interface/console.h"
#include "general/parallel_for.h"
#include "geometry/cgs_file.h"
#include "heap_meter.h"
#include "map_bench_support.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Shared by the export and load benchmarks. N connections in a chain need N + 1 nodes, which is
// why the node loops below run to i <= exportedTiles.
constexpr unsigned exportedTiles = 500;

// Runs the body in the folder, quietly.
template <typename Body> void quietlyIn(const std::filesystem::path& folder, Body body)
{
    // The scenes name their files relatively ("road.gra", "out", "level.map"), so the body has to
    // run with the folder as working directory. The folder must exist before the call, and the old
    // directory is back before the caller deletes the folder.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    MapBench::quietly(body);
    std::filesystem::current_path(previous);
}

unsigned long long vertexCount(const CGS::Geometry<CGS::StdDef>& geometry)
{
    unsigned long long count = 0;
    for (const auto& material : geometry.material_field)
        for (const auto& renderObject : material.object_field)
            count += renderObject.vpool.vcnt;
    return count;
}

// A map of three nodes in a row joined by two connections that bend the tile; the middle node is
// dragged.
struct TDragScene
{
    // Writes road.gra into the current directory, so it has to be built inside quietlyIn.
    // profileNodes must be at least 2, because writeCurvedGraph divides by profileNodes - 1.
    explicit TDragScene(unsigned profileNodes) : map("bench")
    {
        MapBench::writeCurvedGraph("road.gra", profileNodes);
        track = map.createRoadTrack();
        // Each node is created at the camera's focus, so moving the focus first places the three
        // at x = 0, 40 and 80.
        for (float x : {0.0f, 40.0f, 80.0f}) {
            map.camera.focus[0] = x;
            map.createRoadNode();
        }
        track->connect("node0", "node1", "road.gra");
        track->connect("node1", "node2", "road.gra");
        middle = track->findNode(1);
        map.pendingLinks.clear();
    }

    App::MapFile map;
    // Both point at objects obtained from the map above and are not freed here; they are of no use
    // once the map is gone.
    App::XTrack::Track* track = nullptr;
    App::XTrack::Node* middle = nullptr;
};

void dragAgainstBareBends(benchmark::State& state)
{
    const bool release = state.range(0) != 0;
    // Held until the function returns, so the drag and the bare bends run under the same thread
    // limit.
    const System::ParallelismLimit threads(unsigned(state.range(1)));
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vestrel_xtrack_drag_bench";
    std::filesystem::create_directories(folder);
    quietlyIn(folder, [&] {
        TDragScene scene(600);
        // Both connections end at the middle node, so one move of it concerns the two of them, and
        // the reference bends exactly these two.
        App::XTrack::Connection* connections[2] = {scene.track->connections.at(0),
                                                   scene.track->connections.at(1)};
        state.counters["tile_vertices"] = double(vertexCount(connections[0]->tile->geometry));
        CGS::Geometry<CGS::StdDef> targets[2];
        float step[3] = {0, 0, 0.5f};
        compareRunsSideBySide(
            state,
            [&] {
                // The sign flips before each use: the first move is -0.5 in z, the second +0.5,
                // and so on. The node swings between two places however many runs are made,
                // instead of drifting and changing the shape of the bends.
                step[2] = -step[2];
                scene.middle->translate(step, App::BaseEntity::PositionHandle);
                if (release)
                    scene.middle->onTransformed(true);
                // As the view's frame would: the new instances leave the queue, the old ones the scenery.
                scene.map.pendingLinks.clear();
                scene.map.queuedRemovals.clear();
                Engine::console().history.clear();
            },
            [&] {
                // Bends into geometries of the benchmark's own, reused from run to run, so the
                // tiles shown by the scene stay as they are.
                for (unsigned i = 0; i < 2; ++i)
                    connections[i]->bend(connections[i]->tile, &targets[i]);
            });
        // One more release after the timed runs, made whatever the release argument is, so the
        // per-move variants report this peak too.
        HeapMeter meter;
        scene.middle->onTransformed(true);
        state.counters["release_peak_MB"] = meter.megabytes();
    });
    std::filesystem::remove_all(folder);
}

// The anonymous namespace keeps this apart from the function of the same name in map_bench.cpp.
void exportAgainstSaveToFile(benchmark::State& state)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "vestrel_xtrack_export_bench";
    std::filesystem::create_directories(folder / "out");
    std::filesystem::create_directories(folder / "direct");
    quietlyIn(folder, [&] {
        App::MapFile map("bench");
        MapBench::writeCurvedGraph("road.gra", 20);
        App::mapSettings().exportFolder = "out";
        App::XTrack::Track* track = map.createRoadTrack();
        for (unsigned i = 0; i <= exportedTiles; ++i) {
            // Nodes stand 20 apart, node0 at x = 0 and node500 at x = 10000; connection i then
            // joins node i to node i + 1.
            map.camera.focus[0] = float(i) * 20;
            map.createRoadNode();
        }
        for (unsigned i = 0; i < exportedTiles; ++i)
            track->connect(("node" + std::to_string(i)).c_str(), ("node" + std::to_string(i + 1)).c_str(),
                           "road.gra");
        map.pendingLinks.clear();
        compareRunsSideBySide(
            state,
            [&] {
                map.exportTo();
                Engine::console().history.clear();
            },
            [&] {
                unsigned i = 0;
                // The bent geometries already exist from connect, so this side times only the
                // writing.
                for (App::XTrack::Connection* connection : track->connections)
                    CGS::saveToFile(connection->bent->geometry,
                                    ("direct/tile" + std::to_string(i++) + ".cgs").c_str());
            },
            exportedTiles);
    });
    std::filesystem::remove_all(folder);
}

void loadAgainstBareBends(benchmark::State& state)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vestrel_xtrack_load_bench";
    std::filesystem::create_directories(folder);
    quietlyIn(folder, [&] {
        MapBench::writeCurvedGraph("road.gra", 20);
        std::ofstream file("level.map");
        file << "<map><xtracks><track name=\"road\"><nodes>";
        for (unsigned i = 0; i <= exportedTiles; ++i)
            file << "<node id=\"" << i << "\" position=\"" << i * 20 << ",0,0\"/>";
        file << "</nodes><connections>";
        // Connection ids carry on after the node ids: nodes take 0 to 500, connections 501 to
        // 1000, so no id occurs twice in the track.
        for (unsigned i = 0; i < exportedTiles; ++i)
            file << "<connection id=\"" << exportedTiles + 1 + i << "\" tile=\"road.gra\"><from id=\"" << i
                 << "\" slot=\"0\" flipped=\"false\" outbound=\"false\"/><to id=\"" << i + 1
                 << "\" slot=\"0\" flipped=\"true\" outbound=\"true\"/></connection>";
        file << "</connections></track></xtracks></map>";
        // Flushes the stream; otherwise the end of the map could still be in the buffer when it is
        // loaded below.
        file.close();
        // This untimed load supplies the connections that the reference side bends, so it has to
        // stay alive until the comparison is over.
        App::Resource* first = App::mapClass().create("level.map");
        App::MapFile* reference = dynamic_cast<App::MapFile*>(first);
        if (!reference || !reference->roadTracks.count()) {
            state.SkipWithError("the map did not load");
            delete first;
            // Leaves only the lambda: quietlyIn still restores the directory and output, and the
            // folder is still removed.
            return;
        }
        App::XTrack::Track& track = *reference->roadTracks.at(0);
        // A single target takes all 500 bends in turn, so the reference never holds more than one
        // result, while a loaded map holds its whole track.
        CGS::Geometry<CGS::StdDef> target;
        compareRunsSideBySide(
            state,
            [&] {
                App::Resource* loaded = App::mapClass().create("level.map");
                benchmark::DoNotOptimize(loaded);
                // The deletion is inside the timed body, so this side's time covers closing the
                // map as well as loading it.
                delete loaded;
                Engine::console().history.clear();
            },
            [&] {
                for (App::XTrack::Connection* connection : track.connections)
                    connection->bend(connection->tile, &target);
            });
        delete first;
    });
    std::filesystem::remove_all(folder);
}

// The pairs follow ArgNames: range(0) is release, range(1) the thread limit. {1, 4} is a move with
// its release on up to 4 threads.
BENCHMARK(dragAgainstBareBends)
    ->ArgNames({"release", "threads"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 4})
    ->Args({1, 4})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(exportAgainstSaveToFile)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(loadAgainstBareBends)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
