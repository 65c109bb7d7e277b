// Tests of the sorted object lists and their sort keys, over elements named by the string type.
#include "container/sortedlist.tpl.h"
#include "string/str_class.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Stands in for a command, a variable or an archive folder: the list reads its name.
struct NamedItem
{
    // Counts the living items, so a test can tell whether a list deleted its elements. The naming
    // constructor delegates to the default one and therefore counts once. An implicit copy would
    // not be counted, so items are handled by pointer.
    static inline int alive = 0;
    StringTemplate<char> name;
    NamedItem() { ++alive; }
    explicit NamedItem(const char* itemName) : NamedItem() { name = itemName; }
    ~NamedItem() { --alive; }
};

// Stands in for a render group (identity), a structure entity (system pointer) and a window (handle).
struct KeyedItem
{
    // Each field is the key of a different sort type in the tests below; a test fills just the one
    // its list reads.
    const void* source = nullptr;
    const double* key = nullptr;
    std::uintptr_t handle = 0;
};

using NameList = Named<List::Vector<NamedItem>>;

// Walks the list in its stored order, so comparing the result checks the order as well as the
// contents.
std::vector<std::string> namesOf(const NameList& list)
{
    std::vector<std::string> names;
    for (const NamedItem* item : list)
        names.emplace_back(item->name.c_str());
    return names;
}

} // namespace

TEST(Sorted, InsertKeepsNameOrderAndRefusesDuplicates)
{
    NameList list;
    for (const char* name : {"b", "a", "c"})
        ASSERT_NE(list.insert(new NamedItem(name)), nullptr);
    // A refused insert returns null and leaves the element with the caller. This one lives on the
    // stack, so a list that kept it would later delete memory that never came from new.
    NamedItem duplicate("b");
    EXPECT_EQ(list.insert(&duplicate), nullptr);
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Sorted, NamesCompareAsUnsignedBytes)
{
    // Listed in the expected order; inserted in reverse.
    const std::vector<std::string> ordered = {"Z", "a", "ab", "abc", "b", "\x7F", "\xE9"};
    // Reverse insertion forces each name to the front. The last name's byte is negative where char
    // is signed, and a signed comparison would put it before "Z".
    NameList list;
    for (auto name = ordered.rbegin(); name != ordered.rend(); ++name)
        list.insert(new NamedItem(name->c_str()));
    EXPECT_EQ(namesOf(list), ordered);
}

TEST(Sorted, IndexOfIsOneBasedAndZeroWhenAbsent)
{
    NameList list;
    EXPECT_EQ(list.find("a"), nullptr);
    NamedItem* a = list.insert(new NamedItem("a"));
    list.insert(new NamedItem("m"));
    // Positions start at 1 here so that 0 can mean absent; at and erase by position count from 0.
    // A key may be a character pointer, a string or the element itself.
    EXPECT_EQ(list.indexOf("a"), 1u);
    EXPECT_EQ(list.indexOf(StringTemplate<char>("m")), 2u);
    EXPECT_EQ(list.indexOf(a), 1u);
    EXPECT_EQ(list.indexOf("q"), 0u);
    EXPECT_EQ(list.find("m")->name, "m");
}

TEST(Sorted, ObtainCreatesOneElementAtItsPlace)
{
    NameList list;
    list.insert(new NamedItem("a"));
    list.insert(new NamedItem("c"));
    // Creates the element, names it after the key and puts it between its neighbours; a second
    // call with the same key must return the same element.
    NamedItem* b = list.obtain("b");
    EXPECT_EQ(b->name, "b");
    EXPECT_EQ(list.obtain("b"), b);
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Sorted, EraseByNameDeletesOnlyAPresentElement)
{
    // The counter is shared by all tests in the program, so it is reset before this one counts.
    NamedItem::alive = 0;
    {
        NameList list;
        list.insert(new NamedItem("a"));
        list.insert(new NamedItem("b"));
        EXPECT_FALSE(list.erase("x"));
        EXPECT_EQ(list.count(), 2u);
        EXPECT_TRUE(list.erase("a"));
        EXPECT_EQ(NamedItem::alive, 1);
        // The unsigned suffix selects erasing by position; a plain 0 could also be read as a null
        // name pointer.
        EXPECT_TRUE(list.erase(0u));
        EXPECT_EQ(list.count(), 0u);
    }
    EXPECT_EQ(NamedItem::alive, 0);
}

TEST(Sorted, ReferenceListNeverDeletes)
{
    // Both items live on the stack and outlive the list, so neither erase nor the list's
    // destructor may delete them; the name is read afterwards to show that the item still exists.
    NamedItem a("a");
    NamedItem b("b");
    {
        Named<List::ReferenceVector<NamedItem>> list;
        list.insert(&b);
        list.insert(&a);
        EXPECT_TRUE(list.erase("a"));
        EXPECT_EQ(list.find("b"), &b);
    }
    EXPECT_EQ(a.name, "a");
}

