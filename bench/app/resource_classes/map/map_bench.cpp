// Maps headless with the fake backend: loading a map of graph-mesh imports (three variants each) and
// many map objects against reading the same ".gra" files and generating their variants directly, and a
// map of 40 CGS imports against CGS::loadFromFile of the same files, each with the peak heap of both
// sides, and the export of many imports against writing the same geometries with
// CGS::saveToFile, and a map of 100,000 volumes of one name against one of distinct names. Under Xvfb: the
// first frame of a map with 50 imports, which renders their previews, against the next frame. Console lines
// and the generator's statistics go to /dev/null.
#include "app/resource_classes/map/map_class.h"
#include "compare.h"
#include "engine/interface/application.h"
#include "engine/interface/console.h"
#include "geometry/cgs_file.h"
#include "geometry/graph_mesh/graph_mesh.h"
#include "heap_meter.h"
#include "map_bench_support.h"
#include "platform/core_services.h"
#include "platform/fake_backend.h"
#include "platform/platform.h"
#include "string/name64.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using MapBench::quietly;
using MapBench::writeCurvedGraph;

constexpr unsigned graphFiles = 8;
constexpr unsigned mapObjects = 400;
constexpr unsigned exportedImports = 200;

// Times loading the map file against the reference and reports the peak heap of one run of each. A
// first load, untimed, defines the track textures.
template <typename Reference>
void compareLoading(benchmark::State& state, const std::filesystem::path& file, Reference reference)
{
    const auto ours = [&] {
        App::Resource* loaded = App::mapClass().create(file.string().c_str());
        benchmark::DoNotOptimize(loaded);
        delete loaded;
        Engine::console().history.clear();
    };
    ours();
    const double oursPeak = double(measureHeap(ours).peakBytes) / (1024.0 * 1024.0);
    const double referencePeak = double(measureHeap(reference).peakBytes) / (1024.0 * 1024.0);
    compareRunsSideBySide(state, ours, reference);
    state.counters["peak_MB"] = oursPeak;
    state.counters["std_peak_MB"] = referencePeak;
    state.counters["peak_ratio"] = referencePeak > 0 ? oursPeak / referencePeak : 0;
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
    for (unsigned i = 0; i < mapObjects; ++i)
        map << "<geometry type=\"Physical\" src=\"road" << i % graphFiles << (i % 3 == 1 ? "_split" : "")
            << "\" name=\"o" << i << "\" position=\"" << i << ",0,0\"/>";
    map << "</geometries></map>";
    map.close();
    const std::int64_t colour = charsToName64("GraphTex"), normal = charsToName64("GraphNrm");
    quietly([&] {
        // The reference keeps what the map keeps: every variant's geometry at once.
        const auto reference = [&] {
            std::vector<std::unique_ptr<CGS::Geometry<CGS::StdDef>>> geometries;
            for (unsigned i = 0; i < graphFiles; ++i) {
                GraphMesh mesh;
                mesh.readXML((folder / ("road" + std::to_string(i) + ".gra")).string().c_str(), true);
                for (int mode = 0; mode < 3; ++mode) {
                    geometries.push_back(std::make_unique<CGS::Geometry<CGS::StdDef>>());
                    GraphMesh::createGeometry(*geometries.back(), mesh, 0.5f, 8, 4, mode, colour, normal);
                }
            }
        };
        compareLoading(state, folder / "level.map", reference);
    });
    std::filesystem::remove_all(folder);
}

