// PNG reading and writing through libpng. libpng reports errors through a callback that must not
// return; ours keeps the message and jumps back through png_jmpbuf into the frame that called libpng,
// so no C++ exception ever unwinds libpng's frames. The structures are destroyed and our fault is
// thrown from our own code. Nothing with a destructor lives in a frame that such a jump skips.
#include "image/png_cpp.h"

#include "general/assertion.h"
#include "general/exception.h"
#include "general/replacement_file.h"
#include "image/format_io.h"
#include "image/image_limits.h"

#include <png.h>

#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

using Except::IO::DriveAccess::DataReadFault;
using Except::IO::DriveAccess::DataWriteFault;
using Except::IO::DriveAccess::FileOpenFault;

namespace {

constexpr std::size_t messageSize = 256;

void keepMessage(char* target, const char* message)
{
    if (message != target)
        std::snprintf(target, messageSize, "%s", message != nullptr ? message : "");
}

[[noreturn]] void jumpOut(png_structp png, png_const_charp message)
{
    keepMessage(static_cast<char*>(png_get_error_ptr(png)), message);
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

// Owns a libpng read structure for one file.
class PngReader
{
public:
    explicit PngReader(FILE* file) : file(file)
    {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, message, jumpOut, ignoreWarning);
        if (png == nullptr) {
            VESTREL_FATAL("PNG read struct creation failed");
            throw std::bad_alloc();
        }
        info = png_create_info_struct(png);
        if (info == nullptr) {
            png_destroy_read_struct(&png, nullptr, nullptr);
            VESTREL_FATAL("PNG info struct creation failed");
            throw std::bad_alloc();
        }
    }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
    ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }

    // False, with message() telling why, when libpng or one of our checks refuses the file.
    bool read(GenericImage& image)
    {
        if (setjmp(png_jmpbuf(png)) != 0)
            return false;
        return decode(image);
    }
    const char* errorText() const { return message; }

private:
    bool decode(GenericImage& image);
    bool refuse(const char* text)
    {
        keepMessage(message, text);
        return false;
    }

    FILE* file;
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[messageSize] = {};
    std::vector<png_bytep> rows;
    std::vector<unsigned char> indices;
};

bool PngReader::decode(GenericImage& image)
{
    png_init_io(png, file);
    png_read_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
    const bool palette = colourType == PNG_COLOR_TYPE_PALETTE;
    const unsigned channels = palette ? 3 : png_get_channels(png, info);
    if (!ImageLimits::pixelBytesWithinLimit(width, height, channels))
        return refuse(FormatInput::sizeLimitText(width, height, channels).c_str());
    // One byte per sample: samples below 8 bits are unpacked, 16-bit samples keep their high byte.
    if (bitDepth < 8)
        png_set_packing(png);
    if (bitDepth == 16)
        png_set_strip_16(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const std::size_t storedSamples = palette ? 1 : channels;
    if (png_get_rowbytes(png, info) != std::size_t(width) * storedSamples)
        return refuse("Unexpected PNG row layout");

    image.setDimensions(width, height, static_cast<unsigned char>(channels));
    image.setContentKind(ContentKind::Color);
    rows.resize(height);
    if (palette)
        indices.resize(std::size_t(width) * height);
    // The PNG's first row is the top of the picture, our last.
    for (png_uint_32 i = 0; i < height; ++i)
        rows[i] = palette ? indices.data() + std::size_t(i) * width : image.row(height - 1 - i);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);

    if (palette) {
        png_colorp entries = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &entries, &count);
        for (png_uint_32 i = 0; i < height; ++i) {
            const unsigned char* index = rows[i];
            unsigned char* target = image.row(height - 1 - i);
            for (png_uint_32 x = 0; x < width; ++x, target += 3) {
                if (index[x] >= count)
                    return refuse("Palette index out of range");
                target[0] = entries[index[x]].red;
                target[1] = entries[index[x]].green;
                target[2] = entries[index[x]].blue;
            }
        }
    } else if (bitDepth < 8) {
        // Grey of 1, 2 or 4 bits: 255 / (2^depth - 1) is 255, 85 or 17, so the scaling is exact.
        const unsigned scale = 255 / ((1u << bitDepth) - 1);
        unsigned char* sample = image.data();
        for (std::size_t i = 0; i < image.sampleCount(); ++i)
            sample[i] = static_cast<unsigned char>(sample[i] * scale);
    }
    return true;
}

// Owns a libpng write structure for one file.
class PngWriter
{
public:
    PngWriter()
    {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, message, jumpOut, ignoreWarning);
        if (png != nullptr)
            info = png_create_info_struct(png);
        if (png == nullptr || info == nullptr) {
            png_destroy_write_struct(&png, nullptr);
            throw DataWriteFault("PNG write struct creation failed");
        }
    }
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;
    ~PngWriter() { png_destroy_write_struct(&png, &info); }

    // False, with errorText() telling why, when libpng fails.
    bool write(const GenericImage& image, FILE* file, int level)
    {
        static constexpr int colourTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                              PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
        const unsigned height = image.height();
        rows.resize(height);
        // The image's top row is the PNG's first.
        for (unsigned i = 0; i < height; ++i)
            rows[i] = const_cast<png_bytep>(image.row(height - 1 - i));
        if (setjmp(png_jmpbuf(png)) != 0)
            return false;
        png_init_io(png, file);
        png_set_compression_level(png, level);
        png_set_IHDR(png, info, image.width(), height, 8, colourTypes[image.channels() - 1],
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        png_write_image(png, rows.data());
        png_write_end(png, info);
        return true;
    }
    const char* errorText() const { return message; }

private:
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[messageSize] = {};
    std::vector<png_bytep> rows;
};

void requireWritableChannels(const GenericImage& image)
{
    if (image.channels() == 0 || image.channels() > 4)
        throw Except::Program::UnsupportedRequest("A PNG cannot hold an image of " +
                                                  StringTemplate<char>(unsigned(image.channels())) +
                                                  " channels");
}

void writePng(const GenericImage& image, FILE* file, int level)
{
    requireWritableChannels(image);
    PngWriter writer;
    if (!writer.write(image, file, level))
        throw DataWriteFault(writer.errorText());
}

} // namespace

void CPNG::loadFromFilePointer(GenericImage& image, FILE* file)
{
    PngReader reader(file);
    if (!reader.read(image))
        throw DataReadFault(reader.errorText());
}

void CPNG::saveToFilePointer(const GenericImage& image, FILE* file)
{
    writePng(image, file, 9);
}

void CPNG::saveToFile(const GenericImage& image, const StringTemplate<char>& fileName)
{
    requireWritableChannels(image);
    System::ReplacementFile target;
    if (!target.open(fileName.c_str()))
        throw FileOpenFault("File not found or inaccessible for writing: '" + fileName + "'");
    writePng(image, target.handle(), 2);
    if (!target.commit())
        throw DataWriteFault("Write Error");
}
