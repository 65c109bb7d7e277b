// Tests of the hash tables, the owning containers and the index registry over integer and pointer
// keys; the string-keyed tables and the set are tested with the string type.
#include "container/hashtable.h"

#include "container/array.h"

#include "general/exception.h"
#include "support/hash_invariants.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace App {
// Without members this is enough here: the registry tests compare only addresses, and objects in
// an array have distinct addresses even when their class is empty.
class BaseEntity
{
};
} // namespace App

using App::BaseEntity;

namespace {

// Fixes the argument type to unsigned, so the expected hash is computed for the same key type as
// in the table.
unsigned stdHashOf(unsigned key)
{
    return StdHash::hash(key);
}

// Keys with hashes chosen by the test: the hash is the key modulo 1000, so 5 and 1005 collide.
struct ModuloHash
{
    static unsigned hash(unsigned key) { return key % 1000; }
};
using ModuloTable = GenericHashTable<unsigned, int, ModuloHash, Strategy::Primitive, Strategy::Primitive>;

} // namespace

// ---- growth and shrinking ---------------------------------------------------------------------------

TEST(GenericHashTable, NewTableHasFourSlotsAndNoEntry)
{
    IndexTable<int> table;
    EXPECT_EQ(table.capacity(), 4u);
    EXPECT_EQ(table.count(), 0u);
}

TEST(GenericHashTable, GrowsBeforePassingEightyPercentLoad)
{
    // The largest count at each capacity; one more key doubles the capacity first.
    const struct
    {
        unsigned capacity;
        unsigned largestCount;
    } cases[] = {{4, 3}, {8, 6}, {16, 12}, {32, 25}, {64, 51}};
    // One table runs through all rows, so each row starts where the last one grew. At capacity 32,
    // 25 entries are 78 percent and fit, while a 26th would make 81 percent, so the table goes to
    // 64 first.
    IndexTable<int> table;
    unsigned key = 0;
    for (const auto& step : cases) {
        while (table.count() < step.largestCount)
            table.set(key++, 1);
        EXPECT_EQ(table.capacity(), step.capacity) << "count " << table.count();
        table.set(key++, 1);
        EXPECT_EQ(table.capacity(), step.capacity * 2) << "count " << table.count();
        EXPECT_TRUE(hashTableIsSound(table, [](unsigned k) { return stdHashOf(k); }));
    }
}

TEST(GenericHashTable, InsertingFindOfPresentKeyStillGrows)
{
    IndexTable<int> table;
    for (unsigned key = 0; key < 3; ++key)
        table.set(key, 1);
    bool created = true;
    // Room is made before the key is looked up. With 3 of 4 slots used, a fourth entry would pass
    // the limit, so the capacity becomes 8 although key 1 is present and no entry is added.
    IndexTable<int>::Carrier* slot = table.find(1u, true, &created);
    EXPECT_FALSE(created);
    EXPECT_TRUE(slot->occupied);
    EXPECT_EQ(table.capacity(), 8u);
    EXPECT_EQ(table.count(), 3u);
}

TEST(GenericHashTable, ShrinksBelowTwentyPercentLoad)
{
    // Erasing from a full table: the capacity halves when the count falls to the given value.
    const struct
    {
        unsigned capacity;
        unsigned shrinkAt;
    } cases[] = {{8, 1}, {16, 3}, {32, 6}};
    for (const auto& step : cases) {
        IndexTable<int> table;
        unsigned key = 0;
        // Fills only until the capacity is first reached, for example 4 keys for capacity 8, so
        // the erases start well above the lower limit.
        while (table.capacity() < step.capacity)
            table.set(key++, 1);
        // Stops one entry above the limit, so that the single erase further down is the one that
        // halves the table. At capacity 16, 4 entries are 25 percent and stay, and 3 are under 19
        // percent.
        while (table.count() > step.shrinkAt + 1)
            table.erase(table.locate(--key));
        EXPECT_EQ(table.capacity(), step.capacity);
        table.erase(table.locate(--key));
        EXPECT_EQ(table.count(), step.shrinkAt);
        EXPECT_EQ(table.capacity(), step.capacity / 2);
    }
}

