// ByteStream: the growable byte block in which writers assemble a chunk payload before handing it to
// RiffChunk::append, which copies it.
#pragma once

#include <cstddef>
#include <cstdint>

class ByteStream
{
public:
    explicit ByteStream(std::size_t capacity);
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;
    ~ByteStream();

    // Appends count bytes, doubling the block (from 4 when it has none) until they fit.
    void push(const void* data, std::size_t count);
    template <typename T> void push(const T& value) { push(&value, sizeof value); }

    const std::uint8_t* data() const { return start; }
    std::size_t length() const { return static_cast<std::size_t>(fill - start); }
    std::size_t capacity() const { return static_cast<std::size_t>(capacityEnd - start); }

private:
    std::uint8_t* start = nullptr;
    std::uint8_t* fill = nullptr;
    std::uint8_t* capacityEnd = nullptr;
};
