// The icon reader: the directory, then the chosen image as PNG (through libpng) or as a bitmap with
// 1, 4, 8, 24 or 32 bits per pixel and its AND mask.
#include "image/icon.h"

#include "image/generic_image.h"
#include "image/png_codec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace Icon {

namespace {

constexpr std::size_t headerSize = 6;
constexpr std::size_t entrySize = 16;
constexpr std::size_t bitmapHeaderSize = 40;

// The value is put together byte by byte, low byte first, so it needs no alignment and does not
// depend on the host's byte order: 0x20 0x01 gives 0x0120 = 288. The caller makes sure the bytes
// exist.
std::uint32_t read16(const unsigned char* bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8;
}

std::uint32_t read32(const unsigned char* bytes)
{
    return read16(bytes) | read16(bytes + 2) << 16;
}

// One usable directory entry. The sides only rank the candidates; the size of the result comes
// from the image data itself. The offset counts from the start of the whole icon file.
struct TEntry
{
    unsigned width;
    unsigned height;
    unsigned bitCount;
    std::size_t offset;
    std::size_t size;
};

std::uint32_t readBigEndian32(const unsigned char* bytes)
{
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 |
           std::uint32_t(bytes[3]);
}

bool decodePng(const unsigned char* bytes, std::size_t size, TIcon& icon)
{
    // The header's size is checked before anything is decoded.
    constexpr std::size_t sizeEnd = 24;
    // A PNG's first chunk has its data at byte 16, after 8 signature, 4 length and 4 type bytes.
    // Width and height come first there, most significant byte first, so 24 bytes must be present.
    if (size < sizeEnd || readBigEndian32(bytes + 16) > maximumSide ||
        readBigEndian32(bytes + 20) > maximumSide)
        return false;
    GenericImage image;
    PngCodec::Reader reader(bytes, size);
    if (!reader.read(image, PngCodec::RowOrder::TopRowFirst))
        return false;
    // The sides are checked again on the decoded image, since the first test read raw bytes
    // without looking at the chunk type and let zero through.
    if (image.width() == 0 || image.height() == 0 || image.width() > maximumSide ||
        image.height() > maximumSide)
        return false;
    icon.width = image.width();
    icon.height = image.height();
    icon.pixels.resize(std::size_t(icon.width) * icon.height);
    const unsigned channels = image.channels();
    for (unsigned y = 0; y < icon.height; ++y)
        for (unsigned x = 0; x < icon.width; ++x) {
            // The image holds its bottom row first.
            const unsigned char* p = image.pixel(x, icon.height - 1 - y);
            std::uint32_t& target = icon.pixels[std::size_t(y) * icon.width + x];
            // With fewer than three channels the first one is grey and fills red, green and blue;
            // a second one is the alpha.
            if (channels >= 3)
                target = rgba(p[0], p[1], p[2], channels == 4 ? p[3] : 255);
            else
                target = rgba(p[0], p[0], p[0], channels == 2 ? p[1] : 255);
        }
    return true;
}

// The data starts at the info header. The icon is written only after every size check has passed,
// so a refusal leaves it untouched.
bool decodeBitmap(const unsigned char* bytes, std::size_t size, TIcon& icon)
{
    if (size < bitmapHeaderSize)
        return false;
    const std::uint32_t infoSize = read32(bytes);
    const std::int32_t width = std::int32_t(read32(bytes + 4));
    const std::int32_t doubledHeight = std::int32_t(read32(bytes + 8));
    const unsigned bitCount = read16(bytes + 14);
    const std::uint32_t compression = read32(bytes + 16);
    const std::uint32_t colorsUsed = read32(bytes + 32);
    // The height counts the colour rows and the mask rows.
    const std::int32_t height = doubledHeight / 2;
    if (infoSize < bitmapHeaderSize || infoSize > size || width <= 0 || height <= 0 ||
        unsigned(width) > maximumSide || unsigned(height) > maximumSide)
        return false;
    if (compression != 0 && !(compression == 3 && bitCount == 32))
        return false;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32)
        return false;

    // The palette or the pixels follow the header at its stated length, which may exceed 40. From
    // here on position never exceeds size, so the differences size - position cannot wrap.
    std::size_t position = infoSize;
    std::vector<std::uint32_t> palette;
    if (bitCount <= 8) {
        // A count of 0 means the full palette, for example 16 colours at 4 bits.
        const std::size_t colors = colorsUsed != 0 ? colorsUsed : std::size_t(1) << bitCount;
        if (colors > (std::size_t(1) << bitCount) || colors * 4 > size - position)
            return false;
        // Palette entries are stored blue, green, red and a fourth byte that is ignored.
        for (std::size_t i = 0; i < colors; ++i, position += 4)
            palette.push_back(rgba(bytes[position + 2], bytes[position + 1], bytes[position], 255));
        // A short palette is filled up with opaque black so that every index the pixel bits can
        // form is valid: with 10 colours at 4 bits, index 15 reads black instead of running past
        // the end.
        palette.resize(std::size_t(1) << bitCount, rgba(0, 0, 0, 255));
    }
    const std::size_t w = std::size_t(width);
    const std::size_t h = std::size_t(height);
    // Rows are padded to whole 4-byte units: 10 pixels at 24 bits are 240 bits, and (240 + 31) /
    // 32 * 4 = 32 bytes. Sides of at most 1024 keep the products small.
    const std::size_t colorStride = (w * bitCount + 31) / 32 * 4;
    if (colorStride * h > size - position)
        return false;
    const unsigned char* colorRows = bytes + position;
    position += colorStride * h;
    // The mask has one bit per pixel with the same padding, so 48 pixels take 8 bytes.
    const std::size_t maskStride = (w + 31) / 32 * 4;
    // A missing mask leaves the picture opaque.
    const unsigned char* maskRows = maskStride * h <= size - position ? bytes + position : nullptr;

