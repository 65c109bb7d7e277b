// The one bound on the size of a pixel block that every producer of images honours: the image
// record, the file readers, and the decoders of compressed-image fields and texture archives.
// Sizes from files are checked against it before anything is allocated.
#pragma once

#include <cstdint>

namespace ImageLimits {

// 1 GiB: a 16384 x 16384 RGBA texture, far beyond what the engine loads, yet small enough that a
// forged header can never make a reader ask for more memory than a workstation has.
inline constexpr std::uint64_t maximumPixelBytes = std::uint64_t{1} << 30;

// The longest side an image read from a texture field may have: 16384 pixels, the largest texture the
// GL implementations in use take, so a longer side could never be drawn. Readers refuse such a header
// before they allocate or decode anything, which also bounds the work a forged header can cause.
inline constexpr std::uint64_t maximumTextureSide = 16384;

constexpr bool textureSidesWithinLimit(std::uint64_t width, std::uint64_t height)
{
    return width <= maximumTextureSide && height <= maximumTextureSide;
}

// The byte count width x height x channels when it is at most the limit. The product is formed in
// 64 bits from 32-bit sides and an 8-bit channel count, and cannot overflow before it is compared.
constexpr bool pixelBytesWithinLimit(std::uint64_t width, std::uint64_t height, std::uint64_t channels,
                                     std::uint64_t& bytes)
{
    if (width > 0xFFFFFFFFu || height > 0xFFFFFFFFu || channels > 0xFFu)
        return false;
    const std::uint64_t pixels = width * height;
    if (channels != 0 && pixels > maximumPixelBytes / channels)
        return false;
    bytes = pixels * channels;
    return bytes <= maximumPixelBytes;
}

constexpr bool pixelBytesWithinLimit(std::uint64_t width, std::uint64_t height, std::uint64_t channels)
{
    std::uint64_t bytes = 0;
    return pixelBytesWithinLimit(width, height, channels, bytes);
}

} // namespace ImageLimits
