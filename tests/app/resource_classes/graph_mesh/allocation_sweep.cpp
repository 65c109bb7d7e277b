// A program of its own, since it replaces operator new: the load and the unload of the sample road tile
// beside an edited new mesh, the save of an edited graph mesh, the first save of a new one, and the edits
// of a drawn mesh, with one allocation failing, for every allocation they make. A load leaves its document
// whole or gone with its one line, an unload frees it with its line, the other mesh as it was; a save ends
// refused with its lines and the old file as it was, or done whole; an edit leaves the mesh whole, as it
// was or with the edit; the document as the user left it and the editor going on.
#include "app/allocation_sweep.h"
#include "app/click_clock.h"
#include "app/resource_classes/graph_mesh/graph_mesh_class.h"
#include "app/shell_support.h"

#include "support/temporary_folder.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>

namespace {

using AllocationSweep::failingAt;
using AllocationSweep::Lines;
using AllocationSweep::registrationOf;
using AllocationSweep::sweep;
using AllocationSweep::treeOf;
using AllocationSweep::TRegistration;

// What the user sees of a graph-mesh document: its place in the registries under its file, its file
// name, its console folder and the console's focus.
struct TState
{
    TRegistration atFile;
    std::string fileName;
    Lines tree;
    std::string focus;
    unsigned focusStack = 0;

    bool operator==(const TState&) const = default;
};

class GraphMeshAllocationSweep : public AppTesting::ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        App::resourceClasses.push_back(&App::graphMeshClass());
        App::graphMeshClass().registerExtensions();
    }

    static TState stateOf(const App::GraphMeshFile& document, const std::string& path)
    {
        const CLI::Interpretor& cli = CLI::interpretor();
        return {registrationOf(document.name.c_str(), path), document.fileName.c_str(),
                treeOf(("/" + std::string(document.name.c_str())).c_str()),
                "/" + std::string(cli.focus->path().c_str()), cli.focus_stack.count()};
    }
    // The lines of a refused save: the target and what failed, then the reason.
    static bool refused(const Lines& lines, const std::string& start)
    {
        return lines.size() == 2 && lines[0].starts_with(start) && lines[1] == "Cannot allocate memory";
    }

    // A copy of the sample road tile in the test's folder; its path.
    std::string copyOfRoad() const
    {
        const std::string path = (folder / "road.gra").string();
        std::filesystem::copy_file(std::filesystem::path(VESTREL_DATA) / "samples" / "road.gra", path);
        return path;
    }

    // A new mesh as "Main/New/Graph Mesh" makes it, with the user's edit: one more node.
    static App::GraphMeshFile* createEditedMesh()
    {
        Engine::MenuEntry entry;
        entry.attachmentType = &App::resourceClassTag;
        entry.attachment = &App::graphMeshClass();
        App::createNewCall(&entry);
        App::Resource* created = nullptr;
        App::resourceByName.query("new_mesh", created);
        auto* document = dynamic_cast<App::GraphMeshFile*>(created);
        if (document)
            document->mesh.graph.nodes.append(Graph::Node{});
        return document;
    }

    const AllocationSweep::UnsyncedFolders unsynced;
};

TEST_F(GraphMeshAllocationSweep, EveryLoadIsWholeOrGoneWithItsLine)
{
    App::GraphMeshFile* other = createEditedMesh();
    ASSERT_NE(other, nullptr);
    const unsigned nodes = other->mesh.graph.nodes.count();
    const AllocationSweep::Bystander unchanged("new_mesh", "");
    printed();

    const std::string path = copyOfRoad();
    AllocationSweep::SweptLoad load("road", path, [this] { return printed(); });
    load.takeClean();
    ASSERT_FALSE(HasFatalFailure());
    sweep([&](std::uint64_t failing) {
        const bool failed = load.loadFailingAt(failing);
        unchanged.expectUnchanged();
        EXPECT_EQ(other->mesh.graph.nodes.count(), nodes);
        return failed;
    });
}

