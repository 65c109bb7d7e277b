// Helpers of the image tests: a scratch folder, files as bytes, outside tools (ImageMagick, the
// libjpeg-turbo tools, pngcheck) run through the shell, and pixels in the top-row-first order that
// those tools use.
#pragma once

#include "image/generic_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ImageTestSupport {

using Bytes = std::vector<unsigned char>;

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vestrel-image-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "cannot create a scratch folder";
        folder = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string path(const std::string& name) const { return (folder / name).string(); }

private:
    std::filesystem::path folder;
};

inline Bytes readBytes(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream stream(path, std::ios::binary);
    stream.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Runs a shell command; its standard output, and whether it exited with 0.
inline bool run(const std::string& command, Bytes* output = nullptr)
{
    FILE* pipe = popen((command + (output == nullptr ? " >/dev/null" : "") + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return false;
    unsigned char buffer[65536];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        if (output != nullptr)
            output->insert(output->end(), buffer, buffer + count);
    return pclose(pipe) == 0;
}

inline bool haveImageMagick()
{
    Bytes version;
    return run("convert -version", &version) &&
           std::string(version.begin(), version.end()).find("ImageMagick") != std::string::npos;
}

inline bool haveTool(const std::string& name)
{
    return run("command -v " + name);
}

#define VESTREL_REQUIRE_IMAGEMAGICK()                                                                        \
    if (!ImageTestSupport::haveImageMagick())                                                                \
    GTEST_SKIP() << "ImageMagick's convert is not installed (scripts/setup.sh installs it)"

#define VESTREL_REQUIRE_TOOL(name)                                                                           \
    if (!ImageTestSupport::haveTool(name))                                                                   \
    GTEST_SKIP() << name " is not installed (scripts/setup.sh installs it)"

// The image's samples with the top row first, as outside tools write raw pixels.
inline Bytes topRowFirst(const GenericImage& image)
{
    Bytes bytes;
    bytes.reserve(image.byteCount());
    for (unsigned y = image.height(); y-- > 0;)
        bytes.insert(bytes.end(), image.row(y), image.row(y) + image.rowSamples());
    return bytes;
}

// An image of the given size and channels filled with a pattern that differs from pixel to pixel.
inline GenericImage patternImage(unsigned width, unsigned height, unsigned char channels)
{
    GenericImage image(width, height, channels);
    for (std::size_t i = 0; i < image.sampleCount(); ++i)
        image.data()[i] = static_cast<unsigned char>((i * 37 + i / 7 * 11) & 0xFF);
    return image;
}

// Writes a binary PPM (P6) of an RGB image, top row first.
inline void writePpm(const std::string& path, const GenericImage& image)
{
    const std::string header =
        "P6\n" + std::to_string(image.width()) + " " + std::to_string(image.height()) + "\n255\n";
    Bytes bytes(header.begin(), header.end());
    const Bytes pixels = topRowFirst(image);
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    writeBytes(path, bytes);
}

// The pixel bytes of a binary PNM (P5 or P6) with a maxval of 255.
inline Bytes pnmPixels(const Bytes& pnm)
{
    std::size_t position = 0;
    for (int fields = 0; fields < 4 && position < pnm.size();) {
        while (position < pnm.size() && std::isspace(pnm[position]))
            ++position;
        while (position < pnm.size() && !std::isspace(pnm[position]))
            ++position;
        ++fields;
    }
    ++position;
    return position <= pnm.size() ? Bytes(pnm.begin() + std::ptrdiff_t(position), pnm.end()) : Bytes();
}

// Little-endian numbers inside a byte vector.
inline unsigned littleEndian16(const Bytes& bytes, std::size_t offset)
{
    return unsigned(bytes[offset]) | unsigned(bytes[offset + 1]) << 8;
}
inline unsigned littleEndian32(const Bytes& bytes, std::size_t offset)
{
    return littleEndian16(bytes, offset) | littleEndian16(bytes, offset + 2) << 16;
}

} // namespace ImageTestSupport
