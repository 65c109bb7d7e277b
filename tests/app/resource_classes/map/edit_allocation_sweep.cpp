// The edits that change a map's structure in steps, with one allocation failing, and with every allocation
// from it on failing until the edit returns, for every allocation they make (one in a few beyond the first
// ones of the longest): the menu commands that insert lights, gravity centres, tracks, checkpoints, start
// positions, road tracks and nodes; connections made by "connect" and by a Shift-selection; a node erased
// by the Delete key, a light by "delete"; renames of a light, a race track and a road track with their
// parts; a file imported, an import cleared from a map object and a tile dropped onto a connection; and
// the commands that import what they name: "connect" with a tile of a CGS file, of a graph mesh or of the
// file of an import the load kept, and a node's stub of a graph mesh. Each
// edit is whole or not made: the map's folders name what it holds (those of before or after the edit),
// nothing the map queues or lists refers to what the edit took back, a change that was made is not
// reported as failed, and a save holds the user's edit with the edit's change where it was made. The map
// stays loaded and the editor goes on.
#include "app/allocation_sweep.h"
#include "app/resource_classes/map/map_support.h"

#include "support/temporary_folder.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <functional>
#include <string>

namespace {

using AllocationFailure::Failing;
using AllocationSweep::failingAt;
using AllocationSweep::Lines;
using AllocationSweep::treeOf;

// A small map with a part of each kind the edits change: a light, a map object placing the buggy, an
// import of a file that is not there while the map loads (kept as read, saved before the buggy's with its
// attributes in their order, where an import of the file is saved after it), a race track with a start
// position and a checkpoint, a road track of three nodes of which the first two are joined without a
// tile, and a volume with an effect.
constexpr const char* editedMap = R"(<map><environment>
<light name="sun" position="0,5,0" direction="0,-1,0" y_align="0,0,1" type="direct" />
</environment>
<data><import src="late.cgs" name="late" /><import name="buggy" src="buggy.cgs" /></data>
<geometries><geometry type="Physical" src="buggy" name="parked" position="0,0,0" /></geometries>
<tracks><track loop="true" name="race">
<start_positions><location name="pole" position="0,0,-5" direction="0,0,1" y_align="0,1,0" order="1" /></start_positions>
<checkpoints><shape type="circle" radius="3" name="gate" position="0,2,0" x_align="1,0,0" y_align="0,1,0" order="1" /></checkpoints>
</track></tracks>
<xtracks><track name="road"><nodes>
<node id="0" name="node0" position="-10,0,0" direction="-1,0,0" y_align="0,1,0" width="1" height="1" />
<node id="1" name="node1" position="0,0,0" direction="-1,0,0" y_align="0,1,0" width="1" height="1" />
<node id="2" name="node2" position="10,0,0" direction="-1,0,0" y_align="0,1,0" width="1" height="1" />
</nodes><connections>
<connection id="3" name="connection3" position="-5,0,0" repetitive="true">
<from id="0" slot="0" flipped="false" outbound="true" /><to id="1" slot="0" flipped="true" outbound="false" />
</connection></connections></track></xtracks>
<effects><volume radius="3" height="2" type="cylinder" name="pit" position="5,0,5" direction="0,1,0" y_align="1,0,0">
<effect type="repair" name="repair" strength="0.5" /></volume></effects>
</map>)";

App::XTrack::Track& road(App::MapFile& map)
{
    return *map.roadTracks.at(0);
}

App::XTrack::Node* node(App::MapFile& map, unsigned id)
{
    return road(map).findNode(id);
}

App::Droppable* droppable(App::MapFile& map, const char* caption)
{
    for (App::Droppable* icon : map.droppables)
        if (icon->caption == caption)
            return icon;
    return nullptr;
}

// An edit: a console line (made before the count, as the console makes it), or what a menu command, a key
// or a drop of the map's view runs; and how much of it the sweep fails. The edits of some 100 allocations
// or more fail every one of their first 24, then one in 8 (those that import a file, one in 16). A file
// that arrives in the samples once the map is loaded (a copy of the trailer) is there when the edit runs.
struct TEdit
{
    const char* name;
    const char* line;
    std::function<void(App::MapFile& map)> run;
    AllocationSweep::TReach reach = {};
    const char* arrives = nullptr;
};

