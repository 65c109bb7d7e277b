// GenericImage: sizing and its limit, copying, pixel access, channel conversion, halving and doubling
// with the colour and normal rules, scaleTo, resize with the cosine-weighted resampler, and flipping.
#include "image/generic_image.h"

#include "image/image_limits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Samples go in row by row from row 0, the channels of a pixel side by side. The list must hold
// exactly width x height x channels values: a wrong count is only recorded as a failure and the
// copy still runs over the whole list.
GenericImage imageOf(unsigned width, unsigned height, unsigned char channels, const Bytes& samples,
                     std::int32_t kind = ContentKind::Color)
{
    GenericImage image(width, height, channels, kind);
    EXPECT_EQ(samples.size(), image.sampleCount());
    std::copy(samples.begin(), samples.end(), image.data());
    return image;
}

// Returns a copy, so a result stays valid after the image is resized or emptied. An image without
// a block gives an empty list, its sample count being 0.
Bytes samplesOf(const GenericImage& image)
{
    return Bytes(image.data(), image.data() + image.sampleCount());
}

} // namespace

TEST(GenericImage, DefaultIsEmptyThreeChannelColour)
{
    const GenericImage image;
    EXPECT_EQ(image.width(), 0u);
    EXPECT_EQ(image.height(), 0u);
    EXPECT_EQ(image.channels(), 3);
    EXPECT_EQ(image.contentKind(), ContentKind::Color);
    EXPECT_EQ(image.data(), nullptr);
}

TEST(GenericImage, SetDimensionsReplacesTheBlockOnlyWhenTheByteCountChanges)
{
    GenericImage image(4, 3, 2, ContentKind::TangentSpaceNormalMap);
    image.setName("face");
    const unsigned char* block = image.data();
    // Both shapes need 24 bytes, 4 x 3 x 2 and 2 x 3 x 4, so the pointer must stay the same
    // although width and channels change.
    image.setDimensions(2, 3, 4);
    EXPECT_EQ(image.data(), block);
    EXPECT_EQ(image.width(), 2u);
    EXPECT_EQ(image.channels(), 4);
    // Leaving out the channel count means 3, not the 4 set before: 5 x 5 x 3 = 75 samples. Kind
    // and name are not part of the size and must outlive the new block.
    image.setDimensions(5, 5);
    EXPECT_EQ(image.channels(), 3);
    EXPECT_EQ(image.sampleCount(), 75u);
    EXPECT_EQ(image.contentKind(), ContentKind::TangentSpaceNormalMap);
    EXPECT_STREQ(image.name().c_str(), "face");
    // One zero side is enough to make the byte count 0, and then no block is held at all.
    image.setDimensions(0, 7, 3);
    EXPECT_EQ(image.data(), nullptr);
}

// Sizes whose products overflow 32 (or 64) bits, or exceed the limit, never reach an allocation.
TEST(GenericImage, OverLimitSizesRaiseBadAllocAndKeepTheImage)
{
    struct Case
    {
        unsigned width, height;
        unsigned char channels;
    };
    // 65536 x 65536 and 0x40000000 x 4 are both 2^32, which wraps to 0 in 32 bits; the second case
    // exceeds even 64 bits once multiplied by 255. The last, 1342177280 bytes, fits in 32 bits and
    // fails on the limit alone.
    const Case cases[] = {
        {65536, 65536, 1}, {0xFFFFFFFFu, 0xFFFFFFFFu, 255}, {0x40000000u, 4, 1}, {16384, 16384, 5}};
    for (const Case& c : cases) {
        GenericImage image(2, 2, 3);
        // A marker in the old block: it must still be readable after the throw, which shows that
        // the size is checked before anything is released.
        image.data()[0] = 42;
        EXPECT_THROW(image.setDimensions(c.width, c.height, c.channels), std::bad_alloc);
        EXPECT_EQ(image.width(), 2u);
        EXPECT_EQ(image.sampleCount(), 12u);
        EXPECT_EQ(image.data()[0], 42);
        EXPECT_THROW(GenericImage(c.width, c.height, c.channels), std::bad_alloc);
    }
    // The limit lets exactly 2^30 bytes through, 16384 x 16384 x 4; one more row adds 65536 bytes
    // and is refused.
    EXPECT_TRUE(ImageLimits::pixelBytesWithinLimit(16384, 16384, 4));
    EXPECT_FALSE(ImageLimits::pixelBytesWithinLimit(16384, 16385, 4));
}

