// The compressed-image field decoder on arbitrary bytes, as geometry files and the texture archive
// hand it their stored textures. The fuzzer cannot guess a CRC-32, so the input's first four bytes are
// replaced by the CRC of the rest and the decoder gets past its first check; headers beyond the pixel
// limit are skipped.
#include "image/compressed_image.h"
#include "image_fuzz.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < ImageCodec::headerSize)
        return 0;
    if (data[4] < 32 && data[5] < 32 &&
        beyondFuzzPixelLimit(std::uint64_t{1} << data[4], std::uint64_t{1} << data[5]))
        return 0;
    std::vector<std::uint8_t> field(data, data + size);
    const std::uint32_t crc = crc32(field.data() + 4, field.size() - 4);
    for (unsigned index = 0; index < 4; ++index)
        field[index] = static_cast<std::uint8_t>(crc >> (8 * index));
    GenericImage image;
    if (decompressImage(field.data(), field.size(), image))
        readWhole(image);
    return 0;
}
