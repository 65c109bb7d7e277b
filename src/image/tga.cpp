// TGA reading: the 18-byte header, the colour map, then raw or run-length pixel data decoded in
// memory. Counts from the header are checked against the file before anything is allocated.
#include "image/tga.h"

#include "general/exception.h"
#include "image/format_io.h"
#include "image/image_limits.h"

#include <cstring>
#include <vector>

using Except::IO::DriveAccess::DataReadFault;
using Except::IO::DriveAccess::FileFormatFault;

namespace {

// One pixel or map entry of the given bit depth as red, green, blue (and alpha above 24 bits). Depths
// below 24 are 5-5-5 values whose bit 15 is ignored; the integer division is intended.
void convertColour(const unsigned char* bytes, unsigned bits, unsigned char* target, unsigned channels)
{
    if (bits < 24) {
        const unsigned value = unsigned(bytes[0]) | unsigned(bytes[1]) << 8;
        target[0] = static_cast<unsigned char>(((value >> 10) & 31) * 255 / 31);
        target[1] = static_cast<unsigned char>(((value >> 5) & 31) * 255 / 31);
        target[2] = static_cast<unsigned char>((value & 31) * 255 / 31);
        return;
    }
    target[0] = bytes[2];
    target[1] = bytes[1];
    target[2] = bytes[0];
    if (bits > 24 && channels > 3)
        target[3] = bytes[3];
}

// Places decoded pixels in order: left to right, rows from the bottom, or from the top when the
// descriptor says so. Pixels past the last one are dropped.
class PixelSink
{
public:
    PixelSink(GenericImage& image, bool topDown)
        : image(image), topDown(topDown), count(std::uint64_t(image.width()) * image.height())
    {
    }
    bool full() const { return next >= count; }
    // The channels of the next pixel, or null once the image is full.
    unsigned char* take()
    {
        if (next >= count)
            return nullptr;
        const unsigned width = image.width();
        const unsigned x = unsigned(next % width);
        const unsigned row = unsigned(next / width);
        ++next;
        return image.pixel(x, topDown ? image.height() - 1 - row : row);
    }

private:
    GenericImage& image;
    bool topDown;
    std::uint64_t count;
    std::uint64_t next = 0;
};

// Reads colour-map indices of a pixel depth of 1 to 16 bits.
class IndexReader
{
public:
    IndexReader(unsigned depth, const std::vector<unsigned char>& map) : depth(depth), map(map) {}
    // The map entry (three bytes) of the index stored at bytes.
    const unsigned char* entry(const unsigned char* bytes) const
    {
        const unsigned mask = (1u << depth) - 1;
        const unsigned index = depth <= 8
                                   ? (unsigned(bytes[0]) >> (8 - depth)) & mask
                                   : ((unsigned(bytes[0]) | unsigned(bytes[1]) << 8) >> (16 - depth)) & mask;
        if (index >= map.size() / 3)
            throw FileFormatFault("Index out of bounds (" + StringTemplate<char>(index) + ")");
        return map.data() + 3 * index;
    }

private:
    unsigned depth;
    const std::vector<unsigned char>& map;
};

} // namespace

void CTGA::saveToFilePointer(const GenericImage&, FILE*)
{
    throw Except::Program::FunctionalityNotImplemented("");
}

