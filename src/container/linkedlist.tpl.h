// The linked list, a ring of element pointers around a sentinel that owns its elements in insertion
// order, and the hash-mapped list that also finds them by key (string/string_tables.h keys it by name).
#pragma once

#include "container/hashtable.h"
#include "general/assertion.h"

#include <memory>
#include <utility>

// One list position.
template <typename T> struct LinkedCarrier
{
    LinkedCarrier* next;
    LinkedCarrier* prev;
    T* element;
};

template <typename T> class LinkedList
{
public:
    LinkedList() : pivot{&pivot, &pivot, nullptr}, cursor(&pivot), lastAdded(nullptr), elementCount(0) {}
    LinkedList(const LinkedList&) = delete;
    LinkedList& operator=(const LinkedList&) = delete;
    virtual ~LinkedList() { clear(); }

    // Links the element in at the end; the list owns it from then on. When the carrier cannot be
    // allocated, the caller keeps the element.
    T* append(T* element);
    void reset() { cursor = &pivot; }
    // The next element, or NULL when the walk is back at the sentinel.
    T* each()
    {
        cursor = cursor->next;
        return cursor->element;
    }
    // Deletes every element and carrier, first to last.
    void clear();
    // Exchanges the contents of the two lists; both cursors go back to their sentinels.
    void swap(LinkedList& other);
    unsigned count() const { return elementCount; }

protected:
    LinkedCarrier<T> pivot; // pivot.next is the first carrier, pivot.prev the last
    LinkedCarrier<T>* cursor;
    LinkedCarrier<T>* lastAdded;
    unsigned elementCount;

private:
    // Points the first and last carrier back at this sentinel after an exchange.
    void reanchor(const LinkedCarrier<T>* formerSentinel);
};

// A linked list with a hash table from a key to the carrier of the element stored under it. The list
// owns the elements; the table holds carrier pointers and its own copies of the keys.
template <typename K, typename T, typename Hash, typename KeyStrategy>
class GenericHashList : public LinkedList<T>,
                        public GenericHashTable<K, LinkedCarrier<T>*, Hash, KeyStrategy, Strategy::Primitive>
{
    using Ring = LinkedList<T>;
    using Table = GenericHashTable<K, LinkedCarrier<T>*, Hash, KeyStrategy, Strategy::Primitive>;

public:
    using Ring::count;
    using Ring::each;
    using Ring::reset;

    // The element stored under the key; an absent key gets a new default-constructed element at the
    // end of the list.
    T* obtain(const K& key);
    // Empties the table (4 slots) and the list, deleting the elements.
    void clear()
    {
        Table::clear();
        Ring::clear();
    }
    // Exchanges list and table contents; no carrier moves, so the table values stay valid.
    void swap(GenericHashList& other)
    {
        Ring::swap(other);
        Table::exchange(other);
    }
};

// ---- linked list ------------------------------------------------------------------------------------

template <typename T> T* LinkedList<T>::append(T* element)
{
    LinkedCarrier<T>* carrier = new LinkedCarrier<T>{&pivot, pivot.prev, element};
    pivot.prev->next = carrier;
    pivot.prev = carrier;
    lastAdded = carrier;
    ++elementCount;
    return element;
}

template <typename T> void LinkedList<T>::clear()
{
    LinkedCarrier<T>* carrier = pivot.next;
    while (carrier != &pivot) {
        LinkedCarrier<T>* next = carrier->next;
        delete carrier->element;
        delete carrier;
        carrier = next;
    }
    pivot.next = &pivot;
    pivot.prev = &pivot;
    // A cursor or a last carrier left pointing into freed carriers would be read by the next walk.
    cursor = &pivot;
    lastAdded = nullptr;
    elementCount = 0;
}

template <typename T> void LinkedList<T>::reanchor(const LinkedCarrier<T>* formerSentinel)
{
    // Links that point at the former sentinel came from an empty list.
    if (pivot.next == formerSentinel) {
        pivot.next = &pivot;
        pivot.prev = &pivot;
        return;
    }
    pivot.next->prev = &pivot;
    pivot.prev->next = &pivot;
}

template <typename T> void LinkedList<T>::swap(LinkedList& other)
{
    std::swap(pivot, other.pivot);
    std::swap(elementCount, other.elementCount);
    reanchor(&other.pivot);
    other.reanchor(&pivot);
    cursor = &pivot;
    other.cursor = &other.pivot;
    lastAdded = nullptr;
    other.lastAdded = nullptr;
    if (elementCount == 0) {
        VESTREL_ASSERT_COMPARE(&pivot, ==, pivot.next);
        VESTREL_ASSERT_COMPARE(&pivot, ==, pivot.prev);
    }
    if (other.elementCount == 0) {
        VESTREL_ASSERT_COMPARE(&other.pivot, ==, other.pivot.next);
        VESTREL_ASSERT_COMPARE(&other.pivot, ==, other.pivot.prev);
    }
}

// ---- hash-mapped list -------------------------------------------------------------------------------

template <typename K, typename T, typename Hash, typename KeyStrategy>
T* GenericHashList<K, T, Hash, KeyStrategy>::obtain(const K& key)
{
    bool created = false;
    typename Table::Carrier* slot = Table::find(key, true, &created);
    if (!created)
        return slot->value()->element;
    // Should the element or its carrier fail to allocate, the new entry goes again: no entry may point
    // at a carrier that does not exist.
    try {
        std::unique_ptr<T> element(new T());
        Ring::append(element.get());
        element.release();
    } catch (...) {
        Table::erase(slot);
        throw;
    }
    slot->value() = this->lastAdded;
    return this->lastAdded->element;
}
