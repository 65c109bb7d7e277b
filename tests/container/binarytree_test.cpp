// Tests of the AVL tree of element pointers and its menu-entry sort key.
#include "container/binarytree.tpl.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Stands in for a menu entry: the tree reads its command id.
struct Item
{
    // The implicit copy constructor would not count, while the destructor always counts down, so
    // items are made from an id and passed around by pointer to keep this number true.
    static inline int alive = 0;
    unsigned id;
    explicit Item(unsigned itemId) : id(itemId) { ++alive; }
    ~Item() { --alive; }
};

using Tree = List::ReferenceBinaryTree<Item, Engine::ItemIDSort>;
using Node = List::BinaryNode<Item, Engine::ItemIDSort>;

// The tree written as "key(left,right)", "-" for a missing child; leaves are just their key.
std::string shapeOf(const Node* node)
{
    if (node == nullptr)
        return "-";
    std::string text = std::to_string(node->element->id);
    if (node->child[0] != nullptr || node->child[1] != nullptr)
        text += "(" + shapeOf(node->child[0]) + "," + shapeOf(node->child[1]) + ")";
    return text;
}

// Checks links, heights, balance, subtree counts and key order below node; gives the node count.
::testing::AssertionResult subtreeIsSound(const Node* node, const Node* parent,
                                          const List::BinaryTree<Item, Engine::ItemIDSort>* tree,
                                          long long low, long long high, int& nodes)
{
    // Set before the null test, so that an empty subtree adds 0 to its parent's sum.
    nodes = 0;
    if (node == nullptr)
        return ::testing::AssertionSuccess();
    const unsigned id = node->element->id;
    if (node->parent != parent || node->tree != tree)
        return ::testing::AssertionFailure() << "links of node " << id;
    // Both bounds are exclusive, so a repeated key fails too. They are long long because -1 must
    // lie below id 0 and the upper start value above 0xFFFFFFFF.
    if (id <= low || id >= high)
        return ::testing::AssertionFailure() << "node " << id << " out of order";
    int leftNodes = 0;
    int rightNodes = 0;
    // Each step down narrows one bound to this node's id. A key is therefore checked against every
    // ancestor, not just its parent: a 5 anywhere to the left of a 4 fails.
    auto left = subtreeIsSound(node->child[0], node, tree, low, id, leftNodes);
    if (!left)
        return left;
    auto right = subtreeIsSound(node->child[1], node, tree, id, high, rightNodes);
    if (!right)
        return right;
    // The recursion has already checked the stored heights of both children, so they can be relied
    // on here.
    const int leftHeight = Node::heightOf(node->child[0]);
    const int rightHeight = Node::heightOf(node->child[1]);
    if (node->height != 1 + std::max(leftHeight, rightHeight))
        return ::testing::AssertionFailure() << "height of node " << id;
    if (leftHeight - rightHeight > 1 || rightHeight - leftHeight > 1)
        return ::testing::AssertionFailure() << "node " << id << " out of balance";
    nodes = 1 + leftNodes + rightNodes;
    if (node->subtreeCount != nodes)
        return ::testing::AssertionFailure() << "subtree count of node " << id;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult treeIsSound(const Tree& tree)
{
    int nodes = 0;
    auto result = subtreeIsSound(tree.root(), nullptr, &tree, -1, 1LL << 40, nodes);
    if (result && static_cast<unsigned>(nodes) != tree.count())
        return ::testing::AssertionFailure() << nodes << " nodes, count " << tree.count();
    return result;
}

// Items by id, kept alive for the reference trees of a test.
class ItemPool
{
public:
    Item* operator[](unsigned id)
    {
        auto& item = items[id];
        // The map creates an empty pointer on first access. Later calls for the same id return the
        // same address, which the tests compare.
        if (!item)
            item = std::make_unique<Item>(id);
        return item.get();
    }

private:
    std::map<unsigned, std::unique_ptr<Item>> items;
};

} // namespace

TEST(BinaryTree, InsertAndEraseGiveTheBalancedShapes)
{
    struct Case
    {
        const char* name;
        std::vector<unsigned> inserted;
        std::vector<unsigned> erased;
        const char* shape;
    };
    // In the walk case, erasing 8 promotes 9 from below 10, leaving 10 with only the chain 11, 12
    // on its right. That spot lies below the promoted node and must rotate to 11(10,12). Erasing 5
    // then promotes 6, the leftmost of the right subtree.
    const Case cases[] = {
        {"ascending 1 to 7", {1, 2, 3, 4, 5, 6, 7}, {}, "4(2(1,3),6(5,7))"},
        {"descending 7 to 1", {7, 6, 5, 4, 3, 2, 1}, {}, "4(2(1,3),6(5,7))"},
        {"left-right double rotation", {3, 1, 2}, {}, "2(1,3)"},
        {"right-left double rotation", {1, 3, 2}, {}, "2(1,3)"},
        {"erase root of three promotes right child", {2, 1, 3}, {2}, "3(1,-)"},
        {"erase promotes leftmost of right subtree", {1, 2, 3, 4, 5, 6, 7}, {4}, "5(2(1,3),6(-,7))"},
        {"erase leaf rebalances upwards", {2, 1, 3, 4}, {1}, "3(2,4)"},
        {"erase with walk below the removed node",
         {5, 3, 8, 2, 4, 7, 10, 1, 6, 9, 11, 12},
         {8, 5},
         "6(3(2(1,-),4),9(7,11(10,12)))"},
        {"erase everything", {1, 2, 3}, {2, 1, 3}, "-"},
    };
    for (const Case& c : cases) {
        ItemPool items;
        // Declared after the pool and so destroyed before it: the tree never outlives the items it
        // points to.
        Tree tree;
        for (unsigned id : c.inserted)
            ASSERT_NE(tree.insert(items[id]), nullptr) << c.name;
        for (unsigned id : c.erased)
            ASSERT_EQ(tree.erase(items[id]), items[id]) << c.name;
        EXPECT_EQ(shapeOf(tree.root()), c.shape) << c.name;
        EXPECT_TRUE(treeIsSound(tree)) << c.name;
    }
}

