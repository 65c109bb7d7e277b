// libpng reports errors through a callback that must not return; ours keeps the message and jumps
// back through png_jmpbuf into the frame that called libpng, so no C++ exception ever unwinds libpng's
// frames. Nothing with a destructor lives in a frame that such a jump skips.
#include "image/png_codec.h"

#include "image/generic_image.h"
#include "image/image_limits.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <new>

namespace PngCodec {
namespace {

// The target is the message array of a Reader or Writer, errorTextSize bytes long; a longer text
// is cut and still ends in a null, and a null message gives an empty text.
void keepMessage(char* target, const char* message)
{
    // Copying a buffer onto itself through snprintf is undefined, so a text already in place is
    // left alone.
    if (message != target)
        std::snprintf(target, errorTextSize, "%s", message != nullptr ? message : "");
}

[[noreturn]] void jumpOut(png_structp png, png_const_charp message)
{
    // The error pointer is the message array handed over when the struct was created. It belongs
    // to the Reader or Writer, so the text outlives the frames the jump drops.
    keepMessage(static_cast<char*>(png_get_error_ptr(png)), message);
    png_longjmp(png, 1);
}

// Warnings leave the message untouched, so errorText() only ever describes a failure.
void ignoreWarning(png_structp, png_const_charp) {}

png_structp pngStruct(void* png)
{
    return static_cast<png_structp>(png);
}

png_infop infoStruct(void* info)
{
    return static_cast<png_infop>(info);
}

// The image row that holds the PNG's row i.
unsigned char* imageRow(GenericImage& image, unsigned i, RowOrder order)
{
    return image.row(order == RowOrder::TopRowFirst ? image.height() - 1 - i : i);
}

} // namespace

// ---- reading ------------------------------------------------------------------------------------

Reader::Reader(std::FILE* file) : Reader(nullptr, 0)
{
    // The delegated constructor leaves bytes null. read() picks its source by file, and decode()
    // applies its length check only when bytes is set.
    this->file = file;
}

Reader::Reader(const unsigned char* bytes, std::size_t length) : bytes(bytes), length(length)
{
    png_structp created = png_create_read_struct(PNG_LIBPNG_VER_STRING, message, jumpOut, ignoreWarning);
    png_infop createdInfo = created != nullptr ? png_create_info_struct(created) : nullptr;
    // A null info struct stands for either creation failing. The destructor does not run for a
    // constructor that throws, so what was created is freed here; libpng accepts a null struct
    // pointer.
    if (createdInfo == nullptr) {
        png_destroy_read_struct(&created, nullptr, nullptr);
        throw std::bad_alloc();
    }
    png = created;
    info = createdInfo;
}

Reader::~Reader()
{
    png_structp created = pngStruct(png);
    png_infop createdInfo = infoStruct(info);
    // libpng wants the addresses of typed pointers and nulls them, hence the local copies of the
    // void members.
    png_destroy_read_struct(&created, &createdInfo, nullptr);
}

// For the checks in decode(): they return normally instead of jumping, but the caller sees the
// same false and text as after a libpng error.
bool Reader::refuse(const char* text)
{
    keepMessage(message, text);
    return false;
}

void Reader::serve(void* png, unsigned char* target, std::size_t count)
{
    auto* reader = static_cast<Reader*>(png_get_io_ptr(pngStruct(png)));
    // position never passes length, so the subtraction cannot wrap, whereas position + count
    // could. With length 100 and position 90, a request for 20 exceeds the 10 left and png_error
    // jumps away before the copy.
    if (count > reader->length - reader->position)
        png_error(pngStruct(png), "Read past the end of the payload");
    std::memcpy(target, reader->bytes + reader->position, count);
    reader->position += count;
}

bool Reader::read(GenericImage& image, RowOrder order)
{
    // A libpng error lands here a second time with a non-zero value. This frame must still be
    // active then, so decode() is called from inside it.
    if (setjmp(png_jmpbuf(pngStruct(png))) != 0)
        return false;
    if (file != nullptr)
        png_init_io(pngStruct(png), file);
    else
        png_set_read_fn(pngStruct(png), this, [](png_structp png, png_bytep target, png_size_t count) {
            serve(png, target, count);
        });
    return decode(image, order);
}

bool Reader::decode(GenericImage& image, RowOrder order)
{
    png_structp png = pngStruct(this->png);
    png_infop info = infoStruct(this->info);
    png_read_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
    const bool palette = colourType == PNG_COLOR_TYPE_PALETTE;
    const unsigned channels = palette ? 3 : png_get_channels(png, info);
    // Stored before the checks so that a caller can name the refused size, as CPNG does in its
    // size limit text.
    headerWidth = width;
    headerHeight = height;
    headerChannels = channels;
    if (channels < 1 || channels > 4 || !ImageLimits::pixelBytesWithinLimit(width, height, channels)) {
        overLimit = true;
        return refuse("PNG image too large");
    }
    // Deflate gives at most 1032 bytes per byte (258 from two bits): PNG bytes in memory that cannot
    // hold the rows their header names are refused before the image takes that size.
    if (bytes != nullptr &&
        std::uint64_t{height} * (png_get_rowbytes(png, info) + 1) > 1032 * std::uint64_t{length})
        return refuse("PNG data too short for its image size");
    // Packing gives each small sample its own byte without scaling it. This and the other
    // transformations must be set before png_read_update_info, which works out the row size
    // checked below.
    if (bitDepth < 8)
        png_set_packing(png);
    if (bitDepth == 16)
        png_set_strip_16(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // libpng writes whole rows through bare pointers, so its row size must equal the space set
    // aside: 10 RGB pixels take 30 bytes, 10 palette indices take 10.
    const std::size_t storedSamples = palette ? 1 : channels;
    if (png_get_rowbytes(png, info) != std::size_t(width) * storedSamples)
        return refuse("Unexpected PNG row layout");

    image.setDimensions(width, height, static_cast<unsigned char>(channels));
    rows.resize(height);
    indices.resize(palette ? std::size_t(width) * height : 0);
    // Pointers are taken only after the image and indices have their final size. Palette rows stay
    // in file order here; the row order is applied when the colours are looked up.
    for (png_uint_32 i = 0; i < height; ++i)
        rows[i] = palette ? indices.data() + std::size_t(i) * width : imageRow(image, i, order);
    png_read_image(png, rows.data());
    // Reads on to the end chunk, so a file cut off after its last row still fails.
    png_read_end(png, nullptr);

    if (palette) {
        png_colorp entries = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &entries, &count);
        for (png_uint_32 i = 0; i < height; ++i) {
            const unsigned char* index = rows[i];
            unsigned char* target = imageRow(image, i, order);
            for (png_uint_32 x = 0; x < width; ++x, target += 3) {
                // An index byte can reach 255 while the palette may have fewer entries: with 4
                // entries, index 4 is refused. The image has its new size by then and may be
                // partly filled.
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
        // Two-bit samples 0, 1, 2 and 3 become 0, 85, 170 and 255. Only grey arrives here, since
        // PNG allows depths below 8 for grey and palette alone.
        unsigned char* sample = image.data();
        for (std::size_t i = 0; i < image.sampleCount(); ++i)
            sample[i] = static_cast<unsigned char>(sample[i] * scale);
    }
    return true;
}

// ---- writing ------------------------------------------------------------------------------------

Writer::Writer()
{
    png_structp created = png_create_write_struct(PNG_LIBPNG_VER_STRING, message, jumpOut, ignoreWarning);
    png_infop createdInfo = created != nullptr ? png_create_info_struct(created) : nullptr;
    if (createdInfo == nullptr) {
        png_destroy_write_struct(&created, nullptr);
        throw std::bad_alloc();
    }
    png = created;
    info = createdInfo;
}

Writer::~Writer()
{
    png_structp created = pngStruct(png);
    png_infop createdInfo = infoStruct(info);
    png_destroy_write_struct(&created, &createdInfo);
}

void Writer::deliver(void* png, unsigned char* bytes, std::size_t count)
{
    auto* writer = static_cast<Writer*>(png_get_io_ptr(pngStruct(png)));
    // The sink has returned before the jump starts, so none of its frames are skipped. write()
    // then returns false.
    if (!writer->sink(writer->sinkContext, bytes, count))
        png_error(pngStruct(png), "Out of memory");
}

bool Writer::write(const GenericImage& image, std::FILE* file, int level, RowOrder order)
{
    if (setjmp(png_jmpbuf(pngStruct(png))) != 0)
        return false;
    png_init_io(pngStruct(png), file);
    return encode(image, level, order, nullptr);
}

bool Writer::write(const GenericImage& image, Sink sink, void* sinkContext, int level, RowOrder order,
                   StepObserver observer)
{
    this->sink = sink;
    this->sinkContext = sinkContext;
    if (setjmp(png_jmpbuf(pngStruct(png))) != 0)
        return false;
    // The empty flush callback is needed: given null, libpng would use its default, which treats
    // the io pointer as a FILE.
    png_set_write_fn(
        pngStruct(png), this,
        [](png_structp png, png_bytep bytes, png_size_t count) { deliver(png, bytes, count); },
        [](png_structp) {});
    return encode(image, level, order, observer);
}

bool Writer::encode(const GenericImage& image, int level, RowOrder order, StepObserver observer)
{
    static constexpr int colourTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                          PNG_COLOR_TYPE_RGB_ALPHA};
    // Must come before the table lookup, which uses the channel count less one: 3 channels pick
    // entry 2, RGB.
    if (image.channels() < 1 || image.channels() > 4) {
        keepMessage(message, "A PNG holds 1 to 4 channels");
        return false;
    }
    png_structp png = pngStruct(this->png);
    png_infop info = infoStruct(this->info);
    rows.resize(image.height());
    // libpng's row array takes non-const pointers, but writing only reads through them, so the
    // const image is not changed.
    for (unsigned i = 0; i < image.height(); ++i)
        rows[i] = imageRow(const_cast<GenericImage&>(image), i, order);
    png_set_compression_level(png, level);
    // The observer hears of a step just before it starts. Writes to a file pass none.
    if (observer != nullptr)
        observer(WriteStep::Header);
    png_set_IHDR(png, info, image.width(), image.height(), 8, colourTypes[image.channels() - 1],
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (observer != nullptr)
        observer(WriteStep::Rows);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    return true;
}

} // namespace PngCodec