// The unload of the edited road tile beside an edited new mesh: the tile freed with its line, the other mesh
// as it was. It makes too few allocations for the sweep's check of its count (the line's own, read and
// run), so each is failed here in turn.
TEST_F(GraphMeshAllocationSweep, EveryUnloadFreesTheMeshWithItsLine)
{
    App::GraphMeshFile* other = createEditedMesh();
    ASSERT_NE(other, nullptr);
    const unsigned nodes = other->mesh.graph.nodes.count();
    const AllocationSweep::Bystander unchanged("new_mesh", "");
    printed();

    const std::string path = copyOfRoad();
    const auto open = [&] {
        App::loadResource(path.c_str());
        App::Resource* loaded = nullptr;
        App::resourceByName.query("road", loaded);
        if (auto* document = dynamic_cast<App::GraphMeshFile*>(loaded))
            document->mesh.graph.nodes.append(Graph::Node{});
    };
    AllocationSweep::SweptUnload unload("road", path, open, [this] { return printed(); });
    unload.takeClean();
    ASSERT_FALSE(HasFatalFailure());
    for (std::uint64_t failing = 0;; ++failing) {
        SCOPED_TRACE("allocation " + std::to_string(failing));
        const bool failed = unload.unloadFailingAt(failing);
        unchanged.expectUnchanged();
        EXPECT_EQ(other->mesh.graph.nodes.count(), nodes);
        if ((failing > 0 && !failed) || HasFailure())
            break;
    }
}

// "File/Save" of an edited mesh onto its own file: refused, the old bytes whole, or saved whole.
TEST_F(GraphMeshAllocationSweep, EverySaveIsRefusedWithItsLinesOrDoneWhole)
{
    const std::string path = copyOfRoad();
    App::loadResource(path.c_str());
    App::Resource* loaded = nullptr;
    App::resourceByName.query("road", loaded);
    auto* document = dynamic_cast<App::GraphMeshFile*>(loaded);
    ASSERT_NE(document, nullptr);
    // The user's edit: one more node.
    document->mesh.graph.nodes.append(Graph::Node{});
    printed();
    const TState before = stateOf(*document, path);
    const std::string old = TemporaryFolder::readFile(path);
    const auto save = [&] { document->save(); };
    save();
    ASSERT_EQ(printed(), Lines{});
    const std::string clean = TemporaryFolder::readFile(path);
    ASSERT_NE(clean, old);
    write("road.gra", old);
    sweep([&](std::uint64_t failing) {
        const bool failed = failingAt(failing, save);
        const Lines lines = printed();
        const std::string bytes = TemporaryFolder::readFile(path);
        if (lines.empty())
            EXPECT_TRUE(bytes == clean) << "the saved file differs from a clean save";
        else {
            EXPECT_TRUE(refused(lines, "Error: Unable to save graph mesh to '<dir>/road.gra' ("))
                << testing::PrintToString(lines);
            EXPECT_TRUE(bytes == old) << "a refused save changed the file";
        }
        EXPECT_EQ(stateOf(*document, path), before);
        write("road.gra", old);
        return failed;
    });
}

