// Template definitions of the hash tables, the owning containers and the hash set (hashtable.h).
#pragma once

#include "container/hashtable.h"

#include <cstring>
#include <new>

// ---- slot level -------------------------------------------------------------------------------------

template <typename Carrier>
GenericHashBase<Carrier>::GenericHashBase()
    : slots(new Carrier[initialCapacity]), slotCount(initialCapacity), entryCount(0)
{
}

// Linear probing from the hash's ideal slot. The result is either the entry with the key or the
// first free slot after its chain, and the caller tells them apart by `occupied`. The walk ends on
// an absent key only because at least one slot is free, which the growth rule in find preserves.
template <typename Carrier> unsigned GenericHashBase<Carrier>::probe(unsigned hash, const Key& key) const
{
    // The capacity is always 4 x 2^k, so the mask gives the remainder the tables define without a
    // division.
    const unsigned mask = slotCount - 1;
    unsigned index = hash & mask;
    while (slots[index].occupied) {
        // The full hashes are compared first, so keys are compared only when those agree.
        // Different hashes can share a chain: with 8 slots, 3 and 11 both start at slot 3.
        if (slots[index].hash == hash && slots[index].key == key)
            break;
        index = (index + 1) & mask;
    }
    return index;
}

// Never returns null: without insert, an absent key yields an unoccupied slot, so callers must
// check `occupied`. The pointer lasts only until the slot array is next replaced, which an
// inserting call can do even when the key is already present.
template <typename Carrier>
Carrier* GenericHashBase<Carrier>::find(unsigned hash, const Key& key, bool insert, bool* created)
{
    // count + 1 >= 0.8 x capacity, exactly, in whole numbers.
    if (insert && 5ull * (entryCount + 1ull) >= 4ull * slotCount) {
        // Doubling a larger count would wrap around in 32 bits.
        if (slotCount > 0x7FFFFFFFu)
            throw std::bad_alloc();
        // Growth comes before the probe, since it moves entries to other slots. With 4 slots, the
        // third entry still fits (15 < 16), while the fourth (20 >= 16) doubles the table to 8
        // first.
        resize(slotCount * 2);
    }
    Carrier* slot = &slots[probe(hash, key)];
    if (!insert || slot->occupied) {
        if (created != nullptr)
            *created = false;
        return slot;
    }
    // The key goes in first: should copying it fail, the slot is still unoccupied.
    slot->key = key;
    slot->hash = hash;
    slot->constructValue();
    // Set only after the value is constructed, because erase and clear destroy the value of every
    // occupied slot.
    slot->occupied = true;
    ++entryCount;
    // A table without a free slot would make probe loop forever on an absent key.
    if (entryCount == slotCount)
        VESTREL_FATAL("hashtable overflow");
    if (created != nullptr)
        *created = true;
    return slot;
}

template <typename Carrier> Carrier* GenericHashBase<Carrier>::locate(unsigned hash, const Key& key)
{
    return &slots[probe(hash, key)];
}

template <typename Carrier>
const Carrier* GenericHashBase<Carrier>::locate(unsigned hash, const Key& key) const
{
    return &slots[probe(hash, key)];
}

template <typename Carrier> void GenericHashBase<Carrier>::erase(Carrier* slot) noexcept
{
    // A look-up of an absent key hands back a free slot, so erasing that result does nothing.
    if (slot == nullptr || !slot->occupied)
        return;
    unsigned hole = static_cast<unsigned>(slot - slots.get());
    slot->destroyValue();
    slot->occupied = false;
    const unsigned mask = slotCount - 1;
    // Just freeing the slot would cut the chain, and entries placed beyond it could no longer be
    // found. The walk up to the next free slot pulls back those that may move.
    for (unsigned j = (hole + 1) & mask; slots[j].occupied; j = (j + 1) & mask) {
        // With 8 slots, hole 6 and j 0, an entry with ideal slot 7 stays, as probing from 7 never
        // crosses the hole. One with ideal slot 6 moves into the hole.
        const unsigned ideal = slots[j].hash & mask;
        // The entry stays when its ideal slot lies in the cyclic range (hole, j].
        const bool staysBehindHole = j > hole ? ideal > hole && ideal <= j : ideal > hole || ideal <= j;
        if (staysBehindHole)
            continue;
        slots[hole].takeEntry(slots[j]);
        hole = j;
    }
    --entryCount;
    // count < 0.2 x capacity, exactly, in whole numbers.
    if (5ull * entryCount < slotCount && slotCount > initialCapacity) {
        try {
            // Slot pointers held by callers are invalid after this. With 16 slots, dropping to 3
            // entries (15 < 16) halves the table to 8, still well below the growth limit.
            resize(slotCount / 2);
        } catch (const std::bad_alloc&) {
            // The entry is gone either way; a table that cannot shrink keeps its larger slot array.
        }
    }
}

