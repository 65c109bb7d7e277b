// TGA reading: colour-mapped and true-colour, raw and run-length, both row origins, and the faults.
#include "image/tga.h"

#include "image_test_support.h"

#include <gtest/gtest.h>

using namespace ImageTestSupport;

namespace {

// The 18-byte header followed by the ID field, the colour map and the data.
struct TgaFile
{
    // The defaults describe a raw true-colour image of 2 x 1 pixels, so a test sets only what it
    // is about. Types 1 and 9 are colour-mapped, 2 and 10 true-colour; 9 and 10 are run-length
    // packed.
    unsigned type = 2;
    unsigned mapType = 0;
    unsigned mapLength = 0;
    // Bits of one map entry, while depth gives the bits of one pixel, which in a colour-mapped
    // file is an index.
    unsigned mapBits = 0;
    unsigned width = 2;
    unsigned height = 1;
    unsigned depth = 24;
    unsigned descriptor = 0;
    // The length is stored in one byte, so the field can hold at most 255 bytes.
    Bytes ident;
    Bytes map;
    Bytes data;

    // Nothing is checked for consistency, so a test can declare a map or an image larger than the
    // bytes that follow.
    Bytes bytes() const
    {
        // The two zeros are the index of the first map entry.
        Bytes file = {static_cast<unsigned char>(ident.size()), static_cast<unsigned char>(mapType),
                      static_cast<unsigned char>(type), 0, 0};
        for (unsigned value : {mapLength})
            file.insert(file.end(),
                        {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)});
        file.push_back(static_cast<unsigned char>(mapBits));
        // The x and y origin, both 0, then the size, each as 16 bits with the low byte first: a
        // width of 300 becomes 2C 01.
        for (unsigned value : {0u, 0u, width, height})
            file.insert(file.end(),
                        {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)});
        file.push_back(static_cast<unsigned char>(depth));
        file.push_back(static_cast<unsigned char>(descriptor));
        for (const Bytes* part : {&ident, &map, &data})
            file.insert(file.end(), part->begin(), part->end());
        return file;
    }
};

// A map of two colours, stored blue first: index 0 is RGB 10, 20, 30 and index 1 is 40, 50, 60.
// The caller supplies the indices in data.
TgaFile colourMapped(unsigned type)
{
    TgaFile file;
    file.type = type;
    file.mapType = 1;
    file.mapLength = 2;
    file.mapBits = 24;
    file.depth = 8;
    file.map = {30, 20, 10, 60, 50, 40};
    return file;
}

// Reads from memory through a FILE. An exception becomes its text in fault, which is empty on
// success, and the image is returned in both cases so that a test can see what a failed load left
// in it.
GenericImage loadTga(const Bytes& file, std::string& fault)
{
    GenericImage image;
    // The stream works on this copy, which therefore has to live until fclose().
    Bytes buffer = file;
    FILE* stream = fmemopen(buffer.data(), buffer.size(), "rb");
    fault.clear();
    try {
        ImageFormats::tga().loadFromFilePointer(image, stream);
    } catch (const Except::Exception& caught) {
        fault = caught.what();
    }
    std::fclose(stream);
    return image;
}

Bytes samplesOf(const GenericImage& image)
{
    return Bytes(image.data(), image.data() + image.sampleCount());
}

} // namespace

