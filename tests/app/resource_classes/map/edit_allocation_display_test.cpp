// Edits of the drawn, edited sample circuit that run out of memory and embed again what the map places: a
// node moved that bends its two connections again, a stub set on a node's end, and a light inserted by
// the view's menu command, each with one allocation failing, and with every allocation from
// it on failing until the edit returns. No run unloads the map or ends the editor. Once the edit has
// returned, its change is whole or not made: the folders name what the map holds (those of the map before
// the edit, or after it), a value set next takes, the map is drawn again with everything it places (an
// import refused for lack of memory is tried again at that edit, and drawn with its icon), and a save
// holds the user's edits made before, with the edit's change where it was made. The structural edits of maps
// are swept without a display, in edit_allocation_sweep.cpp.
#include "app/allocation_sweep.h"
#include "app/resource_classes/map/drawing_editor.h"

#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

namespace {

using AllocationFailure::Counting;
using AllocationFailure::Failing;
using AllocationSweep::Lines;
using AppTesting::InProcessEditor;

// An edit the sweep runs, a console line or a menu command of the map's window (posted as the window
// system delivers it, before the count: the queue's own memory is the window system's, and run by the
// loop inside it), the line that says it was not made, and which of its allocations the sweep fails.
struct TEdit
{
    const char* name;
    const char* line;
    const char* menuCommand;
    const char* notMade;
    AllocationSweep::TReach reach;
};

// A run (the circuit loaded and drawn in a new window, edited, drawn, saved) costs seconds under the
// sanitizers: of the line edits the first allocation fails, then one in about a third of those they make
// (some 780 for the move, 120 for the stub set), the last ones those of the draw; the light's command
// makes its few allocations first, each failed, then those of its draw, one in three hundred.
const TEdit edits[] = {
    {"MoveNode",
     "/circuit/xtracks/road/nodes/node1/position = -2,1,11",
     nullptr,
     "Unable to run '/circuit/xtracks/road/nodes/node1/position = -2,1,11': out of memory",
     {1, 280}},
    {"SetStub",
     "/circuit/xtracks/road/nodes/node0/inbound_stub = samples/road.gra",
     nullptr,
     "Unable to run '/circuit/xtracks/road/nodes/node0/inbound_stub = samples/road.gra': out of memory",
     {1, 45}},
    {"InsertLight",
     nullptr,
     "Insert/Light",
     "'circuit': out of memory; the menu command 'Insert/Light' was not made",
     {16, 300}},
};

// The value set after the edit.
const char* const valueAfter = "/circuit/env/atmosphere_density = 0.75";

class MapEditAllocationSweep : public testing::TestWithParam<unsigned>
{
protected:
    void SetUp() override
    {
        editor.open("map_edit_sweep_" + std::to_string(GetParam()));
        if (HasFatalFailure())
            return;
        // What the circuit is before and after the edit, with enough memory.
        open();
        before = AllocationSweep::treeOf("/circuit");
        finish();
        savedBefore = saveAndUnload("before");
        open();
        postEdit();
        runEdit();
        InProcessEditor::runLoop();
        after = AllocationSweep::treeOf("/circuit");
        finish();
        savedAfter = saveAndUnload("after");
        ASSERT_TRUE(before != after || savedBefore != savedAfter);
    }
    void TearDown() override { editor.close(); }

    const TEdit& edit() const { return edits[GetParam()]; }

    // The menu command's message posted with the loop's end after it; nothing for a line.
    void postEdit()
    {
        if (!edit().menuCommand)
            return;
        Engine::MenuEntry* entry = circuit->findMenuEntry(edit().menuCommand);
        ASSERT_NE(entry, nullptr) << edit().menuCommand;
        Platform::postMessage(circuit->handle, Platform::Message::Command, entry->id, 0);
        Platform::postMessage(Engine::console().handle, Platform::Message::Quit, 0, 0);
    }

    // The edit's line, made before the count as the console makes it, or its posted message handled.
    void runEdit()
    {
        if (edit().line)
            App::executeLine(line);
        else
            Engine::application().execute();
    }

    // The circuit loaded, drawn, and edited by the user, and the edit's line made.
    void open()
    {
        circuit = editor.loadCircuit(AppTesting::circuitUserEdits);
        ASSERT_NE(circuit, nullptr);
        line = edit().line ? edit().line : "";
    }

    // After the edit: the value set, the circuit drawn again.
    static void finish()
    {
        App::executeLine(valueAfter);
        InProcessEditor::runLoop();
    }

    std::string saveAndUnload(const std::string& name)
    {
        App::executeLine(("/circuit/saveAs " + name + ".map").c_str());
        const std::string saved = TemporaryFolder::readFile((editor.folder / (name + ".map")).string());
        App::executeLine(("/" + std::string(circuit->name.c_str()) + "/unload").c_str());
        InProcessEditor::said();
        return saved;
    }