// The first save of a new mesh, under the first free export name: refused with no file left, or saved
// whole, the document then the file's, or (when only taking the name ran out of memory) still unnamed
// with the line that says so.
TEST_F(GraphMeshAllocationSweep, EveryFirstSaveIsRefusedWithItsLinesOrDoneWhole)
{
    App::GraphMeshFile* document = createEditedMesh();
    ASSERT_NE(document, nullptr);
    printed();
    const std::string path = (folder / "export0.gra").string();
    const TState before = stateOf(*document, path);
    const auto save = [&] { document->save(); };
    const auto restore = [&] {
        if (document->fileName.length())
            document->setFileName({});
        std::filesystem::remove(path);
        ASSERT_EQ(stateOf(*document, path), before);
    };
    save();
    ASSERT_EQ(printed(), Lines{});
    const std::string clean = TemporaryFolder::readFile(path);
    const TState saved = stateOf(*document, path);
    ASSERT_EQ(saved.fileName, path);
    restore();
    sweep([&](std::uint64_t failing) {
        const bool failed = failingAt(failing, save);
        const Lines lines = printed();
        const TState state = stateOf(*document, path);
        if (!std::filesystem::exists(path)) {
            EXPECT_TRUE(refused(lines, "Error: Unable to save graph mesh to '<dir>/export0.gra' (") ||
                        refused(lines, "Error: Unable to save graph mesh 'new_mesh' ("))
                << testing::PrintToString(lines);
            EXPECT_EQ(state, before);
        } else {
            EXPECT_TRUE(TemporaryFolder::readFile(path) == clean)
                << "the saved file differs from a clean save";
            if (state == saved) {
                EXPECT_EQ(lines, Lines{});
            } else {
                EXPECT_EQ(state, before);
                EXPECT_TRUE(refused(lines, "Saved '<dir>/export0.gra', but the graph mesh could not take it "
                                           "as its file: "))
                    << testing::PrintToString(lines);
            }
        }
        restore();
        return failed;
    });
}

// Links consistent: every edge's nodes there and knowing it, every node's edges there.
void expectLinked(const Graph& graph)
{
    const unsigned nodes = graph.nodes.count(), edges = graph.edges.count();
    for (unsigned e = 0; e < edges; ++e) {
        const Graph::Edge& edge = graph.edges[e];
        ASSERT_LT(edge.node.x, nodes);
        ASSERT_LT(edge.node.y, nodes);
        EXPECT_EQ(graph.nodes[edge.node.x].out_edge, e);
        EXPECT_EQ(graph.nodes[edge.node.y].in_edge, e);
    }
    for (const Graph::Node& node : graph.nodes) {
        EXPECT_TRUE(node.in_edge == Graph::noEdge || node.in_edge < edges);
        EXPECT_TRUE(node.out_edge == Graph::noEdge || node.out_edge < edges);
    }
}

// A chain of nodes, each joined to the next, all at one place off the middle of the view.
void fillChain(Graph& graph, unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        Graph::Node node;
        node.position = {0.9f, 0.9f};
        node.in_edge = i > 0 ? i - 1 : Graph::noEdge;
        node.out_edge = i + 1 < count ? i : Graph::noEdge;
        graph.nodes.append(node);
        if (i + 1 < count) {
            Graph::Edge edge;
            edge.node = {i, i + 1};
            edge.control[0] = edge.control[1] = 0;
            graph.edges.append(edge);
        }
    }
}

// A Shift-click on the middle of the view, a second after the last click.
void shiftClickMiddle(App::GraphMeshFile& document, Platform::FakeBackend& fake)
{
    fake.setCursor({document.windowRect.left + document.clientX + document.clientWidth / 2,
                    document.windowRect.top + document.clientY + document.clientHeight / 2});
    App::ClickClock::advance(std::chrono::seconds(1));
    document.inputMap.pressed[Engine::shiftKey] = true;
    document.onKeyDown(Engine::mouseButtonKey);
    document.onKeyUp(Engine::mouseButtonKey);
    document.inputMap.pressed[Engine::shiftKey] = false;
}

class GraphMeshEditAllocationSweep : public GraphMeshAllocationSweep
{
protected:
    void SetUp() override
    {
        GraphMeshAllocationSweep::SetUp();
        App::ClickClock::set(App::ClickClock::Clock::time_point{} + std::chrono::hours(1));
        App::GraphMeshFile::leftPressed = false;
        document = static_cast<App::GraphMeshFile*>(App::graphMeshClass().create({}));
        App::unnamedResources.emplace_back(document);
        App::resourceByName.set(document->name, document);
        document->showComponent("this");
        ASSERT_TRUE(document->created);
        printed();
    }
    void TearDown() override
    {
        App::ClickClock::release();
        GraphMeshAllocationSweep::TearDown();
    }

