// What the hash-table tests share: the structural check (the capacity rule, the entry count and the
// probe run of every entry) and a value type that counts its instances.
#pragma once

#include <gtest/gtest.h>

// Every occupied slot holds its key's hash, is reached from its ideal slot over occupied slots only,
// and holds a key no other slot holds; the capacity is 4 x 2^k and leaves at least one slot free.
template <typename Table, typename HashOf>
::testing::AssertionResult hashTableIsSound(const Table& table, HashOf hashOf)
{
    const unsigned capacity = table.capacity();
    if (capacity < 4 || (capacity & (capacity - 1)) != 0)
        return ::testing::AssertionFailure() << "capacity " << capacity;
    unsigned occupied = 0;
    for (unsigned i = 0; i < capacity; ++i) {
        const auto& slot = table.slot(i);
        if (!slot.occupied)
            continue;
        ++occupied;
        if (slot.hash != hashOf(slot.key))
            return ::testing::AssertionFailure() << "slot " << i << " keeps a hash that is not its key's";
        for (unsigned j = slot.hash % capacity; j != i; j = (j + 1) % capacity) {
            if (!table.slot(j).occupied)
                return ::testing::AssertionFailure() << "probe run to slot " << i << " breaks at " << j;
            if (table.slot(j).key == slot.key)
                return ::testing::AssertionFailure() << "slots " << j << " and " << i << " hold one key";
        }
    }
    if (occupied != table.count())
        return ::testing::AssertionFailure() << occupied << " occupied slots, count " << table.count();
    if (occupied >= capacity)
        return ::testing::AssertionFailure() << "no free slot";
    return ::testing::AssertionSuccess();
}

// Counts its live instances, so the tests see every construction and destruction.
struct Counted
{
    static inline int alive = 0;
    static inline int deleted = 0;
    int value = 0;
    Counted() { ++alive; }
    Counted(const Counted& other) : value(other.value) { ++alive; }
    Counted& operator=(const Counted&) = default;
    ~Counted()
    {
        --alive;
        ++deleted;
    }
};

// Starts every test with no instance counted.
class HashTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Counted::alive = 0;
        Counted::deleted = 0;
    }
};
