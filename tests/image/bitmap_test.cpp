// Windows bitmap reading (every bit count, run-length data, top-down rows) and 24-bit writing.
#include "image/bitmap.h"

#include "image_test_support.h"

#include <gtest/gtest.h>

using namespace ImageTestSupport;

namespace {

// A bitmap file with the given header fields, palette (4 bytes an entry) and data.
struct BitmapFile
{
    // The defaults describe one 24-bit pixel, whose row takes 3 bytes and one of padding. That is
    // why many cases below carry exactly four data bytes.
    std::uint32_t width = 1;
    std::int32_t height = 1;
    unsigned bitCount = 24;
    std::uint32_t compression = 0;
    Bytes palette;
    Bytes data;
    std::uint32_t headerSize = 40;
    std::uint32_t imageSize = 0;
    std::uint32_t coloursUsed = 0;
    std::int64_t dataOffset = -1; // -1: right after the palette

    // Fields go out as they stand, even when they contradict each other, so a test can forge one
    // and leave the rest sound. A different headerSize changes only the number written: the block
    // stays 40 bytes long.
    Bytes bytes() const
    {
        Bytes file = {'B', 'M'};
        // 54 is the 14-byte file header plus the 40-byte information header. A 16-entry palette
        // adds 64 bytes and gives 118. A forged dataOffset changes only this field and the file
        // size derived from it; no gap is put before the data.
        const std::uint32_t offset =
            dataOffset >= 0 ? std::uint32_t(dataOffset) : std::uint32_t(54 + palette.size());
        put32(file, std::uint32_t(offset + data.size()));
        put32(file, 0);
        put32(file, offset);
        // The cast keeps the bits of a negative height, so -2 is written as 0xFFFFFFFE.
        for (std::uint32_t value : {headerSize, width, std::uint32_t(height)})
            put32(file, value);
        put16(file, 1);
        put16(file, bitCount);
        for (std::uint32_t value : {compression, imageSize, 0u, 0u, coloursUsed, 0u})
            put32(file, value);
        file.insert(file.end(), palette.begin(), palette.end());
        file.insert(file.end(), data.begin(), data.end());
        return file;
    }
};

// Palette entries blue, green, red, reserved: entry i is (i, 2i, 3i) as red, green, blue.
Bytes rampPalette(unsigned entries)
{
    Bytes palette;
    // The largest value, 3 * i, fits a byte up to entry 85 (255); a longer ramp would wrap and no
    // longer follow the formula.
    for (unsigned i = 0; i < entries; ++i)
        for (unsigned value : {3 * i, 2 * i, i, 0u})
            palette.push_back(static_cast<unsigned char>(value));
    return palette;
}

// Without a fault pointer the load must succeed. With one, the text is handed back unchecked,
// empty on success, and the caller has to compare it. Each call overwrites the same case.bmp.
GenericImage load(const TemporaryFolder& scratch, const Bytes& file, std::string* fault = nullptr)
{
    writeBytes(scratch.path("case.bmp"), file);
    GenericImage image;
    const std::string text = loadFault(scratch.path("case.bmp"), image);
    if (fault != nullptr)
        *fault = text;
    else
        EXPECT_EQ(text, "");
    return image;
}

Bytes pixelOf(const GenericImage& image, unsigned x, unsigned y)
{
    return Bytes(image.pixel(x, y), image.pixel(x, y) + image.channels());
}

} // namespace

