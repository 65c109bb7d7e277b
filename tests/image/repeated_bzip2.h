// Large bzip2 streams made cheaply: the bytes are compressed once into a stream of one block, and the
// block is repeated bit for bit (bzip2 blocks stand alone; only the stream's closing checksum combines
// theirs). A gigabyte of zeros is 32 blocks of 32 MiB, about a kilobyte of stream, made in half a
// second instead of the minute compressing it would take.
#pragma once

#include "image/compressed_image.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace RepeatedBzip2 {

using Bytes = std::vector<unsigned char>;

// Bits of a byte string, most significant first, as bzip2 writes them.
inline std::uint64_t readBits(const Bytes& bytes, std::size_t at, unsigned count)
{
    std::uint64_t value = 0;
    for (unsigned i = 0; i < count; ++i, ++at)
        value = value << 1 | ((bytes[at / 8] >> (7 - at % 8)) & 1u);
    return value;
}

inline void appendBits(Bytes& bytes, std::size_t& length, std::uint64_t value, unsigned count)
{
    for (unsigned i = count; i > 0; --i, ++length) {
        if (length % 8 == 0)
            bytes.push_back(0);
        if ((value >> (i - 1)) & 1u)
            bytes.back() |= static_cast<unsigned char>(0x80u >> (length % 8));
    }
}

// A stream that decompresses to `copies` times the block's bytes, which must fit one bzip2 block
// (up to about 45 MB of one byte value); empty when the block does not compress into one.
inline Bytes stream(const Bytes& block, unsigned copies)
{
    constexpr std::uint64_t blockMagic = 0x314159265359u, endMagic = 0x177245385090u;
    Bytes single(block.size() / 10 + 1024);
    const unsigned length =
        bzCompressBuffer(block.data(), unsigned(block.size()), single.data(), unsigned(single.size()));
    single.resize(length);
    const std::size_t bits = std::size_t{length} * 8;
    if (bits < 32 + 48 + 32 + 48 + 32 || readBits(single, 32, 48) != blockMagic)
        return {};
    const auto blockCrc = static_cast<std::uint32_t>(readBits(single, 80, 32));
    // The end marker and the stream checksum (that of the only block) close the stream, padded to a byte.
    std::size_t end = 0;
    for (std::size_t padding = 0; padding < 8 && end == 0; ++padding) {
        const std::size_t at = bits - 80 - padding;
        if (readBits(single, at, 48) == endMagic && readBits(single, at + 48, 32) == blockCrc)
            end = at;
    }
    if (end == 0)
        return {};
    Bytes repeated(single.begin(), single.begin() + 4);
    std::size_t written = 32;
    std::uint32_t combined = 0;
    for (unsigned copy = 0; copy < copies; ++copy) {
        for (std::size_t at = 32; at < end; at += 32) {
            const unsigned count = unsigned(end - at < 32 ? end - at : 32);
            appendBits(repeated, written, readBits(single, at, count), count);
        }
        combined = (combined << 1 | combined >> 31) ^ blockCrc;
    }
    appendBits(repeated, written, endMagic, 48);
    appendBits(repeated, written, combined, 32);
    return repeated;
}

} // namespace RepeatedBzip2