TEST(GenericHashTable, TableOfFourSlotsNeverShrinks)
{
    IndexTable<int> table;
    table.set(1u, 1);
    // An empty table is below any load limit, but four slots are the smallest capacity.
    table.erase(table.locate(1u));
    EXPECT_EQ(table.capacity(), 4u);
    EXPECT_EQ(table.count(), 0u);
}

// ---- probing and erase by backward shift ------------------------------------------------------------

TEST(GenericHashTable, EraseShiftsFollowingRunBack)
{
    struct Case
    {
        const char* name;
        std::vector<unsigned> keys; // inserted in order; hash = key at capacity 4
        unsigned erased;
        std::vector<unsigned> slotsAfter; // key per slot, 0 for an unoccupied slot
    };
    // The slot is the key modulo 4. In the third case 2 and 3 sit in their own slots and 6, which
    // wants slot 2, wraps to slot 0. Erasing 2 leaves 3 where it belongs and brings 6 back across
    // the end into slot 2. Moving 3 instead would put it before its ideal slot, where a search
    // starting at slot 3 would miss it.
    const Case cases[] = {
        {"run of three", {5, 9, 13}, 5, {0, 9, 13, 0}},
        {"run wraps to slot 0", {3, 7}, 3, {0, 0, 0, 7}},
        {"entry at its ideal slot stays", {2, 3, 6}, 2, {0, 0, 6, 3}},
        {"erase last of run", {5, 9, 13}, 13, {0, 5, 9, 0}},
    };
    for (const Case& c : cases) {
        IndexTable<unsigned> table;
        for (unsigned key : c.keys)
            table.set(key, key);
        // Three entries are the most that four slots take, so the slot numbers expected below hold
        // only without growth.
        ASSERT_EQ(table.capacity(), 4u) << c.name;
        table.erase(table.locate(c.erased));
        for (unsigned i = 0; i < 4; ++i) {
            const auto& slot = table.slot(i);
            EXPECT_EQ(slot.occupied ? slot.value() : 0u, c.slotsAfter[i]) << c.name << ", slot " << i;
        }
        // Every remaining key must still be reachable from its ideal slot. A gap left inside a run
        // would end the search too early.
        for (unsigned key : c.keys) {
            unsigned value = 0;
            EXPECT_EQ(table.query(key, value), key != c.erased) << c.name << ", key " << key;
        }
    }
}

