// The C library's allocation routines as the project's own code calls them for raw storage (buffers,
// malloc blocks, RIFF chunk payloads): one place through which a program can watch or fail them.
#pragma once

#include <cstddef>

namespace RawMemory {

// std::malloc, std::calloc and std::realloc, with their results; what they return is freed with
// std::free. Defined weak: a program that defines them itself (a test that fails allocations on
// purpose) has its own called in their place.
void* allocate(std::size_t bytes);
void* allocateZeroed(std::size_t count, std::size_t size);
void* reallocate(void* block, std::size_t bytes);

} // namespace RawMemory
