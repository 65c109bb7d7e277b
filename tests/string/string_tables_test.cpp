// Tests of the hash tables keyed by the string type and of the hash set of texts.
#include "string/string_tables.h"

#include "container/array.h"
#include "support/hash_invariants.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

unsigned stdHashOf(const StringTemplate<char>& key)
{
    return StdHash::hash(key);
}

// Fails its construction on demand, as an allocation failure would.
struct FailingConstruction
{
    // Shared by all objects of the type, so a test that sets it must set it back before the next
    // construction that should succeed.
    static inline bool fail = false;
    FailingConstruction()
    {
        if (fail)
            throw std::bad_alloc();
    }
};

} // namespace

TEST(GenericHashTable, StringKeysAreCaseSensitive)
{
    HashTable<int> table;
    table.set("Name", 1);
    table.set("name", 2);
    int value = 0;
    EXPECT_TRUE(table.query("Name", value));
    // If the keys were folded to one case, the second set() would have replaced this 1 with 2 and
    // left a single entry.
    EXPECT_EQ(value, 1);
    EXPECT_EQ(table.count(), 2u);
}

TEST(GenericHashTable, QueryOfAbsentKeyLeavesOutputAlone)
{
    HashTable<int> table;
    table.set("present", 1);
    // A value other than 0, so that an output that was zeroed on a miss would be noticed.
    int value = 42;
    EXPECT_FALSE(table.query("absent", value));
    EXPECT_EQ(value, 42);
}

TEST(GenericHashTable, SetOverwritesValueOfPresentKey)
{
    HashTable<int> table;
    table.set("key", 1);
    table.set("key", 2);
    int value = 0;
    EXPECT_TRUE(table.query("key", value));
    EXPECT_EQ(value, 2);
    EXPECT_EQ(table.count(), 1u);
}

TEST(GenericHashTable, AdoptTakesEntriesAndEmptiesSource)
{
    HashTable<int> source;
    // Each key is the decimal text of its value, which is why the query for "13" below expects 13.
    for (int i = 0; i < 20; ++i)
        source.set(StringTemplate<char>(i), i);
    HashTable<int> target;
    target.set("old", 1);
    // The target's earlier entry is dropped, not merged: the count becomes 20, not 21, and "old"
    // is no longer found.
    target.adopt(source);
    EXPECT_EQ(target.count(), 20u);
    EXPECT_EQ(source.count(), 0u);
    // Having held twenty entries, the source must be back at four slots, not merely emptied.
    EXPECT_EQ(source.capacity(), 4u);
    int value = 0;
    EXPECT_TRUE(target.query("13", value));
    EXPECT_EQ(value, 13);
    EXPECT_FALSE(target.query("old", value));
    // Adopting itself must change nothing; taking the entries and then emptying the source would
    // lose all twenty.
    target.adopt(target);
    EXPECT_EQ(target.count(), 20u);
}

TEST(GenericHashTable, ExportCopiesClassValues)
{
    IndexTable<StringTemplate<char>, Strategy::Adopt> table;
    table.set(1u, "one");
    table.set(2u, "two");
    Array<StringTemplate<char>, Strategy::Adopt> names;
    table.exportTo(names);
    ASSERT_EQ(names.count(), 2u);
    EXPECT_TRUE(names.data()[0] == "one");
    EXPECT_TRUE(names.data()[1] == "two");
    StringTemplate<char> kept;
    // Querying after the export shows that the table still has its text: a value moved out into
    // the array would no longer equal "one".
    EXPECT_TRUE(table.query(1u, kept));
    EXPECT_TRUE(kept == "one");
}

TEST(GenericHashTable, RandomStringOperationsMatchUnorderedMap)
{
    std::mt19937 random(7);
    HashTable<int> table;
    std::unordered_map<std::string, int> model;
    std::vector<StringTemplate<char>> keys;
    // Gives 300 distinct keys of differing lengths, from "key0" to "key2367781".
    for (int i = 0; i < 300; ++i)
        keys.emplace_back(("key" + std::to_string(i * 7919)).c_str());
    for (int operation = 0; operation < 100000; ++operation) {
        const StringTemplate<char>& key = keys[random() % keys.size()];
        // Phases of 4000 operations alternate. While filling, 60% of the operations set and 30%
        // erase; while draining, the shares are reversed. One in ten is a query in both. The table
        // thus grows and shrinks repeatedly.
        const bool filling = (operation / 4000) % 2 == 0;
        const unsigned kind = random() % 10;
        if (kind < (filling ? 6u : 3u)) {
            // The operation number differs at every set, so a query that returns a stale value
            // cannot pass by chance.
            table.set(key, operation);
            model[key.c_str()] = operation;
        } else if (kind < 9) {
            // The key is often absent, and locate() then gives an unoccupied slot. Erasing that
            // must do nothing, as the count comparison below confirms.
            table.erase(table.locate(key));
            model.erase(key.c_str());
        } else {
            int value = 0;
            const auto found = model.find(key.c_str());
            ASSERT_EQ(table.query(key, value), found != model.end());
            if (found != model.end()) {
                ASSERT_EQ(value, found->second);
            }
        }
        ASSERT_EQ(table.count(), model.size());
        if (operation % 16 == 0) {
            ASSERT_TRUE(hashTableIsSound(table, [](const StringTemplate<char>& k) { return stdHashOf(k); }));
        }
    }
}

