// The TGA reader on arbitrary bytes; headers beyond the pixel limit are skipped.
#include "image/tga.h"
#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size >= 16 && beyondFuzzPixelLimit(data[12] | data[13] << 8, data[14] | data[15] << 8))
        return 0;
    return fuzzImageFormat(ImageFormats::tga(), data, size);
}
