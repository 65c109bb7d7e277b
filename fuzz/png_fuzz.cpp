// The PNG reader on arbitrary bytes; headers beyond the pixel limit are skipped.
#include "image/png_cpp.h"
#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Width and height of the IHDR chunk, big-endian.
    if (size >= 24 && beyondFuzzPixelLimit(bigEndian32(data + 16), bigEndian32(data + 20)))
        return 0;
    return fuzzImageFormat(ImageFormats::png(), data, size);
}
