// The BMP reader on arbitrary bytes.
#include "image/bitmap.h"
#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzzImageFormat(ImageFormats::bitmap(), data, size);
}