TEST(GenericImage, FieldHeaderGivesPowerOfTwoSizeChannelsAndKind)
{
    // Bytes 4 and 5 are exponents, so 3 and 1 give 1 << 3 = 8 wide and 1 << 1 = 2 high. Byte 6 is
    // the channel count and byte 7 carries the kind.
    const unsigned char header[8] = {0, 0, 0, 0, 3, 1, 4, 0xC2};
    const GenericImage image(header);
    EXPECT_EQ(image.width(), 8u);
    EXPECT_EQ(image.height(), 2u);
    EXPECT_EQ(image.channels(), 4);
    EXPECT_EQ(image.contentKind(), ContentKind::WorldSpaceNormalMap);
    // The kind follows the top two bits: 0xC2 has both set and is world space, 0x83 has only the
    // highest and is tangent space. 0x43 has the second without the highest and counts as colour.
    EXPECT_EQ(ContentKind::fromFieldHeaderByte(0x83), ContentKind::TangentSpaceNormalMap);
    EXPECT_EQ(ContentKind::fromFieldHeaderByte(0x43), ContentKind::Color);
    // An exponent of 32 means a width of 2^32, which an unsigned cannot hold; it must be refused
    // and not wrap to a small size.
    const unsigned char tooWide[8] = {0, 0, 0, 0, 32, 0, 3, 0};
    EXPECT_THROW(GenericImage{tooWide}, std::bad_alloc);
}

TEST(GenericImage, AssignCopiesAndAdoptTakesOver)
{
    GenericImage source = imageOf(2, 1, 2, {1, 2, 3, 4}, ContentKind::WorldSpaceNormalMap);
    source.setName("bump");
    GenericImage copy;
    copy.assign(source);
    EXPECT_EQ(samplesOf(copy), samplesOf(source));
    EXPECT_EQ(copy.contentKind(), ContentKind::WorldSpaceNormalMap);
    EXPECT_STREQ(copy.name().c_str(), "bump");

    // The taker starts with pixels of another size, so adopting has to replace a block and not
    // just fill an empty image.
    GenericImage taker(9, 9, 1);
    // Noted before the call, because adopting leaves the source with a null pointer and no size;
    // the block has one owner at a time.
    const unsigned char* block = source.data();
    taker.adopt(source);
    EXPECT_EQ(taker.data(), block);
    EXPECT_EQ(taker.width(), 2u);
    EXPECT_EQ(taker.channels(), 2);
    EXPECT_STREQ(taker.name().c_str(), "bump");
    EXPECT_EQ(source.width(), 0u);
    EXPECT_EQ(source.height(), 0u);
    EXPECT_EQ(source.data(), nullptr);
}

// A decoder's block becomes the pixels as it is, so a decoded face is held once; a size beyond the
// limit frees the block and keeps the image.
TEST(GenericImage, AnAdoptedBlockIsThePixelsWithoutACopy)
{
    GenericImage image(3, 3, 1, ContentKind::TangentSpaceNormalMap);
    image.setName("bump");
    // The block's size must match the dimensions passed with it later: 2 x 2 x 4 = 16 bytes.
    MallocBlock<unsigned char> block = allocateMallocBlock<unsigned char>(2 * 2 * 4);
    std::fill(block.get(), block.get() + 16, static_cast<unsigned char>(7));
    // The raw pointer has to be read here, since the block gives up its memory when it is moved
    // into the image.
    const unsigned char* pixels = block.get();
    image.adoptBlock(2, 2, 4, std::move(block));
    EXPECT_EQ(image.data(), pixels);
    EXPECT_EQ(samplesOf(image), Bytes(16, 7));
    EXPECT_EQ(image.width(), 2u);
    EXPECT_EQ(image.channels(), 4);
    EXPECT_EQ(image.contentKind(), ContentKind::TangentSpaceNormalMap);
    EXPECT_STREQ(image.name().c_str(), "bump");

    // The one-byte block never has to back the claimed 2^32 pixels: the size is refused before the
    // pixels are used, and the image keeps the block adopted above.
    EXPECT_THROW(image.adoptBlock(65536, 65536, 1, allocateMallocBlock<unsigned char>(1)), std::bad_alloc);
    EXPECT_EQ(image.data(), pixels);
    EXPECT_EQ(image.width(), 2u);
    EXPECT_EQ(image.sampleCount(), 16u);
}

