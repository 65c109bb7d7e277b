// Geometry documents: opening a large CGS file as a document against loading the geometry alone (time
// and peak heap), rebuilding a document's tree after a structural change against making the same
// folders through the interpreter, and picking a material on a million triangles against the bare
// per-triangle ray test over the same triangles; and, on Mesa under xvfb-run, a frame of the document
// with the focus highlight against the plain scenery render of the same geometry, the opening of a
// 4-million-triangle file in its window (embedded) against the reader alone, in time and peak
// resident memory, and the texture reductions of a shown document of six 4096 x 4096 textures
// against its opening, in peak resident memory. For the editor entities: edits that rebuild a
// document of 1,000 objects with a wheel, an accelerator and a mounting each and 1,000 connectors
// against the refresh of the same objects without parts, the entity pick over 10,000 entities against
// a bare loop of the same ray tests, the nearest-vertex search of "vertexCenter" and "snap" on a
// million vertices on 2, 4 and 8 threads against the serial pass, and a frame with 1,000 markers
// against the same frame with "View/Objects" off. For the editing commands: the wheel fit in parallel
// against one thread and over separate arrays against mesh vertices, "relax" on several threads
// against one, its welding table against std::unordered_map, the rebuild after a trace's "add" with
// 10,000 animator steps against the same without steps, and the texture reductions on several
// textures at a time against one after the other, with the PNG encoder's share.
#include "app/resource_classes/cgs/cgs_class.h"
#include "app/resource_classes/cgs/cgs_file.h"
#include "app/resource_classes/cgs/transforms.h"
#include "app/resource_classes/cgs/wheel_fit.h"
#include "app/shell.h"
#include "compare.h"
#include "engine/interface/application.h"
#include "engine/interface/console.h"
#include "general/parallel_for.h"
#include "geometry/cgs_file.h"
#include "geometry/converter/vertex_hash_table.h"
#include "heap_meter.h"
#include "image/compressed_image.h"
#include "image/generic_image.h"
#include "math/object.h"
#include "platform/core_services.h"
#include "platform/fake_backend.h"
#include "platform/platform.h"
#include "platform/sdl_backend.h"
#include "resident_peak.h"

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <unistd.h>

