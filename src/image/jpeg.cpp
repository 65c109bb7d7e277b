// JPEG reading and writing through libjpeg. libjpeg's error exit must not return; ours jumps back into
// the frame that called libjpeg, the libjpeg object is destroyed and our fault is thrown from our own
// code, so no C++ exception ever unwinds libjpeg's frames. Nothing with a destructor lives in a frame
// that such a jump skips.
#include "image/jpeg.h"

#include "general/exception.h"
#include "image/format_io.h"
#include "image/image_limits.h"

// libjpeg's header needs FILE and size_t declared first.
#include <cstddef>
#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <vector>

using Except::IO::DriveAccess::DataReadFault;
using Except::IO::DriveAccess::DataWriteFault;

namespace {

struct ErrorManager
{
    jpeg_error_mgr standard;
    std::jmp_buf jump;
    void (*standardEmit)(j_common_ptr, int);
};

[[noreturn]] void exitWithError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Warnings stay warnings, except the one that the file ends before its image data: libjpeg would fill
// the rest with grey and report success.
void emitMessage(j_common_ptr info, int level)
{
    ErrorManager* errors = reinterpret_cast<ErrorManager*>(info->err);
    if (level < 0 && errors->standard.msg_code == JWRN_JPEG_EOF)
        std::longjmp(errors->jump, 1);
    errors->standardEmit(info, level);
}

// libjpeg's error exit jumps back to us; its warnings keep their standard output.
void installErrorManager(jpeg_error_mgr*& err, ErrorManager& errors)
{
    err = jpeg_std_error(&errors.standard);
    errors.standard.error_exit = exitWithError;
    errors.standardEmit = errors.standard.emit_message;
    errors.standard.emit_message = emitMessage;
}

// Owns a libjpeg decompression object for one file.
class JpegReader
{
public:
    explicit JpegReader(FILE* file) : file(file)
    {
        std::memset(&decompression, 0, sizeof decompression);
        installErrorManager(decompression.err, errors);
    }
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;
    ~JpegReader() { jpeg_destroy_decompress(&decompression); }

    // False when libjpeg fails (refusal() empty) or one of our checks refuses the file.
    bool read(GenericImage& image)
    {
        if (setjmp(errors.jump) != 0)
            return false;
        return decode(image);
    }
    const StringTemplate<char>& refusal() const { return refusalText; }

private:
    bool decode(GenericImage& image);

    FILE* file;
    jpeg_decompress_struct decompression;
    ErrorManager errors;
    StringTemplate<char> refusalText;
    std::vector<unsigned char> line;
};

bool JpegReader::decode(GenericImage& image)
{
    jpeg_create_decompress(&decompression);
    jpeg_stdio_src(&decompression, file);
    jpeg_read_header(&decompression, TRUE);
    if (decompression.out_color_space != JCS_GRAYSCALE && decompression.out_color_space != JCS_RGB) {
        refusalText = "Unsupported JPEG colour space (CMYK or YCCK)";
        return false;
    }
    jpeg_calc_output_dimensions(&decompression);
    const unsigned width = decompression.output_width;
    const unsigned height = decompression.output_height;
    const unsigned components = unsigned(decompression.output_components);
    if (components != 1 && components != 3) {
        refusalText = "Unsupported JPEG colour space (CMYK or YCCK)";
        return false;
    }
    if (!ImageLimits::pixelBytesWithinLimit(width, height, 3)) {
        refusalText = FormatInput::sizeLimitText(width, height, 3);
        return false;
    }
    image.setDimensions(width, height, 3);
    image.setContentKind(ContentKind::Color);
    line.resize(std::size_t(width) * components);
    jpeg_start_decompress(&decompression);
    // Scan line n counts from the top of the picture; it is our row height - 1 - n.
    while (decompression.output_scanline < height) {
        unsigned char* target = image.row(height - 1 - decompression.output_scanline);
        JSAMPROW destination = components == 3 ? target : line.data();
        if (jpeg_read_scanlines(&decompression, &destination, 1) != 1) {
            refusalText = "JPEG data suspended";
            return false;
        }
        if (components == 1) {
            for (unsigned x = 0; x < width; ++x, target += 3)
                target[0] = target[1] = target[2] = line[x];
        }
    }
    jpeg_finish_decompress(&decompression);
    return true;
}

// Owns a libjpeg compression object for one file.
class JpegWriter
{
public:
    explicit JpegWriter(FILE* file) : file(file)
    {
        std::memset(&compression, 0, sizeof compression);
        installErrorManager(compression.err, errors);
    }
    JpegWriter(const JpegWriter&) = delete;
    JpegWriter& operator=(const JpegWriter&) = delete;
    ~JpegWriter() { jpeg_destroy_compress(&compression); }

    // False when libjpeg fails.
    bool write(const GenericImage& image, int quality)
    {
        if (setjmp(errors.jump) != 0)
            return false;
        encode(image, quality);
        return true;
    }

private:
    void encode(const GenericImage& image, int quality);

    FILE* file;
    jpeg_compress_struct compression;
    ErrorManager errors;
};

void JpegWriter::encode(const GenericImage& image, int quality)
{
    jpeg_create_compress(&compression);
    jpeg_stdio_dest(&compression, file);
    compression.image_width = image.width();
    compression.image_height = image.height();
    compression.input_components = 3;
    compression.in_color_space = JCS_RGB;
    jpeg_set_defaults(&compression);
    jpeg_set_quality(&compression, quality, TRUE);
    jpeg_start_compress(&compression, TRUE);
    // Scan line n counts from the top of the picture, as the reader counts it.
    while (compression.next_scanline < compression.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.row(image.height() - 1 - compression.next_scanline));
        jpeg_write_scanlines(&compression, &row, 1);
    }
    jpeg_finish_compress(&compression);
}

} // namespace

void writeJpeg(const GenericImage& image, FILE* file, int quality)
{
    if (image.channels() != 3)
        throw DataWriteFault("JPEG files are written from three channels");
    JpegWriter writer(file);
    if (!writer.write(image, quality))
        throw DataWriteFault("libjpeg could not write the image");
}

void CJPEG::saveToFilePointer(const GenericImage&, FILE*)
{
    throw Except::Program::FunctionalityNotImplemented("");
}

void CJPEG::loadFromFilePointer(GenericImage& image, FILE* file)
{
    JpegReader reader(file);
    if (!reader.read(image))
        throw DataReadFault(reader.refusal());
}
