// Object lists kept in ascending order of a sort key (container/sort_key.h), so that look-ups are
// binary searches and no two elements share a key: the commands, variables and folders of the
// interpreter, the archive's entries, a scenery's entities and render groups, the application's windows.
#pragma once

#include "container/object_list.h"
#include "container/sort_key.h"
#include "general/assertion.h"

#include <algorithm>
#include <concepts>
#include <memory>
#include <type_traits>
#include <utility>

// L is a List::Vector<T> (owning) or a List::ReferenceVector<T> (referring); the list's own
// operations (append, erase at an index, each ...) stay available. A key is a name text for NameSort
// and a pointer or an integer for the other sort types; indexOf also takes an element.
template <typename L, typename Sort> class Sorted : public L, public Sort
{
public:
    using Element = std::remove_pointer_t<decltype(std::declval<const L&>().at(0u))>;

    // The element with the key, or NULL.
    template <typename K> Element* find(const K& key) const
    {
        const Position position = search(Sort::searchKey(key));
        return position.found ? this->slots[position.index] : nullptr;
    }

    // The 1-based position of the element with the key (or with the given element's key); 0 when absent.
    template <typename K> unsigned indexOf(const K& key) const
    {
        Position position;
        if constexpr (std::is_convertible_v<const K&, const Element*>)
            position = search(Sort::keyOf(*static_cast<const Element*>(key)));
        else
            position = search(Sort::searchKey(key));
        return position.found ? position.index + 1 : 0;
    }

    // Inserts the element at its place; NULL when an element with an equal key is present (nothing
    // changes and the caller keeps the element). An element out of order with a neighbour of any slot
    // the search visits (a key changed in place since its insertion) is fatal.
    Element* insert(Element* element);

    // The element with the key; when absent, a new default element gets the key and its place.
    template <typename K> Element* obtain(const K& key);

    using L::erase;
    // Deletes the element with the key and removes its slot (a reference list only removes it); false
    // when the key is absent. Integers are indices here, as for the list itself.
    template <typename K>
    requires(!std::is_integral_v<K> &&
             !std::is_convertible_v<const K&, const Element*>) bool erase(const K& key)
    {
        const Position position = search(Sort::searchKey(key));
        return position.found && L::erase(position.index);
    }

    // True when no element's key is greater than its successor's.
    bool isSorted() const
    {
        for (unsigned i = 1; i < this->count(); ++i) {
            if (Sort::compare(Sort::keyOf(*this->slots[i - 1]), Sort::keyOf(*this->slots[i])) > 0)
                return false;
        }
        return true;
    }

private:
    struct Position
    {
        unsigned index = 0; // where the key is, or where it would be inserted
        bool found = false;
    };

    // With checked, each visited slot is also compared with its two neighbours: O(log n) work where a
    // whole-list check after every insert would make filling a list quadratic.
    Position search(typename Sort::Key key, bool checked = false) const
    {
        unsigned low = 0;
        unsigned high = this->count();
        while (low < high) {
            const unsigned middle = low + (high - low) / 2;
            if (checked && !inOrderWithNeighbours(middle))
                VESTREL_FATAL("sort-state corrupted");
            const int order = Sort::compare(Sort::keyOf(*this->slots[middle]), key);
            if (order == 0)
                return {middle, true};
            if (order > 0)
                high = middle;
            else
                low = middle + 1;
        }
        return {low, false};
    }

    bool inOrderWithNeighbours(unsigned index) const
    {
        const auto key = Sort::keyOf(*this->slots[index]);
        if (index > 0 && Sort::compare(Sort::keyOf(*this->slots[index - 1]), key) > 0)
            return false;
        return index + 1 >= this->count() || Sort::compare(key, Sort::keyOf(*this->slots[index + 1])) <= 0;
    }

    // Stores the element at index, moving the slots from index on one slot up.
    void place(unsigned index, Element* element)
    {
        if (index >= this->count()) {
            this->append(element);
            return;
        }
        this->extend();
        std::copy_backward(this->slots + index, this->slots + this->count() - 1, this->slots + this->count());
        this->slots[index] = element;
    }
};

template <typename L> using Named = Sorted<L, NameSort>;

template <typename L, typename Sort> auto Sorted<L, Sort>::insert(Element* element) -> Element*
{
    // A key changed in place after its insertion (a renamed element) breaks the order.
    const Position position = search(Sort::keyOf(*element), true);
    if (position.found)
        return nullptr;
    place(position.index, element);
    return element;
}

template <typename L, typename Sort>
template <typename K>
auto Sorted<L, Sort>::obtain(const K& key) -> Element*
{
    const Position position = search(Sort::searchKey(key));
    if (position.found)
        return this->slots[position.index];
    auto element = std::make_unique<Element>();
    Sort::assignKey(*element, key);
    place(position.index, element.get());
    return element.release();
}