TEST(GenericImage, SetPixelCopiesChannelsAndTruncatesFloats)
{
    GenericImage image(2, 2, 4);
    const unsigned char bytes[4] = {1, 2, 3, 4};
    image.setPixel(1, 1, bytes);
    EXPECT_EQ(Bytes(image.pixel(1, 1), image.pixel(1, 1) + 4), Bytes({1, 2, 3, 4}));
    // Each float is multiplied by 255 and cut, not rounded: 0.5 gives 127.5 and so 127, 0.999
    // gives 254.7 and so 254.
    image.setPixel(0, 1, 1.0f, 0.5f, 0.999f, 0.0f);
    EXPECT_EQ(Bytes(image.pixel(0, 1), image.pixel(0, 1) + 4), Bytes({255, 127, 254, 0}));
    // With no pixels even (0, 0) is outside, so the write must do nothing instead of following a
    // null pointer.
    GenericImage empty(0, 0, 4);
    empty.setPixel(0, 0, bytes);
}

TEST(GenericImageDeathTest, FloatSetPixelOnFewerThanFourChannelsIsFatal)
{
    // The float form writes four values. At the last pixel of this 12-byte image, which starts at
    // byte 9, the fourth would land at byte 12, just past the block. The pattern must match the
    // text printed as the process dies.
    GenericImage image(2, 2, 3);
    EXPECT_DEATH(image.setPixel(1, 1, 1.0f, 1.0f, 1.0f, 1.0f), "imageChannels");
}

TEST(GenericImage, SetChannelChangesOnlyThatChannel)
{
    GenericImage image = imageOf(2, 1, 3, {1, 2, 3, 4, 5, 6});
    image.setChannel(1, 9);
    EXPECT_EQ(samplesOf(image), Bytes({1, 9, 3, 4, 9, 6}));
    // Channel 3 does not exist in a three-channel image; the call is ignored and does not spill
    // into the next pixel.
    image.setChannel(3, 7);
    EXPECT_EQ(samplesOf(image), Bytes({1, 9, 3, 4, 9, 6}));
}

TEST(GenericImage, SetChannelsKeepsLeadingChannelsAndRepeatsTheLast)
{
    struct Case
    {
        unsigned char from;
        Bytes samples;
        unsigned char to;
        Bytes expected;
    };
    // Growing repeats the last channel, not the first: {7, 200} becomes {7, 200, 200, 200}.
    // Shrinking simply drops the trailing ones.
    const Case cases[] = {
        {3, {10, 20, 30}, 4, {10, 20, 30, 30}}, {3, {10, 20, 30}, 1, {10}},   {1, {7}, 3, {7, 7, 7}},
        {2, {7, 200}, 4, {7, 200, 200, 200}},   {4, {1, 2, 3, 4}, 2, {1, 2}},
    };
    for (const Case& c : cases) {
        GenericImage image = imageOf(1, 1, c.from, c.samples);
        image.setChannels(c.to);
        EXPECT_EQ(image.channels(), c.to);
        EXPECT_EQ(samplesOf(image), c.expected);
    }
    // A request for 0 channels is ignored, so the pixels are not thrown away.
    GenericImage unchanged = imageOf(1, 1, 3, {1, 2, 3});
    unchanged.setChannels(0);
    EXPECT_EQ(unchanged.channels(), 3);
}

// An image without channels has no last channel to repeat; the new channels are 0.
TEST(GenericImage, SetChannelsFromNoChannelsFillsZero)
{
    GenericImage image(3, 2, 0);
    image.setChannels(2);
    EXPECT_EQ(samplesOf(image), Bytes(12, 0));
}

TEST(GenericImage, HalvingAveragesPairsAndDropsAnOddLastColumn)
{
    // Each row of five gives two pairs, and the 99 in the last column must not show up. Averages
    // are cut: (10 + 13) / 2 = 11 and (4 + 5) / 2 = 4.
    GenericImage image = imageOf(5, 2, 1, {10, 13, 20, 30, 99, 0, 2, 4, 5, 99});
    EXPECT_TRUE(image.halveWidth());
    EXPECT_EQ(image.width(), 2u);
    EXPECT_EQ(samplesOf(image), Bytes({11, 25, 1, 4}));
    // Works on the halved rows {11, 25} and {1, 4}: (11 + 1) / 2 = 6 and (25 + 4) / 2 = 14.
    EXPECT_TRUE(image.halveHeight());
    EXPECT_EQ(samplesOf(image), Bytes({6, 14}));
    // A single row cannot be halved; false tells a caller that loops to stop, and the height must
    // not fall to 0.
    EXPECT_FALSE(image.halveHeight());
    EXPECT_EQ(image.height(), 1u);
}

