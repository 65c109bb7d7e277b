// JPEG reading through libjpeg, checked against djpeg of the same libjpeg-turbo, and the writer of the
// data files read back.
#include "image/jpeg.h"

#include "image_test_support.h"

#include "general/exception.h"

#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>

using namespace ImageTestSupport;

namespace {

// Makes a JPEG with cjpeg from a pattern picture; the options go to cjpeg.
Bytes makeJpeg(const TemporaryFolder& scratch, const std::string& options, unsigned width = 45,
               unsigned height = 29)
{
    writePpm(scratch.path("source.ppm"), patternImage(width, height, 3));
    EXPECT_TRUE(
        run("cjpeg " + options + " " + scratch.path("source.ppm") + " > " + scratch.path("made.jpg")));
    return readBytes(scratch.path("made.jpg"));
}

} // namespace

// Pixels equal djpeg's with the same defaults; grey files repeat djpeg's grey in all three channels.
TEST(CJPEG, ReadsCjpegFilesWithDjpegsPixels)
{
    VESTREL_REQUIRE_TOOL("cjpeg");
    VESTREL_REQUIRE_TOOL("djpeg");
    struct Case
    {
        const char* options;
        bool grey;
    };
    const Case cases[] = {{"-quality 90", false}, {"-progressive", false}, {"-grayscale", true}};
    const TemporaryFolder scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const Bytes file = makeJpeg(scratch, c.options);
        ASSERT_EQ(Bytes(file.begin(), file.begin() + 4), Bytes({0xFF, 0xD8, 0xFF, 0xE0}));
        Bytes decoded;
        ASSERT_TRUE(run("djpeg -pnm " + scratch.path("made.jpg"), &decoded));
        Bytes expected = pnmPixels(decoded);
        if (c.grey) {
            Bytes rgb;
            for (unsigned char grey : expected)
                rgb.insert(rgb.end(), 3, grey);
            expected = rgb;
        }
        GenericImage image;
        ASSERT_EQ(loadFault(scratch.path("made.jpg"), image), "");
        EXPECT_EQ(image.width(), 45u);
        EXPECT_EQ(image.height(), 29u);
        EXPECT_EQ(image.channels(), 3);
        EXPECT_EQ(topRowFirst(image), expected);
    }
}

// libjpeg would return such a file with its rows unwritten.
TEST(CJPEG, CmykFilesAreReadFaults)
{
    VESTREL_REQUIRE_IMAGEMAGICK();
    const TemporaryFolder scratch;
    writePpm(scratch.path("source.ppm"), patternImage(16, 16, 3));
    ASSERT_TRUE(
        run("convert " + scratch.path("source.ppm") + " -colorspace CMYK jpg:" + scratch.path("cmyk.jpg")));
    EXPECT_EQ(loadFault(scratch.path("cmyk.jpg")),
              "Except/IO/DriveAccess/DataReadFault: Unsupported JPEG colour space (CMYK or YCCK)");
}

// Every cut file fails, also those that libjpeg would finish with grey rows.
TEST(CJPEG, DamagedAndTruncatedFilesFailCleanly)
{
    VESTREL_REQUIRE_TOOL("cjpeg");
    const TemporaryFolder scratch;
    for (const char* options : {"-quality 80", "-progressive"}) {
        SCOPED_TRACE(options);
        const Bytes file = makeJpeg(scratch, options, 24, 16);
        EXPECT_EQ(loadDamagedVariants(ImageFormats::jpeg(), file), 0u);
    }
}

// The writer's top row is the reader's: a vertical ramp reads back in place, not upside down; only
// three channels are written.
TEST(JpegWriter, FilesReadBackWithTheirRowsInPlace)
{
    const TemporaryFolder scratch;
    GenericImage ramp(16, 32, 3);
    for (unsigned y = 0; y < ramp.height(); ++y)
        std::fill(ramp.row(y), ramp.row(y) + ramp.rowSamples(), static_cast<unsigned char>(y * 8));
    const std::string path = scratch.path("written.jpg");
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    writeJpeg(ramp, file, 100);
    EXPECT_THROW(writeJpeg(patternImage(4, 4, 4), file, 90), Except::IO::DriveAccess::DataWriteFault);
    std::fclose(file);
    GenericImage read;
    ASSERT_EQ(loadFault(path, read), "");
    ASSERT_EQ(read.width(), 16u);
    ASSERT_EQ(read.height(), 32u);
    for (unsigned y = 0; y < read.height(); ++y)
        for (unsigned i = 0; i < read.rowSamples(); ++i)
            ASSERT_NEAR(read.row(y)[i], y * 8, 3) << "row " << y;
}