const TEdit edits[] = {
    {"Insert/Light", nullptr, [](App::MapFile& map) { map.insertLightMenu(); }},
    {"Insert/GravityCenter", nullptr, [](App::MapFile& map) { map.insertGravityCenterMenu(); }},
    {"Track/New Track", nullptr, [](App::MapFile& map) { map.newTrackMenu(); }},
    {"Track/New Checkpoint/Circular", nullptr, [](App::MapFile& map) { map.circularCheckpointMenu(); }},
    {"Track/New StartPosition", nullptr, [](App::MapFile& map) { map.newStartPositionMenu(); }},
    {"RoadTrack/New Track", nullptr, [](App::MapFile& map) { map.newRoadTrackMenu(); }},
    {"RoadTrack/New Node", nullptr, [](App::MapFile& map) { map.newRoadNodeMenu(); }},
    {"connect", "/edits/xtracks/road/connect node1 node2", nullptr},
    {"a Shift-selection", nullptr,
     [](App::MapFile& map) {
         map.inputMap.pressed[Engine::shiftKey] = true;
         node(map, 2)->onSelect(node(map, 1));
         map.inputMap.pressed[Engine::shiftKey] = false;
     }},
    {"the Delete key on a node", nullptr,
     [](App::MapFile& map) {
         map.selection = node(map, 1);
         map.onKeyDown(46);
     }},
    {"delete of a light", "/edits/env/lights/sun/delete", nullptr},
    {"rename of a light", "/edits/env/lights/sun/rename lamp", nullptr},
    {"rename of a race track", "/edits/tracks/race/rename loop", nullptr, {24, 8}},
    {"rename of a road track", "/edits/xtracks/road/rename street", nullptr, {24, 8}},
    {"a drop of a file",
     nullptr,
     [](App::MapFile& map) {
         StringArray files(1);
         files[0] = "samples/trailer.cgs";
         map.onFileDrop(files);
     },
     {24, 16}},
    {"Clear Assignment onto a map object", nullptr,
     [](App::MapFile& map) { map.geometries[0]->drop(droppable(map, "Clear Assignment")); }},
    {"a tile onto a connection",
     nullptr,
     [](App::MapFile& map) {
         App::XTrack::Connection* connection = road(map).connections.at(0);
         connection->drop(droppable(map, "buggy"));
     },
     {24, 8}},
    {"connect with a tile not imported",
     "/edits/xtracks/road/connect node1 node2 samples/trailer.cgs",
     nullptr,
     {24, 16}},
    {"connect with a graph mesh not imported",
     "/edits/xtracks/road/connect node1 node2 samples/road.gra",
     nullptr,
     {24, 16}},
    {"connect with the file of a kept import",
     "/edits/xtracks/road/connect node1 node2 samples/late.cgs",
     nullptr,
     {24, 16},
     "samples/late.cgs"},
    {"a stub of a graph mesh not imported",
     "/edits/xtracks/road/nodes/node2/inbound_stub = samples/road.gra",
     nullptr,
     {24, 16}},
};

class MapEditAllocationSweep : public MapTesting::MapShellTest, public testing::WithParamInterface<unsigned>
{
protected:
    void SetUp() override
    {
        MapShellTest::SetUp();
        copyCircuit();
        std::filesystem::copy_file(std::filesystem::path(VESTREL_DATA) / "samples" / "trailer.cgs",
                                   folder / "samples" / "trailer.cgs");
        path = write("samples/edits.map", editedMap);
    }

    // The map loaded and shown, with the user's edit, and the file that arrives after it.
    App::MapFile* open(const TEdit& edit)
    {
        if (edit.arrives)
            std::filesystem::remove(folder / edit.arrives);
        App::loadResource(path.c_str());
        App::MapFile* edited = map("edits");
        if (edited)
            App::executeLine("/edits/env/atmosphere_density = 0.5");
        printed();
        if (edit.arrives)
            std::filesystem::copy_file(folder / "samples" / "trailer.cgs", folder / edit.arrives);
        return edited;
    }
    std::string saveAndUnload(const std::string& name)
    {
        App::executeLine(("/edits/saveAs " + name).c_str());
        App::executeLine("/edits/unload");
        printed();
        return TemporaryFolder::readFile((folder / name).string());
    }

    std::string path;
};

