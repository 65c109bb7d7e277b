// The unload of an edited map with one allocation failing, for every allocation it makes, beside another
// open, edited map: a user short of memory unloads one to free some, so each unload frees its map with
// its line, and the other map stays as the user left it.
#include "app/allocation_sweep.h"
#include "app/resource_classes/map/map_support.h"

#include "general/parallel_for.h"

#include <string>

namespace {

using AllocationSweep::Bystander;
using AllocationSweep::stripes;
using AllocationSweep::SweptUnload;

class MapUnloadAllocationSweep : public MapTesting::MapShellTest, public testing::WithParamInterface<unsigned>
{
protected:
    const System::ParallelismLimit serial{1};
};

// The circuit's road tracks, race track, lights and geometries are entities whose folders and menu
// entries go with it. A new map beside it, never saved, holds a light, a race track and a road track the
// user inserted.
TEST_P(MapUnloadAllocationSweep, EveryUnloadOfAnEditedCircuitFreesItWithItsLine)
{
    createMapFromMenu();
    App::MapFile* created = map("new_map");
    ASSERT_NE(created, nullptr);
    App::executeLine("/new_map/env/atmosphere_density = 0.5");
    created->insertLightMenu();
    created->newTrackMenu();
    created->newRoadTrackMenu();
    const Bystander other("new_map", "");
    printed();
    const std::string circuitPath = copyCircuit();
    // The user's edits: a value of its environment, a road node moved (its road bent again) and a
    // geometry deleted; the focus in its road track.
    const auto open = [&] {
        App::loadResource(circuitPath.c_str());
        for (const char* edit :
             {"/circuit/env/atmosphere_density = 0.5", "/circuit/xtracks/road/nodes/node1/position = -2,0,6",
              "/circuit/geometries/prize/delete", "cd /circuit/xtracks/road"})
            App::executeLine(edit);
    };
    SweptUnload unload("circuit", circuitPath, open, [this] { return printed(); });
    unload.takeClean();
    ASSERT_FALSE(HasFatalFailure());
    AllocationSweep::sweep(
        [&](std::uint64_t failing) {
            const bool failed = unload.unloadFailingAt(failing);
            other.expectUnchanged();
            return failed;
        },
        {GetParam(), stripes});
}

INSTANTIATE_TEST_SUITE_P(Stripes, MapUnloadAllocationSweep, testing::Range(0u, stripes));

} // namespace
