// The load of the sample circuit with its imports, and a stub set on its road, with one allocation
// failing, beside another edited map: each ends whole or refused with its one line, the other map as the
// user left it and the editor going on.
#include "app/allocation_sweep.h"
#include "app/resource_classes/map/map_support.h"

#include "general/parallel_for.h"

#include <algorithm>
#include <filesystem>
#include <string>

namespace {

using AllocationSweep::Bystander;
using AllocationSweep::failingAt;
using AllocationSweep::leavesOut;
using AllocationSweep::Lines;
using AllocationSweep::stripes;
using AllocationSweep::SweptLoad;
using AllocationSweep::treeOf;

class MapLoadAllocationSweep : public MapTesting::MapShellTest, public testing::WithParamInterface<unsigned>
{
protected:
    void SetUp() override
    {
        MapShellTest::SetUp();
        circuitPath = copyCircuit();
        // The other map, with the user's edit, which no run may change.
        createMapFromMenu();
        ASSERT_NE(map("new_map"), nullptr);
        App::executeLine("/new_map/env/atmosphere_density = 0.5");
        other = Bystander("new_map", "");
        printed();
    }

    const System::ParallelismLimit serial{1};
    std::string circuitPath;
    Bystander other;
};

// A road tile that cannot be bent for lack of memory leaves its connection unbent with a line, as a tile
// too large to bend does; the map loads.
bool unbent(const std::string& line)
{
    return line.starts_with("Unable to bend tile ") && line.ends_with(": Out of memory");
}

// The circuit's load makes more allocations (about 2000) than CI has time to fail each: every one of the
// first 600 (the map's XML read and its first import), then one in 4.
TEST_P(MapLoadAllocationSweep, EveryLoadOfTheCircuitIsWholeOrGoneWithItsLine)
{
    SweptLoad load(
        "circuit", circuitPath, [this] { return printed(); }, unbent);
    load.takeClean();
    ASSERT_FALSE(HasFatalFailure());
    AllocationSweep::sweep(
        [&](std::uint64_t failing) {
            const bool failed = load.loadFailingAt(failing);
            other.expectUnchanged();
            return failed;
        },
        {GetParam(), stripes}, {600, 4});
}

INSTANTIATE_TEST_SUITE_P(Stripes, MapLoadAllocationSweep, testing::Range(0u, stripes));

// A stub named on a road's node, which imports a graph mesh the map does not hold yet: the stub is set
// whole, or refused with its one line and the map as it was (but for the import, once it is made). Each
// run loads the map again; a small one, since the sweep runs whole in one test.
TEST_F(MapLoadAllocationSweep, EveryStubSetIsWholeOrRefusedWithItsLine)
{
    const std::string path = write("samples/stubs.map", R"(<map><xtracks><track name="road"><nodes>
<node id="0" name="node0" position="0,0,0" direction="-1,0,0" y_align="0,1,0" width="1" height="1"/>
</nodes><connections/></track></xtracks></map>)");
    App::loadResource(path.c_str());
    ASSERT_NE(map("stubs"), nullptr);
    printed();
    const Lines before = treeOf("/stubs");
    const StringTemplate<char> line = "/stubs/xtracks/road/nodes/node0/inbound_stub = samples/road.gra";
    const auto setStub = [&] { App::executeLine(line); };
    setStub();
    const Lines cleanLines = printed();
    const Lines set = treeOf("/stubs");
    ASSERT_NE(set, before) << testing::PrintToString(cleanLines);
    // A set refused once the file is imported leaves the import in the map, as a drop of the file would.
    App::executeLine("/stubs/xtracks/road/nodes/node0/inbound_stub = <none>");
    const Lines imported = treeOf("/stubs");
    App::executeLine("/stubs/unload");
    printed();
    AllocationSweep::sweep([&](std::uint64_t failing) {
        App::loadResource(path.c_str());
        printed();
        EXPECT_EQ(treeOf("/stubs"), before);
        const bool failed = failingAt(failing, setStub);
        const Lines lines = printed();
        const Lines tree = treeOf("/stubs");
        if (tree == set) {
            // A line of the set that could not get memory is left out (the import's, the echo of the
            // value): the set is done all the same.
            EXPECT_TRUE(leavesOut(cleanLines, lines)) << testing::PrintToString(lines);
        } else {
            EXPECT_TRUE(tree == before || tree == imported) << testing::PrintToString(tree);
            // The lines of the set until it failed, then the one line that says so.
            const std::string refused = "Unable to run '" + std::string(line.c_str()) + "': out of memory";
            EXPECT_TRUE(!lines.empty() && lines.back() == refused &&
                        leavesOut(cleanLines, Lines(lines.begin(), lines.end() - 1)))
                << testing::PrintToString(lines);
        }
        other.expectUnchanged();
        App::executeLine("/stubs/unload");
        printed();
        return failed;
    });
}

} // namespace
