// The icon reader on arbitrary bytes: the chosen image is read whole.
#include "image/icon.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Icon::TIcon icon;
    if (!Icon::read(data, size, icon))
        return 0;
    if (icon.pixels.size() != std::size_t(icon.width) * icon.height)
        __builtin_trap();
    volatile std::uint32_t sum = 0;
    for (const std::uint32_t pixel : icon.pixels)
        sum = sum + pixel;
    return 0;
}