template <typename Carrier> void GenericHashBase<Carrier>::resize(unsigned capacity)
{
    // Equality is refused too, since one slot must stay free. The capacity must also be a power of
    // two for the mask below.
    if (capacity <= entryCount) {
        VESTREL_FATAL("hashtable resize below its entry count");
        return;
    }
    // The new slots exist before any entry moves, so a failed allocation leaves the table as it was.
    std::unique_ptr<Carrier[]> old(new Carrier[capacity]);
    old.swap(slots);
    const unsigned oldCount = slotCount;
    slotCount = capacity;
    for (unsigned i = 0; i < oldCount; ++i) {
        if (!old[i].occupied)
            continue;
        // The stored hash gives the new place without hashing the key again: hash 5 goes from slot
        // 1 of 4 to slot 5 of 8. Keys are already distinct, so only a free slot is sought.
        unsigned index = old[i].hash & (slotCount - 1);
        while (slots[index].occupied)
            index = (index + 1) & (slotCount - 1);
        slots[index].takeEntry(old[i]);
    }
}

template <typename Carrier> void GenericHashBase<Carrier>::clear() noexcept
{
    // When the smaller array cannot be had, the table is emptied in place and keeps its capacity,
    // so clearing cannot fail for lack of memory.
    Carrier* initial = slotCount != initialCapacity ? new (std::nothrow) Carrier[initialCapacity] : nullptr;
    if (initial != nullptr) {
        slots.reset(initial);
        slotCount = initialCapacity;
    } else {
        for (unsigned i = 0; i < slotCount; ++i) {
            if (slots[i].occupied)
                slots[i].destroyValue();
            slots[i].occupied = false;
        }
    }
    entryCount = 0;
}

template <typename Carrier> void GenericHashBase<Carrier>::adopt(GenericHashBase& other)
{
    // Adopting itself would end with the fresh, empty array and lose every entry.
    if (&other == this)
        return;
    // Allocated before anything changes, so a failure leaves both tables intact. The other table
    // needs a real array afterwards because probe reads slots unconditionally.
    std::unique_ptr<Carrier[]> fresh(new Carrier[initialCapacity]);
    slots = std::move(other.slots);
    slotCount = other.slotCount;
    entryCount = other.entryCount;
    other.slots = std::move(fresh);
    other.slotCount = initialCapacity;
    other.entryCount = 0;
}

template <typename Carrier> void GenericHashBase<Carrier>::exchange(GenericHashBase& other) noexcept
{
    slots.swap(other.slots);
    std::swap(slotCount, other.slotCount);
    std::swap(entryCount, other.entryCount);
}

// ---- key/value table --------------------------------------------------------------------------------

template <typename K, typename V, typename Hash, typename KeyStrategy, typename DataStrategy>
bool GenericHashTable<K, V, Hash, KeyStrategy, DataStrategy>::query(const K& key, V& out) const
{
    const Carrier* slot = this->locate(key);
    // On a miss, `out` keeps its previous content.
    if (!slot->occupied)
        return false;
    out = slot->value();
    return true;
}

template <typename K, typename V, typename Hash, typename KeyStrategy, typename DataStrategy>
void GenericHashTable<K, V, Hash, KeyStrategy, DataStrategy>::set(const K& key, const V& value)
{
    this->find(key, true)->value() = value;
}

