// The scenery on Mesa (run under Xvfb): embedding a large geometry and many instances with the batch
// counter at 0 against one batch and with the trace log off against on (with the heap the scenery
// holds afterwards); the visual rebuild's block copy and per-vertex conversion against memcpy of the
// same bytes; a frame of render(camera) against a bare push/multiply/draw/pop loop over the same
// buffers, and culling against drawing. Every GL side ends with glFinish.
#include "compare.h"

#include "engine/gl/extensions.h"
#include "engine/renderer/opengl.h"
#include "engine/scenery/scenery.h"
#include "engine/scenery/scenery_trace.h"
#include "general/log_file.h"
#include "platform/platform.h"

#include <GL/gl.h>
#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

using namespace Engine;
using Geometry = CGS::Geometry<CGS::StdDef>;
using SceneryGL = Scenery<OpenGL, CGS::StdDef>;
using Clock = std::chrono::steady_clock;

// Builds synthetic geometries of unit squares, embeds them in a Scenery and times embedding,
// rebuilding, drawing and culling, each against a cheaper or simpler counterpart. sceneryContext()
// comes first in every benchmark, since the scenery needs its current GL context. buildGeometry()
// and fillSquare() make the input, embedOnce() runs one embedding with or without a batch, and
// TFrameScene holds the large scene shared by the two frame benchmarks. A batch raises
// batchCounter around the embeds, lowers it again and then calls rebuild() once.
std::intptr_t quietProcedure(Platform::WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                             std::intptr_t lParam)
{
    return Platform::defaultProcedure(window, message, wParam, lParam);
}

Display<OpenGL>& sceneryContext()
{
    // Created on the first call and kept until the process ends, so all benchmarks share one
    // display. The window, context and extensions have to be ready before initialize() is called.
    static Display<OpenGL>* display = [] {
        setenv("VESTREL_NONINTERACTIVE", "1", 1);
        Platform::registerClass("scenery bench", quietProcedure);
        const Platform::WindowHandle window =
            Platform::createWindow("scenery bench", "bench", {0, 0, 640, 480}, Platform::Frame::Resizable);
        Platform::showWindow(window);
        Platform::setPixelFormat(window, Platform::TDisplayDescriptor{});
        Platform::makeCurrent(window, Platform::createContext(window));
        Extension::initialize(window);
        Extension::load(0x64D5 | 0x491);
        auto* created = new Display<OpenGL>();
        created->initialize();
        // The sizes are filled in by hand and have to match the 640 x 480 window created above.
        created->windowWidth = created->width = 640;
        created->windowHeight = created->height = 480;
        return created;
    }();
    return *display;
}

// A square of 4 vertices with normals, indexed as one quad.
void fillSquare(CGS::RenderObjectA<CGS::StdDef>& renderObject, float x, unsigned flags)
{
    CGS::VertexPool::setSize(renderObject.vpool, 4, 0, flags);
    // vsize() is the number of floats per vertex, which depends on flags, so vertex v starts at v
    // * size.
    const unsigned size = renderObject.vpool.vsize();
    // Clearing first lets the loop write only what is not zero; z and the normal's x and y stay 0.
    std::memset(renderObject.vpool.vdata.begin(), 0, renderObject.vpool.vdata.count() * sizeof(float));
    const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    for (unsigned v = 0; v < 4; ++v) {
        float* out = renderObject.vpool.vdata.begin() + v * size;
        out[0] = corners[v][0] + x;
        out[1] = corners[v][1];
        // With bit 1 set, floats 3 to 5 hold the normal, and this makes it (0, 0, 1). Without it
        // the vertex has no normal to write.
        if (flags & 1)
            out[5] = 1;
    }
    renderObject.indices.setSize(4);
    for (unsigned i = 0; i < 4; ++i)
        renderObject.indices[i] = i;
    renderObject.quads = 1;
}