TEST(GenericImage, DoublingInterpolatesAndRepeatsTheLastPixel)
{
    // Between two pixels goes their average, (10 + 20) / 2 = 15. The last has no right neighbour
    // and is repeated.
    GenericImage image = imageOf(2, 1, 1, {10, 20});
    image.doubleWidth();
    EXPECT_EQ(samplesOf(image), Bytes({10, 15, 20, 20}));
    // Each channel is interpolated on its own: the second gives (1 + 2) / 2 = 1 after cutting.
    GenericImage column = imageOf(1, 2, 2, {10, 1, 20, 2});
    column.doubleHeight();
    EXPECT_EQ(samplesOf(column), Bytes({10, 1, 15, 1, 20, 2, 20, 2}));
    GenericImage empty;
    empty.doubleWidth();
    EXPECT_EQ(empty.width(), 0u);
}

TEST(GenericImage, NormalMapsOfThreeChannelsCombineAsUnitVectors)
{
    GenericImage normals =
        imageOf(2, 1, 3, {255, 128, 128, 128, 255, 128}, ContentKind::TangentSpaceNormalMap);
    // The two normals point along x and along y; their sum scaled to length 1 has 0.7071 in both,
    // coded as 0.7071 x 127 + 128 = 217. A plain average would give 191 and a vector that is too
    // short.
    EXPECT_TRUE(normals.halveWidth());
    EXPECT_EQ(samplesOf(normals), Bytes({217, 217, 128}));
    // Four channels use the colour rule whatever the kind.
    GenericImage withAlpha =
        imageOf(2, 1, 4, {255, 128, 128, 0, 128, 255, 128, 255}, ContentKind::TangentSpaceNormalMap);
    // Here alpha is averaged like the rest, (0 + 255) / 2 = 127, and x and y become (255 + 128) /
    // 2 = 191.
    EXPECT_TRUE(withAlpha.halveWidth());
    EXPECT_EQ(samplesOf(withAlpha), Bytes({191, 191, 128, 127}));
}

TEST(GenericImage, NormalCodingTruncatesInDoublePrecision)
{
    // The range -1 to 1 maps to 1 to 255 with 0 at 128, so the code 0 does not arise from a unit
    // vector.
    EXPECT_EQ(NormalCoding::encode(-1.0f), 1);
    EXPECT_EQ(NormalCoding::encode(1.0f), 255);
    EXPECT_EQ(NormalCoding::encode(0.0f), 128);
    // Decoding and encoding is not a round trip: 2 decodes to -126 / 127, which comes back a hair
    // under 2 and is cut to 1.
    EXPECT_EQ(NormalCoding::encode(NormalCoding::decode(2)), 1);
}

TEST(GenericImage, ScaleToDoublesThenHalvesTowardsTheTarget)
{
    struct Case
    {
        unsigned side, target;
        bool exact;
        unsigned result;
    };
    // From 300, two halvings give 75 and a third would fall to 37, below 64; one doubling would
    // give 600, beyond 512. Both stop short and report false. 2 reaches 8 by doubling twice.
    const Case cases[] = {{300, 64, false, 75}, {300, 512, false, 300}, {2, 8, true, 8}, {5, 5, true, 5}};
    for (const Case& c : cases) {
        GenericImage image(c.side, c.side, 3);
        EXPECT_EQ(image.scaleTo(c.target, c.target), c.exact) << c.side << " to " << c.target;
        EXPECT_EQ(image.width(), c.result);
        EXPECT_EQ(image.height(), c.result);
    }
    GenericImage empty;
    EXPECT_FALSE(empty.scaleTo(4, 4));
}

TEST(GenericImage, ResizeGivesExactlyTheTargetSize)
{
    GenericImage image(300, 300, 3);
    // A flat image must stay flat whatever the weights, so any drift beyond one step means they do
    // not sum up properly.
    std::fill_n(image.data(), image.sampleCount(), 100);
    image.setName("grass");
    image.resize(64, 48);
    EXPECT_EQ(image.width(), 64u);
    EXPECT_EQ(image.height(), 48u);
    EXPECT_STREQ(image.name().c_str(), "grass");
    for (std::size_t i = 0; i < image.sampleCount(); ++i)
        ASSERT_NEAR(image.data()[i], 100, 1) << i;
}

