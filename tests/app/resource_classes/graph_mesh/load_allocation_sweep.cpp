// The load of the sample road tile with one allocation failing, for every allocation the load makes,
// beside an edited new mesh: each load leaves its document whole or gone with its one line, the other
// mesh as the user left it.
#include "app/allocation_sweep.h"
#include "app/resource_classes/graph_mesh/graph_mesh_class.h"
#include "app/shell_support.h"

#include <filesystem>

namespace {

using AllocationSweep::Bystander;
using AllocationSweep::SweptLoad;

class GraphMeshLoadAllocationSweep : public AppTesting::ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        App::resourceClasses.push_back(&App::graphMeshClass());
        App::graphMeshClass().registerExtensions();
    }
};

TEST_F(GraphMeshLoadAllocationSweep, EveryLoadIsWholeOrGoneWithItsLine)
{
    Engine::MenuEntry entry;
    entry.attachmentType = &App::resourceClassTag;
    entry.attachment = &App::graphMeshClass();
    App::createNewCall(&entry);
    App::Resource* created = nullptr;
    App::resourceByName.query("new_mesh", created);
    auto* other = dynamic_cast<App::GraphMeshFile*>(created);
    ASSERT_NE(other, nullptr);
    // The user's edit: one more node.
    other->mesh.graph.nodes.append(Graph::Node{});
    const unsigned nodes = other->mesh.graph.nodes.count();
    const Bystander unchanged("new_mesh", "");
    printed();

    const std::string path = (folder / "road.gra").string();
    std::filesystem::copy_file(std::filesystem::path(VESTREL_DATA) / "samples" / "road.gra", path);
    SweptLoad load("road", path, [this] { return printed(); });
    load.takeClean();
    ASSERT_FALSE(HasFatalFailure());
    AllocationSweep::sweep([&](std::uint64_t failing) {
        const bool failed = load.loadFailingAt(failing);
        unchanged.expectUnchanged();
        EXPECT_EQ(other->mesh.graph.nodes.count(), nodes);
        return failed;
    });
}

} // namespace
