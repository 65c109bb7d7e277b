// ByteStream: the growable byte block in which writers assemble a chunk payload before handing it to
// RiffChunk::append, which copies it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ByteStream
{
public:
    explicit ByteStream(std::size_t capacity) { bytes.reserve(capacity); }
    // A payload is handed on, never copied whole by accident.
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;

    // Appends count bytes, doubling the block (from 4 when it has none) until they fit.
    void push(const void* data, std::size_t count);
    template <typename T> void push(const T& value) { push(&value, sizeof value); }

    const std::uint8_t* data() const { return bytes.data(); }
    std::size_t length() const { return bytes.size(); }
    std::size_t capacity() const { return bytes.capacity(); }

private:
    std::vector<std::uint8_t> bytes;
};