TEST_F(HashTableTest, DefineTwiceGivesOneObject)
{
    HashContainer<Counted> container;
    Counted* first = container.define("a");
    EXPECT_EQ(container.define("a"), first);
    // A second object made for the repeated key and kept alive would raise this to 2.
    EXPECT_EQ(Counted::alive, 1);
}

TEST_F(HashTableTest, InsertUnderPresentKeyKeepsFirstObject)
{
    HashContainer<Counted> container;
    Counted* first = new Counted;
    // This one lives on the stack, so the container must not take it over when it refuses the
    // insert: deleting it would be undefined behaviour. The null result tells the caller that the
    // object was not taken.
    Counted second;
    EXPECT_EQ(container.insert("a", first), first);
    EXPECT_EQ(container.insert("a", &second), nullptr);
    EXPECT_EQ(container.define("a"), first);
    EXPECT_EQ(Counted::deleted, 0);
}

TEST(GenericHashContainer, FailedDefineLeavesNoEntry)
{
    HashContainer<FailingConstruction> container;
    container.define("kept");
    FailingConstruction::fail = true;
    // The object's constructor throws in the middle of define(). Afterwards the count must still
    // be 1 and the key's slot unoccupied, so that a later define() of the same key can succeed.
    EXPECT_THROW(container.define("lost"), std::bad_alloc);
    FailingConstruction::fail = false;
    EXPECT_EQ(container.count(), 1u);
    EXPECT_FALSE(container.locate("lost")->occupied);
    EXPECT_NE(container.define("lost"), nullptr);
}

TEST(GenericHashSet, SetKeepsOneCopyAndUnsetReportsPresence)
{
    GenericHashSet<StringTemplate<char>> set;
    set.set("name");
    set.set("name");
    EXPECT_EQ(set.count(), 1u);
    EXPECT_TRUE(set.isSet("name"));
    EXPECT_TRUE(set.unset("name"));
    // The first unset() removed the single copy, so the second finds nothing, although set() was
    // called twice.
    EXPECT_FALSE(set.unset("name"));
    EXPECT_FALSE(set.isSet("name"));
}

TEST(GenericHashSet, RangeLocateMatchesWholeRunOnly)
{
    GenericHashSet<StringTemplate<char>> operators;
    operators.set("+=");
    const char* line = "a+=b";
    // The key is a run inside a longer text: line + 1 points at "+=b", and only the length 2
    // limits it to "+=". No terminator follows the run, so hash and comparison must both go by the
    // length.
    EXPECT_TRUE(operators.locate(StdHash::hash(2, line + 1), line + 1, 2)->occupied);
    // A run of length 1 is "+", which is only the start of the stored "+=" and must not match it.
    EXPECT_FALSE(operators.locate(StdHash::hash(1, line + 1), line + 1, 1)->occupied);
    operators.set("+");
    const auto* plus = operators.locate(StdHash::hash(1, line + 1), line + 1, 1);
    ASSERT_TRUE(plus->occupied);
    EXPECT_TRUE(plus->key == "+");
}

TEST(GenericHashSet, RandomOperationsMatchUnorderedSet)
{
    std::mt19937 random(3);
    GenericHashSet<StringTemplate<char>> set;
    std::unordered_set<std::string> model;
    for (int operation = 0; operation < 100000; ++operation) {
        const std::string key = "n" + std::to_string(random() % 250);
        // Phases of 3000 operations alternate between 70% and 30% insertions, the rest being
        // removals, over 250 possible keys.
        const bool filling = (operation / 3000) % 2 == 0;
        if (random() % 10 < (filling ? 7u : 3u)) {
            set.set(key.c_str());
            model.insert(key);
        } else {
            // The model's erase() returns how many keys it removed, 0 or 1, which must agree with
            // the presence that unset() reports.
            ASSERT_EQ(set.unset(key.c_str()), model.erase(key) == 1);
        }
        ASSERT_EQ(set.count(), model.size());
        if (operation % 16 == 0) {
            ASSERT_TRUE(hashTableIsSound(set, [](const StringTemplate<char>& k) { return stdHashOf(k); }));
        }
    }
    // The counts are already equal, so finding every key of the model in the set proves that both
    // hold the same keys.
    for (const std::string& key : model)
        ASSERT_TRUE(set.isSet(key.c_str()));
}
