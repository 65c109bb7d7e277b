// Windows bitmap reading and 24-bit writing. All numbers are little-endian; every size and count from
// the file is checked against the bytes the file has before anything is allocated or decoded.
#include "image/bitmap.h"

#include "general/assertion.h"
#include "general/exception.h"
#include "image/format_io.h"
#include "image/image_limits.h"
#include "string/number_text.h"

#include <cstring>
#include <vector>

using Except::IO::DriveAccess::DataReadFault;
using Except::IO::DriveAccess::DataWriteFault;
using Except::IO::DriveAccess::FileFormatFault;

namespace {

// Bytes per stored row: bitsPerPixel x width bits, padded to a multiple of four bytes.
std::uint64_t paddedRowBytes(std::uint64_t width, unsigned bitsPerPixel)
{
    return (width * bitsPerPixel + 31) / 32 * 4;
}

void putColour(unsigned char* target, const Bitmap::TColor& colour)
{
    target[0] = colour.red;
    target[1] = colour.green;
    target[2] = colour.blue;
}

// The 5-5-5 colour of a 16-bit value; bit 15 is ignored.
void putColour555(unsigned char* target, unsigned value)
{
    target[0] = static_cast<unsigned char>(((value >> 10) & 31) * 255 / 31);
    target[1] = static_cast<unsigned char>(((value >> 5) & 31) * 255 / 31);
    target[2] = static_cast<unsigned char>((value & 31) * 255 / 31);
}

// Decodes uncompressed rows of 1, 4, 8, 16, 24 or 32 bits per pixel.
void decodeRows(const unsigned char* data, std::uint64_t rowBytes, const std::vector<Bitmap::TColor>& palette,
                unsigned bitsPerPixel, bool topDown, GenericImage& image)
{
    const unsigned width = image.width();
    const unsigned height = image.height();
    for (unsigned fileRow = 0; fileRow < height; ++fileRow) {
        const unsigned char* source = data + fileRow * rowBytes;
        unsigned char* target = image.row(topDown ? height - 1 - fileRow : fileRow);
        for (unsigned x = 0; x < width; ++x, target += 3) {
            switch (bitsPerPixel) {
            case 1:
                putColour(target, palette[(source[x / 8] >> (7 - x % 8)) & 1]);
                break;
            case 4:
                putColour(target, palette[x % 2 == 0 ? source[x / 2] >> 4 : source[x / 2] & 15]);
                break;
            case 8:
                putColour(target, palette[source[x]]);
                break;
            case 16:
                putColour555(target, unsigned(source[2 * x]) | unsigned(source[2 * x + 1]) << 8);
                break;
            default: {
                const unsigned char* bytes = source + std::size_t(x) * (bitsPerPixel / 8);
                target[0] = bytes[2];
                target[1] = bytes[1];
                target[2] = bytes[0];
            }
            }
        }
    }
}

void writeBytes(FILE* f, const void* bytes, std::size_t count)
{
    if (std::fwrite(bytes, 1, count, f) != count)
        throw DataWriteFault("");
}

void writeUnsigned16(FILE* f, unsigned value)
{
    const unsigned char bytes[2] = {static_cast<unsigned char>(value),
                                    static_cast<unsigned char>(value >> 8)};
    writeBytes(f, bytes, 2);
}

void writeUnsigned32(FILE* f, std::uint32_t value)
{
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16),
                                    static_cast<unsigned char>(value >> 24)};
    writeBytes(f, bytes, 4);
}

} // namespace

