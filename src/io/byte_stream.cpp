// ByteStream: growth by doubling, so n pushes cost O(n) copies in all.
#include "io/byte_stream.h"

#include <new>

void ByteStream::push(const void* data, std::size_t count)
{
    if (count == 0)
        return;
    const std::size_t used = bytes.size();
    if (count > bytes.capacity() - used) {
        // Keeping used + count within half the range of size_t stops the sum and the doubling loop
        // from wrapping.
        if (count > static_cast<std::size_t>(-1) / 2 - used)
            throw std::bad_alloc();
        // With capacity 4, 3 bytes used and 10 more pushed, 8 is too small for 13, so 16 is
        // reserved.
        std::size_t grown = bytes.capacity() == 0 ? 4 : 2 * bytes.capacity();
        while (grown < used + count)
            grown *= 2;
        bytes.reserve(grown);
    }
    const std::uint8_t* first = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), first, first + count);
}
