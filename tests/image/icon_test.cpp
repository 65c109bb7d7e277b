// The icon reader: the largest image of the directory, bitmaps of every depth with their masks,
// PNG images, and every kind of damaged file refused.
#include "image/icon.h"

#include "image/generic_image.h"
#include "image/png_codec.h"
#include "image_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

using namespace ImageTestSupport;

using Icon::rgba;

// A bitmap payload: `index(x, y)` gives the palette index (or, at 24 and 32 bits, the colour as
// 0xAARRGGBB), y counted from the top; `transparent(x, y)` sets the mask bit.
Bytes bitmap(unsigned width, unsigned height, unsigned bitCount, const std::vector<std::uint32_t>& palette,
             const std::function<std::uint32_t(unsigned, unsigned)>& value,
             const std::function<bool(unsigned, unsigned)>& transparent)
{
    Bytes bytes;
    put32(bytes, 40);
    put32(bytes, width);
    // An icon's bitmap header counts the colour rows and the mask rows together, so the height is
    // written doubled.
    put32(bytes, height * 2);
    put16(bytes, 1);
    put16(bytes, bitCount);
    // Six more 32-bit fields bring the header to its 40 bytes. The fifth is the number of palette
    // entries; the first, the compression, stays 0 for plain pixels.
    for (int i = 0; i < 6; ++i)
        put32(bytes, i == 4 ? std::uint32_t(palette.size()) : 0);
    for (const std::uint32_t colour : palette)
        put32(bytes, colour & 0xFFFFFF); // blue, green, red, 0
    // Rows are padded to whole 32-bit words: nine pixels of 24 bits fill 27 bytes and take (216 +
    // 31) / 32 * 4 = 28.
    const std::size_t colorStride = (width * bitCount + 31) / 32 * 4;
    // Rows are stored bottom first. The test before the decrement lets the unsigned counter end
    // after row 0 without wrapping into the loop.
    for (unsigned row = height; row-- > 0;) {
        Bytes line(colorStride, 0);
        for (unsigned x = 0; x < width; ++x) {
            const std::uint32_t v = value(x, row);
            // Colours go out low byte first, that is blue, green, red, alpha. Palette indices are
            // packed from the high bits down: at 4 bits pixel 0 is shifted by 4 and pixel 1 by 0,
            // sharing a byte.
            if (bitCount >= 24)
                for (unsigned c = 0; c < bitCount / 8; ++c)
                    line[x * (bitCount / 8) + c] = static_cast<unsigned char>(v >> (8 * c));
            else
                line[x * bitCount / 8] |= static_cast<unsigned char>(v << (8 - bitCount - x * bitCount % 8));
        }
        bytes.insert(bytes.end(), line.begin(), line.end());
    }
    // The mask follows the colours at every depth, 32 bits included, with one bit a pixel, the
    // leftmost in the highest bit, and the same padding and row order.
    const std::size_t maskStride = (width + 31) / 32 * 4;
    for (unsigned row = height; row-- > 0;) {
        Bytes line(maskStride, 0);
        for (unsigned x = 0; x < width; ++x)
            if (transparent(x, row))
                line[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        bytes.insert(bytes.end(), line.begin(), line.end());
    }
    return bytes;
}

// The callback gets no context, so the written PNG is gathered here; it has to be emptied before
// each write or two files would run together.
Bytes pngSink;
// Appends, so output handed over in several pieces still forms one file; returning true tells the
// writer to go on.
bool collect(void*, const unsigned char* bytes, std::size_t count)
{
    pngSink.insert(pngSink.end(), bytes, bytes + count);
    return true;
}

// A PNG of the given RGBA pixels, rows top first.
Bytes png(unsigned width, unsigned height, const std::function<std::uint32_t(unsigned, unsigned)>& pixel)
{
    GenericImage image(width, height, 4);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const std::uint32_t value = pixel(x, y);
            // The image keeps its bottom row first, so y counted from the top is mirrored here;
            // together with the writer's top-first order this puts y = 0 first in the file.
            // Changing only one of the two would turn the picture over.
            std::memcpy(image.pixel(x, height - 1 - y), &value, 4);
        }
    pngSink.clear();
    PngCodec::Writer writer;
    EXPECT_TRUE(writer.write(image, collect, nullptr, 6, PngCodec::RowOrder::TopRowFirst));
    return pngSink;
}