void Bitmap::loadFromFilePointer(GenericImage& image, FILE* f)
{
    using namespace FormatInput;
    const std::uint64_t fileSize = measureFile(f);
    char magic[2];
    readBytes(f, magic, 2);
    if (magic[0] != 'B' || magic[1] != 'M')
        throw FileFormatFault("Bitmap header broken: Magic bytes not 'BM'");
    readUnsigned32(f); // the file size, which many writers get wrong
    readUnsigned32(f); // reserved
    const std::uint32_t dataOffset = readUnsigned32(f);
    const std::uint32_t headerSize = readUnsigned32(f);
    if (headerSize != 40)
        throw FileFormatFault("Bitmap header broken: Header size mismatch (should be 0x28 but is 0x" +
                              toHexString(headerSize, 4) + ")");
    const std::uint32_t width = readUnsigned32(f);
    // A negative height marks rows stored top-down.
    const std::int64_t storedHeight = std::int32_t(readUnsigned32(f));
    readUnsigned16(f); // planes
    const unsigned bitCount = readUnsigned16(f);
    const std::uint32_t compression = readUnsigned32(f);
    unsigned runLengthBits = 0;
    if (compression == 1)
        runLengthBits = 8;
    else if (compression == 2)
        runLengthBits = 4;
    else if (compression != 0)
        throw FileFormatFault("Bitmap uses unsupported data format " + StringTemplate<char>(compression));
    const std::uint32_t imageSize = readUnsigned32(f);
    readUnsigned32(f); // horizontal resolution
    readUnsigned32(f); // vertical resolution
    const std::uint32_t coloursUsed = readUnsigned32(f);
    readUnsigned32(f); // important colours

    const std::uint64_t paletteLength = bitCount == 1   ? 2
                                        : bitCount == 4 ? 16
                                        : bitCount == 8 ? 256
                                                        : coloursUsed;
    // The count of a direct-colour palette comes from the file: it must fit in what the file has.
    if (paletteLength * 4 > remainingBytes(f, fileSize))
        throw DataReadFault("");
    std::vector<unsigned char> paletteBytes(paletteLength * 4);
    readBytes(f, paletteBytes.data(), paletteBytes.size());
    std::vector<TColor> palette(paletteLength);
    for (std::size_t i = 0; i < paletteLength; ++i)
        palette[i] = {paletteBytes[4 * i + 2], paletteBytes[4 * i + 1], paletteBytes[4 * i]};

    const long long position = ftello(f);
    if (position != dataOffset)
        throw FileFormatFault("Data offset mismatch (should be " + StringTemplate<char>(dataOffset) +
                              " but is " + StringTemplate<char>(position) + ")");
    const std::uint64_t dataSize = imageSize != 0 ? imageSize : fileSize - std::uint64_t(position);
    if (dataSize == 0)
        throw FileFormatFault("Data size mismatch (0)");
    if (dataSize > remainingBytes(f, fileSize))
        throw DataReadFault("");
    std::vector<unsigned char> data(dataSize);
    readBytes(f, data.data(), data.size());

    const bool topDown = storedHeight < 0;
    const std::uint64_t height = std::uint64_t(topDown ? -storedHeight : storedHeight);
    if (!ImageLimits::pixelBytesWithinLimit(width, height, 3))
        throw FileFormatFault(sizeLimitText(width, height, 3));
    if (runLengthBits != 0) {
        if (paletteLength < (std::uint64_t{1} << runLengthBits))
            throw FileFormatFault("Insufficient color table size");
        image.setDimensions(width, unsigned(height), 3);
        image.setContentKind(ContentKind::Color);
        // A zero side leaves no block to clear.
        if (image.byteCount() != 0)
            std::memset(image.data(), 0, image.byteCount());
        decodeRLE(data.data(), data.size(), palette.data(), palette.size(), runLengthBits, topDown, image);
        return;
    }
    // Uncompressed rows are checked against the data before the image is sized.
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        throw FileFormatFault("Bit count not supported (" + StringTemplate<char>(bitCount) + ")");
    const std::uint64_t rowBytes = paddedRowBytes(width, bitCount);
    if (rowBytes * height > dataSize)
        throw FileFormatFault("Data size mismatch (" + StringTemplate<char>((long long)dataSize) + ")");
    image.setDimensions(width, unsigned(height), 3);
    image.setContentKind(ContentKind::Color);
    // A zero width passes the size check with any height: billions of empty rows are not walked.
    if (image.byteCount() != 0)
        decodeRows(data.data(), rowBytes, palette, bitCount, topDown, image);
}

