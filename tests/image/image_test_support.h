// Helpers of the image tests: a scratch folder, files as bytes, outside tools (ImageMagick, the
// libjpeg-turbo tools, pngcheck) run through the shell, and pixels in the top-row-first order that
// those tools use.
#pragma once

#include "support/temporary_folder.h"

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
    FILE* pipe = popen(
        ("( " + command + " )" + (output == nullptr ? " >/dev/null" : "") + " 2>/dev/null").c_str(), "r");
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

// Appends a little-endian value, as the Windows file formats store them.
inline void put16(Bytes& bytes, unsigned value)
{
    bytes.push_back(static_cast<unsigned char>(value));
    bytes.push_back(static_cast<unsigned char>(value >> 8));
}

inline void put32(Bytes& bytes, std::uint32_t value)
{
    put16(bytes, value & 0xFFFF);
    put16(bytes, value >> 16);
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

#include "general/exception.h"
#include "image/image_format.h"

namespace ImageTestSupport {

// "" when the file loads, else what() of the fault ("type path: message").
inline std::string loadFault(const std::string& path, GenericImage& image)
{
    try {
        ImageFormat::loadFile(path.c_str(), image);
    } catch (const Except::Exception& fault) {
        return fault.what();
    }
    return "";
}

inline std::string loadFault(const std::string& path)
{
    GenericImage image;
    return loadFault(path, image);
}

// Reads a file held in memory with one format; "" on success, else what() of the fault.
inline std::string formatFault(ImageFormat& format, const Bytes& file)
{
    // An empty memory file cannot be opened; one NUL byte past the end stands in for it.
    Bytes buffer = file;
    buffer.push_back(0);
    FILE* stream = fmemopen(buffer.data(), file.size() == 0 ? 1 : file.size(), "rb");
    if (stream == nullptr)
        return "cannot open a memory file";
    if (file.empty())
        std::fseek(stream, 1, SEEK_SET);
    std::string fault;
    try {
        GenericImage image;
        format.loadFromFilePointer(image, stream);
    } catch (const Except::Exception& caught) {
        fault = caught.what();
    }
    std::fclose(stream);
    return fault;
}

// Reads every prefix of a valid file (and variants with a few bytes changed) and expects each to fail
// cleanly or load; under the sanitizers any access outside the buffers ends the test. Returns how many
// of the prefixes loaded.
inline unsigned loadDamagedVariants(ImageFormat& format, const Bytes& valid)
{
    unsigned loaded = 0;
    const std::size_t step = valid.size() > 4000 ? valid.size() / 997 : 1;
    for (std::size_t length = 0; length < valid.size(); length += step)
        if (formatFault(format, Bytes(valid.begin(), valid.begin() + std::ptrdiff_t(length))).empty())
            ++loaded;
    unsigned seed = 12345;
    for (int round = 0; round < 300; ++round) {
        Bytes damaged = valid;
        for (int change = 0; change < 3; ++change) {
            seed = seed * 1103515245u + 12345u;
            const std::size_t position = (seed >> 8) % std::min<std::size_t>(damaged.size(), 80 + round * 8);
            seed = seed * 1103515245u + 12345u;
            damaged[position] = static_cast<unsigned char>(seed >> 16);
        }
        formatFault(format, damaged);
    }
    return loaded;
}

} // namespace ImageTestSupport