    App::GraphMeshFile* document = nullptr;
};

// An edit whose buffer is full grows it: where the growth cannot get memory, the buffer is as it was, never
// emptied under the edges or nodes that refer into it, and the edit is not made. Each allocation the edit
// makes fails in turn, until one run makes it.
TEST_F(GraphMeshEditAllocationSweep, AnEditThatCannotGrowTheMeshLeavesItWhole)
{
    struct Case
    {
        const char* name;
        // Fills the mesh as the user left it, then makes the edit.
        std::function<void(App::GraphMeshFile&)> fill;
        std::function<void(App::GraphMeshFile&, Platform::FakeBackend&)> edit;
        // The count of the grown list: as it was, or one more.
        std::function<unsigned(const GraphMesh&)> count;
    };
    const Case cases[] = {
        {"a Shift-click adds a graph node",
         [](App::GraphMeshFile& mesh) { fillChain(mesh.mesh.graph, mesh.mesh.graph.nodes.capacity()); },
         shiftClickMiddle, [](const GraphMesh& mesh) { return mesh.graph.nodes.count(); }},
        {"a Ctrl-drag joins two nodes",
         [](App::GraphMeshFile& mesh) { fillChain(mesh.mesh.graph, mesh.mesh.graph.edges.capacity() + 1); },
         [](App::GraphMeshFile& mesh, Platform::FakeBackend&) {
             Graph& graph = mesh.mesh.graph;
             mesh.createEdge(graph, graph.nodes.count() - 1, 0);
         },
         [](const GraphMesh& mesh) { return mesh.graph.edges.count(); }},
        {"a Shift-click inserts a profile node",
         [](App::GraphMeshFile& mesh) {
             mesh.setMode(App::GraphMeshFile::ProfileMode);
             GraphMesh::ProfileBuffer& profile = mesh.mesh.profile;
             while (profile.count() < profile.capacity()) {
                 Profile::Node node;
                 node.position = {0.9f, 0.9f};
                 profile.append(node);
             }
         },
         shiftClickMiddle, [](const GraphMesh& mesh) { return mesh.profile.count(); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        for (std::uint64_t failing = 1;; ++failing) {
            SCOPED_TRACE("allocation " + std::to_string(failing));
            document->mesh = GraphMesh();
            document->setMode(App::GraphMeshFile::GraphMode);
            test.fill(*document);
            const unsigned before = test.count(document->mesh);
            bool raised = false;
            const bool failed = failingAt(failing, [&] {
                try {
                    test.edit(*document, *fake);
                } catch (const std::bad_alloc&) {
                    raised = true;
                }
            });
            expectLinked(document->mesh.graph);
            const unsigned after = test.count(document->mesh);
            EXPECT_EQ(after, raised ? before : before + 1);
            if (!failed || HasFailure())
                break;
        }
    }
}

// The first preview of a mesh without a physical graph copies the graph into it: with the copy of the
// edges failing, the physical graph stays empty, never nodes without their edges.
TEST_F(GraphMeshEditAllocationSweep, APreviewWithoutMemoryLeavesThePhysicalGraphWhole)
{
    for (std::uint64_t failing = 1;; ++failing) {
        SCOPED_TRACE("allocation " + std::to_string(failing));
        document->mesh = GraphMesh();
        fillChain(document->mesh.graph, 3);
        const bool failed = failingAt(failing, [&] {
            try {
                document->callInContext([this] { document->updatePreview(0); });
            } catch (const std::bad_alloc&) {
            }
        });
        const Graph& physical = document->mesh.physical_graph;
        expectLinked(physical);
        EXPECT_TRUE(physical.nodes.isEmpty() ? physical.edges.isEmpty() : physical.edges.count() == 2);
        printed();
        // Once the copy is made, what fails after it is the preview's own.
        if (!failed || physical.nodes.count() > 0 || HasFailure())
            break;
    }
}

} // namespace