// objects x materials x levels render objects of one square each; material m differs by its colour.
void buildGeometry(Geometry& geometry, unsigned objects, unsigned materials, unsigned levels)
{
    geometry.object_field.setSize(objects);
    for (unsigned o = 0; o < objects; ++o) {
        geometry.object_field[o].name = StringTemplate<char>("object") + StringTemplate<char>(o);
        // Elements 12 and 13 are the x and y translation of a column-major matrix. Objects are
        // laid out in rows of 100: object 250 goes to x = 50, y = 2.
        geometry.object_field[o].meta.system[12] = double(o % 100);
        geometry.object_field[o].meta.system[13] = double(o / 100);
    }
    geometry.material_field.setSize(materials);
    for (unsigned m = 0; m < materials; ++m) {
        CGS::MaterialA<CGS::StdDef>& material = geometry.material_field[m];
        material.name = StringTemplate<char>("material") + StringTemplate<char>(m);
        material.info.diffuse = {float(m) / float(materials), 0.5f, 0.5f, 1};
        // Each material has one render object per object and level, with an object's levels side
        // by side: with 4 levels, object 3 at level 2 has index 3 * 4 + 2 = 14.
        material.object_field.setSize(objects * levels);
        for (unsigned o = 0; o < objects; ++o)
            for (unsigned l = 0; l < levels; ++l) {
                CGS::RenderObjectA<CGS::StdDef>& renderObject = material.object_field[o * levels + l];
                // Render objects refer to their object by name, so this has to equal the name
                // given above. remap() runs only after all names are set.
                renderObject.targetName = geometry.object_field[o].name;
                renderObject.detail = l;
                fillSquare(renderObject, float(m) * 0.01f, 1);
            }
    }
    geometry.remap(-1);
    geometry.resetSystems();
}

