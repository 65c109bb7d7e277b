// PNG reading and writing, checked against ImageMagick's own decoding and pngcheck.
#include "image/png_cpp.h"

#include "image_test_support.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cerrno>

using namespace ImageTestSupport;

namespace {

// Both sizes are repeated as "32x8" in the command that writeSource returns and must change
// together with it, since raw pixels carry no size of their own.
constexpr unsigned width = 32;
constexpr unsigned height = 8;

// A 32 x 8 RGBA picture with 256 different colours, so that palette files need no quantisation.
std::string writeSource(const TemporaryFolder& scratch)
{
    // Red is x * 8 (at most 248) and green y * 32 (at most 224), so these two alone tell all 256
    // pixels apart, even in outputs that drop alpha. Blue and alpha are masked because they can
    // pass 255: x = 31, y = 7 gives a blue of 308, stored as 52.
    Bytes source;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            for (unsigned value : {x * 8, y * 32, (x * 7 + y * 13) & 255, (x * 5 + y * 40) & 255})
                source.push_back(static_cast<unsigned char>(value));
    writeBytes(scratch.path("source.rgba"), source);
    // Only the start of a command, ending in a space: the caller appends options, an output prefix
    // and the path. Size and depth are spelled out because the raw file has no header.
    return "convert -size 32x8 -depth 8 rgba:" + scratch.path("source.rgba") + " ";
}

// The first IDAT chunk's zlib FLG byte.
unsigned zlibFlags(const Bytes& png)
{
    // Walks the chunks after the 8-byte signature. Each has a 4-byte big-endian length, a 4-byte
    // type, the data and a 4-byte CRC, so the next one starts 12 + length bytes on.
    for (std::size_t position = 8; position + 12 <= png.size();) {
        const std::size_t length = std::size_t(png[position]) << 24 | std::size_t(png[position + 1]) << 16 |
                                   std::size_t(png[position + 2]) << 8 | png[position + 3];
        // Chunk data starts at position + 8 with zlib's CMF byte; FLG is the byte after it.
        if (std::string(png.begin() + std::ptrdiff_t(position) + 4,
                        png.begin() + std::ptrdiff_t(position) + 8) == "IDAT")
            return png[position + 9];
        position += 12 + length;
    }
    // Without an IDAT chunk the level bits read as 0, which neither expectation of the compression
    // test accepts.
    return 0;
}

} // namespace

