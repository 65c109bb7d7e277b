// Tests of the owning and the referring lists of object pointers.
#include "container/object_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// An object that knows how many of its kind are alive, so ownership shows in the count.
struct Node
{
    // Only these two constructors raise the count, while the destructor lowers it for any node, so
    // a copied Node would put the count out.
    Node() : id(-1) { ++alive; }
    explicit Node(int id) : id(id) { ++alive; }
    virtual ~Node() { --alive; }
    int id;
    // Derived node types raise and lower this same counter, so one check covers them all.
    static inline int alive = 0;
};

struct DerivedNode : Node
{
    using Node::Node;
};

// A null element becomes 0 instead of being dereferenced; only indexes below count() are read.
template <typename List> std::vector<int> idsOf(const List& list)
{
    std::vector<int> ids;
    for (unsigned i = 0; i < list.count(); ++i)
        ids.push_back(list.at(i) != nullptr ? list.at(i)->id : 0);
    return ids;
}

// Ids start at 1, so the element at index i has id i + 1. Nothing here deletes the nodes, so the
// list must be an owning one.
template <typename List> void appendNodes(List& list, int count)
{
    for (int i = 1; i <= count; ++i)
        list.append(new Node(i));
}

class ObjectList : public testing::Test
{
protected:
    // The counter is static and outlives each test, so it starts again from zero here.
    void SetUp() override { Node::alive = 0; }
    // Runs after the test body has returned, when its local lists and nodes are already destroyed.
    void TearDown() override { EXPECT_EQ(Node::alive, 0) << "nodes leaked or deleted twice"; }
};

TEST_F(ObjectList, NewListHasTwoSlotsAndNoElement)
{
    List::Vector<Node> list;
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(list.capacity(), 2u);
    // Index 0 lies within the two slots but not below the count, and at answers null for it.
    EXPECT_EQ(list.at(0), nullptr);
    list.reset();
    EXPECT_EQ(list.each(), nullptr);
}

// Lists that never held an element make no slot array: they read one shared, never written end mark,
// and each makes its own at its first append.
TEST_F(ObjectList, EmptyListsShareOneEndMarkUntilTheirFirstElement)
{
    List::Vector<Node> first;
    List::ReferenceVector<Node> second;
    EXPECT_EQ(static_cast<const void*>(first.begin()), static_cast<const void*>(second.begin()));
    first.append(new Node(1));
    EXPECT_NE(static_cast<const void*>(first.begin()), static_cast<const void*>(second.begin()));
    // The first append to one list must not write into the end mark that the other still reads.
    EXPECT_EQ(*second.end(), nullptr);
    EXPECT_EQ(second.count(), 0u);
    second.append(first.at(0));
    EXPECT_EQ(idsOf(second), (std::vector<int>{1}));
    // Nine elements take the list to 16 slots, so the clear below has a large array to give up and
    // goes back to the shared mark. From that clear on, second holds a pointer to a deleted node,
    // so its elements are not read again.
    appendNodes(first, 8);
    first.clear();
    List::Vector<Node> fresh;
    EXPECT_EQ(first.begin(), fresh.begin());
    EXPECT_EQ(first.capacity(), 2u);
    first.append(new Node(2));
    EXPECT_EQ(idsOf(first), (std::vector<int>{2}));
    EXPECT_EQ(fresh.count(), 0u);
    EXPECT_EQ(*fresh.end(), nullptr);
}

