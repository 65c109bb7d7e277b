// Tests of the linked list and the string-mapped list.
#include "string/string_tables.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Stands in for an XML attribute; can fail its construction as an allocation failure would.
struct Attribute
{
    // Constructed minus destroyed attributes. It is shared by the whole test program, so a test
    // that checks it sets it to 0 first.
    static inline int alive = 0;
    static inline bool failConstruction = false;
    StringTemplate<char> name;
    int value = 0;
    Attribute()
    {
        // The throw comes before the increment: a constructor that throws here gets no matching
        // destructor call, so counting first would leave alive one too high.
        if (failConstruction)
            throw std::bad_alloc();
        ++alive;
    }
    // Delegating keeps the failure switch and the count in one place. Once the delegated
    // constructor has finished, an exception from the name assignment would still run the
    // destructor, so the count stays balanced.
    explicit Attribute(const char* attributeName) : Attribute() { name = attributeName; }
    ~Attribute() { --alive; }
};

// Walks the list by its own iteration position, which reset() rewinds and each() advances until it
// returns null. A caller in the middle of its own each() loop would lose its place.
template <typename ListType> std::vector<std::string> namesOf(ListType& list)
{
    std::vector<std::string> names;
    list.reset();
    while (Attribute* attribute = list.each())
        names.emplace_back(attribute->name.c_str());
    return names;
}

// Obtains an attribute and names it as the XML reader does.
Attribute* obtainNamed(StringMappedList<Attribute>& list, const char* name)
{
    Attribute* attribute = list.obtain(name);
    // namesOf reads this field, not the name the list looks elements up by, so the order checks
    // depend on it being filled.
    attribute->name = name;
    return attribute;
}

} // namespace

TEST(LinkedList, NewListIteratesNothing)
{
    LinkedList<Attribute> list;
    list.reset();
    EXPECT_EQ(list.each(), nullptr);
    EXPECT_EQ(list.count(), 0u);
}

TEST(LinkedList, IteratesInAppendOrderAndDeletesOnClear)
{
    Attribute::alive = 0;
    LinkedList<Attribute> list;
    for (const char* name : {"a", "b", "c"})
        list.append(new Attribute(name));
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"a", "b", "c"}));
    // The test never deletes its three attributes itself: alive falls from 3 to 0 only because
    // clear() deletes what append() was given.
    list.clear();
    EXPECT_EQ(Attribute::alive, 0);
    EXPECT_EQ(list.count(), 0u);
    // Called without reset() on purpose: after clear() the iteration position must not still lead
    // to a deleted element.
    EXPECT_EQ(list.each(), nullptr);
}

TEST(LinkedList, SwapExchangesContentsAndRelinksSentinels)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> first;
        std::vector<std::string> second;
    };
    const Case cases[] = {
        {"empty with three", {}, {"a", "b", "c"}},
        {"three with empty", {"a", "b", "c"}, {}},
        {"both filled", {"x"}, {"a", "b"}},
        {"both empty", {}, {}},
    };
    for (const Case& c : cases) {
        LinkedList<Attribute> first;
        LinkedList<Attribute> second;
        for (const std::string& name : c.first)
            first.append(new Attribute(name.c_str()));
        for (const std::string& name : c.second)
            second.append(new Attribute(name.c_str()));
        first.swap(second);
        EXPECT_EQ(namesOf(first), c.second) << c.name;
        EXPECT_EQ(namesOf(second), c.first) << c.name;
        EXPECT_EQ(first.count(), c.second.size()) << c.name;
        EXPECT_EQ(second.count(), c.first.size()) << c.name;
        // Appending after the exchange links into the right ring.
        first.append(new Attribute("z"));
        // In "three with empty", first holds nothing after the swap, so "z" must be its only
        // element. An end link still leading to the other list would show here.
        EXPECT_EQ(namesOf(first).back(), "z") << c.name;
    }
}

TEST(StringMappedList, ObtainFindsByNameAndKeepsInsertionOrder)
{
    StringMappedList<Attribute> list;
    Attribute* x = obtainNamed(list, "x");
    obtainNamed(list, "y");
    // A repeated name must return the same element and add nothing, hence the count of 2 below.
    EXPECT_EQ(list.obtain("x"), x);
    EXPECT_EQ(list.count(), 2u);
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"x", "y"}));
}