// Width, height and depth are only what the directory claims. The payload has a size of its own,
// and a test may let the two differ.
struct TImage
{
    unsigned width; // as the directory says; 256 is written as 0
    unsigned height;
    unsigned bitCount;
    Bytes payload;
};

Bytes icon(const std::vector<TImage>& images)
{
    Bytes bytes;
    put16(bytes, 0);
    put16(bytes, 1);
    put16(bytes, unsigned(images.size()));
    // Payloads start behind the 6-byte header and the 16-byte entries, at 38 for two images. Each
    // entry then moves the offset on by its payload's size, so the payloads must be appended in
    // the same order.
    std::uint32_t offset = std::uint32_t(6 + 16 * images.size());
    for (const TImage& image : images) {
        // Only one byte is available, so 256 becomes 0 by the mask.
        bytes.push_back(static_cast<unsigned char>(image.width & 0xFF));
        bytes.push_back(static_cast<unsigned char>(image.height & 0xFF));
        bytes.push_back(0);
        bytes.push_back(0);
        put16(bytes, 1);
        put16(bytes, image.bitCount);
        put32(bytes, std::uint32_t(image.payload.size()));
        put32(bytes, offset);
        offset += std::uint32_t(image.payload.size());
    }
    for (const TImage& image : images)
        bytes.insert(bytes.end(), image.payload.begin(), image.payload.end());
    return bytes;
}

const auto none = [](unsigned, unsigned) { return false; };

TEST(Icon, TheLargestImageIsTakenWithItsMask)
{
    // Listed first and of greater depth, yet smaller: if it were chosen, the reader would be going
    // by order or bit count instead of size.
    const Bytes small = bitmap(
        2, 2, 32, {}, [](unsigned, unsigned) { return 0xFFFF0000u; }, none);
    // 4 x 4, 8 bits: palette 1 is green; the top-left pixel is masked out.
    const Bytes large = bitmap(
        4, 4, 8, {0x000000, 0x00FF00}, [](unsigned, unsigned) { return 1u; },
        [](unsigned x, unsigned y) { return x == 0 && y == 0; });
    Icon::TIcon result;
    const Bytes file = icon({{2, 2, 32, small}, {4, 4, 8, large}});
    ASSERT_TRUE(Icon::read(file.data(), file.size(), result));
    EXPECT_EQ(result.width, 4u);
    EXPECT_EQ(result.height, 4u);
    ASSERT_EQ(result.pixels.size(), 16u);
    // A masked pixel keeps its palette colour and only loses its alpha.
    EXPECT_EQ(result.pixels[0], rgba(0, 255, 0, 0));
    EXPECT_EQ(result.pixels[1], rgba(0, 255, 0, 255));
    EXPECT_EQ(result.pixels[15], rgba(0, 255, 0, 255));
}