TEST(Bitmap, ReadsWhatImageMagickWritesWithItsPixels)
{
    VESTREL_REQUIRE_IMAGEMAGICK();
    struct Case
    {
        const char* options;
        unsigned bitCount, compression;
    };
    // The source has exactly 256 colours, so palette files carry a full 256-entry palette.
    const Case cases[] = {
        {"", 24, 0}, {"-type Palette -compress None", 8, 0}, {"-type Palette -compress RLE", 8, 1}};
    const TemporaryFolder scratch;
    Bytes source;
    // Red (x * 8, at most 248) and green (y * 32, at most 224) together differ for each of the 32
    // x 8 pixels, which gives the 256 colours.
    for (unsigned y = 0; y < 8; ++y)
        for (unsigned x = 0; x < 32; ++x)
            for (unsigned value : {x * 8, y * 32, (x * 7 + y * 13) & 255})
                source.push_back(static_cast<unsigned char>(value));
    writeBytes(scratch.path("source.rgb"), source);
    const std::string path = scratch.path("made.bmp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        ASSERT_TRUE(run("convert -size 32x8 -depth 8 rgb:" + scratch.path("source.rgb") + " " + c.options +
                        " BMP3:" + path));
        const Bytes file = readBytes(path);
        // Offsets 28 and 30 hold the bit count and the compression. Checking them first proves
        // that ImageMagick really wrote the variant this case is meant to read.
        ASSERT_EQ(littleEndian16(file, 28), c.bitCount);
        ASSERT_EQ(littleEndian32(file, 30), c.compression);
        Bytes expected;
        ASSERT_TRUE(run("convert " + path + " -depth 8 rgb:-", &expected));
        GenericImage image;
        ASSERT_EQ(loadFault(path, image), "");
        EXPECT_EQ(image.channels(), 3);
        // The pixels are compared twice: with ImageMagick's own decoding of the file, then with
        // the source it was made from.
        EXPECT_EQ(topRowFirst(image), expected);
        EXPECT_EQ(topRowFirst(image), source);
        EXPECT_EQ(loadDamagedVariants(ImageFormats::bitmap(), file), 0u);
    }
}