namespace {

// What the 18-byte header says about the pixels and the colour map behind it.
struct TTgaHeader
{
    unsigned identSize;
    unsigned type;
    bool colourMapped;
    unsigned mapFirst;
    unsigned mapLength;
    unsigned mapBits;
    unsigned mapStride; // bytes per map entry
    unsigned width;
    unsigned height;
    unsigned depth; // bits per pixel
    unsigned descriptor;
};

// Reads the header fields after the type (type 0, an image without data, is handled by the caller).
TTgaHeader readHeader(FILE* f, unsigned identSize, unsigned mapType, unsigned type)
{
    using namespace FormatInput;
    TTgaHeader header{};
    header.identSize = identSize;
    header.type = type;
    header.colourMapped = type == 1 || type == 9 || type == 32 || type == 33;
    if (header.colourMapped && mapType == 0)
        throw FileFormatFault("Color map missing");
    if (!header.colourMapped && type != 2 && type != 3 && type != 10 && type != 11)
        throw FileFormatFault("Unsupported type: " + StringTemplate<char>(type));

    header.mapFirst = readUnsigned16(f);
    header.mapLength = readUnsigned16(f);
    header.mapBits = readByte(f);
    header.mapStride = header.mapBits / 8;
    if (header.colourMapped && (header.mapBits % 8 != 0 || header.mapStride < 2 || header.mapStride > 4))
        throw FileFormatFault("Invalid bit per color value: " + StringTemplate<char>(header.mapBits));
    readUnsigned16(f); // x origin
    readUnsigned16(f); // y origin
    header.width = readUnsigned16(f);
    header.height = readUnsigned16(f);
    header.depth = readByte(f);
    header.descriptor = readByte(f);
    return header;
}

// Skips the identification field and reads the colour map as red, green, blue triples; the map of a
// type that uses none is skipped, whatever its entry size.
std::vector<unsigned char> readColourMap(FILE* f, const TTgaHeader& header, std::uint64_t fileSize)
{
    using namespace FormatInput;
    if (fseeko(f, off_t(header.identSize) + off_t(header.mapFirst) * header.mapStride, SEEK_CUR) != 0)
        throw DataReadFault("Assertion failed: 'fseek(f,ident_size+(unsigned)map_first*map_stride,1)==0'");
    const std::uint64_t mapSize = std::uint64_t(header.mapLength) * header.mapStride;
    if (fileSize < 18 + mapSize)
        throw FileFormatFault("File size mismatch");
    std::vector<unsigned char> map;
    if (header.colourMapped) {
        std::vector<unsigned char> entries(mapSize);
        readBytes(f, entries.data(), entries.size());
        map.resize(std::size_t(header.mapLength) * 3);
        for (unsigned i = 0; i < header.mapLength; ++i)
            convertColour(entries.data() + std::size_t(i) * header.mapStride, header.mapBits,
                          map.data() + 3 * i, 3);
    } else if (fseeko(f, off_t(mapSize), SEEK_CUR) != 0) {
        throw DataReadFault("Assertion failed: 'fseek(f,map_size,1)==0'");
    }
    return map;
}

// The bytes of one pixel; refuses depths the reader would read past and the compressed types.
unsigned checkedBytesPerPixel(const TTgaHeader& header)
{
    const unsigned bytesPerPixel = (header.depth + 7) / 8;
    // True-colour pixels are converted from 15, 16, 24 or 32 bits; any other depth would be read
    // past its bytes.
    const unsigned depth = header.depth;
    const bool trueColourDepth = depth == 15 || depth == 16 || depth == 24 || depth == 32;
    const unsigned type = header.type;
    if ((header.colourMapped && (bytesPerPixel < 1 || bytesPerPixel > 2)) || bytesPerPixel < 1 ||
        bytesPerPixel > 4 || ((type == 2 || type == 10) && !trueColourDepth))
        throw FileFormatFault("Invalid bit per pixel value: " + StringTemplate<char>(bytesPerPixel));
    if (type == 3 || type == 11 || type == 32 || type == 33)
        throw FileFormatFault("Compression not supported: " + StringTemplate<char>(type));
    return bytesPerPixel;
}

// Decodes raw or run-length pixel data into the sink. A cut run-length colour-mapped file is an
// error; a cut true-colour file keeps what it has.
template <typename Put>
void decodePixels(const std::vector<unsigned char>& data, bool runLength, unsigned bytesPerPixel,
                  bool colourMapped, const PixelSink& sink, Put put)
{
    const unsigned char* cursor = data.data();
    const unsigned char* const end = cursor + data.size();
    if (!runLength) {
        for (; cursor < end && !sink.full(); cursor += bytesPerPixel)
            put(cursor);
        return;
    }
    while (cursor < end && !sink.full()) {
        const unsigned header = *cursor++;
        const unsigned count = (header & 0x7F) + 1;
        const bool repeated = (header & 0x80) != 0;
        const std::size_t packetBytes = repeated ? bytesPerPixel : std::size_t(count) * bytesPerPixel;
        if (std::size_t(end - cursor) < packetBytes) {
            if (colourMapped)
                throw FileFormatFault("File size error");
            return;
        }
        for (unsigned i = 0; i < count; ++i)
            put(repeated ? cursor : cursor + std::size_t(i) * bytesPerPixel);
        cursor += packetBytes;
    }
}

} // namespace

void CTGA::loadFromFilePointer(GenericImage& image, FILE* f)
{
    using namespace FormatInput;
    const std::uint64_t fileSize = measureFile(f);
    if (fileSize < 18)
        throw FileFormatFault("File size mismatch");
    const unsigned identSize = readByte(f);
    const unsigned mapType = readByte(f);
    const unsigned type = readByte(f);
    if (type == 0) {
        image.setDimensions(0, 0, 3);
        image.setContentKind(ContentKind::Color);
        return;
    }
    const TTgaHeader header = readHeader(f, identSize, mapType, type);
    const std::vector<unsigned char> map = readColourMap(f, header, fileSize);
    const unsigned bytesPerPixel = checkedBytesPerPixel(header);
    const unsigned width = header.width;
    const unsigned height = header.height;

    const std::uint64_t remaining = remainingBytes(f, fileSize);
    const bool runLength = type > 3;
    const std::uint64_t dataSize = runLength ? remaining : std::uint64_t(width) * height * bytesPerPixel;
    if (dataSize > remaining)
        throw DataReadFault("");
    std::vector<unsigned char> data(dataSize);
    readBytes(f, data.data(), data.size());

    const unsigned channels = header.depth > 24 ? 4 : 3;
    if (!ImageLimits::pixelBytesWithinLimit(width, height, channels))
        throw FileFormatFault(sizeLimitText(width, height, channels));
    image.setDimensions(width, height, channels);
    image.setContentKind(ContentKind::Color);
    // What a short run-length file leaves uncovered reads as 0. A zero side leaves no block to clear.
    if (image.byteCount() != 0)
        std::memset(image.data(), 0, image.byteCount());

    PixelSink sink(image, (header.descriptor & 0x20) != 0);
    const IndexReader indices(header.depth, map);
    decodePixels(data, runLength, bytesPerPixel, header.colourMapped, sink, [&](const unsigned char* bytes) {
        if (unsigned char* target = sink.take()) {
            if (header.colourMapped)
                std::memcpy(target, indices.entry(bytes), 3);
            else
                convertColour(bytes, header.depth, target, channels);
        }
    });
}
