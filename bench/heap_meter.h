// Counts the heap blocks the benchmark executable makes through operator new (and through whoever is
// handed countedAllocate and countedFree), as malloc sizes them, for peak-memory and allocation
// counters. Link heap_meter.cpp into an executable to replace its operator new and delete.
#pragma once

#include <cstddef>
#include <cstdint>

// malloc and free with counting; countedAllocate answers nullptr when malloc fails.
void* countedAllocate(std::size_t size);
void countedFree(void* block);

struct THeapUse
{
    std::uint64_t allocations;
    std::uint64_t peakBytes;
};

// Counts while it lives: the allocations and the peak of the heap blocks above what was in use when it
// was made. One meter at a time; nothing is counted without one, so timed code pays only a test.
class HeapMeter
{
public:
    HeapMeter();
    ~HeapMeter();
    HeapMeter(const HeapMeter&) = delete;
    HeapMeter& operator=(const HeapMeter&) = delete;

    THeapUse use() const;
    double megabytes() const { return double(use().peakBytes) / (1024.0 * 1024.0); }
};

template <typename Work> THeapUse measureHeap(Work work)
{
    const HeapMeter meter;
    work();
    return meter.use();
}
