// The shared body of the image targets: the input is a file opened on memory, read by one format's
// reader; the reader's own faults are its clean answer to a bad file. A loaded image is read whole.
//
// A few bytes of run-length or compressed data may rightly declare a picture of many millions of
// pixels, which the reader then allocates, clears and fills for seconds; such inputs teach the fuzzer
// nothing new and starve it, so each target skips headers declaring more than fuzzPixelLimit pixels.
#pragma once

#include "general/exception.h"
#include "image/generic_image.h"
#include "image/image_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

inline constexpr std::uint64_t fuzzPixelLimit = std::uint64_t{1} << 22;

inline bool beyondFuzzPixelLimit(std::uint64_t width, std::uint64_t height)
{
    return width * height > fuzzPixelLimit;
}

inline std::uint32_t littleEndian32(const std::uint8_t* bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

inline std::uint32_t bigEndian32(const std::uint8_t* bytes)
{
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 |
           std::uint32_t(bytes[3]);
}

// Touches every sample, so a block smaller than the image's size claims is caught.
inline void readWhole(const GenericImage& image)
{
    if (image.byteCount() != std::size_t(image.width()) * image.height() * image.channels())
        __builtin_trap();
    volatile unsigned sum = 0;
    for (std::size_t index = 0; index < image.byteCount(); ++index)
        sum = sum + image.data()[index];
}

inline int fuzzImageFormat(ImageFormat& format, const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (file == nullptr)
        return 0;
    GenericImage image;
    try {
        format.loadFromFilePointer(image, file);
        readWhole(image);
    } catch (const Except::Exception&) {
    }
    std::fclose(file);
    return 0;
}
