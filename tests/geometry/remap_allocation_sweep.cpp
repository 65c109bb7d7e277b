// A program of its own, since it replaces operator new: the name tables of a geometry rebuilt after its
// objects moved, with one allocation failing (or every one from it on), for every allocation the rebuild
// makes. A rebuild that fails leaves every table as it was before, never half filled, and one with enough
// memory afterwards links the geometry whole.
#include "geometry/cgs.h"

#include "support/allocation_sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

using Geometry = CGS::Geometry<CGS::StdDef>;
using Entries = std::vector<std::pair<std::string, std::vector<unsigned>>>;

// The entries of the table, name and path, in name order.
Entries entriesOf(const CGS::NameTable& table)
{
    Entries entries;
    for (unsigned i = 0; i < table.capacity(); ++i) {
        const auto& slot = table.slot(i);
        if (!slot.occupied)
            continue;
        const CGS::Path& path = slot.value();
        entries.emplace_back(slot.key.c_str(), std::vector<unsigned>(path.begin(), path.end()));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

struct TTables
{
    Entries objects, wheels, accelerators, animators;

    bool operator==(const TTables&) const = default;
};

TTables tablesOf(const Geometry& geometry)
{
    return {entriesOf(geometry.objectTable), entriesOf(geometry.wheelTable),
            entriesOf(geometry.acceleratorTable), entriesOf(geometry.animatorTable)};
}

// The trailer sample with its name tables built, then its first and last top-level objects exchanged:
// the paths the tables hold for them are out of date.
void loadMovedTrailer(Geometry& geometry)
{
    ASSERT_TRUE(geometry.loadFromFile(VESTREL_DATA "/samples/trailer.cgs"));
    geometry.remap(-1);
    auto& objects = geometry.object_field;
    ASSERT_GT(objects.count(), 1u);
    geometry.refreshNames();
    CGS::SubGeometryA<CGS::StdDef> first;
    first.adopt(objects[0]);
    objects[0].adopt(objects[objects.count() - 1]);
    objects[objects.count() - 1].adopt(first);
}

TEST(RemapAllocationSweep, AFailedRemapLeavesEveryTableAsItWas)
{
    Geometry reference;
    loadMovedTrailer(reference);
    const TTables before = tablesOf(reference);
    reference.remap(-1);
    const TTables after = tablesOf(reference);
    ASSERT_NE(before, after);
    ASSERT_FALSE(after.animators.empty());

    for (const AllocationFailure::Failing mode :
         {AllocationFailure::Failing::One, AllocationFailure::Failing::FromThenOn}) {
        SCOPED_TRACE(mode == AllocationFailure::Failing::One ? "one failing" : "failing from then on");
        AllocationSweep::sweep([&](std::uint64_t failing) {
            Geometry geometry;
            loadMovedTrailer(geometry);
            bool raised = false;
            const bool failed = AllocationSweep::failingAt(
                failing,
                [&] {
                    try {
                        geometry.remap(-1);
                    } catch (const std::bad_alloc&) {
                        raised = true;
                    }
                },
                AllocationFailure::Counting::All, mode);
            EXPECT_EQ(raised, failed);
            const TTables left = tablesOf(geometry);
            // The tables are whole before the parts are linked through them, which may fail in turn.
            EXPECT_TRUE(left == (raised ? before : after) || (raised && left == after));
            geometry.remap(-1);
            EXPECT_EQ(tablesOf(geometry), after);
            EXPECT_TRUE(geometry.checkIntegrity()) << CGS::geometryReport.c_str();
            return failed;
        });
    }
}

} // namespace