TEST(GenericImage, ResizeOfOnePixelCopiesItEverywhere)
{
    // 2 can be reached from 1 by doubling alone, 3 cannot, so both kinds of target are tried.
    for (unsigned side : {2u, 3u}) {
        GenericImage image = imageOf(1, 1, 3, {40, 80, 120});
        image.resize(side, side);
        ASSERT_EQ(image.width(), side);
        for (unsigned y = 0; y < side; ++y)
            for (unsigned x = 0; x < side; ++x)
                EXPECT_EQ(Bytes(image.pixel(x, y), image.pixel(x, y) + 3), Bytes({40, 80, 120}))
                    << side << ": " << x << ", " << y;
    }
}

TEST(GenericImage, SampleAreaSkipsPixelsOutsideTheImage)
{
    const GenericImage image = imageOf(1, 1, 2, {77, 200});
    unsigned char out[2] = {};
    // The box covers a quarter of the only pixel. Neighbours outside the image must count neither
    // in the sum nor in the weights, or the result would turn darker than 77 and 200.
    image.sampleArea(0.5f, 0.0f, 1.0f, 0.5f, out);
    EXPECT_EQ(Bytes(out, out + 2), Bytes({77, 200}));
}

TEST(GenericImage, SampleAreaBlendsAPixelWithItsNeighboursByCosineWeights)
{
    // The box from 0.25 to 0.375 lies inside pixel 0 of two: pixel 0 weighs (1 + cos(pi / 2)) / 2 = 0.5,
    // its right neighbour (1 - cos(0.75 pi)) / 2 = 0.854, so 200 x 0.854 / 1.354 = 126.1.
    const GenericImage image = imageOf(2, 1, 1, {0, 200});
    unsigned char out = 0;
    image.sampleArea(0.25f, 0.0f, 0.375f, 1.0f, &out);
    EXPECT_EQ(out, 126);
}

// Normal maps of fewer than three channels have no vector to renormalise; four channels keep the
// average of their alpha.
TEST(GenericImage, ResizeOfNormalMapsStaysInsideTheirChannels)
{
    GenericImage grey = imageOf(3, 1, 1, {10, 20, 30}, ContentKind::WorldSpaceNormalMap);
    grey.resize(2, 1);
    EXPECT_EQ(grey.width(), 2u);
    EXPECT_EQ(grey.channels(), 1);

    GenericImage normals(3, 3, 4, ContentKind::TangentSpaceNormalMap);
    for (unsigned i = 0; i < 9; ++i) {
        // This codes the vector (0, 0, 1). Equal normals must come out exactly equal after
        // averaging and renormalising, while alpha, a plain weighted average, may be off by one.
        const unsigned char pixel[4] = {128, 128, 255, 60};
        normals.setPixel(i % 3, i / 3, pixel);
    }
    normals.resize(2, 2);
    for (unsigned i = 0; i < 4; ++i) {
        const unsigned char* pixel = normals.pixel(i % 2, i / 2);
        EXPECT_EQ(Bytes(pixel, pixel + 3), Bytes({128, 128, 255}));
        EXPECT_NEAR(pixel[3], 60, 1);
    }
}

TEST(GenericImage, ResizeOfAnEmptyImageGivesTheTargetSizeFilledWithZero)
{
    GenericImage image(0, 5, 4);
    // With no source pixels there is nothing to sample, yet the size must still be met: 3 x 2 x 4
    // = 24 zero bytes.
    image.resize(3, 2);
    EXPECT_EQ(image.width(), 3u);
    EXPECT_EQ(image.height(), 2u);
    EXPECT_EQ(samplesOf(image), Bytes(24, 0));
}

TEST(GenericImage, FlipVerticallyReversesTheRows)
{
    // An odd height has a middle row that stays in place, an even one has none.
    for (unsigned height : {3u, 4u}) {
        GenericImage image(2, height, 1);
        for (unsigned i = 0; i < 2 * height; ++i)
            image.data()[i] = static_cast<unsigned char>(i);
        image.flipVertically();
        // Row y began with the value 2y, so after the flip it begins with that of row height - 1 -
        // y: 4, 2, 0 for three rows.
        for (unsigned y = 0; y < height; ++y)
            EXPECT_EQ(image.row(y)[0], 2 * (height - 1 - y));
    }
}