TEST(StringMappedList, ClearForgetsNamesAndElements)
{
    Attribute::alive = 0;
    StringMappedList<Attribute> list;
    for (int i = 0; i < 10; ++i)
        obtainNamed(list, std::to_string(i).c_str());
    Attribute* old = list.obtain("3");
    // The mark tells old from new. Comparing addresses would not do, since the allocator may reuse
    // the freed block; a fresh element has value 0, not 7.
    old->value = 7;
    list.clear();
    EXPECT_EQ(Attribute::alive, 0);
    EXPECT_EQ(list.count(), 0u);
    list.reset();
    EXPECT_EQ(list.each(), nullptr);
    EXPECT_EQ(list.obtain("3")->value, 0);
    EXPECT_EQ(list.count(), 1u);
}

TEST(StringMappedList, SwapKeepsNameIndexOfEachList)
{
    StringMappedList<Attribute> first;
    StringMappedList<Attribute> second;
    Attribute* a = obtainNamed(first, "a");
    for (int i = 0; i < 12; ++i)
        obtainNamed(second, ("n" + std::to_string(i)).c_str());
    Attribute* n5 = second.obtain("n5");
    first.swap(second);
    // obtain() creates what it does not find, so an index left behind by the swap would give a
    // different pointer here and raise the counts checked below.
    EXPECT_EQ(first.obtain("n5"), n5);
    EXPECT_EQ(second.obtain("a"), a);
    EXPECT_EQ(first.count(), 12u);
    EXPECT_EQ(second.count(), 1u);
}

TEST(StringMappedList, FailedObtainLeavesNoEntry)
{
    StringMappedList<Attribute> list;
    obtainNamed(list, "kept");
    Attribute::failConstruction = true;
    EXPECT_THROW(list.obtain("lost"), std::bad_alloc);
    // The switch is static, so it must be off again before the next attribute is constructed, here
    // and in later tests.
    Attribute::failConstruction = false;
    EXPECT_EQ(list.count(), 1u);
    // locate() returns a slot even for an absent name; occupied tells whether an entry is there.
    EXPECT_FALSE(list.locate("lost")->occupied);
    EXPECT_NE(obtainNamed(list, "lost"), nullptr);
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"kept", "lost"}));
}

TEST(StringMappedList, RandomOperationsMatchMapAndOrder)
{
    std::mt19937 random(9);
    StringMappedList<Attribute> list;
    StringMappedList<Attribute> spare;
    std::unordered_map<std::string, Attribute*> model;
    std::unordered_map<std::string, Attribute*> spareModel;
    std::vector<std::string> order;
    std::vector<std::string> spareOrder;
    for (int operation = 0; operation < 100000; ++operation) {
        // Of 1000 values one clears and one swaps, so about 100 of each happen in the run, with
        // long stretches of obtains in between for the list to fill up.
        const unsigned kind = random() % 1000;
        if (kind == 0) {
            list.clear();
            model.clear();
            order.clear();
        } else if (kind == 1) {
            list.swap(spare);
            // The models change places along with the lists, so that each keeps describing the
            // same elements, down to their addresses.
            std::swap(model, spareModel);
            std::swap(order, spareOrder);
        } else {
            const std::string name = "a" + std::to_string(random() % 300);
            Attribute* attribute = list.obtain(name.c_str());
            const auto found = model.find(name);
            if (found != model.end()) {
                ASSERT_EQ(attribute, found->second);
            } else {
                attribute->name = name.c_str();
                model[name] = attribute;
                order.push_back(name);
            }
        }
        ASSERT_EQ(list.count(), model.size());
        // Comparing the order walks the whole list, so it is done only at every 256th operation;
        // the count is compared each time.
        if (operation % 256 == 0) {
            ASSERT_EQ(namesOf(list), order);
        }
    }
    // The last operation, 99999, is no multiple of 256, so the final state is compared here,
    // together with the list that is set aside at the end.
    ASSERT_EQ(namesOf(list), order);
    ASSERT_EQ(namesOf(spare), spareOrder);
}
