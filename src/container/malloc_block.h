// A block of plain elements from std::malloc, freed with std::free. A block that grows by std::realloc
// can be handed to whoever keeps it without a copy, and a large one grows without ever holding an old
// and a new block at once: the C library moves its pages rather than its bytes.
#pragma once

#include "container/raw_memory.h"

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

struct MallocFree
{
    void operator()(void* block) const noexcept { std::free(block); }
};

template <typename T> using MallocBlock = std::unique_ptr<T[], MallocFree>;

// Resizes the block to count elements (a null block is made, 0 frees it); the first min(old, new)
// elements are kept, the others are undefined. Throws std::bad_alloc, leaving the block as it was, when
// the memory cannot be had.
template <typename T> void resizeMallocBlock(MallocBlock<T>& block, std::size_t count)
{
    static_assert(std::is_trivially_copyable_v<T>, "a malloc block holds plain elements");
    if (count == 0) {
        block.reset();
        return;
    }
    if (count > std::size_t(-1) / sizeof(T))
        throw std::bad_alloc();
    void* resized = RawMemory::reallocate(block.get(), count * sizeof(T));
    if (resized == nullptr)
        throw std::bad_alloc();
    block.release();
    block.reset(static_cast<T*>(resized));
}

// A new block of count elements of undefined contents; null for 0. Throws std::bad_alloc when the
// memory cannot be had.
template <typename T> MallocBlock<T> allocateMallocBlock(std::size_t count)
{
    MallocBlock<T> block;
    resizeMallocBlock(block, count);
    return block;
}
