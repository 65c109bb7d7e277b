// Byte sources and sinks for serialization, and the count prefix that precedes every
// variable-length sequence: one to four bytes, most significant first, whose first byte's top two
// bits give the number of bytes that follow.
#pragma once

// The largest count a prefix can carry.
inline constexpr unsigned serialMaxCount = 0x3FFFFFFFu;

// The number of bytes of the count prefix of count: 1 below 64, 2 up to 0x3FFF, 3 up to 0x3FFFFF, else 4.
unsigned serialSizePrefix(unsigned count);

class IReadStream
{
public:
    virtual ~IReadStream() = default;
    // True when all bytes were delivered.
    virtual bool read(void* destination, unsigned bytes) = 0;
    // Reads a count prefix; false when a read fails.
    bool readSize(unsigned& count);
};

class IWriteStream
{
public:
    virtual ~IWriteStream() = default;
    // True when all bytes were taken.
    virtual bool write(const void* source, unsigned bytes) = 0;
    // Writes the count prefix with one write call; a count above serialMaxCount is refused.
    bool writeSize(unsigned count);
};
