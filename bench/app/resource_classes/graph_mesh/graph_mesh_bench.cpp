// The graph-mesh window under an X server: a Split preview of a 64-edge curved graph (clear, generate,
// embed, one finished frame) against generating the same mesh directly, with the peak heap over 100
// previews; the 2D view of 2,000 curved edges against bare line strips through the same curve points.
#include "compare.h"
#include "heap_meter.h"

#include "app/resource_classes/graph_mesh/graph_mesh_class.h"
#include "engine/interface/application.h"
#include "engine/interface/console.h"
#include "math/object.h"
#include "platform/core_services.h"
#include "platform/sdl_backend.h"
#include "string/name64.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

using App::GraphMeshFile;
using Vec2 = Math::TVec2<float>;

const int nonInteractive = setenv("VESTREL_NONINTERACTIVE", "1", 1);

// A chain of curved edges running towards -x with a wave in y, its nodes pointing along it.
void buildChain(Graph& graph, unsigned edges, float amplitude, float turns)
{
    graph.nodes.clear();
    graph.edges.clear();
    for (unsigned i = 0; i <= edges; ++i) {
        const float t = float(i) / float(edges);
        Graph::Node node;
        node.position = {0.95f - 1.9f * t, amplitude * std::sin(t * turns * 6.2831853f)};
        node.direction = {-1, 0};
        node.in_edge = i > 0 ? i - 1 : Graph::noEdge;
        node.out_edge = i < edges ? i : Graph::noEdge;
        graph.nodes.append(node);
    }
    for (unsigned i = 0; i < edges; ++i) {
        Graph::Edge edge;
        edge.node = {i, i + 1};
        edge.control[0] = edge.control[1] = 1;
        graph.edges.append(edge);
    }
}

// The editor's surroundings: the SDL backend, a copy of the data folder as the current folder (the
// preview reads its textures there), standard output silenced (generation prints hull statistics).
class Session
{
public:
    Session()
    {
        Platform::useBackend(Platform::makeSdlBackend());
        Platform::installCoreServices();
        previous = std::filesystem::current_path();
        folder =
            std::filesystem::temp_directory_path() / ("vestrel_graph_bench_" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::copy(VESTREL_DATA, folder, std::filesystem::copy_options::recursive);
        std::filesystem::current_path(folder);
        std::fflush(stdout);
        output = ::dup(1);
        std::freopen("/dev/null", "w", stdout);
        document.reset(static_cast<GraphMeshFile*>(App::graphMeshClass().create({})));
        document->showComponent("this");
        document->firstFramePending = false;
    }
    ~Session()
    {
        document.reset();
        std::fflush(stdout);
        ::dup2(output, 1);
        ::close(output);
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(folder);
        Engine::application().shutdown();
        Platform::shutdown();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // One frame of the window, finished before the swap.
    void frame()
    {
        Engine::TContextPair bound;
        if (!document->beginUpdate(bound))
            return;
        document->render();
        glFinish();
        document->endUpdate(bound);
    }

    std::unique_ptr<GraphMeshFile> document;

private:
    std::filesystem::path previous, folder;
    int output = -1;
};

void PreviewSplitAgainstDirectGeneration(benchmark::State& state)
{
    Session session;
    GraphMeshFile& document = *session.document;
    buildChain(document.mesh.graph, 64, 0.3f, 2);
    Engine::MenuEntry* split = document.findMenuEntry("Mode/Preview/Split");
    CGS::Geometry<CGS::StdDef> direct;
    const std::int64_t texture = charsToName64("GraphTex"), normal = charsToName64("GraphNrm");
    // The first preview defines the textures; the buffers keep their storage from then on.
    document.onMeshMode(split);
    double firstPeak = 0;
    {
        const HeapMeter meter;
        document.onMeshMode(split);
        firstPeak = meter.megabytes();
    }
    double hundredPeak = 0;
    {
        const HeapMeter meter;
        for (int i = 0; i < 100; ++i)
            document.onMeshMode(split);
        hundredPeak = meter.megabytes();
    }
    compareRunsSideBySide(
        state,
        [&] {
            document.onMeshMode(split);
            session.frame();
        },
        [&] {
            GraphMesh::createGeometry(direct, document.mesh, 0.5f, 8.0f, 4.0f, Graph::Split, texture, normal);
        });
    state.counters["peak_1_MB"] = firstPeak;
    state.counters["peak_100_MB"] = hundredPeak;
}

void DrawingAgainstBareLineStrips(benchmark::State& state)
{
    Session session;
    GraphMeshFile& document = *session.document;
    buildChain(document.mesh.graph, 2000, 0.8f, 40);
    Graph& graph = document.mesh.graph;
    App::GraphMeshEditing::updateGraphHandles(graph);
    std::vector<Vec2> points;
    std::vector<unsigned> counts;
    for (const Graph::Edge& edge : graph.edges) {
        const Vec2 start = graph.nodes[edge.node.x].position, end = graph.nodes[edge.node.y].position;
        const unsigned count =
            App::GraphMeshEditing::curvePoints(std::hypot(end.x - start.x, end.y - start.y));
        counts.push_back(count);
        for (unsigned j = 0; j < count; ++j) {
            Vec2 point;
            Math::bezierPoint(start, edge.handle[0], edge.handle[1], end, float(j) / float(count - 1), point);
            points.push_back(point);
        }
    }
    compareRunsSideBySide(
        state, [&] { session.frame(); },
        [&] {
            Engine::TContextPair bound;
            if (!document.beginUpdate(bound))
                return;
            const Vec2* point = points.data();
            for (unsigned count : counts) {
                glBegin(GL_LINE_STRIP);
                for (unsigned j = 0; j < count; ++j, ++point)
                    glVertex2f(point->x, point->y);
                glEnd();
            }
            glFinish();
            document.endUpdate(bound);
        });
}

BENCHMARK(PreviewSplitAgainstDirectGeneration)->Unit(benchmark::kMillisecond);
BENCHMARK(DrawingAgainstBareLineStrips)->Unit(benchmark::kMillisecond);

} // namespace