// What the map lists refers only to what it holds: the lights it queues for their renderer lights, its
// entities' folders, and the connections of its road tracks joined to its nodes.
void expectSound(const App::MapFile& map)
{
    for (const auto* queue : {&map.lightsToCreate, &map.lightsToUpdate})
        for (const App::MapComponents::Light* light : *queue)
            EXPECT_TRUE(std::any_of(map.environment.lights.begin(), map.environment.lights.end(),
                                    [light](const auto& held) { return held.get() == light; }))
                << "a queued light the map does not hold";
    for (const App::XTrack::Track* track : map.roadTracks)
        for (const App::XTrack::Connection* connection : track->connections)
            for (unsigned end = 0; end < 2; ++end) {
                const App::XTrack::Node* joined = connection->endNode(end);
                EXPECT_TRUE(!joined ||
                            std::find(track->nodes.begin(), track->nodes.end(), joined) != track->nodes.end())
                    << connection->name.c_str();
            }
    for (const App::MapComponents::Import* item : map.imports)
        EXPECT_EQ(map.findImport(item->name), item) << item->name.c_str();
}

TEST_P(MapEditAllocationSweep, EveryEditIsWholeOrNotMade)
{
    const TEdit& edit = edits[GetParam()];
    // The map before and after the edit, with enough memory.
    ASSERT_NE(open(edit), nullptr);
    const Lines before = treeOf("/edits");
    const std::string savedBefore = saveAndUnload("before.map");
    App::MapFile* clean = open(edit);
    const StringTemplate<char> line = edit.line ? edit.line : "";
    const auto run = [&](App::MapFile& map) {
        if (edit.line)
            App::executeLine(line);
        else
            edit.run(map);
    };
    run(*clean);
    App::completePendingChanges();
    const Lines cleanLines = printed();
    const Lines after = treeOf("/edits");
    const std::string savedAfter = saveAndUnload("after.map");
    ASSERT_TRUE(before != after || savedBefore != savedAfter) << testing::PrintToString(cleanLines);

    // Some edits make too few allocations for the sweep's check of their count: each is failed here in
    // turn, as far as the edit's reach, until a run makes them all.
    for (const Failing mode : {Failing::One, Failing::FromThenOn}) {
        SCOPED_TRACE(mode == Failing::One ? "one allocation failing" : "every allocation failing from it on");
        const auto check = [&](std::uint64_t failing) {
            App::MapFile* map = open(edit);
            EXPECT_NE(map, nullptr);
            if (!map)
                return false;
            std::string ended;
            const bool failed = failingAt(
                failing,
                [&] {
                    try {
                        run(*map);
                    } catch (const std::bad_alloc&) {
                        // What the window procedure tells for an event: not made.
                        ended = "out of memory";
                    } catch (const std::exception& exception) {
                        ended = exception.what();
                    }
                },
                AllocationFailure::Counting::All, mode);
            // What the window procedure runs after an event that ran out of memory, and the shell
            // before the next line.
            App::completePendingChanges();
            EXPECT_TRUE(ended.empty() || ended == "out of memory") << ended;
            EXPECT_EQ(this->map("edits"), map) << "the map was unloaded";
            if (this->map("edits") != map)
                return failed;
            const Lines lines = printed();
            const Lines tree = treeOf("/edits");
            EXPECT_TRUE(tree == before || tree == after) << testing::PrintToString(lines);
            expectSound(*map);
            const std::string saved = saveAndUnload("run.map");
            const bool made = before != after ? tree == after : saved == savedAfter;
            EXPECT_TRUE(saved == (made ? savedAfter : savedBefore))
                << "the save differs from the " << (made ? "edited" : "unedited") << " map's";
            // A change that was made is not reported as failed.
            if (made) {
                EXPECT_EQ(ended, "");
                for (const std::string& said : lines)
                    EXPECT_EQ(said.find("Unable to run"), std::string::npos) << said;
            }
            return failed;
        };
        const AllocationSweep::TReach reach = AllocationSweep::fullReach() ? AllocationSweep::TReach{} : edit.reach;
        for (std::uint64_t failing = 1;; failing += failing < reach.every ? 1 : reach.stride) {
            SCOPED_TRACE("allocation " + std::to_string(failing));
            if (!check(failing) || HasFailure())
                break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Edits, MapEditAllocationSweep, testing::Range(0u, unsigned(std::size(edits))),
                         [](const testing::TestParamInfo<unsigned>& info) {
                             std::string name;
                             for (const char* at = edits[info.param].name; *at; ++at)
                                 if (std::isalpha(static_cast<unsigned char>(*at)))
                                     name += at == edits[info.param].name ||
                                                     std::isalpha(static_cast<unsigned char>(at[-1]))
                                                 ? *at
                                                 : char(std::toupper(static_cast<unsigned char>(*at)));
                             return name;
                         });

} // namespace
