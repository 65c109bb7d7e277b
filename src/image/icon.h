// Icon files (".ico"): a directory of images of several sizes, each a PNG or a device-independent
// bitmap with its transparency mask. The window class takes the largest image as the windows' icon.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Icon {

// Larger images are refused: a window icon is never shown bigger.
inline constexpr unsigned maximumSide = 1024;

struct TIcon
{
    unsigned width = 0;
    unsigned height = 0;
    // width x height pixels, rows top first, each pixel the bytes red, green, blue, alpha in memory order.
    std::vector<std::uint32_t> pixels;
};

// One pixel of TIcon::pixels from its channels.
std::uint32_t rgba(unsigned red, unsigned green, unsigned blue, unsigned alpha);

// The largest image of the file that can be decoded (by area, then colour depth); false when the
// bytes are no icon file or none of its images can be decoded. Every size, count and offset is
// checked against the bytes given.
bool read(const unsigned char* bytes, std::size_t size, TIcon& icon);
// The same for a file; false when it cannot be read.
bool readFile(const char* path, TIcon& icon);

} // namespace Icon