TEST(GenericHashTable, KeysWithSameHashAreKeptApart)
{
    ModuloTable table;
    table.set(5u, 1);
    // Hashes to 5 like the key before it, so only comparing the keys themselves tells the two
    // apart.
    table.set(1005u, 2);
    int value = 0;
    EXPECT_TRUE(table.query(5u, value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(table.query(1005u, value));
    EXPECT_EQ(value, 2);
    EXPECT_EQ(table.count(), 2u);
}

TEST(GenericHashTable, LongLongKeysWithEqualLowHalvesAreDifferentKeys)
{
    GenericHashTable<long long, int, StdHash, Strategy::Primitive, Strategy::Primitive> table;
    const long long low = 0x12345678LL;
    // Differs from the other key only in bit 32. A comparison cut to 32 bits would overwrite the
    // first value and leave a count of 1.
    const long long high = (1LL << 32) | low;
    EXPECT_EQ(StdHash::hash(low), StdHash::hash(high));
    table.set(low, 1);
    table.set(high, 2);
    int value = 0;
    EXPECT_TRUE(table.query(high, value));
    EXPECT_EQ(value, 2);
    EXPECT_EQ(table.count(), 2u);
}

TEST(GenericHashTable, PointerKeysCompareWholeAddresses)
{
    // Two addresses whose folded hashes are equal are still two keys.
    const auto first = reinterpret_cast<const void*>(std::uintptr_t{0x10});
    // The upper 32 bits of this address are 0x10, the same value as the lower half of the first
    // one. The addresses serve as keys only and are never read through.
    const auto second = reinterpret_cast<const void*>(std::uintptr_t{0x1} << 36);
    ASSERT_EQ(StdHash::hash(first), StdHash::hash(second));
    PointerTable<int> table;
    table.set(first, 1);
    table.set(second, 2);
    int value = 0;
    EXPECT_TRUE(table.query(first, value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(table.query(second, value));
    EXPECT_EQ(value, 2);
}

TEST(GenericHashTable, NewPlainValueStartsAsZero)
{
    PointerTable<double*> table;
    int anchor = 0;
    bool created = false;
    // The slot is read directly after its creation, before anything is stored, so a null pointer
    // here comes from the table itself.
    EXPECT_EQ(table.find(&anchor, true, &created)->value(), nullptr);
    EXPECT_TRUE(created);
}

TEST(GenericHashTable, ClearReturnsToFourEmptySlots)
{
    IndexTable<int> table;
    for (unsigned key = 0; key < 40; ++key)
        table.set(key, 1);
    // The 26th key takes the table from 32 to 64 slots, and 40 entries stay within the limit of
    // 51.
    ASSERT_EQ(table.capacity(), 64u);
    table.clear();
    EXPECT_EQ(table.capacity(), 4u);
    EXPECT_EQ(table.count(), 0u);
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_FALSE(table.slot(i).occupied);
}

TEST(GenericHashTable, ExportListsValuesInSlotOrder)
{
    const struct
    {
        std::vector<unsigned> keys; // hash = key; capacity 4
        std::vector<unsigned> exported;
    } cases[] = {{{}, {}}, {{13, 9, 5}, {13, 9, 5}}, {{3, 7}, {7, 3}}, {{2, 1}, {1, 2}}};
    // Order follows the slots, not the inserts: 3 takes slot 3 and 7 wraps to slot 0, so 7 comes
    // first. The keys 13, 9 and 5 all want slot 1 and keep their insertion order.
    for (const auto& c : cases) {
        IndexTable<unsigned> table;
        for (unsigned key : c.keys)
            table.set(key, key);
        // Longer than any expected result, so the export must also cut the array to the entry
        // count, down to 0 for an empty table.
        Array<unsigned, Strategy::Primitive> values(9);
        table.exportTo(values);
        ASSERT_EQ(values.count(), c.exported.size());
        EXPECT_EQ(std::vector<unsigned>(values.data(), values.data() + values.count()), c.exported);
    }
}

TEST_F(HashTableTest, ClassValuesLiveExactlyAsLongAsTheirEntries)
{
    {
        IndexTable<Counted> table;
        for (unsigned key = 0; key < 50; ++key)
            table.find(key, true)->value().value = static_cast<int>(key);
        // The table has more slots than entries here, so the exact count shows that unoccupied
        // slots hold no living object.
        EXPECT_EQ(Counted::alive, 50);
        for (unsigned key = 0; key < 45; ++key)
            table.erase(table.locate(key));
        EXPECT_EQ(Counted::alive, 5);
        // A Counted of its own, therefore declared only after the count of 5 has been checked. It
        // ends with the same block as the table, before the final check for 0.
        Counted out;
        EXPECT_TRUE(table.query(47u, out));
        EXPECT_EQ(out.value, 47);
    }
    EXPECT_EQ(Counted::alive, 0);
}

// ---- randomized comparison with the standard containers ---------------------------------------------

TEST(GenericHashTable, RandomOperationsMatchUnorderedMap)
{
    // The fixed seed repeats the same sequence in every run, so a failure can be reproduced.
    std::mt19937 random(20261214);
    IndexTable<unsigned> table;
    std::unordered_map<unsigned, unsigned> model;
    // A small key range keeps runs long and makes erases hit present keys often; phases of mostly
    // inserting and mostly erasing drive the table through growth and shrinking.
    for (int operation = 0; operation < 100000; ++operation) {
        const unsigned key = random() % 400;
        const bool filling = (operation / 5000) % 2 == 0;
        const unsigned kind = random() % 10;
        // While filling, kinds 0 to 5 insert and 6 to 8 erase. In the other phase 0 to 2 insert
        // and 3 to 8 erase. Kind 9 is a query in both. The phase changes every 5000 operations.
        if (kind < (filling ? 6u : 3u)) {
            table.set(key, static_cast<unsigned>(operation));
            model[key] = static_cast<unsigned>(operation);
        } else if (kind < 9) {
            // The key is often absent. Passing on the result of a failed locate must then change
            // nothing, just as the model's erase does.
            table.erase(table.locate(key));
            model.erase(key);
        } else {
            unsigned value = 0;
            const auto found = model.find(key);
            ASSERT_EQ(table.query(key, value), found != model.end());
            if (found != model.end()) {
                ASSERT_EQ(value, found->second);
            }
        }
        ASSERT_EQ(table.count(), model.size());
        if (operation % 16 == 0) {
            ASSERT_TRUE(hashTableIsSound(table, [](unsigned k) { return stdHashOf(k); }));
        }
    }
    // The counts were equal after every operation, so finding each model entry also rules out
    // extra keys in the table.
    for (const auto& [key, value] : model) {
        unsigned stored = 0;
        ASSERT_TRUE(table.query(key, stored));
        ASSERT_EQ(stored, value);
    }
}

TEST(GenericHashTable, RandomCollidingKeysMatchUnorderedMap)
{
    // Only 7 distinct hashes: every probe run is long and erases shift across the wrap.
    struct SevenHashes
    {
        // Keys with the same remainder, such as 3 and 10, share the full hash and not merely a
        // slot. The product wraps in unsigned arithmetic.
        static unsigned hash(unsigned key) { return (key % 7) * 0x9E3779B9u; }
    };
    std::mt19937 random(11);
    GenericHashTable<unsigned, unsigned, SevenHashes, Strategy::Primitive, Strategy::Primitive> table;
    std::unordered_map<unsigned, unsigned> model;
    for (int operation = 0; operation < 100000; ++operation) {
        // Sixty keys over seven hashes put 8 or 9 keys on each hash.
        const unsigned key = random() % 60;
        if (random() % 2 == 0) {
            table.set(key, key * 3);
            model[key] = key * 3;
        } else {
            table.erase(table.locate(key));
            model.erase(key);
        }
        ASSERT_EQ(table.count(), model.size());
        if (operation % 8 == 0) {
            ASSERT_TRUE(hashTableIsSound(table, [](unsigned k) { return SevenHashes::hash(k); }));
        }
    }
    for (const auto& [key, value] : model) {
        unsigned stored = 0;
        ASSERT_TRUE(table.query(key, stored));
        ASSERT_EQ(stored, value);
    }
}

// ---- owning containers ------------------------------------------------------------------------------

TEST_F(HashTableTest, ClearDeletesEachObjectOnceAndContainerRefills)
{
    IndexContainer<Counted> container;
    for (unsigned key = 0; key < 30; ++key)
        container.define(key);
    container.clear();
    EXPECT_EQ(Counted::alive, 0);
    // Counts deletions separately from living objects, so an object deleted twice would show as
    // more than 30.
    EXPECT_EQ(Counted::deleted, 30);
    EXPECT_EQ(container.capacity(), 4u);
    EXPECT_EQ(container.count(), 0u);
    container.define(3u);
    EXPECT_EQ(container.count(), 1u);
}

TEST_F(HashTableTest, ErasedObjectSurvivesContainer)
{
    Counted* erased = nullptr;
    {
        PointerContainer<Counted> container;
        int anchors[2];
        erased = container.define(&anchors[0]);
        container.define(&anchors[1]);
        // Erase takes the entry out but leaves the object to the caller. The second object is
        // still owned and goes with the container, so one remains alive, and the test has to
        // delete it.
        container.erase(container.locate(&anchors[0]));
    }
    EXPECT_EQ(Counted::alive, 1);
    delete erased;
}

// ---- index registry ---------------------------------------------------------------------------------

namespace {
// A registry whose counter the tests can place.
class PlacedRegistry : public IndexRegistry
{
public:
    // Reaching the wrap by adding would take about four billion calls.
    void place(unsigned counter) { next = counter; }
};
} // namespace

TEST(IndexRegistry, HandsOutIndicesInTurnAndSkipsTakenOnes)
{
    PlacedRegistry registry;
    BaseEntity entities[4];
    EXPECT_EQ(registry.add(&entities[0]), 0u);
    EXPECT_EQ(registry.add(&entities[1]), 1u);
    // Puts the counter back on an index in use, so add has to step over 0 and 1 before it finds 2.
    registry.place(0);
    EXPECT_EQ(registry.add(&entities[2]), 2u);
    EXPECT_EQ(registry.lookup(1), &entities[1]);
    EXPECT_EQ(registry.lookup(7), nullptr);
}

TEST(IndexRegistry, RemovedIndexIsNotHandedOutAgainBeforeWrap)
{
    IndexRegistry registry;
    BaseEntity entities[4];
    for (int i = 0; i < 3; ++i)
        registry.add(&entities[i]);
    registry.remove(1);
    EXPECT_EQ(registry.lookup(1), nullptr);
    // Index 1 is free again, but the counter already stands at 3 and moves only forwards. An index
    // someone still holds after the removal therefore does not soon name another entity.
    EXPECT_EQ(registry.add(&entities[3]), 3u);
}

TEST(IndexRegistry, CounterWrapsBeforeNoIndex)
{
    PlacedRegistry registry;
    BaseEntity entities[4];
    registry.add(0, &entities[0]);
    registry.place(0xFFFFFFFEu);
    EXPECT_EQ(registry.add(&entities[1]), 0xFFFFFFFEu);
    // After 0xFFFFFFFE the counter passes over noIndex and restarts at 0. That index was taken
    // explicitly above, so the next free one is 1.
    EXPECT_EQ(registry.add(&entities[2]), 1u);
    EXPECT_EQ(registry.lookup(IndexRegistry::noIndex), nullptr);
}

TEST(IndexRegistry, ExplicitIndexTakenThrowsAndKeepsFirstEntity)
{
    IndexRegistry registry;
    BaseEntity first;
    BaseEntity second;
    registry.add(5, &first);
    try {
        // Must throw before anything is stored, because the lookup below still expects the first
        // entity under index 5.
        registry.add(5, &second);
        FAIL() << "no exception";
    } catch (const Except::Program::UniquenessViolation& failure) {
        EXPECT_STREQ(failure.message(), "Index 5 already in use");
    }
    EXPECT_EQ(registry.lookup(5), &first);
    // The explicit index did not move the counter.
    EXPECT_EQ(registry.add(&second), 0u);
}

TEST(IndexRegistry, RemoveOfUnregisteredIndexThrows)
{
    IndexRegistry registry;
    try {
        // Removing an unknown index is an error, whereas looking one up just gives null.
        registry.remove(12);
        FAIL() << "no exception";
    } catch (const Except::Program::ParameterFault& failure) {
        EXPECT_STREQ(failure.message(), "Index 12 was not in use");
    }
}

TEST(IndexRegistry, RandomOperationsMatchModel)
{
    std::mt19937 random(5);
    PlacedRegistry registry;
    std::map<unsigned, BaseEntity*> model;
    // Starts 255 steps before noIndex, so the counter wraps early in the run and most of the
    // operations happen after it.
    unsigned counter = 0xFFFFFF00u;
    registry.place(counter);
    BaseEntity entity;
    for (int operation = 0; operation < 100000; ++operation) {
        const unsigned kind = random() % 3;
        // An empty model forces an add, because the removal below needs an entry to pick and would
        // otherwise divide by a size of 0.
        if (kind == 0 || model.empty()) {
            // Repeats the rule of the registry: begin at the counter, skip indices in use, wrap
            // before noIndex, and leave the counter one past the index handed out.
            unsigned expected = counter;
            while (model.count(expected) != 0)
                expected = expected + 1 == IndexRegistry::noIndex ? 0 : expected + 1;
            counter = expected + 1 == IndexRegistry::noIndex ? 0 : expected + 1;
            ASSERT_EQ(registry.add(&entity), expected);
            model[expected] = &entity;
        } else if (kind == 1) {
            auto victim = model.begin();
            std::advance(victim, random() % model.size());
            registry.remove(victim->first);
            model.erase(victim);
        } else {
            // Picks the next index or one of the 63 before it, a mix of present, removed and
            // unused ones. Shortly after the wrap the subtraction runs below 0 to the high
            // indices, which lookup must handle as well.
            const unsigned index = counter - random() % 64;
            ASSERT_EQ(registry.lookup(index), model.count(index) != 0 ? &entity : nullptr);
        }
    }
}
