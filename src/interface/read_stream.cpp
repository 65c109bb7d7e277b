// The count prefix of serialized sequences.
#include "interface/read_stream.h"

// Each limit is what the six low bits of the first byte plus the following whole bytes can hold:
// 6, 14, 22 and at last 30 bits.
unsigned serialSizePrefix(unsigned count)
{
    if (count < 0x40)
        return 1;
    if (count <= 0x3FFF)
        return 2;
    if (count <= 0x3FFFFF)
        return 3;
    return 4;
}

bool IReadStream::readSize(unsigned& count)
{
    unsigned char bytes[4];
    if (!read(bytes, 1))
        return false;
    const unsigned following = bytes[0] >> 6;
    if (following > 0 && !read(bytes + 1, following))
        return false;
    // A count of 300 is stored as 0x41 0x2C: one byte follows, the low bits give 1, and (1 << 8) |
    // 0x2C is 300.
    unsigned value = bytes[0] & 0x3Fu;
    for (unsigned i = 1; i <= following; ++i)
        value = (value << 8) | bytes[i];
    // Assigned only after both reads succeeded, so a failure leaves the caller's count untouched.
    count = value;
    return true;
}

bool IWriteStream::writeSize(unsigned count)
{
    // A larger count would lose its top bits and read back as another count.
    if (count > serialMaxCount)
        return false;
    const unsigned size = serialSizePrefix(count);
    unsigned char bytes[4];
    for (unsigned i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(count >> (8 * (size - 1 - i)));
    bytes[0] = static_cast<unsigned char>(bytes[0] | ((size - 1) << 6));
    return write(bytes, size);
}
