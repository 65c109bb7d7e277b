// The hash tables of the system: open addressing with linear probing over one slot array, each slot
// keeping its key, the key's hash, an occupied flag and the value. On them sit the owning containers,
// the key set and the index registry; the tables keyed by the string type are in string/string_tables.h.
//
// The tables double before an insert would reach 80 % load, halve below 20 % load and remove entries
// by shifting the following run back. Listings built from slot order depend on these exact rules.
#pragma once

#include "container/str_hash.h"
#include "container/strategy.h"
#include "general/assertion.h"

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace HashSlot {

// Moves a key or a value between two slots by a strategy. Keys live in every slot, so a key moves into
// a live target; a value lives only in an occupied slot, so it is built in the target's raw storage
// and the source is destroyed right away (nothing stays behind in the vacated slot).
template <typename Strategy> struct Transfer
{
    using Plugin = typename Strategy::PluginType;
    template <typename T> static void moveKey(T& target, T& source) { Plugin::move(target, source); }
    template <typename T> static void relocate(void* target, T& source)
    {
        Plugin::construct(static_cast<T*>(target), source);
        if constexpr (!std::is_trivially_destructible_v<T>)
            source.~T();
    }
};

} // namespace HashSlot

// One slot of a key/value table. The value exists only while the slot is occupied.
template <typename K, typename V, typename KeyStrategy, typename DataStrategy> struct THashTableCarrier
{
    using Key = K;
    using Value = V;

    K key{};
    unsigned hash = 0;
    bool occupied = false;

    THashTableCarrier() = default;
    THashTableCarrier(const THashTableCarrier&) = delete;
    THashTableCarrier& operator=(const THashTableCarrier&) = delete;
    ~THashTableCarrier()
    {
        if (occupied)
            value().~V();
    }

    V& value() { return *std::launder(reinterpret_cast<V*>(storage)); }
    const V& value() const { return *std::launder(reinterpret_cast<const V*>(storage)); }

    // Plain values start as zero (a null pointer), so no occupied slot ever holds an undefined value.
    void constructValue() { ::new (static_cast<void*>(storage)) V(); }
    void destroyValue() { value().~V(); }
    // Takes over the entry of source (occupied) into this slot (unoccupied); source keeps no value.
    void takeEntry(THashTableCarrier& source)
    {
        HashSlot::Transfer<DataStrategy>::relocate(static_cast<void*>(storage), source.value());
        HashSlot::Transfer<KeyStrategy>::moveKey(key, source.key);
        hash = source.hash;
        occupied = true;
        source.occupied = false;
    }

private:
    alignas(V) unsigned char storage[sizeof(V)];
};

// One slot of a hash set: a key without a value.
template <typename K, typename Strategy> struct THashSetCarrier
{
    using Key = K;

    K key{};
    unsigned hash = 0;
    bool occupied = false;

    void constructValue() {}
    void destroyValue() {}
    void takeEntry(THashSetCarrier& source)
    {
        HashSlot::Transfer<Strategy>::moveKey(key, source.key);
        hash = source.hash;
        occupied = true;
        source.occupied = false;
    }
};

// The slot level: probing, growth, shrinking and backward-shift erase. The caller computes the hash.
// A returned slot stays valid until the next inserting find, erase, resize, clear or adopt.
template <typename Carrier> class GenericHashBase
{
public:
    using Key = typename Carrier::Key;
    static constexpr unsigned initialCapacity = 4;

    GenericHashBase();
    GenericHashBase(const GenericHashBase&) = delete;
    GenericHashBase& operator=(const GenericHashBase&) = delete;
    virtual ~GenericHashBase() = default;

    // The slot of the key. With insert, an absent key gets a new entry in the first free slot of its
    // probe; the table grows before the probe, even when the key turns out to be present (intended).
    Carrier* find(unsigned hash, const Key& key, bool insert, bool* created);
    // The slot of the key, or the unoccupied slot where the probe ended; never changes the table.
    Carrier* locate(unsigned hash, const Key& key);
    const Carrier* locate(unsigned hash, const Key& key) const;
    // Removes the entry in the slot; an unoccupied slot is left alone. Pointer values are not deleted.
    void erase(Carrier* slot) noexcept;
    // Re-places every entry into capacity fresh slots by its stored hash.
    void resize(unsigned capacity);
    // Removes every entry; back to 4 slots, or, without the memory for them, in the slots it has: emptying
    // a table never fails.
    void clear() noexcept;
    // Takes over the other table's entries; the other is left empty with 4 slots.
    void adopt(GenericHashBase& other);
    // Exchanges the slot arrays and counts of the two tables; no entry moves.
    void exchange(GenericHashBase& other) noexcept;

    unsigned count() const { return entryCount; }
    unsigned capacity() const { return slotCount; }
    // The slots in slot order, for walks over every entry.
    Carrier& slot(unsigned index) { return slots[index]; }
    const Carrier& slot(unsigned index) const { return slots[index]; }

private:
    unsigned probe(unsigned hash, const Key& key) const;

    std::unique_ptr<Carrier[]> slots;
    unsigned slotCount;
    unsigned entryCount;
};

