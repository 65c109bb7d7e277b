// The replaced operator new forwards to the definition it replaces (the sanitizer's, under
// AddressSanitizer, whose checks of every new and delete so stay on; the C++ library's otherwise), and
// the project's raw allocations to the C library, whose allocator the sanitizer watches as well.
#include "support/allocation_failure.h"

#include "container/raw_memory.h"

#include <dlfcn.h>

#include <cstdlib>
#include <new>

namespace {

struct TCount
{
    bool armed = false;
    bool failed = false;
    std::uint64_t seen = 0;
    std::uint64_t failing = 0;
    // When not 0, the size of the allocation to fail in place of its number.
    std::size_t failingSize = 0;
};

// Only the arming thread counts, so that the count is the same from run to run.
thread_local TCount count;

// Counts one allocation of that many bytes; true when it is the one to fail.
bool failsNow(std::size_t bytes)
{
    if (!count.armed)
        return false;
    ++count.seen;
    const bool chosen =
        count.failingSize != 0 ? bytes == count.failingSize && !count.failed : count.seen == count.failing;
    if (!chosen)
        return false;
    count.failed = true;
    return true;
}

// The definition that the program's own replaces, looked up once.
template <typename Function> Function replaced(const char* symbol)
{
    void* found = ::dlsym(RTLD_NEXT, symbol);
    if (!found)
        std::abort();
    return reinterpret_cast<Function>(found);
}

using Plain = void* (*)(std::size_t);
using PlainNothrow = void* (*)(std::size_t, const std::nothrow_t&);
using Aligned = void* (*)(std::size_t, std::align_val_t);
using AlignedNothrow = void* (*)(std::size_t, std::align_val_t, const std::nothrow_t&);

} // namespace

namespace AllocationFailure {

void arm(std::uint64_t failing)
{
    count = TCount{true, false, 0, failing, 0};
}

void armAtSize(std::size_t bytes)
{
    count = TCount{true, false, 0, 0, bytes};
}

std::uint64_t disarm()
{
    count.armed = false;
    return count.seen;
}

bool failed()
{
    return count.failed;
}

} // namespace AllocationFailure

namespace RawMemory {

void* allocate(std::size_t bytes)
{
    return failsNow(bytes) ? nullptr : std::malloc(bytes);
}

void* allocateZeroed(std::size_t count, std::size_t size)
{
    return failsNow(count * size) ? nullptr : std::calloc(count, size);
}

void* reallocate(void* block, std::size_t bytes)
{
    return failsNow(bytes) ? nullptr : std::realloc(block, bytes);
}

} // namespace RawMemory

void* operator new(std::size_t size)
{
    static const Plain next = replaced<Plain>("_Znwm");
    if (failsNow(size))
        throw std::bad_alloc();
    return next(size);
}

void* operator new[](std::size_t size)
{
    static const Plain next = replaced<Plain>("_Znam");
    if (failsNow(size))
        throw std::bad_alloc();
    return next(size);
}

void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept
{
    static const PlainNothrow next = replaced<PlainNothrow>("_ZnwmRKSt9nothrow_t");
    return failsNow(size) ? nullptr : next(size, tag);
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    static const PlainNothrow next = replaced<PlainNothrow>("_ZnamRKSt9nothrow_t");
    return failsNow(size) ? nullptr : next(size, tag);
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    static const Aligned next = replaced<Aligned>("_ZnwmSt11align_val_t");
    if (failsNow(size))
        throw std::bad_alloc();
    return next(size, alignment);
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    static const Aligned next = replaced<Aligned>("_ZnamSt11align_val_t");
    if (failsNow(size))
        throw std::bad_alloc();
    return next(size, alignment);
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept
{
    static const AlignedNothrow next = replaced<AlignedNothrow>("_ZnwmSt11align_val_tRKSt9nothrow_t");
    return failsNow(size) ? nullptr : next(size, alignment, tag);
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept
{
    static const AlignedNothrow next = replaced<AlignedNothrow>("_ZnamSt11align_val_tRKSt9nothrow_t");
    return failsNow(size) ? nullptr : next(size, alignment, tag);
}
