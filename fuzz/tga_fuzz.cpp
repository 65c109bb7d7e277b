// The TGA reader on arbitrary bytes.
#include "image/tga.h"
#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzzImageFormat(ImageFormats::tga(), data, size);
}