    // Runs the edit with the allocation numbered failing made to fail, as the mode says, and checks what
    // it left; whether it failed.
    bool editFailingAt(std::uint64_t failing, Failing mode)
    {
        open();
        if (HasFatalFailure())
            return false;
        postEdit();
        if (HasFatalFailure())
            return false;
        std::string ended;
        const bool failed = AllocationSweep::failingAtCatching(
            failing, [&] { runEdit(); }, ended, Counting::SparingLoadedLibraries, mode);
        EXPECT_EQ(ended, "") << "the edit raised or ended the editor";
        // The messages and the work the edit left run as the loop runs them.
        try {
            InProcessEditor::runLoop();
        } catch (const std::exception& exception) {
            ADD_FAILURE() << "the editor ended: " << exception.what();
        }
        EXPECT_EQ(InProcessEditor::loaded("circuit"), circuit) << "the circuit was unloaded";
        if (InProcessEditor::loaded("circuit") != circuit)
            return failed;
        EXPECT_FALSE(circuit->unloadPending);
        // A single failure is over when the edit returns: its folders are whole at once, and one line says
        // whether the edit was not made (a failure in what follows a made edit, a draw, says nothing of it).
        const Lines lines = InProcessEditor::said();
        if (mode == Failing::One) {
            const Lines tree = AllocationSweep::treeOf("/circuit");
            AllocationSweep::expectOneOf(tree, before, after);
            EXPECT_EQ(std::count(lines.begin(), lines.end(), edit().notMade), tree == after ? 0 : 1)
                << testing::PrintToString(lines);
        }
        finish();
        for (const std::string& line : InProcessEditor::said())
            EXPECT_EQ(line.find(" unloaded"), std::string::npos) << line;
        const Lines tree = AllocationSweep::treeOf("/circuit");
        AllocationSweep::expectOneOf(tree, withValue(before), withValue(after));
        expectDrawnWhole();
        const std::string saved = saveAndUnload("run");
        const bool made = before != after ? tree == withValue(after) : saved == savedAfter;
        EXPECT_TRUE(saved == (made ? savedAfter : savedBefore))
            << "the save differs from the " << (made ? "edited" : "unedited") << " circuit's";
        return failed;
    }

    // Everything the circuit places (objects, stubs, bent tiles) is in its scenery again, nothing waits to
    // be drawn, and no import stays refused: the value set after the edit tried again those that memory ran
    // short for, and the icons show their previews.
    void expectDrawnWhole() const
    {
        EXPECT_TRUE(circuit->pendingLinks.empty());
        EXPECT_FALSE(circuit->embeddedOutsideScenery);
        EXPECT_FALSE(circuit->needsRedraw);
        for (const App::MapComponents::Import* item : circuit->imports) {
            EXPECT_FALSE(item->withoutMemory) << item->name.c_str();
            EXPECT_FALSE(item->icon.isEmpty()) << item->name.c_str();
        }
        const auto embedded = [this](const std::shared_ptr<App::SceneryResource::Instance>& instance) {
            return std::find(circuit->embeddedInstances.begin(), circuit->embeddedInstances.end(),
                             instance) != circuit->embeddedInstances.end();
        };
        for (const auto& geometry : circuit->geometries)
            EXPECT_TRUE(!geometry->instance || embedded(geometry->instance)) << geometry->name.c_str();
        for (App::XTrack::Track* track : circuit->roadTracks) {
            for (App::XTrack::Node* node : track->nodes)
                for (const CGS::TrackConnector& side : node->connector)
                    EXPECT_TRUE(!side.instance || embedded(side.instance)) << node->name.c_str();
            for (App::XTrack::Connection* connection : track->connections)
                if (connection->linked() && connection->tile) {
                    EXPECT_FALSE(connection->bendWaits) << connection->name.c_str();
                    EXPECT_TRUE(connection->bent && embedded(connection->bent)) << connection->name.c_str();
                }
        }
    }

    // The tree with the value set after the edit, as the clean runs show it.
    static Lines withValue(Lines tree)
    {
        for (std::string& line : tree)
            if (line == "env/atmosphere_density = 0.5")
                line = "env/atmosphere_density = 0.75";
        return tree;
    }

    AppTesting::DrawingMapEditor editor;
    App::MapFile* circuit = nullptr;
    StringTemplate<char> line;
    Lines before, after;
    std::string savedBefore, savedAfter;
};

TEST_P(MapEditAllocationSweep, AnEditWithoutMemoryKeepsTheMapWholeAndItsEdits)
{
    AllocationSweep::sweepBothWays(
        [&](std::uint64_t failing, Failing mode) { return editFailingAt(failing, mode); }, edit().reach);
}

INSTANTIATE_TEST_SUITE_P(Edits, MapEditAllocationSweep, testing::Range(0u, unsigned(std::size(edits))),
                         [](const testing::TestParamInfo<unsigned>& info) { return edits[info.param].name; });

} // namespace
