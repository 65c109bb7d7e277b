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

TEST(ImageFuzzRegressions, AZeroSideLoadsAnEmptyImage)
{
    for (const auto& [format, file] : {std::pair<ImageFormat*, const char*>{&ImageFormats::bitmap(),
                                                                            "bmp/zero_height_run_length.bmp"},
                                       {&ImageFormats::tga(), "tga/zero_width_run_length.tga"}}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(formatFault(*format, readBytes(std::string(VESTREL_FUZZ_REGRESSIONS) + "/" + file)), "");
    }
}