TEST(Bitmap, WritesTheHeaderByteForByteAndPadsRows)
{
    const TemporaryFolder scratch;
    const GenericImage image = patternImage(3, 2, 3);
    FILE* file = std::fopen(scratch.path("written.bmp").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ImageFormats::bitmap().saveToFilePointer(image, file);
    // Closing flushes the stdio buffer; read before that, the file could still be short.
    std::fclose(file);
    const Bytes written = readBytes(scratch.path("written.bmp"));
    // Three pixels are 9 bytes, padded to 12, so two rows give the image size 24 and the file size
    // 54 + 24 = 78. Both resolution fields hold 0, 4, 0, 0, which is 1024.
    Bytes expected = {'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0,  0,
                      3,   0,   0,  0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0,  0, 24, 0,
                      0,   0,   0,  4, 0, 0, 0, 4, 0, 0, 0,  0, 0, 0, 0,  0, 0,  0};
    // Row 0 of the image is stored first, and with a positive height the first stored row is the
    // bottom one. Channels go out as blue, green, red.
    for (unsigned y = 0; y < 2; ++y) {
        for (unsigned x = 0; x < 3; ++x)
            for (unsigned channel : {2u, 1u, 0u})
                expected.push_back(image.pixel(x, y)[channel]);
        expected.insert(expected.end(), 3, 0);
    }
    EXPECT_EQ(written, expected);
}

// Grey images, with or without alpha, become grey 24-bit pixels; ImageMagick shows them upright.
TEST(Bitmap, WrittenFilesOpenUprightInImageMagick)
{
    VESTREL_REQUIRE_IMAGEMAGICK();
    const TemporaryFolder scratch;
    const std::string path = scratch.path("written.bmp");
    for (unsigned char channels : {1, 2, 3, 4}) {
        SCOPED_TRACE(int(channels));
        const GenericImage image = patternImage(5, 3, channels);
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ImageFormats::bitmap().saveToFilePointer(image, file);
        std::fclose(file);
        Bytes expected;
        // ImageMagick gives the top row first, so y runs 2, 1, 0. The test comes before the
        // decrement, which ends the loop at zero although y is unsigned.
        for (unsigned y = 3; y-- > 0;)
            for (unsigned x = 0; x < 5; ++x)
                for (unsigned c = 0; c < 3; ++c)
                    expected.push_back(image.pixel(x, y)[channels >= 3 ? c : 0]);
        Bytes decoded;
        ASSERT_TRUE(run("convert " + path + " -depth 8 rgb:-", &decoded));
        EXPECT_EQ(decoded, expected);
    }
}

TEST(Bitmap, HeaderFaultsCarryTheirMessages)
{
    struct Case
    {
        BitmapFile file;
        const char* fault;
    };
    // Each case starts from the defaults and changes what its fault needs.
    BitmapFile shortHeader;
    shortHeader.headerSize = 12;
    BitmapFile compressed;
    compressed.compression = 3;
    // The data really starts at 54, right after the headers, while the field claims 60.
    BitmapFile offset;
    offset.data = {1, 2, 3, 0};
    offset.dataOffset = 60;
    BitmapFile noData;
    // One 7-bit pixel would also fill a four-byte row, so the data length gives no other reason to
    // refuse it.
    BitmapFile bitCount;
    bitCount.bitCount = 7;
    bitCount.data = {0, 0, 0, 0};
    // Two 24-bit pixels take 6 bytes, padded to 8, so two rows need 16. The 12 given are what
    // unpadded rows would take.
    BitmapFile shortRows;
    shortRows.width = 2;
    shortRows.height = 2;
    shortRows.data = Bytes(12, 0);
    // Compression 1 uses whole bytes as indices, which can reach 255, but the palette has only 16
    // entries. The data is just an end mark.
    BitmapFile runLength;
    runLength.compression = 1;
    runLength.coloursUsed = 16;
    runLength.palette = rampPalette(16);
    runLength.data = {0, 1};
    const Case cases[] = {
        {shortHeader,
         "FileFormatFault: Bitmap header broken: Header size mismatch (should be 0x28 but is 0x000C)"},
        {compressed, "FileFormatFault: Bitmap uses unsupported data format 3"},
        {offset, "FileFormatFault: Data offset mismatch (should be 60 but is 54)"},
        {noData, "FileFormatFault: Data size mismatch (0)"},
        {bitCount, "FileFormatFault: Bit count not supported (7)"},
        {shortRows, "FileFormatFault: Data size mismatch (12)"},
        {runLength, "FileFormatFault: Insufficient color table size"},
    };
    const TemporaryFolder scratch;
    for (const Case& c : cases) {
        std::string fault;
        load(scratch, c.file.bytes(), &fault);
        EXPECT_EQ(fault, std::string("Except/IO/DriveAccess/") + c.fault);
    }
    // This file has no pixel data either, so the expected message also shows that the magic bytes
    // are checked before the data size.
    Bytes notBitmap = BitmapFile().bytes();
    notBitmap[1] = 'X';
    writeBytes(scratch.path("x.bmp"), notBitmap);
    EXPECT_EQ(loadFault(scratch.path("x.bmp")),
              "Except/IO/DriveAccess/FileFormatFault: Bitmap header broken: Magic bytes not 'BM'");
}

TEST(Bitmap, OneBitRowsStartOnFourByteBoundaries)
{
    BitmapFile file;
    file.width = 10;
    file.height = 2;
    file.bitCount = 1;
    file.palette = {0, 0, 0, 0, 255, 255, 255, 0};
    // Ten pixels take two bytes, highest bit leftmost, and two more fill the row to four. The
    // filler is 0xEE, not zero, so a reader that started the second row too early would show wrong
    // pixels.
    file.data = {0b10100000, 0b01000000, 0xEE, 0xEE, 0b01010000, 0b10000000, 0xEE, 0xEE};
    const TemporaryFolder scratch;
    const GenericImage image = load(scratch, file.bytes());
    const char* rows[2] = {"1010000001", "0101000010"};
    for (unsigned y = 0; y < 2; ++y)
        for (unsigned x = 0; x < 10; ++x)
            EXPECT_EQ(image.pixel(x, y)[0], rows[y][x] == '1' ? 255 : 0) << x << ", " << y;
}

TEST(Bitmap, SixteenBitPixelsAreFiveBitsAChannel)
{
    BitmapFile file;
    file.width = 2;
    file.bitCount = 16;
    // Little-endian 0x7FFF has all three channels at 31, and 0x0001 has blue at 1. Full intensity
    // must become 255; shifting left by 3 alone would give 248.
    file.data = {0xFF, 0x7F, 0x01, 0x00};
    const TemporaryFolder scratch;
    const GenericImage image = load(scratch, file.bytes());
    EXPECT_EQ(pixelOf(image, 0, 0), Bytes({255, 255, 255}));
    EXPECT_EQ(pixelOf(image, 1, 0), Bytes({0, 0, 8}));
}

// A negative height stores the top row first.
TEST(Bitmap, NegativeHeightIsTopDown)
{
    BitmapFile file;
    file.height = -2;
    // The first stored row, blue 1, green 2, red 3, must land at y = 1, the top row, since y = 0
    // is the bottom.
    file.data = {1, 2, 3, 0, 4, 5, 6, 0};
    const TemporaryFolder scratch;
    const GenericImage image = load(scratch, file.bytes());
    EXPECT_EQ(image.height(), 2u);
    EXPECT_EQ(pixelOf(image, 0, 1), Bytes({3, 2, 1}));
    EXPECT_EQ(pixelOf(image, 0, 0), Bytes({6, 5, 4}));
}

// Counts and sizes from the header are measured against the file before anything is allocated.
TEST(Bitmap, ForgedCountsAreRefusedBeforeAllocating)
{
    // At four bytes an entry this palette would take almost 16 GiB, and the image size below
    // claims almost 4 GiB, each against four bytes of data.
    BitmapFile palette;
    palette.coloursUsed = 0xFFFFFFF0u;
    palette.data = {1, 2, 3, 0};
    BitmapFile data;
    data.imageSize = 0xFFFFFF00u;
    data.data = {1, 2, 3, 0};
    BitmapFile tall;
    // This is the lowest 32-bit integer, and its negation does not fit the same signed type. The
    // expected message names the height as 2147483648.
    tall.height = std::int32_t(0x80000000u);
    tall.data = {1, 2, 3, 0};
    BitmapFile wide;
    // The product with 3 channels is about 2.8e19, more than an unsigned 64-bit integer holds
    // (about 1.8e19), so a limit check on a plain product would see a wrapped value.
    wide.width = 0xFFFFFFFFu;
    wide.height = 0x7FFFFFFF;
    wide.data = {1, 2, 3, 0};
    const TemporaryFolder scratch;
    const std::pair<BitmapFile, const char*> cases[] = {
        {palette, "Except/IO/DriveAccess/DataReadFault: "},
        {data, "Except/IO/DriveAccess/DataReadFault: "},
        {tall, "Except/IO/DriveAccess/FileFormatFault: Image size exceeds the limit (1 x 2147483648 x 3)"},
        {wide,
         "Except/IO/DriveAccess/FileFormatFault: Image size exceeds the limit (4294967295 x 2147483647 x 3)"},
    };
    for (const auto& [file, fault] : cases) {
        std::string text;
        load(scratch, file.bytes(), &text);
        EXPECT_EQ(text, fault);
    }
}

TEST(Bitmap, RunLengthDataDecodesRunsLiteralsAndMoves)
{
    BitmapFile file;
    file.width = 6;
    file.height = 3;
    file.bitCount = 4;
    file.compression = 2;
    file.palette = rampPalette(16);
    // Row 0: a run of 3 alternating 1 and 2, then 3 literal indices 4 5 6 (two bytes, padded to
    // an even count); row 1: moved right 2 and up 1, a run of 2 of index 7; then the end.
    file.data = {3, 0x12, 0, 3, 0x45, 0x60, 0, 0, 0, 2, 2, 1, 2, 0x77, 0, 1};
    const TemporaryFolder scratch;
    const GenericImage image = load(scratch, file.bytes());
    // Pixels the move skips, and those left when the end mark comes, must show index 0. The ramp
    // makes each index visible in the colour: 7 gives (7, 14, 21).
    const unsigned expected[3][6] = {{1, 2, 1, 4, 5, 6}, {0, 0, 0, 0, 0, 0}, {0, 0, 7, 7, 0, 0}};
    for (unsigned y = 0; y < 3; ++y)
        for (unsigned x = 0; x < 6; ++x)
            EXPECT_EQ(pixelOf(image, x, y), Bytes({static_cast<unsigned char>(expected[y][x]),
                                                   static_cast<unsigned char>(2 * expected[y][x]),
                                                   static_cast<unsigned char>(3 * expected[y][x])}))
                << x << ", " << y;

    BitmapFile cut = file;
    // Three literal 4-bit indices need two bytes, but only one follows.
    cut.data = {0, 3, 1};
    std::string fault;
    load(scratch, cut.bytes(), &fault);
    EXPECT_EQ(fault, "Except/IO/DriveAccess/FileFormatFault: Unexpected decompression end-of-line");
    BitmapFile outside = file;
    // A run of 7 in a row of 6 pixels: the seventh falls outside.
    outside.data = {7, 0x11};
    load(scratch, outside.bytes(), &fault);
    EXPECT_EQ(fault, "Except/IO/DriveAccess/FileFormatFault: Decompression pixel out of range");
}