TEST(CTGA, ReadsWhatImageMagickWritesWithItsPixels)
{
    VESTREL_REQUIRE_IMAGEMAGICK();
    struct Case
    {
        const char* options;
        // The type and descriptor bytes expected in the file ImageMagick makes. They are checked
        // first, since a different encoding would leave the intended reader path untested.
        unsigned type, descriptor;
        const char* raw;
        unsigned char channels;
    };
    const Case cases[] = {
        {"-alpha off -compress None", 2, 0x00, "rgb", 3},
        {"-alpha off -compress None -orient TopLeft", 2, 0x20, "rgb", 3},
        {"-alpha off -compress RLE", 10, 0x00, "rgb", 3},
        {"-alpha off -compress RLE -orient TopLeft", 10, 0x20, "rgb", 3},
        {"-alpha off -type Palette", 1, 0x00, "rgb", 3},
        {"-compress None", 2, 0x08, "rgba", 4},
        {"-compress RLE -orient TopLeft", 10, 0x28, "rgba", 4},
    };
    const TemporaryFolder scratch;
    Bytes source;
    // All four channels vary in their own way, so exchanged channels, rows or columns cannot give
    // equal pixels by chance.
    for (unsigned y = 0; y < 8; ++y)
        for (unsigned x = 0; x < 32; ++x)
            for (unsigned value : {x * 8, y * 32, (x * 7 + y * 13) & 255, (x * 5 + y * 40) & 255})
                source.push_back(static_cast<unsigned char>(value));
    writeBytes(scratch.path("source.rgba"), source);
    const std::string path = scratch.path("made.tga");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        ASSERT_TRUE(run("convert -size 32x8 -depth 8 rgba:" + scratch.path("source.rgba") + " " + c.options +
                        " tga:" + path));
        const Bytes file = readBytes(path);
        ASSERT_EQ(file[2], c.type);
        ASSERT_EQ(file[17], c.descriptor);
        Bytes expected;
        // ImageMagick keeps the file's row order unless asked to honour the origin.
        ASSERT_TRUE(
            run("convert " + path + " -auto-orient -depth 8 " + std::string(c.raw) + ":-", &expected));
        GenericImage image;
        ASSERT_EQ(loadFault(path, image), "");
        EXPECT_EQ(image.channels(), c.channels);
        // Loaded images hold the bottom row first, while ImageMagick writes its raw output from
        // the top.
        EXPECT_EQ(topRowFirst(image), expected);
        const unsigned loaded = loadDamagedVariants(ImageFormats::tga(), file);
        // A cut run-length true-colour file loads what it has, as the format always did.
        if (c.type != 10) {
            EXPECT_EQ(loaded, 0u);
        }
    }
}

TEST(CTGA, HeaderFaultsCarryTheirMessages)
{
    struct Case
    {
        TgaFile file;
        const char* fault;
    };
    TgaFile grey;
    grey.type = 3;
    grey.depth = 8;
    grey.data = {1, 2};
    TgaFile fifteenBitMap = colourMapped(1);
    fifteenBitMap.mapBits = 15;
    TgaFile noMap = colourMapped(1);
    noMap.mapType = 0;
    TgaFile unknown;
    unknown.type = 5;
    // The number in the depth messages is bytes per pixel, not bits: 8 bits give 1, 12 bits round
    // up to 2 and 24 bits give 3.
    TgaFile eightBitTrueColour;
    eightBitTrueColour.depth = 8;
    eightBitTrueColour.data = {1, 2};
    TgaFile twelveBitRunLength;
    twelveBitRunLength.type = 10;
    twelveBitRunLength.depth = 12;
    twelveBitRunLength.data = {0x81, 1, 2};
    TgaFile wideIndex = colourMapped(1);
    wideIndex.depth = 24;
    // Index 1 is the last valid one in a map of two, so the fault must name 2.
    TgaFile outOfMap = colourMapped(1);
    outOfMap.data = {1, 2};
    // The packet byte 0x01 announces two literal indices, but only one follows.
    TgaFile cutMapped = colourMapped(9);
    cutMapped.data = {0x01, 0};
    // Declares 200 entries of three bytes, 600 in all, while the file holds six.
    TgaFile shortMap = colourMapped(1);
    shortMap.mapLength = 200;
    const Case cases[] = {
        {grey, "FileFormatFault: Compression not supported: 3"},
        {fifteenBitMap, "FileFormatFault: Invalid bit per color value: 15"},
        {noMap, "FileFormatFault: Color map missing"},
        {unknown, "FileFormatFault: Unsupported type: 5"},
        {eightBitTrueColour, "FileFormatFault: Invalid bit per pixel value: 1"},
        {twelveBitRunLength, "FileFormatFault: Invalid bit per pixel value: 2"},
        {wideIndex, "FileFormatFault: Invalid bit per pixel value: 3"},
        {outOfMap, "FileFormatFault: Index out of bounds (2)"},
        {cutMapped, "FileFormatFault: File size error"},
        {shortMap, "FileFormatFault: File size mismatch"},
    };
    for (const Case& c : cases) {
        std::string fault;
        loadTga(c.file.bytes(), fault);
        EXPECT_EQ(fault, std::string("Except/IO/DriveAccess/") + c.fault);
    }
    std::string fault;
    // One byte less than the 18-byte header.
    loadTga(Bytes(17, 0), fault);
    EXPECT_EQ(fault, "Except/IO/DriveAccess/FileFormatFault: File size mismatch");
}

