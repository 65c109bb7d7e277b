// Shared by the geometry document tests: small geometries built in memory, the CGS class reading
// class definitions from the test's folder, and documents registered as the shell registers them.
#pragma once

#include "app/resource_classes/cgs/cgs_class.h"
#include "app/resource_classes/cgs/cgs_file.h"
#include "app/shell_support.h"
#include "geometry/cgs_file.h"
#include "string/name64.h"
#include "support/temporary_folder.h"

#include <memory>
#include <string>
#include <vector>

namespace AppTesting {

using Geometry = CGS::Geometry<CGS::StdDef>;
using Object = CGS::SubGeometryA<CGS::StdDef>;
using Material = CGS::MaterialA<CGS::StdDef>;

// Fills the render object with a fan of the triangles and quads around vertex 0, its vertices on a
// unit square shifted by offset, with normals.
inline void fillRenderObject(CGS::RenderObjectA<CGS::StdDef>& renderObject, const char* target,
                             unsigned triangles, unsigned quads, float offset = 0, unsigned detail = 0)
{
    renderObject.targetName = target;
    renderObject.detail = detail;
    const unsigned vertices = 4;
    CGS::VertexPool::setSize(renderObject.vpool, vertices, 0, CGS::VertexPool::NormalFlag);
    const float corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (unsigned v = 0; v < vertices; ++v) {
        float* record = renderObject.vpool.vdata.data() + 6 * v;
        for (unsigned c = 0; c < 3; ++c) {
            record[c] = corners[v][c] + offset;
            record[3 + c] = c == 2 ? 1.f : 0.f;
        }
    }
    renderObject.triangles = triangles;
    renderObject.quads = quads;
    renderObject.indices.setSize(3 * triangles + 4 * quads);
    unsigned at = 0;
    for (unsigned t = 0; t < triangles; ++t)
        for (unsigned k : {0u, 1u, 2u})
            renderObject.indices[at++] = k;
    for (unsigned q = 0; q < quads; ++q)
        for (unsigned k : {0u, 1u, 2u, 3u})
            renderObject.indices[at++] = k;
}

// A compressed-image field of a 256 x 128 three-channel colour image, stored as PNG.
std::vector<unsigned char> pngFace();

class CGSTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        cgs = std::make_unique<App::CGSClass>(folder / "classes");
        App::resourceClasses = {cgs.get()};
        cgs->registerExtensions();
    }
    // Makes the class again over the class definitions the editor ships, so that a trailer's class
    // values are read into its tree and composed by its saves.
    void useShippedClassDefinitions()
    {
        write("classes/vehicle.xml",
              TemporaryFolder::readFile(std::string(VESTREL_DATA) + "/classes/vehicle.xml"));
        cgs = std::make_unique<App::CGSClass>(folder / "classes");
        App::resourceClasses = {cgs.get()};
        cgs->registerExtensions();
    }
    void TearDown() override
    {
        App::unloadAll();
        cgs.reset();
        ShellTest::TearDown();
    }

    // A registered, unnamed document of the geometry with its folder and tree, as a "Main/New/" would
    // make it; the focus goes back to the root.
    App::CGSFile* adopt(Geometry& geometry, const char* name)
    {
        auto* document = new App::CGSFile(App::uniqueResourceName(name), cgs.get());
        document->geometry.adopt(geometry);
        document->createInstance();
        App::unnamedResources.emplace_back(document);
        App::resourceByName.set(document->name, document);
        CLI::Interpretor& cli = CLI::interpretor();
        document->initRootFolder(cli.createFolder("/" + document->name));
        document->createTree();
        // A geometry without class values is reported at every build; the tests of other matters skip
        // that line.
        Engine::ConsoleWindow& console = Engine::console();
        if (console.history.count() && console.history.last() == "Unable to find requested cgs class 'root'")
            console.history.erase(console.history.count() - 1);
        cli.changeFolder("/");
        return document;
    }
    App::CGSFile* loaded(const char* name) const
    {
        App::Resource* resource = nullptr;
        App::resourceByName.query(name, resource);
        return dynamic_cast<App::CGSFile*>(resource);
    }
    // Runs console lines as the console does.
    void type(std::initializer_list<const char*> lines)
    {
        for (const char* line : lines)
            App::executeLine(line);
    }
    // Runs console lines given as standard strings.
    static void run(std::initializer_list<std::string> lines)
    {
        for (const std::string& line : lines)
            App::executeLine(line.c_str());
    }
    // The lines printed since the last call, without the report of the rebuilds that the geometry has no
    // class values.
    std::vector<std::string> said()
    {
        std::vector<std::string> lines;
        for (const std::string& line : printed())
            if (line != "Unable to find requested cgs class 'root'")
                lines.push_back(line);
        return lines;
    }
    // The sample buggy copied into the test's folder; its full path.
    std::string sample(const char* name = "buggy.cgs")
    {
        const std::filesystem::path target = folder / name;
        std::filesystem::copy_file(std::filesystem::path(VESTREL_DATA) / "samples" / name, target,
                                   std::filesystem::copy_options::overwrite_existing);
        return target.string();
    }

    std::unique_ptr<App::CGSClass> cgs;
};

} // namespace AppTesting
