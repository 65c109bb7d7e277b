// The loader: choosing a format by magic bytes, then by extension, the format table, and its faults.
#include "image/image_format.h"

#include "image/bitmap.h"
#include "image/jpeg.h"
#include "image/png_cpp.h"
#include "image/tga.h"
#include "image_test_support.h"

#include <gtest/gtest.h>

using namespace ImageTestSupport;

namespace {

// A 2 x 1 true-colour TGA: blue-green-red pixels (1, 2, 3) and (4, 5, 6).
Bytes smallTga()
{
    // The last six bytes are the pixels, stored blue first, so 3, 2, 1 loads as red 1, green 2,
    // blue 3. The leading 0, 0, 2 matches none of the magic numbers in the format table, which
    // leaves the choice of format to the path.
    return {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0, 3, 2, 1, 6, 5, 4};
}

// Goes through a real file, made.png in the caller's scratch folder, because saveToFile takes a
// path; that file stays there until the folder goes.
Bytes pngBytes(const TemporaryFolder& scratch, const GenericImage& image)
{
    const std::string path = scratch.path("made.png");
    ImageFormats::png().saveToFile(image, path.c_str());
    return readBytes(path);
}

} // namespace

// Pins the order as well as the content. TGA stands last with an empty magic, so it can never be
// recognised by its first bytes.
TEST(ImageFormat, TableHoldsTheFormatsInSearchOrder)
{
    struct Expected
    {
        const char* name;
        const char* extensions;
        Bytes magic;
    };
    const Expected expected[] = {{"Windows Bitmap", "bmp", {0x42, 0x4D}},
                                 {"JPEG", "jpg jpeg", {0xFF, 0xD8, 0xFF, 0xE0}},
                                 {"PNG", "png", {0x89, 0x50, 0x4E, 0x47}},
                                 {"TGA", "tga", {}}};
    ASSERT_EQ(imageFormats().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const ImageFormat& format = *imageFormats()[i];
        EXPECT_STREQ(format.name().c_str(), expected[i].name);
        std::string extensions;
        // Joins the extensions with single spaces, so a format with two of them compares as "jpg
        // jpeg" and their order counts too.
        for (const StringTemplate<char>& extension : format.extensions())
            extensions += (extensions.empty() ? "" : " ") + std::string(extension.c_str());
        EXPECT_EQ(extensions, expected[i].extensions);
        EXPECT_EQ(format.magic(), expected[i].magic);
    }
}

TEST(ImageFormat, MagicBytesWinOverTheExtension)
{
    const TemporaryFolder scratch;
    GenericImage source(3, 2, 4);
    std::fill_n(source.data(), source.sampleCount(), 77);
    // PNG content under a .tga name: the four channels and the width of 3 below can only come out
    // if the PNG reader was chosen.
    writeBytes(scratch.path("texture.tga"), pngBytes(scratch, source));
    GenericImage image;
    // Loading replaces the pixels but has to leave a name set beforehand alone.
    image.setName("kept");
    EXPECT_EQ(loadFault(scratch.path("texture.tga"), image), "");
    EXPECT_EQ(image.channels(), 4);
    EXPECT_EQ(image.width(), 3u);
    EXPECT_STREQ(image.name().c_str(), "kept");
}

TEST(ImageFormat, ExtensionDecidesWithoutMagicRegardlessOfCase)
{
    const TemporaryFolder scratch;
    writeBytes(scratch.path("picture.TgA"), smallTga());
    GenericImage image;
    EXPECT_EQ(loadFault(scratch.path("picture.TgA"), image), "");
    EXPECT_EQ(Bytes(image.data(), image.data() + 6), Bytes({1, 2, 3, 4, 5, 6}));
}

TEST(ImageFormat, PathsWithoutExtensionAreReadAsTga)
{
    const TemporaryFolder scratch;
    writeBytes(scratch.path("image"), smallTga());
    EXPECT_EQ(loadFault(scratch.path("image")), "");
    // A dot as the first character of the path does not start an extension.
    const std::filesystem::path here = std::filesystem::current_path();
    // The path must be exactly ".png" for its dot to be the first character, hence the change of
    // working directory. Taken as an extension, it would send TGA data to the PNG reader.
    std::filesystem::current_path(scratch.path(""));
    writeBytes(".png", smallTga());
    GenericImage image;
    EXPECT_EQ(loadFault(".png", image), "");
    // Restored before the scratch folder is destroyed, and so that later tests in this process
    // start where they expect; the EXPECT above does not return early.
    std::filesystem::current_path(here);
    EXPECT_EQ(image.width(), 2u);
}

TEST(ImageFormat, FaultsNameThePath)
{
    const TemporaryFolder scratch;
    // Neither these first bytes nor "gif" is in the format table, so both searches come up empty.
    writeBytes(scratch.path("image.gif"), Bytes({'G', 'I', 'F', '8', '9', 'a'}));
    const std::string gif = scratch.path("image.gif");
    EXPECT_EQ(loadFault(gif),
              "Except/Program/UnsupportedRequest: '" + gif + "': Unable to find matching image format");
    const std::string missing = scratch.path("missing.png");
    EXPECT_EQ(loadFault(missing),
              "Except/IO/DriveAccess/FileOpenFault: File not found or inaccessible: '" + missing + "'");
}

TEST(ImageFormat, ExifJpegIsFoundByItsExtension)
{
    VESTREL_REQUIRE_TOOL("cjpeg");
    const TemporaryFolder scratch;
    writePpm(scratch.path("source.ppm"), patternImage(8, 8, 3));
    ASSERT_TRUE(run("cjpeg " + scratch.path("source.ppm") + " > " + scratch.path("jfif.jpg")));
    Bytes jpeg = readBytes(scratch.path("jfif.jpg"));
    ASSERT_GT(jpeg.size(), 4u);
    ASSERT_EQ(jpeg[3], 0xE0);
    // The fourth byte no longer matches the table's FF D8 FF E0, so only the extension can still
    // lead to the JPEG reader.
    jpeg[3] = 0xE1; // an APP1 segment, as cameras write, in place of the JFIF one
    writeBytes(scratch.path("photo.JPG"), jpeg);
    writeBytes(scratch.path("photo"), jpeg);
    GenericImage image;
    EXPECT_EQ(loadFault(scratch.path("photo.JPG"), image), "");
    EXPECT_EQ(image.width(), 8u);
    // Without the extension the file is taken for a TGA, which it is not.
    EXPECT_NE(loadFault(scratch.path("photo")), "");
}

TEST(ImageFormat, JpegAndTgaRefuseToWrite)
{
    const GenericImage image(2, 2, 3);
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // EXPECT_THROW carries on after a failure, so the file is closed either way.
    EXPECT_THROW(ImageFormats::jpeg().saveToFilePointer(image, file),
                 Except::Program::FunctionalityNotImplemented);
    EXPECT_THROW(ImageFormats::tga().saveToFilePointer(image, file),
                 Except::Program::FunctionalityNotImplemented);
    std::fclose(file);
}
