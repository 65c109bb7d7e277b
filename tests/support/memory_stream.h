// Byte streams over memory for the serialization tests; each can be told to fail after a number of
// bytes, as a full disk or a truncated file would.
#pragma once

#include "interface/read_stream.h"

#include <cstring>
#include <vector>

class MemoryWriteStream : public IWriteStream
{
public:
    explicit MemoryWriteStream(unsigned limit = 0xFFFFFFFFu) : limit(limit) {}
    bool write(const void* source, unsigned bytes) override
    {
        ++calls;
        if (bytes > limit - this->bytes.size())
            return false;
        const auto* first = static_cast<const unsigned char*>(source);
        this->bytes.insert(this->bytes.end(), first, first + bytes);
        return true;
    }
    std::vector<unsigned char> bytes;
    unsigned calls = 0;

private:
    unsigned limit;
};

class MemoryReadStream : public IReadStream
{
public:
    explicit MemoryReadStream(std::vector<unsigned char> bytes) : bytes(std::move(bytes)) {}
    bool read(void* destination, unsigned bytes) override
    {
        if (bytes > this->bytes.size() - position)
            return false;
        std::memcpy(destination, this->bytes.data() + position, bytes);
        position += bytes;
        return true;
    }
    std::size_t consumed() const { return position; }

private:
    std::vector<unsigned char> bytes;
    std::size_t position = 0;
};
