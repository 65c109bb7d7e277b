// A height-balanced (AVL) binary search tree of element pointers with subtree counts, ordered by a sort
// key (container/sort_key.h). It indexes the menu entries by command id.
#pragma once

#include "container/sort_key.h"
#include "general/assertion.h"

namespace List {

template <typename T, typename Sort> class BinaryTree;

// One node. Deleting a node deletes both child subtrees and then its element.
template <typename T, typename Sort> class BinaryNode
{
public:
    using Tree = BinaryTree<T, Sort>;

    Tree* tree;
    BinaryNode* parent;
    T* element; // NULL only while the node is being removed
    int height = 1;
    int subtreeCount = 1;
    BinaryNode* child[2] = {nullptr, nullptr}; // child[0] smaller keys, child[1] greater keys

    BinaryNode(Tree* owner, BinaryNode* parentNode, T* held) : tree(owner), parent(parentNode), element(held)
    {
    }
    BinaryNode(const BinaryNode&) = delete;
    BinaryNode& operator=(const BinaryNode&) = delete;
    virtual ~BinaryNode()
    {
        delete child[0];
        delete child[1];
        delete element;
    }

    static int heightOf(const BinaryNode* node) { return node != nullptr ? node->height : 0; }
    static int countOf(const BinaryNode* node) { return node != nullptr ? node->subtreeCount : 0; }

    // Recomputes height and subtree count from the children.
    void update()
    {
        const int left = heightOf(child[0]);
        const int right = heightOf(child[1]);
        height = 1 + (left > right ? left : right);
        subtreeCount = 1 + countOf(child[0]) + countOf(child[1]);
    }
    // side 1 turns right: the left child comes up and this node goes down to the right.
    void rotate(int side);
    void rebalance();
    // Updates and rebalances from this node up to the stop node (the root and beyond when NULL).
    void rebalanceUpper(BinaryNode* stop);
    // Clears the element pointer of every node of this subtree, so that deleting it deletes nodes only.
    void detach()
    {
        element = nullptr;
        for (BinaryNode* next : child) {
            if (next != nullptr)
                next->detach();
        }
    }

    // Puts replacement (or nothing) into the place that this node holds under its parent or as root.
    void replaceInParent(BinaryNode* replacement);
    // Inserts below this node on the given side; balances this node on the way back. created tells
    // whether a new node was made.
    BinaryNode* descend(int side, T* newElement, typename Sort::Key key, bool& created);
    // Unlinks this node (element already NULL) from the tree and deletes it.
    void remove();
};

// The tree owns its elements: destroying it deletes every element.
template <typename T, typename Sort> class BinaryTree
{
public:
    using Node = BinaryNode<T, Sort>;

    BinaryTree() = default;
    BinaryTree(const BinaryTree&) = delete;
    BinaryTree& operator=(const BinaryTree&) = delete;
    virtual ~BinaryTree() { delete rootNode; }

    // The node that now holds the element; NULL when another element has its key (nothing changes).
    // An element that is already in the tree gets its node back and the count stays.
    Node* insert(T* element);
    // Removes the node holding the element's key and returns the element held there (not deleted);
    // NULL when the key is absent.
    T* erase(T* element);
    // The element with the key, or NULL.
    template <typename K> T* find(const K& key) const;

    Node* root() const { return rootNode; }
    unsigned count() const { return elementCount; }

private:
    friend Node;
    Node* nodeOf(typename Sort::Key key) const;

    Node* rootNode = nullptr;
    unsigned elementCount = 0;
};

// The same tree without ownership: destroying it leaves every element alive.
template <typename T, typename Sort> class ReferenceBinaryTree : public BinaryTree<T, Sort>
{
public:
    ~ReferenceBinaryTree() override
    {
        if (this->root() != nullptr)
            this->root()->detach();
    }
};

// ---- node operations --------------------------------------------------------------------------------

template <typename T, typename Sort> void BinaryNode<T, Sort>::replaceInParent(BinaryNode* replacement)
{
    if (parent == nullptr) {
        tree->rootNode = replacement;
        return;
    }
    parent->child[parent->child[0] == this ? 0 : 1] = replacement;
    parent->update();
}

template <typename T, typename Sort> void BinaryNode<T, Sort>::rotate(int side)
{
    BinaryNode* up = child[1 - side];
    replaceInParent(up);
    BinaryNode* middle = up->child[side];
    up->child[side] = this;
    up->parent = parent;
    parent = up;
    child[1 - side] = middle;
    if (middle != nullptr)
        middle->parent = this;
    update();
    up->update();
}

template <typename T, typename Sort> void BinaryNode<T, Sort>::rebalance()
{
    update();
    const int difference = heightOf(child[0]) - heightOf(child[1]);
    if (difference >= -1 && difference <= 1)
        return;
    const int heavy = difference >= 2 ? 0 : 1;
    BinaryNode* heavyChild = child[heavy];
    if (heightOf(heavyChild->child[1 - heavy]) > heightOf(heavyChild->child[heavy]))
        heavyChild->rotate(heavy);
    rotate(1 - heavy);
}

template <typename T, typename Sort> void BinaryNode<T, Sort>::rebalanceUpper(BinaryNode* stop)
{
    BinaryNode* node = this;
    while (node != stop) {
        if (node == nullptr) {
            VESTREL_FATAL("boundary breached");
            return;
        }
        node->update();
        node->rebalance();
        node = node->parent;
    }
}

template <typename T, typename Sort>
BinaryNode<T, Sort>* BinaryNode<T, Sort>::descend(int side, T* newElement, typename Sort::Key key,
                                                  bool& created)
{
    if (child[side] == nullptr) {
        child[side] = new BinaryNode(tree, this, newElement);
        created = true;
        update();
        return child[side];
    }
    BinaryNode* next = child[side];
    const int order = Sort::compare(key, Sort::keyOf(*next->element));
    BinaryNode* result = order == 0 ? next : next->descend(order < 0 ? 0 : 1, newElement, key, created);
    if (heightOf(child[side]) - heightOf(child[1 - side]) >= 2) {
        BinaryNode* heavyChild = child[side];
        if (heightOf(heavyChild->child[1 - side]) > heightOf(heavyChild->child[side]))
            heavyChild->rotate(side);
        rotate(1 - side);
    }
    update();
    return result;
}

template <typename T, typename Sort> void BinaryNode<T, Sort>::remove()
{
    BinaryNode* left = child[0];
    BinaryNode* right = child[1];
    if (left == nullptr || right == nullptr) {
        BinaryNode* only = left != nullptr ? left : right;
        if (only != nullptr)
            only->parent = parent;
        replaceInParent(only);
    } else {
        BinaryNode* successor = right;
        while (successor->child[0] != nullptr)
            successor = successor->child[0];
        if (successor == right) {
            successor->child[0] = left;
            left->parent = successor;
            successor->parent = parent;
            successor->update();
            replaceInParent(successor);
            successor->rebalance();
        } else {
            BinaryNode* successorParent = successor->parent;
            successorParent->child[0] = successor->child[1];
            if (successor->child[1] != nullptr)
                successor->child[1]->parent = successorParent;
            successorParent->rebalanceUpper(this);
            // The walk may have rotated this node's right subtree: take the children as they are now.
            successor->child[0] = child[0];
            successor->child[1] = child[1];
            successor->parent = parent;
            successor->update();
            successor->child[0]->parent = successor;
            successor->child[1]->parent = successor;
            replaceInParent(successor);
            successor->rebalance();
        }
    }
    child[0] = nullptr;
    child[1] = nullptr;
    delete this;
}

// ---- tree operations --------------------------------------------------------------------------------

template <typename T, typename Sort> BinaryNode<T, Sort>* BinaryTree<T, Sort>::insert(T* element)
{
    if (rootNode == nullptr) {
        rootNode = new Node(this, nullptr, element);
        elementCount = 1;
        return rootNode;
    }
    const typename Sort::Key key = Sort::keyOf(*element);
    const int order = Sort::compare(key, Sort::keyOf(*rootNode->element));
    bool created = false;
    Node* result = order == 0 ? rootNode : rootNode->descend(order < 0 ? 0 : 1, element, key, created);
    if (result->element != element)
        return nullptr;
    // An element inserted a second time keeps its one node and is not counted again.
    if (created)
        ++elementCount;
    return result;
}

template <typename T, typename Sort> T* BinaryTree<T, Sort>::erase(T* element)
{
    Node* node = nodeOf(Sort::keyOf(*element));
    if (node == nullptr)
        return nullptr;
    Node* parent = node->parent;
    T* held = node->element;
    node->element = nullptr;
    node->remove();
    if (parent != nullptr)
        parent->rebalanceUpper(nullptr);
    --elementCount;
    return held;
}

template <typename T, typename Sort> template <typename K> T* BinaryTree<T, Sort>::find(const K& key) const
{
    const Node* node = nodeOf(Sort::searchKey(key));
    return node != nullptr ? node->element : nullptr;
}

template <typename T, typename Sort>
BinaryNode<T, Sort>* BinaryTree<T, Sort>::nodeOf(typename Sort::Key key) const
{
    Node* node = rootNode;
    while (node != nullptr) {
        const int order = Sort::compare(Sort::keyOf(*node->element), key);
        if (order == 0)
            return node;
        node = node->child[order > 0 ? 0 : 1];
    }
    return nullptr;
}

} // namespace List