// Each file is made by ImageMagick and must load with exactly the pixels ImageMagick decodes from it.
TEST(CPNG, ReadsWhatImageMagickWritesWithItsPixels)
{
    VESTREL_REQUIRE_IMAGEMAGICK();
    struct Case
    {
        const char* options;
        const char* output;
        unsigned bitDepth, colourType, interlace;
        const char* raw;
        unsigned char channels;
    };
    const Case cases[] = {
        {"", "png24:", 8, 2, 0, "rgb", 3},
        {"", "png32:", 8, 6, 0, "rgba", 4},
        {"", "png8:", 8, 3, 0, "rgb", 3},
        {"-colors 16 -define png:bit-depth=4", "png8:", 4, 3, 0, "rgb", 3},
        {"-colorspace Gray -type Grayscale -depth 8", "png:", 8, 0, 0, "gray", 1},
        {"-colorspace Gray -type GrayscaleAlpha -depth 8", "png:", 8, 4, 0, "graya", 2},
        {"-colorspace Gray -threshold 50% -define png:bit-depth=1 -define png:color-type=0", "png:", 1, 0, 0,
         "gray", 1},
        {"-colorspace Gray -depth 2 -define png:bit-depth=2 -define png:color-type=0", "png:", 2, 0, 0,
         "gray", 1},
        {"-colorspace Gray -depth 4 -define png:bit-depth=4 -define png:color-type=0", "png:", 4, 0, 0,
         "gray", 1},
        {"-evaluate multiply 0.9 -depth 16", "png48:", 16, 2, 0, "rgb", 3},
        {"-evaluate multiply 0.9 -depth 16", "png64:", 16, 6, 0, "rgba", 4},
        {"-interlace PNG", "png24:", 8, 2, 1, "rgb", 3},
    };
    const TemporaryFolder scratch;
    const std::string convert = writeSource(scratch);
    const std::string path = scratch.path("case.png");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.output) + " " + c.options);
        ASSERT_TRUE(run(convert + c.options + " " + c.output + path));
        const Bytes file = readBytes(path);
        // IHDR is the first chunk, so its data starts at byte 16: width and height take 16 to 23,
        // then come bit depth at 24, colour type at 25 and interlace method at 28. Asserting them
        // proves that ImageMagick really produced the variant the case is about.
        ASSERT_EQ(file[24], c.bitDepth);
        ASSERT_EQ(file[25], c.colourType);
        ASSERT_EQ(file[28], c.interlace);
        Bytes expected;
        // The loader is expected to keep the high byte of 16-bit samples. MSB order puts that byte
        // first in each pair, so the even offsets are collected. The factor 0.9 matters: a widened
        // 8-bit value has two equal bytes (8 becomes 0x0808), while 0.9 of it is about 0x073A, so
        // taking the wrong byte shows.
        if (c.bitDepth == 16) {
            Bytes wide;
            ASSERT_TRUE(
                run(std::string("convert ") + path + " -depth 16 -endian MSB " + c.raw + ":-", &wide));
            for (std::size_t i = 0; i < wide.size(); i += 2)
                expected.push_back(wide[i]);
        } else {
            ASSERT_TRUE(run(std::string("convert ") + path + " -depth 8 " + c.raw + ":-", &expected));
        }
        GenericImage image;
        ASSERT_EQ(loadFault(path, image), "");
        EXPECT_EQ(image.width(), width);
        EXPECT_EQ(image.height(), height);
        EXPECT_EQ(image.channels(), c.channels);
        // Grey files, with or without alpha, count as Color as well.
        EXPECT_EQ(image.contentKind(), ContentKind::Color);
        EXPECT_EQ(topRowFirst(image), expected);
    }
}

// The written file passes pngcheck and opens upright in ImageMagick with the same pixels; one- and
// two-channel images become grey PNGs.
TEST(CPNG, WritesFilesThatOtherToolsReadUpright)
{
    VESTREL_REQUIRE_IMAGEMAGICK();
    VESTREL_REQUIRE_TOOL("pngcheck");
    struct Case
    {
        unsigned char channels;
        unsigned colourType;
        const char* raw;
    };
    const Case cases[] = {{1, 0, "gray"}, {2, 4, "graya"}, {3, 2, "rgb"}, {4, 6, "rgba"}};
    const TemporaryFolder scratch;
    const std::string path = scratch.path("written.png");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        const GenericImage image = patternImage(13, 7, c.channels);
        ImageFormats::png().saveToFile(image, path.c_str());
        // run discards the output here, so pngcheck's exit status is the whole verdict.
        EXPECT_TRUE(run("pngcheck -q " + path));
        const Bytes file = readBytes(path);
        EXPECT_EQ(file[24], 8);
        EXPECT_EQ(file[25], c.colourType);
        EXPECT_EQ(file[28], 0);
        Bytes decoded;
        ASSERT_TRUE(run("convert " + path + " -depth 8 " + c.raw + ":-", &decoded));
        EXPECT_EQ(decoded, topRowFirst(image));
        // Reading back with our own loader could not reveal a flip made by both writer and reader,
        // as the two would cancel out; the ImageMagick comparison above covers that.
        GenericImage back;
        ASSERT_EQ(loadFault(path, back), "");
        EXPECT_EQ(topRowFirst(back), topRowFirst(image));
    }
}

