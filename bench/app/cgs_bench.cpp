// Geometry documents: opening a large CGS file as a document against loading the geometry alone, and
// rebuilding a document's tree after a structural change against making the same folders through the
// interpreter.
#include "app/resource_classes/cgs_class.h"
#include "app/resource_classes/cgs_file.h"
#include "compare.h"
#include "engine/interface/console.h"
#include "geometry/cgs_file.h"
#include "platform/core_services.h"
#include "platform/fake_backend.h"
#include "platform/platform.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Geometry = CGS::Geometry<CGS::StdDef>;

// objects top-level objects and materials materials, each material with one render object of
// triangles triangles on every objects / materials-th object.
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
                record[0] = float(v % 3);
                record[1] = float(v / 3);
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
    QuietShell()
    {
        Platform::useBackend(std::make_unique<Platform::FakeBackend>(5000));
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
    compareRunsSideBySide(
        state,
        [&] {
            std::unique_ptr<App::Resource> document(cgs.create(path.c_str()));
            benchmark::DoNotOptimize(document.get());
            Engine::console().history.clear();
        },
        [&] {
            Geometry geometry;
            benchmark::DoNotOptimize(geometry.loadFromFile(path.c_str()));
        });
}
BENCHMARK(BM_OpenDocumentVsLoadGeometry)->Unit(benchmark::kMillisecond);

void BM_TreeRebuildVsPlainFolders(benchmark::State& state)
{
    QuietShell quiet;
    CLI::Interpretor& cli = CLI::interpretor();
    cli.reset();
    App::CGSClass cgs(folder() / "classes");
    Geometry geometry;
    buildGeometry(geometry, 1000, 200, 1);
    auto* document = new App::CGSFile("doc", &cgs);
    document->geometry.adopt(geometry);
    document->createInstance();
    App::unnamedResources.emplace_back(document);
    App::resourceByName.set(document->name, document);
    document->initRootFolder(cli.createFolder("/doc"));
    document->createTree();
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

} // namespace