// Adds the hash functor: the key-level find and locate hash the key with Hash.
template <typename Carrier, typename Hash> class ExtendedHashBase : public GenericHashBase<Carrier>
{
    using Base = GenericHashBase<Carrier>;

public:
    using Key = typename Base::Key;
    using HashFunction = Hash;

    using Base::find;
    using Base::locate;
    Carrier* find(const Key& key, bool insert, bool* created = nullptr)
    {
        return Base::find(Hash::hash(key), key, insert, created);
    }
    Carrier* locate(const Key& key) { return Base::locate(Hash::hash(key), key); }
    const Carrier* locate(const Key& key) const { return Base::locate(Hash::hash(key), key); }
};

// The key/value table that every later subsystem instantiates.
template <typename K, typename V, typename Hash = StdHash, typename KeyStrategy = Strategy::Copy,
          typename DataStrategy = Strategy::Copy>
class GenericHashTable : public ExtendedHashBase<THashTableCarrier<K, V, KeyStrategy, DataStrategy>, Hash>
{
public:
    using Carrier = THashTableCarrier<K, V, KeyStrategy, DataStrategy>;

    // True and out = the stored value when the key is present; out is untouched otherwise.
    bool query(const K& key, V& out) const;
    // Inserts the key when absent and stores the value.
    void set(const K& key, const V& value);
    // The array holds exactly the stored values, in slot order (neither insertion nor key order).
    template <typename ArrayType> void exportTo(ArrayType& array) const;
};

// Keys are whole addresses; their hash is the address folded to 32 bits.
template <typename V, typename DataStrategy = Strategy::Copy>
class PointerTable : public GenericHashTable<const void*, V, StdHash, Strategy::Primitive, DataStrategy>
{
};

template <typename V, typename DataStrategy = Strategy::Copy>
class IndexTable : public GenericHashTable<unsigned int, V, StdHash, Strategy::Primitive, DataStrategy>
{
};

// Owning containers: every stored value points to a V that the container deletes when it is cleared
// or destroyed. erase does not delete; the caller that erases deletes the object.
template <typename K, typename V, typename Hash = StdHash, typename KeyStrategy = Strategy::Copy>
class GenericHashContainer : public GenericHashTable<K, V*, Hash, KeyStrategy, Strategy::Primitive>
{
    using Base = GenericHashTable<K, V*, Hash, KeyStrategy, Strategy::Primitive>;

public:
    ~GenericHashContainer() override { deleteObjects(); }

    // The object stored under the key; an absent key gets a new default-constructed V.
    V* define(const K& key);
    // Stores the object under an absent key and returns it; NULL when the key is present (the caller
    // keeps the object).
    V* insert(const K& key, V* object);
    // Deletes every stored object, then empties the table; never fails.
    void clear() noexcept;

private:
    void deleteObjects() noexcept;
};

template <typename V>
class PointerContainer : public GenericHashContainer<const void*, V, StdHash, Strategy::Primitive>
{
};

template <typename V>
class IndexContainer : public GenericHashContainer<unsigned int, V, StdHash, Strategy::Primitive>
{
};

// A set of distinct keys. Only string keys are used, moved between slots by adoption.
template <typename K, typename Hash = StdHash, typename Strategy = Strategy::Adopt>
class GenericHashSet : public ExtendedHashBase<THashSetCarrier<K, Strategy>, Hash>
{
    using Base = ExtendedHashBase<THashSetCarrier<K, Strategy>, Hash>;

public:
    using Carrier = THashSetCarrier<K, Strategy>;

    // Adds the key when it is absent.
    void set(const K& key);
    // Removes the key; false when it was absent.
    bool unset(const K& key);
    bool isSet(const K& key) const;

    using Base::locate;
    // The slot whose key equals the length characters at first, or the unoccupied slot where the probe
    // ended. The caller hashes the run with StdHash, so texts inside a line are tested without a copy.
    const Carrier* locate(unsigned hash, const char* first, unsigned length) const;
};

namespace App {
class BaseEntity;
}

// Hands out unique indices for the nodes and connections of a track and finds an entity by its index.
// The registry refers to its entities and never deletes them.
class IndexRegistry
{
public:
    // The system's mark for "no index"; never handed out.
    static constexpr unsigned noIndex = 0xFFFFFFFFu;

    virtual ~IndexRegistry() = default;

    // Registers the entity under the first free index from the counter on and returns the index.
    unsigned add(App::BaseEntity* entity);
    // Registers the entity under the index; Except::Program::UniquenessViolation when it is taken.
    void add(unsigned index, App::BaseEntity* entity);
    // The entity registered under the index, or NULL.
    App::BaseEntity* lookup(unsigned index) const;
    // Unregisters the index; Except::Program::ParameterFault when it is not registered.
    void remove(unsigned index);

protected:
    IndexTable<App::BaseEntity*> entities;
    // The first index that add tries; a freed index comes back only after the counter has wrapped.
    unsigned next = 0;
};

#include "container/hashtable.tpl.h"