// What a cut true-colour run-length file leaves uncovered is 0, never left over from before.
TEST(CTGA, CutRunLengthTrueColourLoadsWithTheRestZero)
{
    TgaFile file;
    file.type = 10;
    file.width = 3;
    file.ident = {'i', 'd'};
    // 0x81 repeats the pixel 3, 2, 1 twice, giving RGB 1, 2, 3. 0x02 then announces three literal
    // pixels, but the two bytes left do not make even one, so the third pixel stays 0.
    file.data = {0x81, 3, 2, 1, 0x02, 6, 5};
    std::string fault;
    const GenericImage image = loadTga(file.bytes(), fault);
    EXPECT_EQ(fault, "");
    EXPECT_EQ(samplesOf(image), Bytes({1, 2, 3, 1, 2, 3, 0, 0, 0}));
}

TEST(CTGA, ColourMappedPixelsTakeTheirMapEntries)
{
    TgaFile file = colourMapped(9);
    file.width = 3;
    // 0x81 repeats index 1 twice, and 0x00 is followed by the single literal index 0.
    file.data = {0x81, 1, 0x00, 0};
    std::string fault;
    const GenericImage image = loadTga(file.bytes(), fault);
    EXPECT_EQ(fault, "");
    EXPECT_EQ(samplesOf(image), Bytes({40, 50, 60, 40, 50, 60, 10, 20, 30}));
}

// Bit 5 of the descriptor stores the top row first; the pixel depth alone gives bytes per pixel.
TEST(CTGA, TopLeftOriginLoadsUpright)
{
    TgaFile file;
    file.width = 1;
    file.height = 2;
    file.descriptor = 0x20;
    // The first pixel in the file is the top one, and it comes out second because images are kept
    // bottom row first.
    file.data = {3, 2, 1, 6, 5, 4};
    std::string fault;
    const GenericImage image = loadTga(file.bytes(), fault);
    EXPECT_EQ(fault, "");
    EXPECT_EQ(image.channels(), 3);
    EXPECT_EQ(samplesOf(image), Bytes({4, 5, 6, 1, 2, 3}));
}

TEST(CTGA, FifteenBitPixelsAreFiveBitsAChannel)
{
    TgaFile file;
    file.depth = 15;
    // The words are 0x7FFF and 0x0001, low byte first, with blue in the lowest five bits. A full
    // 31 must become 255, where a plain shift by three would give 248; a 1 becomes 8.
    file.data = {0xFF, 0x7F, 0x01, 0x00};
    std::string fault;
    const GenericImage image = loadTga(file.bytes(), fault);
    EXPECT_EQ(fault, "");
    EXPECT_EQ(samplesOf(image), Bytes({255, 255, 255, 0, 0, 8}));
}

// A raw image larger than the file is a short read, found before the image is sized.
TEST(CTGA, RawDataLongerThanTheFileIsAReadFault)
{
    TgaFile file;
    // Together with four bytes a pixel this is about 17 GB, more than 32 bits can count.
    file.width = 65535;
    file.height = 65535;
    file.depth = 32;
    file.data = {1, 2, 3, 4};
    std::string fault;
    const GenericImage image = loadTga(file.bytes(), fault);
    EXPECT_EQ(fault, "Except/IO/DriveAccess/DataReadFault: ");
    // The image was never given a size, so the fault came before any memory was taken for the
    // pixels.
    EXPECT_EQ(image.width(), 0u);
    // Packed data may rightly be shorter than its pixels, so the file length cannot refuse this
    // image and the size limit has to.
    file.type = 10;
    loadTga(file.bytes(), fault);
    EXPECT_EQ(fault,
              "Except/IO/DriveAccess/FileFormatFault: Image size exceeds the limit (65535 x 65535 x 4)");
}
