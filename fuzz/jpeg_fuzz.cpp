// The JPEG reader on arbitrary bytes.
#include "image/jpeg.h"
#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzzImageFormat(ImageFormats::jpeg(), data, size);
}