template <typename K, typename V, typename Hash, typename KeyStrategy, typename DataStrategy>
template <typename ArrayType>
void GenericHashTable<K, V, Hash, KeyStrategy, DataStrategy>::exportTo(ArrayType& array) const
{
    // Sized up front because the loop writes by index. Values come out in slot order, which
    // depends on hashes and capacity, not on insertion.
    array.setSize(this->count());
    unsigned next = 0;
    for (unsigned i = 0; i < this->capacity(); ++i) {
        if (this->slot(i).occupied)
            array.data()[next++] = this->slot(i).value();
    }
}

// ---- owning container -------------------------------------------------------------------------------

template <typename K, typename V, typename Hash, typename KeyStrategy>
V* GenericHashContainer<K, V, Hash, KeyStrategy>::define(const K& key)
{
    bool created = false;
    typename Base::Carrier* slot = this->find(key, true, &created);
    if (created) {
        // A failed allocation must not leave an entry behind that later calls would find empty.
        try {
            slot->value() = new V();
        } catch (...) {
            // This may shrink the table, so `slot` must not be used afterwards.
            this->erase(slot);
            throw;
        }
    }
    return slot->value();
}

template <typename K, typename V, typename Hash, typename KeyStrategy>
V* GenericHashContainer<K, V, Hash, KeyStrategy>::insert(const K& key, V* object)
{
    bool created = false;
    typename Base::Carrier* slot = this->find(key, true, &created);
    // The existing entry stays untouched, and the caller still has to dispose of its object.
    if (!created)
        return nullptr;
    slot->value() = object;
    return object;
}

template <typename K, typename V, typename Hash, typename KeyStrategy>
void GenericHashContainer<K, V, Hash, KeyStrategy>::clear() noexcept
{
    // The objects must go first: once the slots are reset, the pointers to them are lost.
    deleteObjects();
    Base::clear();
}

template <typename K, typename V, typename Hash, typename KeyStrategy>
void GenericHashContainer<K, V, Hash, KeyStrategy>::deleteObjects() noexcept
{
    // Entries stay in the table with null values; emptying it is left to the caller.
    for (unsigned i = 0; i < this->capacity(); ++i) {
        typename Base::Carrier& slot = this->slot(i);
        if (!slot.occupied || slot.value() == nullptr)
            continue;
        // The slot forgets the object first, so no later walk can delete it a second time.
        V* object = slot.value();
        slot.value() = nullptr;
        delete object;
    }
}

// ---- hash set ---------------------------------------------------------------------------------------

template <typename K, typename Hash, typename Strategy>
void GenericHashSet<K, Hash, Strategy>::set(const K& key)
{
    this->find(key, true);
}

template <typename K, typename Hash, typename Strategy>
bool GenericHashSet<K, Hash, Strategy>::unset(const K& key)
{
    // Without insert the table cannot grow here, so a miss changes nothing.
    Carrier* slot = this->find(key, false);
    if (!slot->occupied)
        return false;
    this->erase(slot);
    return true;
}

template <typename K, typename Hash, typename Strategy>
bool GenericHashSet<K, Hash, Strategy>::isSet(const K& key) const
{
    return this->locate(key)->occupied;
}

// Repeats the walk of probe for a character range, so no K has to be built. The hash must equal
// the one stored for the same text, or the walk starts in the wrong chain.
template <typename K, typename Hash, typename Strategy>
auto GenericHashSet<K, Hash, Strategy>::locate(unsigned hash, const char* first, unsigned length) const
    -> const Carrier*
{
    static_assert(CountedText<K>, "the range look-up compares texts");
    const unsigned capacity = this->capacity();
    const unsigned mask = capacity - 1;
    unsigned index = hash & mask;
    while (this->slot(index).occupied) {
        const Carrier& slot = this->slot(index);
        // Equal lengths are required first, since strncmp over 2 characters alone would accept
        // "abc" for "ab". The range itself needs no terminator.
        if (slot.hash == hash && slot.key.length() == length &&
            std::strncmp(slot.key.c_str(), first, length) == 0)
            break;
        index = (index + 1) & mask;
    }
    return &this->slot(index);
}