TEST(Icon, EveryDepthDecodesRowsTopFirst)
{
    // The top row is one colour, the rest another, so a flipped image shows.
    struct Case
    {
        unsigned bitCount;
        std::vector<std::uint32_t> palette;
        std::uint32_t top;
        std::uint32_t rest;
        std::uint32_t expectedTop;
        std::uint32_t expectedRest;
    };
    const Case cases[] = {
        {1, {0x0000FF, 0xFFFFFF}, 1, 0, rgba(255, 255, 255, 255), rgba(0, 0, 255, 255)},
        {4,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF0000, 0, 0x00FF00},
         13,
         15,
         rgba(255, 0, 0, 255),
         rgba(0, 255, 0, 255)},
        {8, {0x102030, 0x405060}, 1, 0, rgba(0x40, 0x50, 0x60, 255), rgba(0x10, 0x20, 0x30, 255)},
        {24, {}, 0x00AABBCC, 0x00010203, rgba(0xAA, 0xBB, 0xCC, 255), rgba(1, 2, 3, 255)},
        // 32 bits with alpha: the mask is not used.
        {32, {}, 0x80AABBCC, 0xFF010203, rgba(0xAA, 0xBB, 0xCC, 0x80), rgba(1, 2, 3, 255)},
    };
    for (const Case& item : cases) {
        // Nine columns make rows end inside a byte or word at the low depths, and put the masked
        // column 8 in the second byte of the mask.
        const Bytes payload = bitmap(
            9, 3, item.bitCount, item.palette,
            [&](unsigned, unsigned y) { return y == 0 ? item.top : item.rest; },
            [](unsigned x, unsigned) { return x == 8; });
        const Bytes file = icon({{9, 3, item.bitCount, payload}});
        Icon::TIcon result;
        ASSERT_TRUE(Icon::read(file.data(), file.size(), result)) << item.bitCount;
        ASSERT_EQ(result.pixels.size(), 27u);
        EXPECT_EQ(result.pixels[0], item.expectedTop) << item.bitCount;
        // Index 12 is row 1, column 3, clear of both the top row and the masked column.
        EXPECT_EQ(result.pixels[9 + 3], item.expectedRest) << item.bitCount;
        // Column 8 is masked out, except where the image has alpha of its own.
        const std::uint32_t masked = result.pixels[9 + 8];
        unsigned char alpha[4];
        std::memcpy(alpha, &masked, 4);
        // Alpha is the fourth byte in memory. At 32 bits the pixel's own 0xFF stands although the
        // mask marks it; at the other depths the mask makes it 0.
        EXPECT_EQ(alpha[3], item.bitCount == 32 ? 255 : 0) << item.bitCount;
    }
}

TEST(Icon, PngImagesAreRead)
{
    const Bytes payload =
        png(3, 2, [](unsigned x, unsigned y) { return y == 0 ? rgba(x, 0, 255, 200) : rgba(0, 9, 0, 255); });
    const Bytes small = bitmap(
        2, 2, 24, {}, [](unsigned, unsigned) { return 0u; }, none);
    // The PNG's entry says 0 x 0, which reads as 256 x 256, so it ranks above the 2 x 2 bitmap.
    // The resulting 3 x 2 comes from the PNG itself.
    const Bytes file = icon({{2, 2, 24, small}, {0, 0, 32, payload}});
    Icon::TIcon result;
    ASSERT_TRUE(Icon::read(file.data(), file.size(), result));
    EXPECT_EQ(result.width, 3u);
    EXPECT_EQ(result.height, 2u);
    EXPECT_EQ(result.pixels[2], rgba(2, 0, 255, 200));
    EXPECT_EQ(result.pixels[3], rgba(0, 9, 0, 255));
}

