// The BMP reader on arbitrary bytes; headers beyond the pixel limit are skipped.
#include "image/bitmap.h"
#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Width and height (negative for top-down rows) of the information header.
    if (size >= 26 &&
        beyondFuzzPixelLimit(littleEndian32(data + 18),
                             std::uint32_t(std::abs(std::int64_t(std::int32_t(littleEndian32(data + 22)))))))
        return 0;
    return fuzzImageFormat(ImageFormats::bitmap(), data, size);
}
