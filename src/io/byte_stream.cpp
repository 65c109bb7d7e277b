// ByteStream: growth by doubling, so n pushes cost O(n) copies in all.
#include "io/byte_stream.h"

#include <cstring>
#include <new>

ByteStream::ByteStream(std::size_t capacity)
{
    if (capacity > 0) {
        start = new std::uint8_t[capacity];
        fill = start;
        capacityEnd = start + capacity;
    }
}

ByteStream::~ByteStream()
{
    delete[] start;
}

void ByteStream::push(const void* data, std::size_t count)
{
    if (count == 0)
        return;
    const std::size_t used = length();
    if (count > capacity() - used) {
        if (count > static_cast<std::size_t>(-1) / 2 - used)
            throw std::bad_alloc();
        std::size_t grown = capacity() == 0 ? 4 : 2 * capacity();
        while (grown < used + count)
            grown *= 2;
        std::uint8_t* block = new std::uint8_t[grown];
        if (used > 0)
            std::memcpy(block, start, used);
        delete[] start;
        start = block;
        fill = block + used;
        capacityEnd = block + grown;
    }
    std::memcpy(fill, data, count);
    fill += count;
}