void Bitmap::decodeRLE(const unsigned char* data, std::size_t dataSize, const TColor* palette,
                       std::size_t paletteLength, unsigned bitsPerPixel, bool topDown, GenericImage& image)
{
    if (paletteLength < (std::size_t{1} << bitsPerPixel))
        throw FileFormatFault("Insufficient color table size");
    const unsigned width = image.width();
    const unsigned height = image.height();
    std::size_t position = 0;
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    const auto require = [&](std::size_t count) {
        if (dataSize - position < count)
            throw FileFormatFault("Unexpected decompression end-of-line");
    };
    // Encoders that pad every row to a multiple of 4 pixels (717 pixels wide: 720 a row) are common:
    // pixels past the width are dropped, as other readers drop them; a pixel below the last row is an error.
    const auto put = [&](unsigned index) {
        if (y >= height)
            throw FileFormatFault("Decompression pixel out of range");
        if (x < width)
            putColour(image.pixel(unsigned(x), unsigned(topDown ? height - 1 - y : y)), palette[index]);
        ++x;
    };
    // In 4-bit data the high half of a byte comes first.
    const auto nibble = [](unsigned char byte, unsigned k) { return k % 2 == 0 ? byte >> 4 : byte & 15; };
    while (position < dataSize) {
        require(2);
        const unsigned count = data[position];
        const unsigned value = data[position + 1];
        position += 2;
        if (count != 0) {
            // A run: one index (8 bits) or two alternating indices (4 bits) repeated count times.
            for (unsigned k = 0; k < count; ++k)
                put(bitsPerPixel == 8 ? value : nibble(static_cast<unsigned char>(value), k));
            continue;
        }
        switch (value) {
        case 0: // end of row
            x = 0;
            ++y;
            break;
        case 1: // end of bitmap
            return;
        case 2: // move right and up
            require(2);
            x += data[position];
            y += data[position + 1];
            position += 2;
            break;
        default: { // value literal indices, padded to an even byte count
            const std::size_t bytes = bitsPerPixel == 8 ? value : (value + 1) / 2;
            require(bytes);
            for (unsigned k = 0; k < value; ++k)
                put(bitsPerPixel == 8 ? data[position + k] : nibble(data[position + k / 2], k));
            position += bytes + bytes % 2;
            if (position > dataSize)
                position = dataSize;
        }
        }
    }
}

void Bitmap::saveToFilePointer(const GenericImage& image, FILE* f)
{
    const unsigned channels = image.channels();
    if (channels == 0 || channels > 4)
        throw Except::Program::UnsupportedRequest("A bitmap cannot hold an image of " +
                                                  StringTemplate<char>(channels) + " channels");
    const std::uint64_t width = image.width();
    const std::uint64_t height = image.height();
    const std::uint64_t rowSize = paddedRowBytes(width, 24);
    // The header's sizes are 32-bit and its width and height signed.
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF || 54 + rowSize * height > 0xFFFFFFFF)
        throw Except::Program::UnsupportedRequest("Image too large for a bitmap");
    // The name appears in the assertion text when the file was not at its start (intended).
    const std::uint32_t data_offset = 54;
    writeBytes(f, "BM", 2);
    writeUnsigned32(f, std::uint32_t(data_offset + rowSize * height));
    writeUnsigned32(f, 0);
    writeUnsigned32(f, data_offset);
    writeUnsigned32(f, 40);
    writeUnsigned32(f, std::uint32_t(width));
    writeUnsigned32(f, std::uint32_t(height));
    writeUnsigned16(f, 1);
    writeUnsigned16(f, 24);
    writeUnsigned32(f, 0);
    writeUnsigned32(f, std::uint32_t(rowSize * height));
    writeUnsigned32(f, 1024);
    writeUnsigned32(f, 1024);
    writeUnsigned32(f, 0);
    writeUnsigned32(f, 0);
    VESTREL_ASSERT_COMPARE(ftell(f), ==, (long)data_offset);

    // Grey images (with or without alpha) repeat their grey in blue, green and red.
    const unsigned green = channels >= 3 ? 1 : 0;
    const unsigned blue = channels >= 3 ? 2 : 0;
    std::vector<unsigned char> line(rowSize, 0);
    for (unsigned y = 0; y < height; ++y) {
        const unsigned char* source = image.row(y);
        for (std::uint64_t x = 0; x < width; ++x, source += channels) {
            line[3 * x] = source[blue];
            line[3 * x + 1] = source[green];
            line[3 * x + 2] = source[0];
        }
        writeBytes(f, line.data(), line.size());
    }
}
