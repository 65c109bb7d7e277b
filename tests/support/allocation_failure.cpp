// The replaced operator new forwards to the definition it replaces (the sanitizer's, under
// AddressSanitizer, whose checks of every new and delete so stay on; the C++ library's otherwise), and
// the project's raw allocations to the C library, whose allocator the sanitizer watches as well. The C++
// library's array and nothrow forms call its plain ones, which are ours again: what they call while
// forwarding is the same allocation and is not counted twice.
#include "support/allocation_failure.h"

#include "container/raw_memory.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>

#include <array>
#include <cstdlib>
#include <new>

namespace {

using AllocationFailure::Counting;
using AllocationFailure::Failing;

struct TCount
{
    bool armed = false;
    bool failed = false;
    // Set while a frame is looked for, whose own allocations (the unwinder's) never count.
    bool looking = false;
    // Set while an allocation is forwarded to the definition it replaces.
    bool forwarding = false;
    Counting counting = Counting::All;
    Failing failingMode = Failing::One;
    std::uint64_t seen = 0;
    std::uint64_t failing = 0;
    // When not 0, the size of the allocation to fail in place of its number.
    std::size_t failingSize = 0;
};

// Only the arming thread counts, so that the count is the same from run to run.
thread_local TCount count;

// Where code lies: the address ranges of the program's executable and of the libraries loaded after
// the program started, found again whenever the loader's count of loads changes. Fixed in size: they
// are filled inside operator new.
struct TRanges
{
    struct TRange
    {
        std::uintptr_t begin;
        std::uintptr_t end;
    };
    std::array<TRange, 256> ranges{};
    std::size_t count = 0;