    icon.width = unsigned(w);
    icon.height = unsigned(h);
    icon.pixels.assign(w * h, 0);
    bool anyAlpha = false;
    for (std::size_t row = 0; row < h; ++row) {
        // Rows are stored bottom first.
        const unsigned char* source = colorRows + (h - 1 - row) * colorStride;
        for (std::size_t x = 0; x < w; ++x) {
            std::uint32_t pixel;
            if (bitCount == 32) {
                const unsigned char* p = source + x * 4;
                pixel = rgba(p[2], p[1], p[0], p[3]);
                // One nonzero alpha anywhere is enough to keep the alpha of the whole image; if
                // all are 0, the mask decides below.
                anyAlpha = anyAlpha || p[3] != 0;
            } else if (bitCount == 24) {
                const unsigned char* p = source + x * 3;
                pixel = rgba(p[2], p[1], p[0], 255);
            } else {
                const std::size_t bit = x * bitCount;
                // The leftmost pixel sits in the highest bits of a byte. At 4 bits, x = 3 starts
                // at bit 12, so the shift is 8 - 4 - 4 = 0 and the index is the low half of byte
                // 1.
                const unsigned shift = unsigned(8 - bitCount - bit % 8);
                const unsigned index = (source[bit / 8] >> shift) & ((1u << bitCount) - 1);
                pixel = palette[index];
            }
            icon.pixels[row * w + x] = pixel;
        }
    }
    // 32-bit images carry their own alpha; the others (and 32-bit ones without any) take the mask.
    if (bitCount != 32 || !anyAlpha) {
        for (std::size_t row = 0; row < h; ++row)
            for (std::size_t x = 0; x < w; ++x) {
                std::uint32_t& pixel = icon.pixels[row * w + x];
                // A set mask bit makes the pixel transparent. Mask rows are also bottom first,
                // highest bit leftmost: x = 10 is byte 1, shifted by 5.
                const bool transparent =
                    maskRows != nullptr && (maskRows[(h - 1 - row) * maskStride + x / 8] >> (7 - x % 8)) & 1;
                // Splitting the pixel in memory order mirrors rgba, so the colours survive and
                // only the alpha is replaced.
                unsigned char channels[4];
                std::memcpy(channels, &pixel, sizeof channels);
                pixel = rgba(channels[0], channels[1], channels[2], transparent ? 0 : 255);
            }
    }
    return true;
}

// The directory does not say which kind an image is; its first eight bytes decide.
bool decode(const unsigned char* bytes, std::size_t size, TIcon& icon)
{
    static constexpr unsigned char pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= sizeof pngSignature && std::memcmp(bytes, pngSignature, sizeof pngSignature) == 0)
        return decodePng(bytes, size, icon);
    return decodeBitmap(bytes, size, icon);
}

} // namespace

// Copying the bytes keeps red first in memory on any host; shifting them together would depend on
// the byte order. Values above 255 lose their upper bits.
std::uint32_t rgba(unsigned red, unsigned green, unsigned blue, unsigned alpha)
{
    const unsigned char bytes[4] = {static_cast<unsigned char>(red), static_cast<unsigned char>(green),
                                    static_cast<unsigned char>(blue), static_cast<unsigned char>(alpha)};
    std::uint32_t pixel;
    std::memcpy(&pixel, bytes, sizeof pixel);
    return pixel;
}

bool read(const unsigned char* bytes, std::size_t size, TIcon& icon)
{
    // The file must start with a reserved 0 and type 1, which means icon.
    if (bytes == nullptr || size < headerSize || read16(bytes) != 0 || read16(bytes + 2) != 1)
        return false;
    const std::size_t count = read16(bytes + 4);
    if (count == 0 || count > (size - headerSize) / entrySize)
        return false;
    std::vector<TEntry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* entry = bytes + headerSize + i * entrySize;
        // A side byte cannot hold 256, so 0 stands for it.
        const TEntry candidate{entry[0] != 0 ? entry[0] : 256u, entry[1] != 0 ? entry[1] : 256u,
                               read16(entry + 6), read32(entry + 12), read32(entry + 8)};
        // Comparing with size - offset avoids a sum that could wrap. A bad entry is dropped
        // without refusing the rest.
        if (candidate.offset < size && candidate.size > 0 && candidate.size <= size - candidate.offset)
            entries.push_back(candidate);
    }
    // Entries equal in area and depth keep their directory order.
    std::stable_sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) {
        const unsigned areaA = a.width * a.height;
        const unsigned areaB = b.width * b.height;
        return areaA != areaB ? areaA > areaB : a.bitCount > b.bitCount;
    });
    for (const TEntry& entry : entries) {
        // Each attempt decodes into a fresh object, so a failed one leaves nothing behind and the
        // caller's icon changes only on success.
        TIcon decoded;
        if (decode(bytes + entry.offset, entry.size, decoded)) {
            icon = std::move(decoded);
            return true;
        }
    }
    return false;
}

bool readFile(const char* path, TIcon& icon)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "rb"), std::fclose);
    if (!file)
        return false;
    // Icon files are small; more than this is no icon.
    constexpr std::size_t limit = 16u << 20;
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    std::size_t got;
    // The limit is tested after each chunk, so memory use passes it by at most one chunk.
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (bytes.size() > limit)
            return false;
    }
    return read(bytes.data(), bytes.size(), icon);
}

} // namespace Icon
