// An element that counts what containers do to it. Its value lives on the heap, so a leaked,
// doubly destroyed or shallowly copied element shows under the sanitizers, and the live count shows
// whether every constructed element was destroyed exactly once.
#pragma once

#include "container/strategy.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

class Tracked
{
public:
    struct Counts
    {
        int constructions = 0; // every constructor, copies included
        int copies = 0;        // copy constructions and copy assignments
        int adoptions = 0;
        int swaps = 0;
        int destructions = 0;
    };

    Tracked() { ++counts.constructions; }
    explicit Tracked(int value) : value(new int(value)) { ++counts.constructions; }
    Tracked(const Tracked& other) : value(other.value != nullptr ? new int(*other.value) : nullptr)
    {
        ++counts.constructions;
        ++counts.copies;
    }
    Tracked& operator=(const Tracked& other)
    {
        ++counts.copies;
        if (&other != this) {
            int* copy = other.value != nullptr ? new int(*other.value) : nullptr;
            delete value;
            value = copy;
        }
        return *this;
    }
    ~Tracked()
    {
        ++counts.destructions;
        delete value;
    }

    // The adopt operation of the Adopt strategy.
    void adopt(Tracked& other) noexcept
    {
        ++counts.adoptions;
        if (&other == this)
            return;
        delete value;
        value = std::exchange(other.value, nullptr);
    }
    // The exchange of the Swap strategy.
    void swap(Tracked& other) noexcept
    {
        ++counts.swaps;
        std::swap(value, other.value);
    }

    // The value, or -1 for an empty (default) element.
    int get() const { return value != nullptr ? *value : -1; }

    static Counts counts;
    static void resetCounts() { counts = Counts(); }
    static int live() { return counts.constructions - counts.destructions; }
    // What happened since the snapshot was taken.
    static Counts since(const Counts& before)
    {
        return {counts.constructions - before.constructions, counts.copies - before.copies,
                counts.adoptions - before.adoptions, counts.swaps - before.swaps,
                counts.destructions - before.destructions};
    }

private:
    int* value = nullptr;
};

inline Tracked::Counts Tracked::counts;

// The counter that the strategy's moves raise, so typed tests can check that a strategy moved
// elements its own way and no other.
template <typename ElementStrategy> int strategyMoves(const Tracked::Counts& counts)
{
    if constexpr (std::is_same_v<ElementStrategy, Strategy::Copy>)
        return counts.copies;
    else if constexpr (std::is_same_v<ElementStrategy, Strategy::Adopt>)
        return counts.adoptions;
    else
        return counts.swaps;
}

// Every move counter except the strategy's own.
template <typename ElementStrategy> int foreignMoves(const Tracked::Counts& counts)
{
    return counts.copies + counts.adoptions + counts.swaps - strategyMoves<ElementStrategy>(counts);
}

// What a moved-from element holds afterwards: unchanged under Copy; empty under Adopt, and under Swap
// when the target was empty.
template <typename ElementStrategy> int sourceAfterMove(int value)
{
    return std::is_same_v<ElementStrategy, Strategy::Copy> ? value : -1;
}

template <typename Container> std::vector<int> valuesOf(const Container& container)
{
    std::vector<int> values;
    for (const Tracked& element : container)
        values.push_back(element.get());
    return values;
}

// Clears the counts before a test and checks after it that every element built was destroyed.
class TrackedTest : public testing::Test
{
protected:
    void SetUp() override { Tracked::resetCounts(); }
    void TearDown() override { EXPECT_EQ(Tracked::live(), 0) << "elements leaked or destroyed twice"; }
};

using MovingStrategies = testing::Types<Strategy::Copy, Strategy::Adopt, Strategy::Swap>;