void loadMapOfCgsImportsAgainstLoadFromFile(benchmark::State& state)
{
    constexpr unsigned cgsFiles = 40;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vestrel_map_cgs_bench";
    std::filesystem::create_directories(folder);
    unsigned vertices = 0;
    quietly([&] {
        // One generated tile of about 50,000 vertices, saved under every name.
        writeCurvedGraph(folder / "tile.gra", 570);
        GraphMesh mesh;
        mesh.readXML((folder / "tile.gra").string().c_str(), true);
        CGS::Geometry<CGS::StdDef> geometry;
        GraphMesh::createGeometry(geometry, mesh, 0.5f, 8, 4, 0, charsToName64("GraphTex"),
                                  charsToName64("GraphNrm"));
        for (const auto& material : geometry.material_field)
            vertices += material.countVertices();
        std::ofstream map(folder / "level.map");
        map << "<map><info/><environment/><data>";
        for (unsigned i = 0; i < cgsFiles; ++i) {
            geometry.saveToFile((folder / ("tile" + std::to_string(i) + ".cgs")).string().c_str());
            map << "<import name=\"tile" << i << "\" src=\"tile" << i << ".cgs\"/>";
        }
        map << "</data><geometries>";
        for (unsigned i = 0; i < cgsFiles; ++i)
            map << "<geometry type=\"Physical\" src=\"tile" << i << "\" name=\"o" << i << "\" position=\""
                << i << ",0,0\"/>";
        map << "</geometries></map>";
    });
    quietly([&] {
        // The reference keeps every geometry at once, as the map keeps its imports.
        const auto reference = [&] {
            std::vector<std::unique_ptr<CGS::Geometry<CGS::StdDef>>> geometries;
            for (unsigned i = 0; i < cgsFiles; ++i) {
                geometries.push_back(std::make_unique<CGS::Geometry<CGS::StdDef>>());
                CGS::loadFromFile(*geometries.back(),
                                  (folder / ("tile" + std::to_string(i) + ".cgs")).string().c_str());
            }
        };
        compareLoading(state, folder / "level.map", reference);
        state.counters["vertices_per_file"] = vertices;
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
    std::filesystem::current_path(folder);
    quietly([&] {
        App::MapFile map("bench");
        App::mapSettings().exportFolder = "out";
        App::MapComponents::Import* source = map.importReported(nullptr, 0, "road.gra", "");
        source->tile.geometry.saveToFile("road.cgs");
        for (unsigned i = 0; i < exportedImports; ++i) {
            auto item = std::make_unique<App::MapComponents::Import>(map);
            item->name = ("import" + std::to_string(i)).c_str();
            item->tile.geometry.loadFromFile("road.cgs");
            item->useCount = 1;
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
                for (unsigned i = 0; i < exportedImports; ++i)
                    CGS::saveToFile(
                        source->tile.geometry,
                        (folder / "direct" / ("import" + std::to_string(i) + ".cgs")).string().c_str());
            },
            exportedImports);
    });
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
}

// A map of 100,000 volumes that all ask for one name, each of which takes the first free suffix,
// against the same map with distinct names: the free-name search must not grow with the names
// already given out. The argument is the name all of them ask for ("pit", or "pit7", which continues
// after its number).
void sameNamesAgainstDistinctNames(benchmark::State& state)
{
    constexpr unsigned volumes = 100000;
    const char* const shared = state.range(0) == 0 ? "pit" : "pit7";
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vestrel_map_names_bench";
    std::filesystem::create_directories(folder);
    for (const bool same : {true, false})
        MapBench::writeVolumeMap(folder / (same ? "same.map" : "distinct.map"), volumes,
                                 [same, shared](std::ostream& out, unsigned i) {
                                     if (same)
                                         out << shared;
                                     else
                                         out << "pit" << i;
                                 });
    quietly([&] {
        const auto load = [&](const char* file) {
            return [&folder, file] {
                App::Resource* loaded = App::mapClass().create((folder / file).string().c_str());
                benchmark::DoNotOptimize(loaded);
                delete loaded;
                Engine::console().history.clear();
            };
        };
        // Untimed first loads: the files and the heap are warm for both sides.
        load("same.map")();
        load("distinct.map")();
        compareRunsAlternating(state, load("same.map"), load("distinct.map"));
        state.counters["volumes"] = volumes;
    });
    std::filesystem::remove_all(folder);
}

// A map view whose frames are drawn on request, with imports it makes itself.
class BenchMap : public App::MapFile
{
public:
    BenchMap() : MapFile("bench") {}

    App::MapComponents::Import& addImport(const char* file, unsigned index)
    {
        auto item = std::make_unique<App::MapComponents::Import>(*this);
        item->name = ("import" + std::to_string(index)).c_str();
        item->caption = item->name;
        item->tile.geometry.loadFromFile(file);
        item->tile.updateDimensions();
        imports.push_back(item.get());
        droppables.append(item.release());
        return *imports.back();
    }
    // The icon column holds a dozen icons at most: the previews of the others are rendered here too,
    // inside the frame's context, as a column tall enough would.
    void frame(bool renderAllPreviews)
    {
        draw();
        callInContext([this, renderAllPreviews] {
            if (renderAllPreviews)
                for (App::MapComponents::Import* item : imports)
                    item->renderIcon(display, overlayCamera, true);
            glFinish();
        });
    }
    // Forgets every preview, so that the next frame renders them again.
    void forgetPreviews()
    {
        callInContext([this] {
            for (App::MapComponents::Import* item : imports) {
                item->icon.release();
                item->previewRendered = false;
            }
        });
    }
};

void FirstFrameWithPreviewsAgainstNextFrame(benchmark::State& state)
{
    constexpr unsigned previews = 50;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vestrel_map_frame_bench";
    std::filesystem::create_directories(folder);
    writeCurvedGraph(folder / "road.gra", 40);
    std::fflush(stdout);
    const int output = ::dup(1);
    std::freopen("/dev/null", "w", stdout);
    {
        GraphMesh mesh;
        mesh.readXML((folder / "road.gra").string().c_str(), true);
        CGS::Geometry<CGS::StdDef> geometry;
        GraphMesh::createGeometry(geometry, mesh, 0.5f, 8, 4, 0, charsToName64("GraphTex"),
                                  charsToName64("GraphNrm"));
        geometry.saveToFile((folder / "road.cgs").string().c_str());
    }
    {
        BenchMap map;
        for (unsigned i = 0; i < previews; ++i)
            map.addImport((folder / "road.cgs").string().c_str(), i);
        if (map.create(40, 40, 400, 800, "map benchmark", Engine::defaultDisplayDescriptor)) {
            map.firstFramePending = false;
            map.frame(true);
            map.frame(false);
            compareRunsSideBySide(
                state,
                [&] {
                    map.forgetPreviews();
                    map.frame(true);
                },
                [&] { map.frame(false); });
            state.counters["previews"] = previews;
            map.destroy();
        } else
            state.SkipWithError("the map window could not be created");
    }
    // The application forgets its window class with the platform's, so that a later window of this
    // process registers it again.
    Engine::application().shutdown();
    Platform::shutdown();
    std::fflush(stdout);
    ::dup2(output, 1);
    ::close(output);
    std::filesystem::remove_all(folder);
}

BENCHMARK(loadMapAgainstGraphMeshes)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(loadMapOfCgsImportsAgainstLoadFromFile)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(sameNamesAgainstDistinctNames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(exportAgainstSaveToFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(FirstFrameWithPreviewsAgainstNextFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
