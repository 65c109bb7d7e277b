// The committed data files are exactly what the drawing program writes, and they read back through
// the project's own readers.
#include "app/data_files.h"

#include "image/icon.h"
#include "image/image_format.h"
#include "image/texture_archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

TEST(DataFiles, CommittedFilesMatchTheDrawingProgramAndReadBack)
{
    const fs::path folder = fs::temp_directory_path() / ("vestrel_data_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::string error;
    ASSERT_TRUE(App::writeDataFiles(folder.string(), error)) << error;
    for (const std::string& name : App::dataFileNames()) {
        SCOPED_TRACE(name);
        const std::string drawn = read(folder / name);
        EXPECT_FALSE(drawn.empty());
        EXPECT_TRUE(drawn == read(fs::path(VESTREL_DATA) / name)) << "run vestrel_make_data data";
    }
    for (const std::string& name : App::dataFileNames()) {
        if (name.rfind("resources/", 0) != 0)
            continue;
        GenericImage image;
        EXPECT_NO_THROW(ImageFormat::loadFile((folder / name).c_str(), image)) << name;
        EXPECT_GT(image.width(), 0u) << name;
    }
    TextureArchive archive;
    ASSERT_TRUE(archive.open((folder / "archive.mta").c_str()));
    ASSERT_NE(archive.select("backgrnd"), nullptr);
    const GenericImage* background = archive.face(0);
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->width(), 256u);
    // Opaque RGBA like the icon frame: one mipmap program of the driver serves both at start-up.
    EXPECT_EQ(background->channels(), 4u);
    // The map's icons of lights and gravity centres.
    for (const char* icon : {"light", "gravity"}) {
        ASSERT_NE(archive.select(icon), nullptr) << icon;
        const GenericImage* face = archive.face(0);
        ASSERT_NE(face, nullptr) << icon;
        EXPECT_EQ(face->channels(), 4u) << icon;
    }
    Icon::TIcon icon;
    EXPECT_TRUE(Icon::readFile((folder / "vestrel.ico").c_str(), icon));
    fs::remove_all(folder);
}

} // namespace