// Level 2 for files saved by name, 9 for open files: zlib's FLEVEL bits say 1 and 3.
TEST(CPNG, CompressionLevelDependsOnHowTheFileIsGiven)
{
    const TemporaryFolder scratch;
    const GenericImage image = patternImage(64, 64, 3);
    ImageFormats::png().saveToFile(image, scratch.path("named.png").c_str());
    // FLEVEL is the top two bits of FLG, hence the shift by 6: an FLG of 0xDA, for example, gives
    // 3.
    EXPECT_EQ(zlibFlags(readBytes(scratch.path("named.png"))) >> 6, 1u);
    FILE* file = std::fopen(scratch.path("open.png").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ImageFormats::png().saveToFilePointer(image, file);
    // Closing flushes the stream, so it has to come before the file is read again by name.
    std::fclose(file);
    EXPECT_EQ(zlibFlags(readBytes(scratch.path("open.png"))) >> 6, 3u);
}

TEST(CPNG, FailedSaveKeepsTheOldFile)
{
    const TemporaryFolder scratch;
    const std::string path = scratch.path("kept.png");
    writeBytes(path, Bytes({1, 2, 3}));
    // A width of zero makes the save fail although the path itself is writable.
    const GenericImage empty(0, 4, 3);
    // The codec's own refusal has no system reason.
    try {
        ImageFormats::png().saveToFile(empty, path.c_str());
        FAIL() << "an empty image was saved";
    } catch (const Except::IO::DriveAccess::DataWriteFault& fault) {
        EXPECT_EQ(fault.systemError(), 0);
    }
    EXPECT_EQ(readBytes(path), Bytes({1, 2, 3}));
    // One entry means that kept.png is alone in the folder: the failed save left no partial or
    // temporary file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path("")),
                            std::filesystem::directory_iterator()),
              1);
    // The parent folders do not exist, so this save fails on opening, and the fault must carry the
    // system's ENOENT, unlike the refusal above.
    const std::string unreachable = scratch.path("no/such/folder.png");
    try {
        ImageFormats::png().saveToFile(patternImage(2, 2, 3), unreachable.c_str());
        FAIL() << "saved into a missing folder";
    } catch (const Except::IO::DriveAccess::FileOpenFault& fault) {
        EXPECT_EQ(std::string(fault.message()),
                  "File not found or inaccessible for writing: '" + unreachable + "'");
        EXPECT_EQ(fault.systemError(), ENOENT);
    }
}

// libpng itself lets a palette index beyond the palette pass with a warning.
TEST(CPNG, PaletteIndexBeyondThePaletteIsAReadFault)
{
    const TemporaryFolder scratch;
    const std::string path = scratch.path("index.png");
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    // Turns off libpng's own index check in the writer, so that the bad row below is written
    // without complaint.
    png_set_check_for_invalid_index(png, 0);
    png_set_IHDR(png, info, 4, 1, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[2] = {{10, 20, 30}, {40, 50, 60}};
    png_set_PLTE(png, info, palette, 2);
    png_write_info(png, info);
    // With two palette entries the valid indices are 0 and 1, so the third pixel's 7 is out of
    // range. At 8 bits a pixel takes one byte, so four bytes fill the row.
    png_byte row[4] = {0, 1, 7, 1};
    png_write_row(png, row);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    EXPECT_EQ(loadFault(path), "Except/IO/DriveAccess/DataReadFault: Palette index out of range");
}

TEST(CPNG, DamagedAndTruncatedFilesFailCleanly)
{
    const TemporaryFolder scratch;
    ImageFormats::png().saveToFile(patternImage(40, 30, 4), scratch.path("valid.png").c_str());
    const Bytes valid = readBytes(scratch.path("valid.png"));
    // Zero means that no shortened copy loaded. The copies with changed bytes are not counted:
    // they may load or fail, but must not crash.
    EXPECT_EQ(loadDamagedVariants(ImageFormats::png(), valid), 0u);
    // A header that asks for more than the size limit is refused before anything is allocated.
    Bytes huge = valid;
    // Byte 16 is the highest byte of the big-endian width, which was 40 (0x28) before.
    huge[16] = 0x7F; // width 0x7F000028
    writeBytes(scratch.path("huge.png"), huge);
    EXPECT_NE(loadFault(scratch.path("huge.png")), "");
}
