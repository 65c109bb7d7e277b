// Geometry documents: opening a large CGS file as a document against loading the geometry alone (time
// and peak heap), rebuilding a document's tree after a structural change against making the same
// folders through the interpreter, and picking a material on a million triangles against the bare
// per-triangle ray test over the same triangles; and, on Mesa under xvfb-run, a frame of the document
// with the focus highlight against the plain scenery render of the same geometry. The editing commands:
// the wheel fit in parallel against one thread and over separate arrays against mesh vertices, "relax"
// on several threads against one, its welding table against std::unordered_map, the rebuild after a
// trace's "add" with 10,000 animator steps against the same without steps, and the texture reductions
// against the PNG encoding of their results.
#include "app/resource_classes/cgs_class.h"
#include "app/resource_classes/cgs_file.h"
#include "app/resource_classes/cgs_wheel_fit.h"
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

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cfloat>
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

// objects top-level objects and materials materials, each material with one render object of
// triangles triangles on every objects / materials-th object. Triangle t of render object r has the
// corners (0, t, r), (1, t, r) and (0, t + 1, r).
void buildGeometry(Geometry& geometry, unsigned objects, unsigned materials, unsigned triangles)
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
            CGS::VertexPool::setSize(renderObject.vpool, 3 * triangles, 0, CGS::VertexPool::NormalFlag);
            for (unsigned v = 0; v < 3 * triangles; ++v) {
                float* record = renderObject.vpool.vdata.data() + 6 * v;
                record[0] = float(v % 3 == 1);
                record[1] = float(v / 3 + (v % 3 == 2));
                record[2] = float(r);
                record[3] = record[4] = 0;
                record[5] = 1;
            }
            renderObject.triangles = triangles;
            renderObject.indices.setSize(3 * triangles);
            for (unsigned k = 0; k < 3 * triangles; ++k)
                renderObject.indices[k] = k;
        }
    }
    geometry.remap(-1);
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

// 1,000 objects, 50 materials, 1 million triangles.
const std::string& largeFile()
{
    static const std::string path = [] {
        Geometry geometry;
        buildGeometry(geometry, 1000, 50, 1000);
        const std::string file = (folder() / "large.cgs").string();
        geometry.saveToFile(file.c_str());
        return file;
    }();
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

// A document of the geometry under the name, registered with the shell, with its tree made.
App::CGSFile* openDocument(App::CGSClass& cgs, Geometry& geometry, const char* name)
{
    auto* document = new App::CGSFile(name, &cgs);
    document->geometry.adopt(geometry);
    document->createInstance();
    App::unnamedResources.emplace_back(document);
    App::resourceByName.set(document->name, document);
    document->initRootFolder(CLI::interpretor().createFolder("/" + document->name));
    document->createTree();
    return document;
}

// The document "doc" of a built geometry, registered with the shell, with its tree made.
App::CGSFile* openDocument(App::CGSClass& cgs, unsigned objects, unsigned materials, unsigned triangles)
{
    Geometry geometry;
    buildGeometry(geometry, objects, materials, triangles);
    return openDocument(cgs, geometry, "doc");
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

// The large geometry shown in its window, the focus on one object of 1,000, so that the frame fades the
// rest and draws the object again over it; the reference draws the same scenery with the camera the
// document's frame left in the context.
void BM_FocusFrameVsSceneryRender(benchmark::State& state)
{
    const std::string& path = largeFile();
    {
        QuietShell quiet(Platform::makeSdlBackend());
        CLI::Interpretor& cli = CLI::interpretor();
        cli.reset();
        App::CGSClass cgs(folder() / "classes");
        App::resourceClasses = {&cgs};
        cgs.registerExtensions();
        App::loadResource(path.c_str());
        App::Resource* resource = nullptr;
        App::resourceByName.query("large", resource);
        auto* document = dynamic_cast<App::CGSFile*>(resource);
        if (!document || !cli.changeFolder("/large/objects/object500")) {
            state.SkipWithError("the geometry document did not open");
        } else {
            document->firstFramePending = false;
            const auto frame = [document](bool plain) {
                Engine::TContextPair previous;
                if (!document->beginUpdate(previous))
                    return;
                if (plain) {
                    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                    document->scenery.render(&document->camera);
                } else {
                    document->render();
                }
                glFinish();
                document->endUpdate(previous);
            };
            frame(false);
            frame(true);
            compareRunsSideBySide(
                state, [&] { frame(false); }, [&] { frame(true); });
            state.counters["objects"] = 1000;
        }
        App::unloadAll();
        cli.reset();
        App::classByExtension.clear();
        App::resourceClasses.clear();
        Engine::application().shutdown();
    }
}
BENCHMARK(BM_FocusFrameVsSceneryRender)->Iterations(20)->Unit(benchmark::kMillisecond);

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
    App::CGSFile* oursDocument = openDocument(cgs, ours, "ours");
    App::CGSFile* referenceDocument = openDocument(cgs, reference, "reference");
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
    openDocument(cgs, many, "many");
    openDocument(cgs, none, "none");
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
// one texture after the other as the commands run them (and the results decoded for the other side),
// against the PNG encoding of the results alone (the encoder's share). One texture per thread is not measured: the encoder keeps its output buffer and
// its log process-wide, so textures encoded at the same time corrupt each other's bytes.
void BM_TextureReductionVsItsPngEncoding(benchmark::State& state)
{
    Array<CGS::TextureA, Strategy::Adopt> source;
    buildTextures(source);
    const bool limit = state.range(0) == 0;
    Array<CGS::TextureA, Strategy::Adopt> reduced(4);
    std::vector<GenericImage> results(4);
    compareRunsSideBySide(
        state,
        [&] {
            CGS::TextureA::copyRange(source.begin(), source.end(), reduced.begin());
            StringTemplate<char> log;
            for (CGS::TextureA& texture : reduced)
                if (limit)
                    texture.limitExponent(9, &log);
                else
                    texture.downSample(&log);
            for (unsigned t = 0; t < 4; ++t)
                decompressImage(reduced[t].faces[0].data(), reduced[t].faces[0].count(), results[t]);
        },
        [&] {
            for (const GenericImage& image : results) {
                ImageField field;
                compressImage(image, field, ImageCodec::Png);
            }
        });
}
BENCHMARK(BM_TextureReductionVsItsPngEncoding)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
