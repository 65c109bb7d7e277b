// The heap counting behind HeapMeter, and the operator new and delete that feed it.
#include "heap_meter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// The live bytes may go below zero when blocks from before the meter are freed.
std::atomic<bool> counting{false};
std::atomic<std::int64_t> heapLive{0};
std::atomic<std::int64_t> heapPeak{0};
std::atomic<std::uint64_t> heapAllocations{0};
} // namespace

void* countedAllocate(std::size_t size)
{
    // malloc(0) may return null, which operator new would take for a failure, so at least one byte
    // is requested.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr || !counting.load(std::memory_order_relaxed))
        return block;
    ++heapAllocations;
    // The atomic addition returns the new total, so no other thread's change can slip in between
    // adding and reading.
    const std::int64_t now = heapLive += std::int64_t(malloc_usable_size(block));
    std::int64_t peak = heapPeak.load();
    // A failed exchange reloads peak, and the loop ends once this total is stored or another
    // thread has recorded one at least as high.
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
    return block;
}

void countedFree(void* block)
{
    if (block == nullptr)
        return;
    // The size must be read before the block is freed.
    if (counting.load(std::memory_order_relaxed))
        heapLive -= std::int64_t(malloc_usable_size(block));
    std::free(block);
}

HeapMeter::HeapMeter()
{
    heapAllocations = 0;
    heapLive = 0;
    heapPeak = 0;
    // Counting starts only after the counters are reset.
    counting = true;
}

HeapMeter::~HeapMeter()
{
    counting = false;
}

THeapUse HeapMeter::use() const
{
    return THeapUse{heapAllocations.load(), std::uint64_t(heapPeak.load())};
}

void* operator new(std::size_t size)
{
    void* block = countedAllocate(size);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

void* operator new[](std::size_t size)
{
    // Forwarding keeps the counting and the bad_alloc on failure.
    return operator new(size);
}

void operator delete(void* block) noexcept
{
    countedFree(block);
}

void operator delete[](void* block) noexcept
{
    countedFree(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    countedFree(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    countedFree(block);
}