TEST_F(ObjectList, AppendDoublesTheSlotsAndKeepsTheEndMark)
{
    // The end mark needs a slot too, so the array doubles as soon as the elements alone would fill
    // it: the 2nd element brings 4 slots, the 4th brings 8 and the 8th brings 16.
    const unsigned expectedCapacity[] = {2, 4, 4, 8, 8, 8, 8, 16};
    List::Vector<Node> list;
    for (unsigned i = 0; i < 8; ++i) {
        list.append(new Node(static_cast<int>(i)));
        EXPECT_EQ(list.capacity(), expectedCapacity[i]) << i + 1 << " elements";
        EXPECT_EQ(*list.end(), nullptr) << "end mark after " << i + 1 << " elements";
    }
    EXPECT_EQ(idsOf(list), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(ObjectList, EraseShrinksWhenTheCountWasAQuarterOfTheSlots)
{
    List::Vector<Node> list;
    appendNodes(list, 8);
    ASSERT_EQ(list.capacity(), 16u);
    // Erasing at counts 8, 7, 6, 5 keeps 16 slots; the erase that starts at count 4 halves them.
    const unsigned expectedCapacity[] = {16, 16, 16, 16, 8, 8, 4, 2};
    // Further down, the erase at count 3 keeps 8 slots, the one at count 2 (a quarter of 8) leaves
    // 4, and the one at count 1 leaves 2.
    for (unsigned erased = 0; erased < 8; ++erased) {
        ASSERT_TRUE(list.erase(list.count() - 1));
        EXPECT_EQ(list.capacity(), expectedCapacity[erased]) << "count " << list.count();
        EXPECT_EQ(*list.end(), nullptr);
    }
    EXPECT_EQ(Node::alive, 0);
}

TEST_F(ObjectList, EraseClosesTheGapOrReportsAMissingElement)
{
    List::Vector<Node> list;
    appendNodes(list, 4);
    // With four elements, index 4 is the first one past the end.
    EXPECT_FALSE(list.erase(4u));
    EXPECT_EQ(list.at(4), nullptr);
    EXPECT_TRUE(list.erase(1u));
    EXPECT_EQ(idsOf(list), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(Node::alive, 3);

    // Index 1 holds id 3 now that id 2 is gone. The erase by pointer deletes the node, so third
    // must not be used afterwards.
    Node* third = list.at(1);
    EXPECT_TRUE(list.erase(third));
    // The stranger lives on the stack, so an erase that deleted a pointer it had not found would
    // break here.
    Node stranger(9);
    EXPECT_FALSE(list.erase(&stranger));
    EXPECT_EQ(idsOf(list), (std::vector<int>{1, 4}));
}

TEST_F(ObjectList, ClearKeepsSmallSlotArraysAndReturnsLargeOnesToTwo)
{
    struct Case
    {
        int elements;
        unsigned capacityAfter;
    };
    // Three elements sit in 4 slots, which clear keeps; four sit in 8 and nine in 16, and both go
    // back to 2.
    const Case cases[] = {{1, 2}, {3, 4}, {4, 2}, {9, 2}};
    for (const Case& test : cases) {
        List::Vector<Node> list;
        appendNodes(list, test.elements);
        list.clear();
        EXPECT_EQ(list.count(), 0u);
        EXPECT_EQ(list.capacity(), test.capacityAfter) << test.elements << " elements";
        EXPECT_EQ(list.at(0), nullptr);
        EXPECT_EQ(Node::alive, 0);
    }
}

TEST_F(ObjectList, OnlyTheOwningListDeletesItsElements)
{
    Node kept(1);
    Node* removed = nullptr;
    {
        // The inner block ends both lists before the last checks; references is declared later and
        // so is destroyed first, while the nodes it points to still exist.
        List::Vector<Node> owning;
        owning.append(new Node(2));
        owning.appendNew();
        List::ReferenceVector<Node> references;
        references.append(&kept);
        references.append(owning.at(0));
        references.append(owning.at(1));
        // Erasing by pointer from a reference list hands the pointer back, or null when it is not
        // in the list.
        removed = references.erase(owning.at(1));
        EXPECT_EQ(removed, owning.at(1));
        EXPECT_EQ(references.erase(removed), nullptr);
        // The list now holds kept and the first owned node, so index 1 drops the latter and leaves
        // kept for eraseCurrent.
        EXPECT_TRUE(references.erase(1u));
        references.reset();
        references.each();
        references.eraseCurrent();
        EXPECT_EQ(references.count(), 0u);
        // The three are kept and the two nodes of the owning list.
        EXPECT_EQ(Node::alive, 3) << "a reference list deletes nothing";
        references.append(&kept);
        references.clear();
    }
    EXPECT_EQ(Node::alive, 1) << "the owning list deleted its two";
    EXPECT_EQ(kept.id, 1);
}

TEST_F(ObjectList, EraseCurrentContinuesWithTheNextElement)
{
    List::Vector<Node> list;
    appendNodes(list, 6);
    std::vector<int> seen;
    list.reset();
    while (Node* node = list.each()) {
        seen.push_back(node->id);
        // Erasing id 2 moves id 3 into its slot, so the iteration must step back or id 3 would be
        // missed in seen.
        if (node->id % 2 == 0)
            list.eraseCurrent();
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(idsOf(list), (std::vector<int>{1, 3, 5}));

    // After the end mark, and before the first each, there is nothing current to erase.
    list.eraseCurrent();
    list.reset();
    list.eraseCurrent();
    EXPECT_EQ(idsOf(list), (std::vector<int>{1, 3, 5}));
}

TEST_F(ObjectList, EachKeepsReturningTheEndMark)
{
    List::Vector<Node> list;
    appendNodes(list, 3);
    list.reset();
    while (list.each() != nullptr) {
    }
    // Repeated calls must stay on the end mark and not walk past the slot array.
    for (int call = 0; call < 4; ++call)
        EXPECT_EQ(list.each(), nullptr) << "call " << call;
}

TEST_F(ObjectList, AppendingDuringIterationIsSafe)
{
    List::Vector<Node> list;
    appendNodes(list, 1);
    std::vector<int> seen;
    list.reset();
    while (Node* node = list.each()) {
        seen.push_back(node->id);
        // Each append happens while the last element is current. Growing from 2 to 4 slots at the
        // second element, and to 8 at the fourth, replaces the array, so the position must survive
        // that.
        if (node->id < 5)
            list.append(new Node(node->id + 1));
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(ObjectList, AppendAllCopiesPointersOnceAndConvertsDerivedOnes)
{
    List::Vector<Node> owning;
    appendNodes(owning, 2);
    List::ReferenceVector<Node> references;
    references.appendAll(owning);
    // Appending the list to itself adds nothing, since its pointers are already there; it must
    // also not chase its own growing end.
    references.appendAll(references);
    EXPECT_EQ(idsOf(references), (std::vector<int>{1, 2}));

    List::Vector<DerivedNode> derived;
    derived.append(new DerivedNode(3));
    references.appendAll(derived);
    EXPECT_EQ(idsOf(references), (std::vector<int>{1, 2, 3}));
}

// An element whose destructor takes itself out of the list that holds it.
struct SelfRemovingNode : Node
{
    explicit SelfRemovingNode(List::Vector<SelfRemovingNode>& list) : list(list) {}
    // Runs inside the list's own deletion and calls back into it. The list must have taken the
    // element out before deleting it, or this erase would find it and delete it again.
    ~SelfRemovingNode() override { list.erase(this); }
    List::Vector<SelfRemovingNode>& list;
};

TEST_F(ObjectList, ElementThatRemovesItselfIsDeletedOnce)
{
    List::Vector<SelfRemovingNode> list;
    for (int i = 0; i < 6; ++i)
        list.append(new SelfRemovingNode(list));
    EXPECT_TRUE(list.erase(2u));
    EXPECT_EQ(list.count(), 5u);
    list.clear();
    EXPECT_EQ(list.count(), 0u);
    // These three are left for the list's destructor, so their calls to erase reach a list that is
    // being destroyed.
    for (int i = 0; i < 3; ++i)
        list.append(new SelfRemovingNode(list));
}

// A plain TEST, without the fixture's node count. The statement runs in a child process, whose
// error output must match the message.
TEST(ObjectListDeathTest, DroppingFromAnEmptyListIsFatal)
{
    EXPECT_DEATH(
        {
            List::Vector<Node> list;
            list.dropLast();
        },
        "dropLast called on an empty list");
}

} // namespace
