// Every input that once broke an image reader under the fuzzer, read again by that format: each must
// load or fail with the reader's fault; under the sanitizers anything else ends the test.
#include "image/bitmap.h"
#include "image/jpeg.h"
#include "image/png_cpp.h"
#include "image/tga.h"
#include "image_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace ImageTestSupport;

namespace {

// Reads every file of the format's regression folder; the number read.
unsigned replay(ImageFormat& format, const char* folder)
{
    const std::filesystem::path path = std::filesystem::path(VESTREL_FUZZ_REGRESSIONS) / folder;
    if (!std::filesystem::is_directory(path))
        return 0;
    unsigned count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        SCOPED_TRACE(entry.path().string());
        formatFault(format, readBytes(entry.path().string()));
        ++count;
    }
    return count;
}

} // namespace

TEST(ImageFuzzRegressions, EveryFormatSurvivesItsOldFindings)
{
    unsigned count = replay(ImageFormats::bitmap(), "bmp");
    count += replay(ImageFormats::tga(), "tga");
    count += replay(ImageFormats::png(), "png");
    count += replay(ImageFormats::jpeg(), "jpeg");
    EXPECT_GT(count, 0u);
}

// Both once handed memset the missing block of a zero-sided image.
TEST(ImageFuzzRegressions, AZeroSidedImageEndsCleanly)
{
    const std::string folder = VESTREL_FUZZ_REGRESSIONS;
    // The run-length data has pixels for rows that do not exist.
    EXPECT_EQ(formatFault(ImageFormats::bitmap(), readBytes(folder + "/bmp/zero_height_run_length.bmp")),
              "Except/IO/DriveAccess/FileFormatFault: Decompression pixel out of range");
    EXPECT_EQ(formatFault(ImageFormats::tga(), readBytes(folder + "/tga/zero_width_run_length.tga")), "");
}

// Zero bytes a row pass the size check with any height; the rows were walked one by one for minutes.
TEST(ImageFuzzRegressions, AZeroWideBitmapLoadsAtOnce)
{
    GenericImage image;
    EXPECT_EQ(loadFault(std::string(VESTREL_FUZZ_REGRESSIONS) + "/bmp/zero_width_billion_rows.bmp", image),
              "");
    EXPECT_EQ(image.width(), 0u);
    EXPECT_EQ(image.height(), 905969664u);
    EXPECT_EQ(image.byteCount(), 0u);
}