TEST(Sorted, UnsignedKeysSortTopBitLast)
{
    KeyedItem low;
    KeyedItem top;
    KeyedItem wide;
    low.handle = 1;
    top.handle = 0x80000000u;
    // Inserted in falling order. A signed 32-bit comparison would put the top-bit handle first,
    // and cutting to 32 bits would turn this one into 0.
    wide.handle = std::uintptr_t{0x1} << 40;
    Sorted<List::ReferenceVector<KeyedItem>, Engine::WindowSort> windows;
    windows.insert(&wide);
    windows.insert(&top);
    windows.insert(&low);
    EXPECT_EQ(windows.at(0), &low);
    EXPECT_EQ(windows.at(1), &top);
    EXPECT_EQ(windows.at(2), &wide);
    EXPECT_EQ(windows.find(std::uintptr_t{0x80000000u}), &top);
}

TEST(Sorted, KeysOfEachSortType)
{
    double systems[2];
    int materials[2];
    KeyedItem first;
    KeyedItem second;
    // Elements of one array have a known address order, so first, with the higher address, must
    // come second.
    first.key = &systems[1];
    second.key = &systems[0];

    Sorted<List::ReferenceVector<KeyedItem>, Engine::SystemSort> bySystem;
    bySystem.insert(&first);
    bySystem.insert(&second);
    EXPECT_EQ(bySystem.at(0), &second);
    EXPECT_EQ(bySystem.find(&systems[1]), &first);

    Sorted<List::ReferenceVector<KeyedItem>, PointerSort> byAddress;
    byAddress.insert(&second);
    byAddress.insert(&first);
    // The address order of two separate locals is not fixed, so the expected position is computed
    // from it.
    EXPECT_EQ(byAddress.indexOf(&first), &first < &second ? 1u : 2u);

    Sorted<List::Vector<KeyedItem>, IdentSort> byIdentity;
    // The list owns its elements here because obtain creates one, storing the key in source.
    KeyedItem* group = byIdentity.obtain(static_cast<const void*>(&materials[1]));
    EXPECT_EQ(group->source, &materials[1]);
    EXPECT_EQ(byIdentity.obtain(static_cast<const void*>(&materials[1])), group);
    EXPECT_EQ(byIdentity.find(&materials[0]), nullptr);
}

TEST(SortedDeathTest, RenamedElementIsFatalAtNextInsert)
{
    NameList list;
    list.insert(new NamedItem("a"));
    // Renaming an inserted element breaks the order behind the list's back; the damage is only
    // noticed when the next insert checks it.
    list.insert(new NamedItem("m"))->name = "0";
    NamedItem* late = new NamedItem("q");
    EXPECT_DEATH(list.insert(late), "sort-state corrupted");
    // The fatal insert runs in a child process, so in this process the list never took the element
    // and the test still owns it.
    delete late;
}

TEST(Sorted, RandomOperationsMatchSet)
{
    std::mt19937 random(17);
    NameList list;
    std::set<std::string> model;
    for (int operation = 0; operation < 100000; ++operation) {
        const std::string name = "v" + std::to_string(random() % 400);
        const unsigned kind = random() % 4;
        if (kind == 0) {
            // The pointer owns the item until the list has accepted it. Releasing only after
            // success avoids a leak on a duplicate and a double delete otherwise.
            auto item = std::make_unique<NamedItem>(name.c_str());
            const bool inserted = list.insert(item.get()) != nullptr;
            ASSERT_EQ(inserted, model.insert(name).second);
            if (inserted)
                item.release();
        } else if (kind == 1) {
            ASSERT_EQ(list.obtain(name.c_str())->name, name.c_str());
            model.insert(name);
        } else if (kind == 2) {
            ASSERT_EQ(list.erase(name.c_str()), model.erase(name) == 1);
        } else {
            const auto found = model.find(name);
            // The distance in the model counts from 0, hence the added 1; an absent name gives 0,
            // as indexOf does.
            const unsigned expected =
                found == model.end() ? 0 : static_cast<unsigned>(std::distance(model.begin(), found)) + 1;
            ASSERT_EQ(list.indexOf(name.c_str()), expected);
        }
        ASSERT_EQ(list.count(), model.size());
        // The full comparison walks the whole list, so it runs only at each 512th step; the count
        // is checked at every one.
        if (operation % 512 == 0) {
            ASSERT_TRUE(list.isSorted());
            ASSERT_EQ(namesOf(list), std::vector<std::string>(model.begin(), model.end()));
        }
    }
}