TEST(BinaryTree, DuplicateKeyIsRefused)
{
    ItemPool items;
    Item twin(2);
    Tree tree;
    tree.insert(items[1]);
    tree.insert(items[2]);
    // The twin has the id of a held item but another address. Null means refused, and the first
    // holder of the key stays.
    EXPECT_EQ(tree.insert(&twin), nullptr);
    EXPECT_EQ(tree.count(), 2u);
    EXPECT_EQ(tree.find(2u), items[2]);
}

TEST(BinaryTree, SameElementInsertedTwiceIsCountedOnce)
{
    ItemPool items;
    Tree tree;
    const Node* node = tree.insert(items[4]);
    tree.insert(items[2]);
    // Inserting the very element that is held is no refusal: the existing node comes back, so null
    // is left to mean a different element with the same key.
    EXPECT_EQ(tree.insert(items[4]), node);
    EXPECT_EQ(tree.count(), 2u);
    EXPECT_TRUE(treeIsSound(tree));
}

TEST(BinaryTree, MissingKeyIsNeitherFoundNorErased)
{
    ItemPool items;
    Tree tree;
    EXPECT_EQ(tree.find(1u), nullptr);
    tree.insert(items[1]);
    EXPECT_EQ(tree.find(5u), nullptr);
    EXPECT_EQ(tree.erase(items[5]), nullptr);
    EXPECT_EQ(tree.erase(items[1]), items[1]);
    EXPECT_EQ(tree.root(), nullptr);
    EXPECT_EQ(tree.count(), 0u);
}

TEST(BinaryTree, EraseByKeyReturnsTheHeldElement)
{
    ItemPool items;
    Item sameId(3);
    Tree tree;
    tree.insert(items[3]);
    // The argument only supplies the key. The result is the element the tree held, which is the
    // one an owner would have to delete.
    EXPECT_EQ(tree.erase(&sameId), items[3]);
}

TEST(BinaryTree, OwningTreeDeletesAndReferenceTreeKeepsElements)
{
    // The counter is static and shared by all tests, so it is set to a known start.
    Item::alive = 0;
    {
        List::BinaryTree<Item, Engine::ItemIDSort> owning;
        for (unsigned id = 0; id < 20; ++id)
            owning.insert(new Item(id));
        // Erase hands the element back without deleting it, even from the owning tree, so the
        // caller deletes it: 20 - 1 = 19 remain.
        delete owning.erase(owning.find(7u));
        EXPECT_EQ(Item::alive, 19);
    }
    EXPECT_EQ(Item::alive, 0);
    {
        ItemPool items;
        {
            Tree reference;
            for (unsigned id = 0; id < 20; ++id)
                reference.insert(items[id]);
        }
        EXPECT_EQ(Item::alive, 20);
    }
}

TEST(BinaryTree, RandomOperationsMatchMap)
{
    std::mt19937 random(42);
    ItemPool items;
    Tree tree;
    std::map<unsigned, Item*> model;
    for (int operation = 0; operation < 100000; ++operation) {
        const unsigned id = random() % 500;
        const unsigned kind = random() % 3;
        if (kind == 0) {
            // Every id has one item, so an insert of a present id is the same element again.
            ASSERT_NE(tree.insert(items[id]), nullptr);
            model[id] = items[id];
        } else if (kind == 1) {
            // An id never inserted still gets an item from the pool, so erase is also tried with
            // absent keys and must then give null.
            const bool present = model.erase(id) == 1;
            ASSERT_EQ(tree.erase(items[id]), present ? items[id] : nullptr);
        } else {
            const auto found = model.find(id);
            ASSERT_EQ(tree.find(id), found != model.end() ? found->second : nullptr);
        }
        ASSERT_EQ(tree.count(), model.size());
        // The check walks the whole tree, so it runs only on every 64th operation. The last one,
        // 99999, is not among them, hence the check after the loop.
        if (operation % 64 == 0) {
            ASSERT_TRUE(treeIsSound(tree));
        }
    }
    ASSERT_TRUE(treeIsSound(tree));
}

TEST(BinaryTree, KeysCompareAsUnsignedValues)
{
    ItemPool items;
    Tree tree;
    tree.insert(items[0x80000000u]);
    tree.insert(items[1]);
    tree.insert(items[0xFFFFFFFFu]);
    // With a signed comparison, 0x80000000 would be the smallest key, 1 would go to its right and
    // 0xFFFFFFFF between them, and a double rotation would make 0xFFFFFFFF the root.
    EXPECT_EQ(tree.root()->element->id, 0x80000000u);
    EXPECT_EQ(tree.root()->child[0]->element->id, 1u);
}