TEST(Icon, DamagedFilesAreRefused)
{
    const Bytes good = bitmap(
        4, 4, 24, {}, [](unsigned, unsigned) { return 0x00112233u; }, none);
    // The payload begins at 6 + 16 = 22 and takes 40 header bytes, 48 of colour and 16 of mask,
    // 126 bytes in all; the cases below damage it at fixed places counted from there.
    const Bytes file = icon({{4, 4, 24, good}});
    Bytes emptyPng = png(1, 1, [](unsigned, unsigned) { return 0u; });
    // A PNG that claims 4096 x 4096 pixels.
    Bytes hugePng = emptyPng;
    // A PNG holds its width in bytes 16 to 19, high byte first, so these make it 0x1000 = 4096.
    hugePng[16] = 0, hugePng[17] = 0, hugePng[18] = 0x10, hugePng[19] = 0;
    struct Case
    {
        const char* name;
        std::function<void(Bytes&)> damage;
    };
    // Bytes 2 and 4 are the file's type and image count; in the entry at 6, the size is at 8 and
    // the offset at 12. In the bitmap header at 22, width is at 4, height at 8, depth at 14 and
    // compression at 16. So 0x10 at 22 + 5 makes the width 4100, 0xFF at 22 + 11 sets the height's
    // sign, and cutting 70 of 104 payload bytes leaves less than a header.
    const Case cases[] = {
        {"empty", [](Bytes& bytes) { bytes.clear(); }},
        {"header only", [](Bytes& bytes) { bytes.resize(6); }},
        {"a cursor file", [](Bytes& bytes) { bytes[2] = 2; }},
        {"no images", [](Bytes& bytes) { bytes[4] = 0; }},
        {"more entries than bytes", [](Bytes& bytes) { bytes[4] = 200; }},
        {"offset past the end", [](Bytes& bytes) { bytes[6 + 12 + 1] = 0x7F; }},
        {"size past the end", [](Bytes& bytes) { bytes[6 + 8 + 2] = 0x7F; }},
        {"truncated payload", [](Bytes& bytes) { bytes.erase(bytes.end() - 70, bytes.end()); }},
        {"zero width", [](Bytes& bytes) { bytes[22 + 4] = 0; }},
        {"negative height", [](Bytes& bytes) { bytes[22 + 11] = 0xFF; }},
        {"wider than an icon", [](Bytes& bytes) { bytes[22 + 5] = 0x10; }},
        {"run-length compressed", [](Bytes& bytes) { bytes[22 + 16] = 1; }},
        {"16 bits per pixel", [](Bytes& bytes) { bytes[22 + 14] = 16; }},
        {"palette larger than the depth",
         [&](Bytes& bytes) {
             // One bit can name two colours, but this palette has three.
             bytes = icon({{4, 4, 1,
                            bitmap(
                                4, 4, 1, {0, 1, 2}, [](unsigned, unsigned) { return 0u; }, none)}});
         }},
        {"PNG beyond the size limit",
         [&](Bytes& bytes) {
             bytes = icon({{0, 0, 32, hugePng}});
         }},
        {"broken PNG",
         [&](Bytes& bytes) {
             Bytes broken = emptyPng;
             // The signature and header chunk take 33 bytes, so the cut falls inside the next
             // chunk: the start looks right and the decoding has to fail.
             broken.resize(40);
             bytes = icon({{0, 0, 32, broken}});
         }},
    };
    Icon::TIcon result;
    // The untouched file must load first, or the refusals below could have some other cause.
    ASSERT_TRUE(Icon::read(file.data(), file.size(), result));
    for (const Case& item : cases) {
        // Each case damages a fresh copy and reads into a fresh result, so nothing carries over; a
        // refusal must also leave no pixels behind.
        Bytes bytes = file;
        item.damage(bytes);
        Icon::TIcon refused;
        EXPECT_FALSE(Icon::read(bytes.data(), bytes.size(), refused)) << item.name;
        EXPECT_TRUE(refused.pixels.empty()) << item.name;
    }
    EXPECT_FALSE(Icon::read(nullptr, 0, result));
    EXPECT_FALSE(Icon::readFile("/nonexistent/vestrel.ico", result));
}

TEST(Icon, ABrokenLargeImageLeavesTheNextOne)
{
    Bytes broken = bitmap(
        8, 8, 24, {}, [](unsigned, unsigned) { return 0u; }, none);
    // Byte 14 is the low byte of the depth, turning 24 into 16, which the reader refuses. The
    // directory entry stays intact, so this image is still the largest and the reader has to fall
    // back to the smaller one.
    broken[14] = 16;
    const Bytes small = bitmap(
        2, 2, 24, {}, [](unsigned, unsigned) { return 0x000000FFu; }, none);
    const Bytes file = icon({{8, 8, 24, broken}, {2, 2, 24, small}});
    Icon::TIcon result;
    ASSERT_TRUE(Icon::read(file.data(), file.size(), result));
    EXPECT_EQ(result.width, 2u);
    // 0x000000FF has only its low byte set, which is blue; the bitmap above is black, so the
    // colour also tells which image was taken.
    EXPECT_EQ(result.pixels[0], rgba(0, 0, 255, 255));
}

} // namespace