    void add(std::uintptr_t begin, std::uintptr_t end)
    {
        if (count < ranges.size())
            ranges[count++] = {begin, end};
    }
    bool hold(std::uintptr_t address) const
    {
        for (std::size_t i = 0; i < count; ++i)
            if (address >= ranges[i].begin && address < ranges[i].end)
                return true;
        return false;
    }
};

struct TCodePlaces
{
    unsigned long long loads = 0;
    TRanges program;
    TRanges loadedLater;
};
TCodePlaces places;

int countObject(dl_phdr_info*, std::size_t, void* objects)
{
    ++*static_cast<int*>(objects);
    return 0;
}

// Taken before main: every object loaded by then belongs to the program as linked.
const int objectsAtStart = [] {
    int objects = 0;
    dl_iterate_phdr(countObject, &objects);
    return objects;
}();

int addObject(dl_phdr_info* info, std::size_t, void* position)
{
    int& index = *static_cast<int*>(position);
    places.loads = info->dlpi_adds;
    // The executable comes first; the libraries linked with it follow it.
    TRanges* ranges = index == 0 ? &places.program : index >= objectsAtStart ? &places.loadedLater : nullptr;
    ++index;
    for (int segment = 0; ranges && segment < info->dlpi_phnum; ++segment) {
        const ElfW(Phdr)& header = info->dlpi_phdr[segment];
        const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
        if (header.p_type == PT_LOAD)
            ranges->add(begin, begin + header.p_memsz);
    }
    return 0;
}

int loadsChanged(dl_phdr_info* info, std::size_t, void* changed)
{
    *static_cast<bool*>(changed) = info->dlpi_adds != places.loads;
    return 1;
}

// Whether a library loaded at run time made the allocation that the code at caller asked for. The
// program's own calls are told by the caller alone; one from a library linked with the program (the
// C++ runtime, say) is followed up the stack to the first frame of the program or of a later library.
bool madeByLoadedLibrary(const void* caller)
{
    bool changed = false;
    dl_iterate_phdr(loadsChanged, &changed);
    if (changed) {
        places.program.count = 0;
        places.loadedLater.count = 0;
        int index = 0;
        dl_iterate_phdr(addObject, &index);
    }
    const auto at = reinterpret_cast<std::uintptr_t>(caller);
    if (places.program.hold(at))
        return false;
    if (places.loadedLater.hold(at))
        return true;
    std::array<void*, 64> frames;
    const int depth = backtrace(frames.data(), int(frames.size()));
    int i = 0;
    while (i < depth && frames[std::size_t(i)] != caller)
        ++i;
    for (++i; i < depth; ++i) {
        const auto address = reinterpret_cast<std::uintptr_t>(frames[std::size_t(i)]);
        if (places.program.hold(address))
            return false;
        if (places.loadedLater.hold(address))
            return true;
    }
    return false;
}

// Counts one allocation of that many bytes that the code at caller asked for; true when it is the one
// to fail.
bool failsNow(std::size_t bytes, const void* caller)
{
    if (!count.armed || count.looking || count.forwarding)
        return false;
    if (count.counting == Counting::SparingLoadedLibraries) {
        count.looking = true;
        const bool spared = madeByLoadedLibrary(caller);
        count.looking = false;
        if (spared)
            return false;
    }
    ++count.seen;
    const bool chosen = count.failingSize != 0 ? bytes == count.failingSize && !count.failed
                                               : count.seen == count.failing ||
                                                     (count.failingMode == Failing::FromThenOn &&
                                                      count.failing != 0 && count.seen > count.failing);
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

// Calls the replaced definition with the arguments, as the one allocation already counted.
template <typename Function, typename... Arguments> auto callReplaced(Function next, Arguments... arguments)
{
    struct TForwarding
    {
        bool before = count.forwarding;
        TForwarding() { count.forwarding = true; }
        ~TForwarding() { count.forwarding = before; }
    } forwarding;
    return next(arguments...);
}

using Plain = void* (*)(std::size_t);
using PlainNothrow = void* (*)(std::size_t, const std::nothrow_t&);
using Aligned = void* (*)(std::size_t, std::align_val_t);
using AlignedNothrow = void* (*)(std::size_t, std::align_val_t, const std::nothrow_t&);

} // namespace

namespace AllocationFailure {

void arm(std::uint64_t failing, Counting counting, Failing failingMode)
{
    count = TCount{true, false, false, false, counting, failingMode, 0, failing, 0};
}

void armAtSize(std::size_t bytes)
{
    count = TCount{true, false, false, false, Counting::All, Failing::One, 0, 0, bytes};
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
    return failsNow(bytes, __builtin_return_address(0)) ? nullptr : std::malloc(bytes);
}

void* allocateZeroed(std::size_t count, std::size_t size)
{
    return failsNow(count * size, __builtin_return_address(0)) ? nullptr : std::calloc(count, size);
}

void* reallocate(void* block, std::size_t bytes)
{
    return failsNow(bytes, __builtin_return_address(0)) ? nullptr : std::realloc(block, bytes);
}

} // namespace RawMemory

void* operator new(std::size_t size)
{
    static const Plain next = replaced<Plain>("_Znwm");
    if (failsNow(size, __builtin_return_address(0)))
        throw std::bad_alloc();
    return callReplaced(next, size);
}

void* operator new[](std::size_t size)
{
    static const Plain next = replaced<Plain>("_Znam");
    if (failsNow(size, __builtin_return_address(0)))
        throw std::bad_alloc();
    return callReplaced(next, size);
}

void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept
{
    static const PlainNothrow next = replaced<PlainNothrow>("_ZnwmRKSt9nothrow_t");
    return failsNow(size, __builtin_return_address(0)) ? nullptr : callReplaced(next, size, tag);
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    static const PlainNothrow next = replaced<PlainNothrow>("_ZnamRKSt9nothrow_t");
    return failsNow(size, __builtin_return_address(0)) ? nullptr : callReplaced(next, size, tag);
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    static const Aligned next = replaced<Aligned>("_ZnwmSt11align_val_t");
    if (failsNow(size, __builtin_return_address(0)))
        throw std::bad_alloc();
    return callReplaced(next, size, alignment);
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    static const Aligned next = replaced<Aligned>("_ZnamSt11align_val_t");
    if (failsNow(size, __builtin_return_address(0)))
        throw std::bad_alloc();
    return callReplaced(next, size, alignment);
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept
{
    static const AlignedNothrow next = replaced<AlignedNothrow>("_ZnwmSt11align_val_tRKSt9nothrow_t");
    return failsNow(size, __builtin_return_address(0)) ? nullptr : callReplaced(next, size, alignment, tag);
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept
{
    static const AlignedNothrow next = replaced<AlignedNothrow>("_ZnamSt11align_val_tRKSt9nothrow_t");
    return failsNow(size, __builtin_return_address(0)) ? nullptr : callReplaced(next, size, alignment, tag);
}