double heapMegabytes()
{
    // uordblks counts what the whole process has in use on the heap, so a single reading says
    // little; embedOnce() takes the difference of two.
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

// ---- embedding ----------------------------------------------------------------------------------

void embedOnce(Geometry& geometry, bool batched, double& heldMegabytes)
{
    const double before = heapMegabytes();
    {
        // The inner block ends the scenery's life within the run, so its destruction is part of
        // the timed work. The heap is read just before that, while the scenery still holds its
        // data.
        SceneryGL scenery;
        // With the counter at 0 the embedding does its own building; above 0 that work waits for
        // the single rebuild() below.
        if (batched)
            ++scenery.batchCounter;
        scenery.embed(&geometry, 0, true);
        if (batched) {
            --scenery.batchCounter;
            scenery.rebuild();
        }
        glFinish();
        heldMegabytes = heapMegabytes() - before;
    }
}

void EmbedLargeGeometryBatchedAgainstUnbatched(benchmark::State& state)
{
    sceneryContext();
    Geometry geometry;
    buildGeometry(geometry, 2000, 50, 4);
    double unbatchedHeap = 0, batchedHeap = 0;
    compareRunsSideBySide(
        state, [&] { embedOnce(geometry, false, unbatchedHeap); },
        [&] { embedOnce(geometry, true, batchedHeap); });
    // 2000 objects x 50 materials x 4 levels x 4 corners = 1,600,000 vertices.
    state.counters["vertices"] = double(2000u * 50u * 4u * 4u);
    state.counters["held_MB"] = unbatchedHeap;
}
BENCHMARK(EmbedLargeGeometryBatchedAgainstUnbatched)->Unit(benchmark::kMillisecond)->Iterations(2);

void EmbedWithTraceLogAgainstWithout(benchmark::State& state)
{
    sceneryContext();
    Geometry geometry;
    buildGeometry(geometry, 200, 10, 4);
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "scenery_bench.log";
    LogFile log(path.string());
    double held = 0;
    compareRunsSideBySide(
        state,
        [&] {
            // The log is switched through a global pointer. It goes back to null after the
            // embedding, so that the other side runs without a log and nothing refers to the local
            // LogFile once this function returns.
            sceneryLog = &log;
            embedOnce(geometry, false, held);
            sceneryLog = nullptr;
        },
        [&] { embedOnce(geometry, false, held); });
    std::filesystem::remove(path);
}
BENCHMARK(EmbedWithTraceLogAgainstWithout)->Unit(benchmark::kMillisecond)->Iterations(3);

// 1,000 instances of one geometry: each embedded with its own lock against one batch.
void EmbedInstancesBatchedAgainstUnbatched(benchmark::State& state)
{
    sceneryContext();
    Geometry geometry;
    buildGeometry(geometry, 10, 10, 2);
    std::vector<std::shared_ptr<CGS::StaticInstance<CGS::StdDef>>> instances;
    for (unsigned i = 0; i < 1000; ++i)
        instances.push_back(CGS::StaticInstance<CGS::StdDef>::create(geometry, false));
    auto embedAll = [&](bool batched) {
        SceneryGL scenery;
        if (batched)
            ++scenery.batchCounter;
        for (const auto& instance : instances) {
            // Both sides take the lock once per instance, so batchCounter is the only difference
            // between them. link() comes before embed() because all instances share one geometry,
            // and the embedding is meant for the instance linked last.
            scenery.lock.lock();
            instance->link();
            scenery.embed(&geometry, 1, false);
            scenery.lock.unlock();
        }
        if (batched) {
            --scenery.batchCounter;
            scenery.rebuild();
        }
        glFinish();
        // Ends the link to the last instance, so the next run starts from the geometry's own
        // systems.
        geometry.relinkSystems();
    };
    compareRunsSideBySide(
        state, [&] { embedAll(false); }, [&] { embedAll(true); });
}
BENCHMARK(EmbedInstancesBatchedAgainstUnbatched)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- rebuild ------------------------------------------------------------------------------------

// One visual of 50,000 squares (200,000 vertices): all of its own size (block copy), or half without
// normals (converted vertex by vertex), against memcpy of the visual's bytes.
void RebuildAgainstMemcpy(benchmark::State& state)
{
    sceneryContext();
    const bool mixed = state.range(0) != 0;
    Geometry geometry;
    geometry.object_field.setSize(1);
    geometry.object_field[0].name = "body";
    geometry.material_field.setSize(1);
    auto& material = geometry.material_field[0];
    material.object_field.setSize(50000);
    for (unsigned i = 0; i < 50000; ++i) {
        material.object_field[i].targetName = "body";
        // The condition groups as (mixed && i % 2) ? 0 : 1. With argument 1 the odd squares lose
        // their normals, so square 3 gets flags 0 and square 4 gets 1; with argument 0 all squares
        // keep them.
        fillSquare(material.object_field[i], 0, mixed && i % 2 ? 0 : 1);
    }
    geometry.remap(-1);
    geometry.resetSystems();
    SceneryGL scenery;
    scenery.embed(&geometry, 0, true);
    // There is a single material, so all 50,000 squares are in the first opaque visual. The
    // reference is valid only as long as scenery lives.
    SceneryGL::Visual& visual = *scenery.opaqueVisuals[0];
    const std::size_t bytes = visual.vertices.count() * sizeof(float);
    // Both buffers are zero-filled here, before timing starts, so memcpy does not pay for the
    // first touch of their memory.
    std::vector<float> source(visual.vertices.count()), target(visual.vertices.count());
    compareRunsSideBySide(
        state, [&] { visual.rebuild(nullptr, true); },
        [&] {
            std::memcpy(target.data(), source.data(), bytes);
            benchmark::DoNotOptimize(target.data());
        });
    state.counters["MB"] = double(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(RebuildAgainstMemcpy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(0.2);

// ---- frames -------------------------------------------------------------------------------------

struct TFrameScene
{
    Geometry geometry;
    std::vector<std::shared_ptr<CGS::StaticInstance<CGS::StdDef>>> instances;
    SceneryGL scenery;
    Camera camera;

    // 10,000 entities of 10 objects each, spread over a 100 x 100 grid in view.
    TFrameScene()
    {
        buildGeometry(geometry, 10, 1, 1);
        // The lock and the batch span all 10,000 embeddings, and the visuals are built once by the
        // rebuild() after both have ended.
        scenery.lock.lock();
        ++scenery.batchCounter;
        for (unsigned i = 0; i < 10000; ++i) {
            auto instance = CGS::StaticInstance<CGS::StdDef>::create(geometry, false);
            // Entities are 12 apart in x because each one's ten squares reach from -0.5 to 9.5.
            // Entity 250 goes to x = 600, y = 4.
            instance->matrix[12] = double(i % 100) * 12;
            instance->matrix[13] = double(i / 100) * 2;
            instance->update();
            instance->link();
            scenery.embed(&geometry, 1, false);
            // Keeps the instance alive after the loop body, where the local shared pointer ends.
            instances.push_back(instance);
        }
        --scenery.batchCounter;
        scenery.lock.unlock();
        scenery.rebuild();
        // The grid covers about 0 to 1198 in x and 0 to 198 in y, so the camera aims at its
        // middle. From 800 away, a 90 degree view takes in the whole grid.
        camera.focus[0] = 600;
        camera.focus[1] = 100;
        camera.offset[2] = -800;
        camera.updateRotation();
        camera.makePerspective(90, 640.0f / 480.0f, 1, 5000);
    }
    // The body runs before any member is destroyed, so the geometry is unlinked while the
    // instances still exist. The members then go in reverse order of declaration: scenery before
    // instances, geometry last.
    ~TFrameScene() { geometry.relinkSystems(); }
};

void RenderFrameAgainstBareDrawLoop(benchmark::State& state)
{
    Display<OpenGL>& display = sceneryContext();
    TFrameScene scene;
    SceneryGL::Visual& visual = *scene.scenery.opaqueVisuals[0];
    // Clearing and loading the camera are the same on both sides, so the difference lies in the
    // drawing.
    auto frame = [&] {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        display.loadCamera(scene.camera);
    };
    compareRunsSideBySide(
        state,
        [&] {
            frame();
            scene.scenery.render(&scene.camera);
            glFinish();
        },
        [&] {
            frame();
            display.bindMaterial(visual.composition, visual.shader, &visual.composition.textures);
            display.bindVertices(visual.vertexBuffer, visual.binding);
            display.bindIndices(&visual.indexBuffer);
            // All entities share one geometry with one material and one level, so a single group
            // holds everything: 10,000 entities x 10 objects = 100,000 draw calls per frame.
            const RenderGroup<CGS::StdDef>& group = *visual.groups[0];
            for (const StructureEntity<CGS::StdDef>* entity : group.entities)
                for (unsigned j = 0; j < group.details.at(0).renderObjects.size(); ++j) {
                    glPushMatrix();
                    // objectIndices maps render object j to the entity's object, whose matrix
                    // places the square.
                    glMultMatrixd(entity->objects[group.details.at(0).objectIndices[j]].key);
                    // With an index buffer bound, the last argument is a byte offset. indexOffsets
                    // counts indices of 4 bytes, so an offset of 12 becomes byte 48.
                    glDrawElements(GL_QUADS, 4, GL_UNSIGNED_INT,
                                   reinterpret_cast<const void*>(
                                       std::uintptr_t(group.details.at(0).indexOffsets[j]) * 4));
                    glPopMatrix();
                }
            display.resetState();
            glFinish();
        });
}
BENCHMARK(RenderFrameAgainstBareDrawLoop)->Unit(benchmark::kMillisecond)->MinTime(0.5);

void CullingAgainstDrawing(benchmark::State& state)
{
    Display<OpenGL>& display = sceneryContext();
    TFrameScene scene;
    // Culling works on the structures with the camera and issues no GL calls here, so only the
    // drawing side waits with glFinish.
    compareRunsSideBySide(
        state, [&] { SceneryGL::updateVisibility(scene.scenery.structures, scene.camera); },
        [&] {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            display.loadCamera(scene.camera);
            // 0u matches an unsigned parameter exactly, whereas a plain 0 could also convert to a
            // pointer such as the camera passed to render() above.
            scene.scenery.render(0u);
            glFinish();
        });
}
BENCHMARK(CullingAgainstDrawing)->Unit(benchmark::kMillisecond)->MinTime(0.5);

} // namespace
