// The weak definitions of the raw allocation routines: the C library's own.
#include "container/raw_memory.h"

#include <cstdlib>

namespace RawMemory {

__attribute__((weak)) void* allocate(std::size_t bytes)
{
    return std::malloc(bytes);
}

__attribute__((weak)) void* allocateZeroed(std::size_t count, std::size_t size)
{
    return std::calloc(count, size);
}

__attribute__((weak)) void* reallocate(void* block, std::size_t bytes)
{
    return std::realloc(block, bytes);
}

} // namespace RawMemory
