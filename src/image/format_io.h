// Reading helpers shared by the bitmap and TGA readers: little-endian numbers from an open file, each
// short read a DataReadFault without a message, and the file's size measured in 64 bits.
#pragma once

#include "general/exception.h"

#include <cstdint>
#include <cstdio>

namespace FormatInput {

inline void readBytes(FILE* file, void* target, std::size_t count)
{
    if (count != 0 && std::fread(target, 1, count, file) != count)
        throw Except::IO::DriveAccess::DataReadFault("");
}

inline std::uint8_t readByte(FILE* file)
{
    std::uint8_t value;
    readBytes(file, &value, 1);
    return value;
}

inline std::uint16_t readUnsigned16(FILE* file)
{
    unsigned char bytes[2];
    readBytes(file, bytes, 2);
    return std::uint16_t(bytes[0] | bytes[1] << 8);
}

inline std::uint32_t readUnsigned32(FILE* file)
{
    unsigned char bytes[4];
    readBytes(file, bytes, 4);
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

// The size of the file, which is left at its start. The messages name the checks the readers have
// always reported (intended).
inline std::uint64_t measureFile(FILE* file)
{
    if (fseeko(file, 0, SEEK_END) != 0)
        throw Except::IO::DriveAccess::DataReadFault("Assertion failed: 'fseek(f,0,2)==0'");
    const off_t size = ftello(file);
    if (size < 0 || fseeko(file, 0, SEEK_SET) != 0)
        throw Except::IO::DriveAccess::DataReadFault("Assertion failed: 'fseek(f,0,0)==0'");
    return std::uint64_t(size);
}

// The bytes between the current position and the end.
inline std::uint64_t remainingBytes(FILE* file, std::uint64_t fileSize)
{
    const off_t position = ftello(file);
    return position < 0 || std::uint64_t(position) > fileSize ? 0 : fileSize - std::uint64_t(position);
}

} // namespace FormatInput

#include "string/str_class.h"

namespace FormatInput {

// The text of the fault a reader raises for a header whose pixel block would exceed
// ImageLimits::maximumPixelBytes.
inline StringTemplate<char> sizeLimitText(std::uint64_t width, std::uint64_t height, unsigned channels)
{
    return "Image size exceeds the limit (" + StringTemplate<char>((long long)width) + " x " +
           StringTemplate<char>((long long)height) + " x " + StringTemplate<char>(channels) + ")";
}

} // namespace FormatInput
