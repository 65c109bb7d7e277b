// The steps by which the geometry editor's commands change a document whole or not at all: what can run
// out of memory (new array blocks, names, the lines to print) is made first, while the document is as it
// was; the commit that follows only moves, and cannot fail. What shows a change once it is made is done
// without raising: where memory runs short for it, the change stands and only that is left out.
#pragma once

#include "container/array.h"

#include <new>
#include <type_traits>
#include <vector>

namespace App {

// An array one element longer, made aside: the new block (and, for records that a copy moves, copies of
// the old ones) is made at construction and the new last element set through added(), while the array
// stays as it was; the commit, which only moves, needs no memory.
template <typename T, typename S> class Growth
{
public:
    explicit Growth(Array<T, S>& array) : target(&array), grown(grownCount(array))
    {
        if constexpr (copies)
            S::move(grown.data(), array.data(), array.count());
    }

    T& added() { return grown[grown.count() - 1]; }
    void commit() noexcept
    {
        if constexpr (!copies)
            S::move(grown.data(), target->data(), target->count());
        target->adoptData(grown);
    }

private:
    // Records whose strategy copies them would need memory to move.
    static constexpr bool copies = std::is_same_v<typename S::PluginType, Strategy::CopyStrategyPlugin> &&
                                   !std::is_trivially_copyable_v<T>;

    static unsigned grownCount(const Array<T, S>& array)
    {
        if (array.count() + 1 == Arrays::undeterminedSize)
            throw std::bad_alloc();
        return array.count() + 1;
    }

    Array<T, S>* target;
    Array<T, S> grown;
};

// Appends an element that fill sets before any element moves: a failure in the allocation or in fill
// leaves the array as it was.
template <typename T, typename S, typename Fill> void appendWhole(Array<T, S>& array, Fill&& fill)
{
    Growth<T, S> growth(array);
    fill(growth.added());
    growth.commit();
}

// A new content for an array of adopting records (objects, render objects, materials), taken from
// records that stay where they are until the commit: the block is allocated first, so a command that
// runs out of memory for it changes nothing, and the commit, which only moves, needs no memory.
template <typename T> class AdoptionPlan
{
public:
    explicit AdoptionPlan(Array<T, Strategy::Adopt>& target) : target(&target) {}

    // The record goes to the next slot of the new content.
    void take(T& record) { sources.push_back(&record); }
    // The block for the records taken.
    void allocate()
    {
        block = Array<T, Strategy::Adopt>(unsigned(sources.size()));
        // A render object's adoption copies its target name: the slot holds it already, so that the copy
        // fits the room it has.
        if constexpr (requires(T record) { record.targetName; })
            for (unsigned i = 0; i < block.count(); ++i)
                block[i].targetName = sources[i]->targetName;
    }
    // Moves the records in and gives the block to the array; they leave their old places empty.
    void commit() noexcept
    {
        for (unsigned i = 0; i < block.count(); ++i)
            block[i].adopt(*sources[i]);
        target->adoptData(block);
    }

    Array<T, Strategy::Adopt>* target;

private:
    std::vector<T*> sources;
    Array<T, Strategy::Adopt> block;
};

// Runs what shows a change that is made (its lines, the focus); without the memory for it, the change
// stands and only that is left out.
template <typename Show> void showBestEffort(Show&& show) noexcept
{
    try {
        show();
    } catch (const std::bad_alloc&) {
    }
}

} // namespace App