namespace {

const int nonInteractive = setenv("VESTREL_NONINTERACTIVE", "1", 1);

using Geometry = CGS::Geometry<CGS::StdDef>;

// objects top-level objects and materials materials, each material with one render object on every
// objects / materials-th object; fill(renderObject, r) gives render object r its vertices and
// triangles. The name tables are built once all are filled.
template <typename Fill>
void buildRenderObjects(Geometry& geometry, unsigned objects, unsigned materials, Fill fill)
{
    geometry.object_field.setSize(objects);
    for (unsigned i = 0; i < objects; ++i)
        geometry.object_field[i].name = ("object" + std::to_string(i)).c_str();
    geometry.material_field.setSize(materials);
    const unsigned perMaterial = objects / materials;
    for (unsigned m = 0; m < materials; ++m) {
        CGS::MaterialA<CGS::StdDef>& material = geometry.material_field[m];
        material.name = ("material " + std::to_string(m)).c_str();
        material.object_field.setSize(perMaterial);
        for (unsigned r = 0; r < perMaterial; ++r) {
            CGS::RenderObjectA<CGS::StdDef>& renderObject = material.object_field[r];
            renderObject.targetName = geometry.object_field[m * perMaterial + r].name;
            fill(renderObject, r);
        }
    }
    geometry.remap(-1);
}

// Gives the render object points vertices at (x, y) = place(v) and z = r, each with the normal +z.
template <typename Place>
void placeVertices(CGS::RenderObjectA<CGS::StdDef>& renderObject, unsigned points, unsigned r, Place place)
{
    CGS::VertexPool::setSize(renderObject.vpool, points, 0, CGS::VertexPool::NormalFlag);
    for (unsigned v = 0; v < points; ++v) {
        float* record = renderObject.vpool.vdata.data() + 6 * v;
        place(v, record[0], record[1]);
        record[2] = float(r);
        record[3] = record[4] = 0;
        record[5] = 1;
    }
}

// Render objects of triangles triangles each (see buildRenderObjects). Triangle t of render object r
// has the corners (0, t, r), (1, t, r) and (0, t + 1, r).
void buildGeometry(Geometry& geometry, unsigned objects, unsigned materials, unsigned triangles)
{
    buildRenderObjects(geometry, objects, materials,
                       [&](CGS::RenderObjectA<CGS::StdDef>& renderObject, unsigned r) {
                           placeVertices(renderObject, 3 * triangles, r, [](unsigned v, float& x, float& y) {
                               x = float(v % 3 == 1);
                               y = float(v / 3 + (v % 3 == 2));
                           });
                           renderObject.triangles = triangles;
                           renderObject.indices.setSize(3 * triangles);
                           for (unsigned k = 0; k < 3 * triangles; ++k)
                               renderObject.indices[k] = k;
                       });
}

// The fake backend under the shell, and standard output (which gets every console line) silenced
// while it lives.
class QuietShell
{
public:
    explicit QuietShell(
        std::unique_ptr<Platform::IBackend> backend = std::make_unique<Platform::FakeBackend>(5000))
    {
        Platform::useBackend(std::move(backend));
        Platform::installCoreServices();
        std::fflush(stdout);
        output = ::dup(1);
        std::freopen("/dev/null", "w", stdout);
    }
    ~QuietShell()
    {
        std::fflush(stdout);
        ::dup2(output, 1);
        ::close(output);
        Platform::shutdown();
    }

private:
    int output;
};

std::filesystem::path folder()
{
    static const std::filesystem::path made = [] {
        const std::filesystem::path path = std::filesystem::temp_directory_path() / "vestrel_cgs_bench";
        std::filesystem::create_directories(path);
        return path;
    }();
    return made;
}

// The interpreter as the editor starts it, with the geometry class alone: "/load" opens CGS files.
void loadsAlone(App::CGSClass& cgs)
{
    CLI::interpretor().reset();
    App::resourceClasses = {&cgs};
    cgs.registerExtensions();
}

// The path of a file in the benchmark's folder holding the geometry that `build` makes.
template <typename Build> std::string savedGeometry(const char* name, Build build)
{
    Geometry geometry;
    build(geometry);
    const std::string file = (folder() / name).string();
    geometry.saveToFile(file.c_str());
    return file;
}

// 1,000 objects, 50 materials, 1 million triangles.
const std::string& largeFile()
{
    static const std::string path =
        savedGeometry("large.cgs", [](Geometry& geometry) { buildGeometry(geometry, 1000, 50, 1000); });
    return path;
}

void BM_OpenDocumentVsLoadGeometry(benchmark::State& state)
{
    const std::string& path = largeFile();
    QuietShell quiet;
    App::CGSClass cgs(folder() / "classes");
    const auto open = [&] {
        std::unique_ptr<App::Resource> document(cgs.create(path.c_str()));
        benchmark::DoNotOptimize(document.get());
        Engine::console().history.clear();
    };
    const auto load = [&] {
        Geometry geometry;
        benchmark::DoNotOptimize(geometry.loadFromFile(path.c_str()));
    };
    compareRunsSideBySide(state, open, load);
    const THeapUse oursHeap = measureHeap(open);
    const THeapUse loadHeap = measureHeap(load);
    state.counters["ours_peak_MB"] = double(oursHeap.peakBytes) / (1024.0 * 1024.0);
    state.counters["std_peak_MB"] = double(loadHeap.peakBytes) / (1024.0 * 1024.0);
    state.counters["peak_ratio"] =
        loadHeap.peakBytes ? double(oursHeap.peakBytes) / double(loadHeap.peakBytes) : 0;
}
BENCHMARK(BM_OpenDocumentVsLoadGeometry)->Unit(benchmark::kMillisecond);

// The document of the geometry under the name, its parts linked to their owners as the file loader
// links them, registered with the shell, with its tree made.
App::CGSFile* registerDocument(App::CGSClass& cgs, Geometry& geometry, const char* name)
{
    auto* document = new App::CGSFile(name, &cgs);
    document->geometry.adopt(geometry);
    for (CGS::SubGeometryA<CGS::StdDef>& object : document->geometry.object_field)
        object.linkOwners(document->geometry);
    document->createInstance();
    App::unnamedResources.emplace_back(document);
    App::resourceByName.set(document->name, document);
    document->initRootFolder(CLI::interpretor().createFolder(("/" + std::string(name)).c_str()));
    document->createTree();
    return document;
}

// The document "doc" of a built geometry.
App::CGSFile* openDocument(App::CGSClass& cgs, unsigned objects, unsigned materials, unsigned triangles)
{
    Geometry geometry;
    buildGeometry(geometry, objects, materials, triangles);
    return registerDocument(cgs, geometry, "doc");
}

void BM_TreeRebuildVsPlainFolders(benchmark::State& state)
{
    QuietShell quiet;
    CLI::Interpretor& cli = CLI::interpretor();
    cli.reset();
    App::CGSClass cgs(folder() / "classes");
    App::CGSFile* document = openDocument(cgs, 1000, 200, 1);
    compareRunsSideBySide(
        state,
        [&] {
            cli.changeFolder("/doc");
            document->refreshAfterGeometryChange();
        },
        [&] {
            CLI::Folder::erase(cli.lookupFolder("/plain"));
            cli.createFolder("/plain");
            cli.createFolder("objects");
            for (unsigned i = 0; i < 1000; ++i) {
                cli.createFolder(("object" + std::to_string(i)).c_str());
                cli.focusParent();
            }
            cli.focusParent();
            cli.createFolder("materials");
            for (unsigned m = 0; m < 200; ++m) {
                cli.createFolder(("material_" + std::to_string(m)).c_str());
                for (unsigned r = 0; r < 5; ++r) {
                    cli.createFolder(("object" + std::to_string(m * 5 + r)).c_str());
                    cli.focusParent();
                }
                cli.focusParent();
            }
            cli.changeFolder("/");
        });
    App::unloadAll();
    cli.reset();
}
BENCHMARK(BM_TreeRebuildVsPlainFolders)->Unit(benchmark::kMillisecond);

// A pick in material mode, which tests each render object's box before its triangles, against the
// bare triangle test over every triangle of every render object. The ray runs down the z axis through
// the fourth of each material's 20 stacked render objects, so it meets the boxes of the first four.
void BM_PickVsBareTriangleTests(benchmark::State& state)
{
    QuietShell quiet;
    CLI::Interpretor& cli = CLI::interpretor();
    cli.reset();
    App::CGSClass cgs(folder() / "classes");
    App::CGSFile* document = openDocument(cgs, 1000, 50, 1000);
    // The boxes an embedding would give the render objects.
    unsigned triangles = 0;
    for (App::CGSFile::Material& material : document->geometry.material_field)
        for (App::CGSFile::RenderObject& renderObject : material.object_field) {
            float low[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, high[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
            const unsigned stride = renderObject.vpool.vsize();
            for (unsigned v = 0; v < renderObject.vpool.vcnt; ++v)
                for (unsigned a = 0; a < 3; ++a) {
                    low[a] = std::min(low[a], renderObject.vpool.vdata.data()[std::size_t{stride} * v + a]);
                    high[a] = std::max(high[a], renderObject.vpool.vdata.data()[std::size_t{stride} * v + a]);
                }
            for (unsigned c = 0; c < 8; ++c)
                for (unsigned a = 0; a < 3; ++a)
                    renderObject.corners[c][a] = (c >> (2 - a)) & 1u ? high[a] : low[a];
            triangles += renderObject.triangles;
        }
    cli.changeFolder("/doc/materials");
    const float origin[3] = {0.2f, 500.3f, 3.5f};
    const float direction[3] = {0, 0, -1};
    int hits = 0;
    compareRunsSideBySide(
        state,
        [&] {
            float distance = FLT_MAX;
            document->pick(origin, direction, distance);
            hits += distance < FLT_MAX;
        },
        [&] {
            float distance = FLT_MAX;
            for (const App::CGSFile::Material& material : document->geometry.material_field)
                for (const App::CGSFile::RenderObject& renderObject : material.object_field) {
                    const float* vertices = renderObject.vpool.vdata.data();
                    const std::size_t stride = renderObject.vpool.vsize();
                    const unsigned* index = renderObject.indices.data();
                    const auto corner = [&](unsigned i) -> const float(&)[3] {
                        return *reinterpret_cast<const float(*)[3]>(vertices + stride * i);
                    };
                    for (unsigned t = 0; t < renderObject.triangles; ++t, index += 3)
                        ObjectMath::detectTriangleIntersection(corner(index[0]), corner(index[1]),
                                                               corner(index[2]), direction, origin, distance);
                }
            hits += distance < FLT_MAX;
        });
    benchmark::DoNotOptimize(hits);
    state.counters["triangles"] = triangles;
    App::unloadAll();
    cli.reset();
}
BENCHMARK(BM_PickVsBareTriangleTests)->Unit(benchmark::kMillisecond);

// The file loaded into a document of the class, shown (the shell's registries set up for it); null
// when it did not open.
App::CGSFile* showFile(App::CGSClass& cgs, const std::string& path, const char* name)
{
    CLI::interpretor().reset();
    App::resourceClasses = {&cgs};
    cgs.registerExtensions();
    App::loadResource(path.c_str());
    App::Resource* resource = nullptr;
    App::resourceByName.query(name, resource);
    auto* document = dynamic_cast<App::CGSFile*>(resource);
    if (document)
        document->firstFramePending = false;
    return document;
}

// Unloads every document, empties the shell's registries and ends the application's windows.
void closeShell()
{
    App::unloadAll();
    CLI::interpretor().reset();
    App::classByExtension.clear();
    App::resourceClasses.clear();
    Engine::application().shutdown();
}

// One frame of the draw call in the document's back buffer, finished before it returns.
template <typename Draw> void drawFrame(App::CGSFile& document, Draw draw)
{
    Engine::TContextPair previous;
    if (!document.beginUpdate(previous))
        return;
    draw();
    glFinish();
    document.endUpdate(previous);
}

// The large geometry shown in its window, the focus on one object of 1,000, so that the frame fades the
// rest and draws the object again over it; the reference draws the same scenery with the camera the
// document's frame left in the context.
void BM_FocusFrameVsSceneryRender(benchmark::State& state)
{
    const std::string& path = largeFile();
    {
        QuietShell quiet(Platform::makeSdlBackend());
        App::CGSClass cgs(folder() / "classes");
        App::CGSFile* document = showFile(cgs, path, "large");
        if (!document || !CLI::interpretor().changeFolder("/large/objects/object500")) {
            state.SkipWithError("the geometry document did not open");
        } else {
            const auto frame = [document](bool plain) {
                drawFrame(*document, [document, plain] {
                    if (plain) {
                        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                        document->scenery.render(&document->camera);
                    } else {
                        document->render();
                    }
                });
            };
            frame(false);
            frame(true);
            compareRunsSideBySide(
                state, [&] { frame(false); }, [&] { frame(true); });
            state.counters["objects"] = 1000;
        }
        closeShell();
    }
}
BENCHMARK(BM_FocusFrameVsSceneryRender)->Iterations(20)->Unit(benchmark::kMillisecond);

// Render objects that are each a grid of columns x rows squares whose corners its triangles share
// (see buildRenderObjects).
void buildGridGeometry(Geometry& geometry, unsigned objects, unsigned materials, unsigned columns,
                       unsigned rows)
{
    buildRenderObjects(
        geometry, objects, materials, [&](CGS::RenderObjectA<CGS::StdDef>& renderObject, unsigned r) {
            placeVertices(renderObject, (columns + 1) * (rows + 1), r, [&](unsigned v, float& x, float& y) {
                x = float(v % (columns + 1));
                y = float(v / (columns + 1));
            });
            renderObject.triangles = 2 * columns * rows;
            renderObject.indices.setSize(3 * renderObject.triangles);
            unsigned* index = renderObject.indices.data();
            for (unsigned y = 0; y < rows; ++y)
                for (unsigned x = 0; x < columns; ++x) {
                    const unsigned corner = y * (columns + 1) + x;
                    const unsigned square[6] = {corner,     corner + 1,           corner + columns + 1,
                                                corner + 1, corner + columns + 2, corner + columns + 1};
                    index = std::copy(std::begin(square), std::end(square), index);
                }
        });
}

// 1,000 objects, 50 materials, 4 million triangles on about 2 million shared corners.
const std::string& hugeFile()
{
    static const std::string path =
        savedGeometry("huge.cgs", [](Geometry& geometry) { buildGridGeometry(geometry, 1000, 50, 40, 50); });
    return path;
}

// Opening the 4-million-triangle file in the editor as "/load" does (read, document tree, window,
// embedding into the scenery), against the CGS reader alone; with the peak resident memory of both.
void BM_OpenShownVsLoadGeometry(benchmark::State& state)
{
    const std::string& path = hugeFile();
    {
        QuietShell quiet(Platform::makeSdlBackend());
        App::CGSClass cgs(folder() / "classes");
        loadsAlone(cgs);
        const auto open = [&] { App::loadResource(path.c_str()); };
        const auto close = [] {
            App::unloadAll();
            Engine::console().history.clear();
        };
        bool opened = true;
        using Clock = std::chrono::steady_clock;
        Clock::duration oursTime{}, referenceTime{};
        for (auto _ : state) {
            const auto start = Clock::now();
            open();
            oursTime += Clock::now() - start;
            opened = opened && !App::loadedResources.empty();
            close();
            auto geometry = std::make_unique<Geometry>();
            const auto middle = Clock::now();
            opened = geometry->loadFromFile(path.c_str()) && opened;
            referenceTime += Clock::now() - middle;
        }
        if (!opened)
            state.SkipWithError("the geometry did not open");
        reportSideBySide(state, oursTime, referenceTime, 1);
        const double oursPeak = residentPeakMegabytes(open);
        close();
        const double readerPeak = residentPeakMegabytes([&] {
            Geometry geometry;
            benchmark::DoNotOptimize(geometry.loadFromFile(path.c_str()));
        });
        state.counters["ours_peak_MB"] = oursPeak;
        state.counters["reader_peak_MB"] = readerPeak;
        state.counters["peak_ratio"] = readerPeak > 0 ? oursPeak / readerPeak : 0;
        state.counters["triangles"] = 4e6;
        closeShell();
    }
}
BENCHMARK(BM_OpenShownVsLoadGeometry)->Iterations(5)->Unit(benchmark::kMillisecond);

// Six materials, each on a square of its own with one 4096 x 4096 face of noise stored as PNG, as an
// import stores it: the faces are most of the file, and their uploads most of the document shown.
void buildNoiseTextured(Geometry& geometry)
{
    constexpr unsigned materials = 6, side = 4096;
    geometry.object_field.setSize(materials);
    geometry.material_field.setSize(materials);
    geometry.localTextures.textures.setSize(materials);
    std::uint32_t noise = 2463534242u;
    for (unsigned m = 0; m < materials; ++m) {
        geometry.object_field[m].name = ("square" + std::to_string(m)).c_str();
        CGS::TextureA& texture = geometry.localTextures.textures[m];
        texture.name = m + 1;
        GenericImage image(side, side, 3);
        for (std::size_t i = 0; i < image.byteCount(); ++i) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            image.data()[i] = static_cast<unsigned char>(noise >> 24);
        }
        texture.faces.setSize(1);
        compressImage(image, texture.faces[0], ImageCodec::Png);
        CGS::MaterialA<CGS::StdDef>& material = geometry.material_field[m];
        material.name = ("noise " + std::to_string(m)).c_str();
        material.coord_layers = 1;
        material.info.layer_field.setSize(1);
        material.info.layer_field[0].combiner = 0x2100;
        material.info.layer_field[0].textureName = texture.name;
        material.object_field.setSize(1);
        CGS::RenderObjectA<CGS::StdDef>& square = material.object_field[0];
        square.targetName = geometry.object_field[m].name;
        // Position, normal +z and one layer of texture coordinates per corner.
        CGS::VertexPool::setSize(square.vpool, 4, 1, CGS::VertexPool::NormalFlag);
        for (unsigned v = 0; v < 4; ++v) {
            const float u = float(v == 1 || v == 2), w = float(v >= 2);
            const float record[8] = {u + 2.f * float(m), w, 0, 0, 0, 1, u, w};
            std::copy(std::begin(record), std::end(record), square.vpool.vdata.data() + 8 * v);
        }
        square.triangles = 2;
        square.indices.setSize(6);
        const unsigned corners[6] = {0, 1, 2, 0, 2, 3};
        std::copy(std::begin(corners), std::end(corners), square.indices.data());
    }
    geometry.remap(-1);
}

const std::string& noiseTexturedFile()
{
    static const std::string path = savedGeometry("noise.cgs", buildNoiseTextured);
    return path;
}

// "limitTextureExponent 10" (argument 0) or "downSampleTextures" (argument 1) on the noise-textured
// document shown in its window, its textures uploaded, against the opening that showed it: the peak
// resident memory each reached above what the process held before the document was opened, and their
// ratio (at most 1 when the reduction needs no more than the opening).
void BM_ShownTextureReductionVsOpen(benchmark::State& state)
{
    const std::string& path = noiseTexturedFile();
    {
        QuietShell quiet(Platform::makeSdlBackend());
        App::CGSClass cgs(folder() / "classes");
        loadsAlone(cgs);
        const bool limit = state.range(0) == 0;
        const char* line =
            limit ? "/noise/materials/limitTextureExponent 10" : "/noise/materials/downSampleTextures";
        // The width exponent of a reduced face (byte 4 of its field).
        const unsigned char reducedExponent = limit ? 10 : 11;
        // The first opening in the process also starts the driver and builds the shaders.
        App::loadResource(path.c_str());
        App::unloadAll();
        Engine::console().history.clear();
        using Clock = std::chrono::steady_clock;
        Clock::duration reductionTime{}, openTime{};
        double openPeak = 0, reductionPeak = 0;
        bool shown = true, reduced = true;
        for (auto _ : state) {
            malloc_trim(0);
            const long before = statusKilobytes("VmRSS:");
            auto start = Clock::now();
            openPeak = residentPeakMegabytes([&] { App::loadResource(path.c_str()); });
            openTime += Clock::now() - start;
            App::Resource* resource = nullptr;
            App::resourceByName.query("noise", resource);
            const auto* document = dynamic_cast<App::CGSFile*>(resource);
            shown = shown && document && !document->scenery.structures.empty();
            if (!shown)
                break;
            malloc_trim(0);
            const double held = double(statusKilobytes("VmRSS:") - before) / 1024.0;
            start = Clock::now();
            reductionPeak = held + residentPeakMegabytes([&] { App::executeLine(line); });
            reductionTime += Clock::now() - start;
            for (const CGS::TextureA& texture : document->geometry.localTextures.textures)
                reduced = reduced && texture.faces[0][4] == reducedExponent;
            App::unloadAll();
            Engine::console().history.clear();
        }
        if (!shown)
            state.SkipWithError("the textured document was not shown");
        else if (!reduced)
            state.SkipWithError("the textures were not reduced");
        reportSideBySide(state, reductionTime, openTime, 1);
        state.counters["reduction_peak_MB"] = reductionPeak;
        state.counters["open_peak_MB"] = openPeak;
        state.counters["peak_ratio"] = openPeak > 0 ? reductionPeak / openPeak : 0;
        closeShell();
    }
}
BENCHMARK(BM_ShownTextureReductionVsOpen)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// "/load samples/buggy.obj" typed at the open console (Return on the input line: the progress bar shows
// and the console draws at every 1% step of the importer) against the same line run as a script line
// with the console open; each import is unloaded again.
void BM_TypedImportVsScripted(benchmark::State& state)
{
    {
        QuietShell quiet(Platform::makeSdlBackend());
        CLI::interpretor().reset();
        App::defineShellCommands();
        App::CGSClass cgs(folder() / "classes");
        App::resourceClasses = {&cgs};
        cgs.registerExtensions();
        Engine::ConsoleWindow& console = Engine::console();
        console.create(100, 100, 500, 600, "console", console.descriptor);
        console.firstFramePending = false;
        console.lineCallback = [](Engine::ConsoleWindow&, const char* line) {
            return App::executeLine(line);
        };
        const std::string line =
            "/load " + (std::filesystem::path(VESTREL_DATA) / "samples/buggy.obj").string();
        const auto unload = [&console] {
            App::unloadAll();
            console.clear();
        };
        bool imported = true;
        compareRunsSideBySide(
            state,
            [&] {
                console.setInputLine(line.c_str());
                console.onKeyDown(13);
                imported = imported && !App::loadedResources.empty();
                unload();
            },
            [&] {
                App::executeLine(line.c_str());
                imported = imported && !App::loadedResources.empty();
                unload();
            });
        if (!imported)
            state.SkipWithError("the import did not open");
        closeShell();
    }
}
BENCHMARK(BM_TypedImportVsScripted)->Iterations(3)->Unit(benchmark::kMillisecond);

// ---- editor entities ------------------------------------------------------------------------------

// objects top-level objects, each with a wheel, an accelerator and a mounting when parts is set, and
// connectors connectors; object i stands at (i, 0, 0).
void buildParts(Geometry& geometry, unsigned objects, unsigned connectors, bool parts)
{
    geometry.object_field.setSize(objects);
    for (unsigned i = 0; i < objects; ++i) {
        CGS::SubGeometryA<CGS::StdDef>& object = geometry.object_field[i];
        object.name = ("object" + std::to_string(i)).c_str();
        object.meta.system[12] = i;
        if (!parts)
            continue;
        object.wheel_field.setSize(1);
        object.wheel_field[0].name = "wheel";
        object.wheel_field[0].axis[0] = 1;
        object.wheel_field[0].radius = 0.3;
        object.wheel_field[0].width = 0.2;
        object.accelerator_field.setSize(1);
        object.accelerator_field[0].name = "jet";
        object.accelerator_field[0].direction[2] = 1;
        object.accelerator_field[0].flameLength = 1;
        object.accelerator_field[0].flameWidth = 0.25f;
        object.mounting_field.setSize(1);
        object.mounting_field[0].position[1] = 1;
        object.mounting_field[0].direction[2] = 1;
        object.mounting_field[0].vertical[1] = 1;
        std::fill(std::begin(object.mounting_field[0].dimension),
                  std::end(object.mounting_field[0].dimension), 0.5f);
    }
    geometry.connector_field.setSize(connectors);
    for (unsigned i = 0; i < connectors; ++i)
        geometry.connector_field[i] = {{double(i), 2, -0.5}, {double(i), 2, 0.5}, {1, 0, 0}};
    geometry.remap(-1);
}

App::CGSFile* openParts(App::CGSClass& cgs, const char* name, unsigned objects, unsigned connectors,
                        bool parts)
{
    Geometry geometry;
    buildParts(geometry, objects, connectors, parts);
    return registerDocument(cgs, geometry, name);
}

// One structural edit of the document with 1,000 objects and their parts, against the refresh of the
// document with the same objects and nothing else. Arguments: 0 Insert/Thruster, 1 "delete object",
// 2 connector "create" followed by its erase.
void BM_EntityEditVsPlainRefresh(benchmark::State& state)
{
    QuietShell quiet;
    CLI::Interpretor& cli = CLI::interpretor();
    cli.reset();
    App::defineShellCommands();
    App::CGSClass cgs(folder() / "classes");
    App::CGSFile* parts = openParts(cgs, "parts", 1000, 1000, true);
    App::CGSFile* plain = openParts(cgs, "plain", 1000, 0, false);
    unsigned edit = 0;
    compareRunsSideBySide(
        state,
        [&] {
            switch (state.range(0)) {
            case 0:
                cli.changeFolder(("/parts/objects/object" + std::to_string(edit % 1000)).c_str());
                parts->insertThrusterCall();
                break;
            case 1:
                cli.changeFolder("/parts/objects");
                parts->deleteObject(("object" + std::to_string(edit)).c_str());
                break;
            default:
                parts->createConnectorCall();
                App::executeLine("/parts/connectors/connector0/delete");
                break;
            }
            ++edit;
            Engine::console().history.clear();
        },
        [&] {
            cli.changeFolder("/plain");
            plain->refreshAfterGeometryChange();
            Engine::console().history.clear();
        });
    state.counters["entities"] = double(parts->thrusters.count() + parts->mountings.count() +
                                        parts->wheels.count() + parts->connectors.count());
    App::unloadAll();
    cli.reset();
}
BENCHMARK(BM_EntityEditVsPlainRefresh)->Arg(0)->Arg(1)->Arg(2)->Iterations(10)->Unit(benchmark::kMillisecond);

// The entity pick (every entity's ray test, as the view runs it) over 10,000 entities against a bare loop
// of the same box and flag tests on arrays copied from the entities.
void BM_EntityPickVsBareRayTests(benchmark::State& state)
{
    QuietShell quiet;
    CLI::Interpretor& cli = CLI::interpretor();
    cli.reset();
    App::CGSClass cgs(folder() / "classes");
    App::CGSFile* document = openParts(cgs, "pick", 2500, 2500, true);
    struct TBare
    {
        float inverse[16];
        Math::TBox<float> box;
        bool flag;
        float corners[4][3];
    };
    std::vector<TBare> bare;
    for (App::BaseEntity* entity : document->entities) {
        TBare record{};
        std::memcpy(record.inverse, entity->inverseFrame, sizeof record.inverse);
        record.box = entity->box;
        if (auto* connector = dynamic_cast<App::Connector*>(entity)) {
            const CGS::TConnector<CGS::StdDef>& c = *connector->record();
            const float s = float(std::sqrt((c.p0[0] - c.p1[0]) * (c.p0[0] - c.p1[0]) +
                                            (c.p0[1] - c.p1[1]) * (c.p0[1] - c.p1[1]) +
                                            (c.p0[2] - c.p1[2]) * (c.p0[2] - c.p1[2]))) /
                            4;
            record.flag = true;
            for (unsigned a = 0; a < 3; ++a) {
                record.corners[0][a] = float(c.p1[a]) + s * float(c.direction[a]);
                record.corners[1][a] = float(c.p1[a]);
                record.corners[2][a] = float(c.p0[a]);
                record.corners[3][a] = float(c.p0[a]) + s * float(c.direction[a]);
            }
        }
        bare.push_back(record);
    }
    const float origin[3] = {1250.2f, 50, 0.1f};
    const float direction[3] = {0, -1, 0};
    int hits = 0;
    compareRunsSideBySide(
        state,
        [&] {
            float best = FLT_MAX;
            App::BaseEntity* selection = nullptr;
            for (App::BaseEntity* entity : document->entities)
                if (entity->hitTest(origin, direction, best))
                    selection = entity;
            hits += selection != nullptr;
        },
        [&] {
            float best = FLT_MAX;
            const TBare* selection = nullptr;
            for (const TBare& record : bare) {
                bool hit;
                if (record.flag) {
                    hit =
                        ObjectMath::detectTriangleIntersection(record.corners[0], record.corners[1],
                                                               record.corners[2], direction, origin, best) ||
                        ObjectMath::detectTriangleIntersection(record.corners[3], record.corners[0],
                                                               record.corners[2], direction, origin, best);
                } else {
                    const float(&m)[16] = record.inverse;
                    float o[3], d[3];
                    for (unsigned r = 0; r < 3; ++r) {
                        o[r] = m[r] * origin[0] + m[4 + r] * origin[1] + m[8 + r] * origin[2] + m[12 + r];
                        d[r] = m[r] * direction[0] + m[4 + r] * direction[1] + m[8 + r] * direction[2];
                    }
                    hit = ObjectMath::intersectRayBox(o, record.box, d, best);
                }
                if (hit)
                    selection = &record;
            }
            hits += selection != nullptr;
        });
    benchmark::DoNotOptimize(hits);
    state.counters["entities"] = double(document->entities.count());
    App::unloadAll();
    cli.reset();
}
BENCHMARK(BM_EntityPickVsBareRayTests)->Unit(benchmark::kMicrosecond);

// The nearest-vertex search on a million vertices in 10 objects, on the given number of threads against
// the serial pass; one target as "vertexCenter" has, two as "snap" has. Results must be identical.
void BM_NearestVertexThreadsVsSerial(benchmark::State& state)
{
    const unsigned threads = unsigned(state.range(0));
    const unsigned count = unsigned(state.range(1));
    Geometry geometry;
    geometry.object_field.setSize(10);
    for (unsigned o = 0; o < 10; ++o) {
        CGS::SubGeometryA<CGS::StdDef>& object = geometry.object_field[o];
        object.meta.system[13] = o;
        object.vs_hull_field.setSize(1);
        auto& vertices = object.vs_hull_field[0].vertex_field;
        vertices.setSize(100000);
        for (unsigned i = 0; i < vertices.count(); ++i) {
            vertices[i].position[0] = float(i % 1000) * 0.01f;
            vertices[i].position[1] = float(i / 1000) * 0.01f;
            vertices[i].position[2] = float((i * 7919u) % 101) * 0.01f;
        }
    }
    geometry.resetSystems();
    List::ReferenceVector<CGS::SubGeometryA<CGS::StdDef>> objects;
    for (CGS::SubGeometryA<CGS::StdDef>& object : geometry.object_field)
        objects.append(&object);
    const float targets[2][3] = {{3.333f, 5.5f, 0.4f}, {7.01f, 2.2f, 0.9f}};
    App::TNearestVertex threaded[2], serial[2];
    const auto search = [&](unsigned limit, App::TNearestVertex(&out)[2]) {
        System::ParallelismLimit hold(limit);
        out[0] = out[1] = App::TNearestVertex();
        App::findNearestVertices(objects, targets, out, count);
    };
    search(threads, threaded);
    search(1, serial);
    for (unsigned k = 0; k < count; ++k)
        if (threaded[k].order != serial[k].order || std::memcmp(threaded[k].point, serial[k].point, 12) != 0)
            state.SkipWithError("threaded and serial searches differ");
    compareRunsSideBySide(
        state, [&] { search(threads, threaded); }, [&] { search(1, serial); });
    state.counters["threads"] = threads;
}
BENCHMARK(BM_NearestVertexThreadsVsSerial)
    ->ArgsProduct({{2, 4, 8}, {1, 2}})
    ->ArgNames({"threads", "targets"})
    ->Unit(benchmark::kMillisecond);

// A frame of a shown document with 1,000 markers (250 objects with a wheel, an accelerator and a mounting
// each, 250 connectors) against the same frame with "View/Objects" off.
void BM_MarkerFrameVsObjectsOff(benchmark::State& state)
{
    const std::string path = (folder() / "markers.cgs").string();
    {
        Geometry geometry;
        buildParts(geometry, 250, 250, true);
        geometry.saveToFile(path.c_str());
    }
    QuietShell quiet(Platform::makeSdlBackend());
    App::CGSClass cgs(folder() / "classes");
    App::CGSFile* document = showFile(cgs, path, "markers");
    if (!document || !document->created) {
        state.SkipWithError("the geometry document did not open");
    } else {
        CLI::interpretor().changeFolder("/");
        const auto frame = [document](bool hidden) {
            document->markersHidden = hidden;
            drawFrame(*document, [document] { document->render(); });
        };
        frame(false);
        frame(true);
        compareRunsSideBySide(
            state, [&] { frame(false); }, [&] { frame(true); });
        state.counters["markers"] = double(document->entities.count());
    }
    closeShell();
}
BENCHMARK(BM_MarkerFrameVsObjectsOff)->Iterations(20)->Unit(benchmark::kMillisecond);

// ---- wheel fitting, relaxation, welding and the rebuild with many animator steps --------------------

// A tyre of about the points: two rims along x, slightly tilted, so that the search turns the axis.
std::vector<float> tyrePoints(unsigned points)
{
    std::vector<float> positions;
    const unsigned sides = points / 2;
    for (unsigned s = 0; s < 2; ++s)
        for (unsigned i = 0; i < sides; ++i) {
            const double angle = 2 * 3.14159265358979 * i / sides;
            const double x = s ? 0.15 : -0.15;
            positions.push_back(float(x));
            positions.push_back(float(0.4 * std::cos(angle) + 0.05 * x));
            positions.push_back(float(0.4 * std::sin(angle)));
        }
    return positions;
}

bool sameCylinder(const App::WheelFit::TCylinder& a, const App::WheelFit::TCylinder& b)
{
    return std::memcmp(a.axis, b.axis, sizeof a.axis) == 0 && a.squaredRadius == b.squaredRadius &&
           a.width == b.width;
}

// The fit with its reductions in parallel against the same fit on one thread (bit-identical results).
void BM_WheelFitParallelVsScalar(benchmark::State& state)
{
    const std::vector<float> positions = tyrePoints(unsigned(state.range(0)));
    const App::WheelFit::TPoints points{positions.data(), positions.data() + 1, positions.data() + 2,
                                        3 * sizeof(float), unsigned(positions.size() / 3)};
    const float centre[3] = {0, 0, 0};
    App::WheelFit::TCylinder parallel, scalar;
    compareRunsSideBySide(
        state, [&] { parallel = App::WheelFit::fit(points, centre); },
        [&] {
            System::ParallelismLimit limit(1);
            scalar = App::WheelFit::fit(points, centre);
        });
    state.counters["identical"] = sameCylinder(parallel, scalar);
}
BENCHMARK(BM_WheelFitParallelVsScalar)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The fit over three separate coordinate arrays against the same points interleaved with the other
// fields of mesh vertices (both in parallel).
void BM_WheelFitStructureOfArraysVsVertices(benchmark::State& state)
{
    const std::vector<float> positions = tyrePoints(unsigned(state.range(0)));
    const unsigned count = unsigned(positions.size() / 3);
    CGS::StdDef::Hull mesh;
    mesh.vertex_field.setSize(count);
    std::vector<float> x(count), y(count), z(count);
    for (unsigned i = 0; i < count; ++i) {
        for (unsigned c = 0; c < 3; ++c)
            mesh.vertex_field[i].position[c] = positions[3 * i + c];
        x[i] = positions[3 * i];
        y[i] = positions[3 * i + 1];
        z[i] = positions[3 * i + 2];
    }
    const float* first = mesh.vertex_field[0].position;
    const App::WheelFit::TPoints interleaved{first, first + 1, first + 2, sizeof(mesh.vertex_field[0]),
                                             count};
    const App::WheelFit::TPoints separate{x.data(), y.data(), z.data(), sizeof(float), count};
    const float centre[3] = {0, 0, 0};
    App::WheelFit::TCylinder arrays, vertices;
    compareRunsSideBySide(
        state, [&] { arrays = App::WheelFit::fit(separate, centre); },
        [&] { vertices = App::WheelFit::fit(interleaved, centre); });
    state.counters["identical"] = sameCylinder(arrays, vertices);
}
BENCHMARK(BM_WheelFitStructureOfArraysVsVertices)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

// An n x n grid of squares split into triangles as the visual mesh of "body" (irregularly moved points)
// and as its render object.
void buildGrid(Geometry& geometry, unsigned n)
{
    geometry.object_field.setSize(1);
    CGS::SubGeometryA<CGS::StdDef>& body = geometry.object_field[0];
    body.name = "body";
    body.vs_hull_field.setSize(1);
    CGS::StdDef::Hull& mesh = body.vs_hull_field[0];
    const unsigned vertices = (n + 1) * (n + 1);
    mesh.vertex_field.setSize(vertices);
    geometry.material_field.setSize(1);
    geometry.material_field[0].name = "grid";
    geometry.material_field[0].object_field.setSize(1);
    CGS::RenderObjectA<CGS::StdDef>& renderObject = geometry.material_field[0].object_field[0];
    renderObject.targetName = "body";
    CGS::VertexPool::setSize(renderObject.vpool, vertices, 0, CGS::VertexPool::NormalFlag);
    for (unsigned y = 0, v = 0; y <= n; ++y)
        for (unsigned x = 0; x <= n; ++x, ++v) {
            const float position[3] = {float(x) + 0.3f * float((x * 7 + y * 13) % 5) / 5.f,
                                       float(y) + 0.2f * float((x * 3 + y * 11) % 7) / 7.f, 0.f};
            mesh.vertex_field[v].index = v;
            float* record = renderObject.vpool.vdata.data() + 6 * v;
            for (unsigned c = 0; c < 3; ++c) {
                mesh.vertex_field[v].position[c] = position[c];
                record[c] = position[c];
                record[3 + c] = c == 2 ? 1.f : 0.f;
            }
        }
    mesh.triangle_field.setSize(2 * n * n);
    renderObject.triangles = 2 * n * n;
    renderObject.indices.setSize(6 * n * n);
    unsigned t = 0;
    for (unsigned y = 0; y < n; ++y)
        for (unsigned x = 0; x < n; ++x) {
            const unsigned a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            const unsigned corners[2][3] = {{a, b, d}, {a, d, c}};
            for (const auto& triangle : corners) {
                mesh.triangle_field[t].index = t;
                for (unsigned k = 0; k < 3; ++k) {
                    mesh.triangle_field[t].v[k] = &mesh.vertex_field[triangle[k]];
                    renderObject.indices[3 * t + k] = triangle[k];
                }
                ++t;
            }
        }
    geometry.remap(-1);
}

// "relax 5" on a grid of about 2 n^2 triangles with the threads against the same on one thread, on two
// documents that start equal and stay equal (their meshes compared bit for bit at the end).
void BM_RelaxThreadsVsOneThread(benchmark::State& state)
{
    QuietShell quiet;
    CLI::Interpretor& cli = CLI::interpretor();
    cli.reset();
    App::CGSClass cgs(folder() / "classes");
    const unsigned n = unsigned(state.range(0));
    Geometry ours, reference;
    buildGrid(ours, n);
    buildGrid(reference, n);
    App::CGSFile* oursDocument = registerDocument(cgs, ours, "ours");
    App::CGSFile* referenceDocument = registerDocument(cgs, reference, "reference");
    const unsigned threads = unsigned(state.range(1));
    compareRunsSideBySide(
        state,
        [&] {
            System::ParallelismLimit limit(threads);
            App::executeLine("/ours/objects/body/relax 5");
            Engine::console().history.clear();
        },
        [&] {
            System::ParallelismLimit limit(1);
            App::executeLine("/reference/objects/body/relax 5");
            Engine::console().history.clear();
        });
    const auto& a = oursDocument->geometry.object_field[0].vs_hull_field[0].vertex_field;
    const auto& b = referenceDocument->geometry.object_field[0].vs_hull_field[0].vertex_field;
    bool identical = a.count() == b.count();
    for (unsigned i = 0; identical && i < a.count(); ++i)
        identical = std::memcmp(a[i].position, b[i].position, sizeof a[i].position) == 0;
    state.counters["identical"] = identical;
    state.counters["triangles"] = 2.0 * n * n;
    App::unloadAll();
    cli.reset();
}
BENCHMARK(BM_RelaxThreadsVsOneThread)
    ->ArgsProduct({{71, 224, 707}, {1, 2, 4, 8}})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

struct TCellHash
{
    std::size_t operator()(const std::array<std::uint32_t, 3>& cells) const
    {
        return (cells[0] * 17u + cells[1]) * 17u + cells[2];
    }
};

// The welding table relax builds (every corner of a grid of about 2 n^2 triangles, so each position
// comes up about six times) against std::unordered_map on the same quantised cells.
void BM_WeldTableVsUnorderedMap(benchmark::State& state)
{
    Geometry geometry;
    buildGrid(geometry, unsigned(state.range(0)));
    const CGS::RenderObjectA<CGS::StdDef>& renderObject = geometry.material_field[0].object_field[0];
    std::vector<Converter::PoolVertex> corners;
    for (unsigned index : renderObject.indices) {
        Converter::PoolVertex vertex;
        std::copy_n(renderObject.vpool.vdata.data() + 6 * index, 3, vertex.position);
        corners.push_back(vertex);
    }
    const unsigned distinct = renderObject.vpool.vcnt;
    unsigned oursCount = 0, referenceCount = 0;
    compareRunsSideBySide(
        state,
        [&] {
            Converter::VertexHashTable<Converter::PoolVertex> table;
            table.reserve(distinct);
            for (const Converter::PoolVertex& corner : corners)
                oursCount = std::max(oursCount, table.findOrInsert(corner) + 1);
        },
        [&] {
            std::unordered_map<std::array<std::uint32_t, 3>, unsigned, TCellHash> table;
            table.reserve(distinct);
            for (const Converter::PoolVertex& corner : corners) {
                const std::array<std::uint32_t, 3> cells = {Converter::Welding::quantise(corner.position[0]),
                                                            Converter::Welding::quantise(corner.position[1]),
                                                            Converter::Welding::quantise(corner.position[2])};
                const unsigned index = unsigned(table.size());
                referenceCount = std::max(referenceCount, table.try_emplace(cells, index).first->second + 1);
            }
        },
        double(corners.size()));
    state.counters["same_count"] = oursCount == referenceCount && oursCount == distinct;
}
BENCHMARK(BM_WeldTableVsUnorderedMap)->Arg(71)->Arg(224)->Arg(707)->Unit(benchmark::kMillisecond);

// "body" traced by the animator "walk" with the steps.
void buildSteps(Geometry& geometry, unsigned steps)
{
    geometry.object_field.setSize(1);
    geometry.object_field[0].name = "body";
    geometry.animator_field.setSize(1);
    CGS::AnimatorA<CGS::StdDef>& walk = geometry.animator_field[0];
    walk.name = "walk";
    walk.objectTraces.setSize(1);
    walk.objectTraces[0].name = "body";
    walk.objectTraces[0].steps.setSize(steps);
    for (unsigned i = 0; i < steps; ++i)
        walk.objectTraces[0].steps[i] = {double(i), double(i + 1), {}, {}, {0, 0.01, 0, 0, 0, 1}};
    geometry.remap(-1);
}

// A trace's "add" (a structural edit that rebuilds the whole tree) with 10,000 steps in the animator
// against the same command on a trace without steps.
void BM_RebuildWithStepsVsWithout(benchmark::State& state)
{
    QuietShell quiet;
    CLI::Interpretor& cli = CLI::interpretor();
    cli.reset();
    App::CGSClass cgs(folder() / "classes");
    Geometry many, none;
    buildSteps(many, 10000);
    buildSteps(none, 0);
    registerDocument(cgs, many, "many");
    registerDocument(cgs, none, "none");
    compareRunsSideBySide(
        state,
        [&] {
            App::executeLine("/many/animators/walk/objects/body/add");
            Engine::console().history.clear();
        },
        [&] {
            App::executeLine("/none/animators/walk/objects/body/add");
            Engine::console().history.clear();
        });
    state.counters["steps"] = 10000;
    App::unloadAll();
    cli.reset();
}
BENCHMARK(BM_RebuildWithStepsVsWithout)->Iterations(10)->Unit(benchmark::kMillisecond);

// Four textures of one 2048 x 2048 PNG face each (smooth patterns that differ per texture).
void buildTextures(Array<CGS::TextureA, Strategy::Adopt>& textures)
{
    textures.setSize(4);
    for (unsigned t = 0; t < 4; ++t) {
        GenericImage image(2048, 2048, 3);
        for (unsigned y = 0; y < 2048; ++y)
            for (unsigned x = 0; x < 2048; ++x) {
                const unsigned char pixel[3] = {static_cast<unsigned char>((x + t * 40) / 8),
                                                static_cast<unsigned char>(y / 8),
                                                static_cast<unsigned char>((x ^ y) / 16 + t * 30)};
                image.setPixel(x, y, pixel);
            }
        textures[t].name = t + 1;
        textures[t].faces.setSize(1);
        ImageField field;
        compressImage(image, field, ImageCodec::Png);
        textures[t].faces[0].adoptData(field);
    }
}

// "limitTextureExponent 9" (argument 0) or "downSampleTextures" (argument 1) on four 2048 x 2048 faces,
// several textures at a time as the commands run them against one texture after the other;
// "identical" tells whether both give the same bytes, "png_share" the part of the serial time that the
// PNG encoding of the results alone takes.
void BM_TextureReductionParallelVsSerial(benchmark::State& state)
{
    Array<CGS::TextureA, Strategy::Adopt> source;
    buildTextures(source);
    const bool limit = state.range(0) == 0;
    const auto reduce = [limit](CGS::TextureA& texture, StringTemplate<char>& log) {
        if (limit)
            texture.limitExponent(9, &log);
        else
            texture.downSample(&log);
    };
    Array<CGS::TextureA, Strategy::Adopt> parallel(4), serial(4);
    std::vector<StringTemplate<char>> logs(4);
    compareRunsSideBySide(
        state,
        [&] {
            CGS::TextureA::copyRange(source.begin(), source.end(), parallel.begin());
            CGS::TextureA::reduceRange(parallel.begin(), parallel.end(), reduce, logs.data());
        },
        [&] {
            CGS::TextureA::copyRange(source.begin(), source.end(), serial.begin());
            for (unsigned t = 0; t < 4; ++t)
                reduce(serial[t], logs[t]);
        });
    bool identical = true;
    std::vector<GenericImage> results(4);
    for (unsigned t = 0; t < 4; ++t) {
        const CGS::TextureA::Face& ours = parallel[t].faces[0];
        const CGS::TextureA::Face& theirs = serial[t].faces[0];
        identical = identical && ours.count() == theirs.count() &&
                    std::memcmp(ours.data(), theirs.data(), ours.count()) == 0;
        decompressImage(theirs.data(), theirs.count(), results[t]);
    }
    const auto start = std::chrono::steady_clock::now();
    for (const GenericImage& image : results) {
        ImageField field;
        compressImage(image, field, ImageCodec::Png);
    }
    const double encodingNs =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    const double serialNs = state.counters["std_ns"].value / double(state.iterations());
    state.counters["identical"] = identical;
    state.counters["png_share"] = serialNs > 0 ? encodingNs / serialNs : 0;
}
BENCHMARK(BM_TextureReductionParallelVsSerial)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
