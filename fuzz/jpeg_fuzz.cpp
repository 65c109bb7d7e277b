// The JPEG reader on arbitrary bytes; inputs with a frame header beyond the pixel limit are skipped.
#include "image/jpeg.h"
#include "image_fuzz.h"

namespace {

bool declaresHugeFrame(const std::uint8_t* data, std::size_t size)
{
    for (std::size_t at = 0; at + 9 <= size; ++at) {
        const std::uint8_t marker = data[at + 1];
        // Start-of-frame markers: 0xC0 to 0xCF except DHT (C4), JPG (C8) and DAC (CC).
        if (data[at] != 0xFF || (marker & 0xF0) != 0xC0 || marker == 0xC4 || marker == 0xC8 || marker == 0xCC)
            continue;
        const std::uint64_t height = std::uint64_t(data[at + 5]) << 8 | data[at + 6];
        const std::uint64_t width = std::uint64_t(data[at + 7]) << 8 | data[at + 8];
        if (beyondFuzzPixelLimit(width, height))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (declaresHugeFrame(data, size))
        return 0;
    return fuzzImageFormat(ImageFormats::jpeg(), data, size);
}
