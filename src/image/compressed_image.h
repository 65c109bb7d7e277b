// The compressed-image field: one image encoded as an 8-byte header (CRC-32, size exponents, channels,
// codec and kind) and the codec's payload. Geometry files and the texture archive store textures this
// way, byte for byte, so the layout is a file format. Also the CRC-32 and the bzip2 buffer routines
// that the field, the archive and the geometry files share.
#pragma once

#include "container/array.h"
#include "container/malloc_block.h"
#include "container/strategy.h"
#include "image/generic_image.h"
#include "string/str_class.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The array a field lives in; the encoder sizes it to the field.
using ImageField = Array<unsigned char, Strategy::Primitive>;

namespace ImageCodec {
inline constexpr unsigned Uncompressed = 0;
// Obsolete: neither written nor read.
inline constexpr unsigned SectorCompressed = 1;
inline constexpr unsigned Bzip2 = 2;
inline constexpr unsigned Png = 3;
// A request to the encoder only: every codec is tried and the smallest field kept.
inline constexpr unsigned Best = 62;

inline constexpr unsigned headerSize = 8;
// The largest size exponent a field may hold. Larger exponents could never name an image within
// ImageLimits::maximumPixelBytes anyway.
inline constexpr unsigned maximumExponent = 30;

// Bytes 4 to 7 of a field header, decoded and checked: an exponent above maximumExponent, a channel
// count outside 1 to 4 or a pixel block beyond ImageLimits::maximumPixelBytes makes it invalid.
struct THeader
{
    unsigned width = 0;
    unsigned height = 0;
    unsigned char channels = 0;
    unsigned char codec = 0;
    std::int32_t kind = ContentKind::Color;
    std::uint64_t pixelBytes = 0;
};
// The header's values from exponent, exponent, channels and codec byte; false for an invalid header.
bool readHeader(unsigned char widthExponent, unsigned char heightExponent, unsigned char channels,
                unsigned char codecByte, THeader& header);
} // namespace ImageCodec

// The message of the last failed encoding or decoding. Successful calls leave it as it was.
extern StringTemplate<char> imageCodecError;
// The code of the last bzip2 buffer call that failed (0 until one fails). Geometry files store their
// own bzip2 results here as well.
extern int lastBzip2Error;

// While it lives, the calling thread's codec state is its own: the encoder's trace goes into the text
// instead of "compression.log", and failures set the capture's message and bzip2 code instead of
// imageCodecError and lastBzip2Error. So images can be coded on several threads at a time, and their
// traces written in the order a serial run writes them. Captures on one thread nest.
class CompressionTraceCapture
{
public:
    explicit CompressionTraceCapture(std::string& text);
    ~CompressionTraceCapture();
    CompressionTraceCapture(const CompressionTraceCapture&) = delete;
    CompressionTraceCapture& operator=(const CompressionTraceCapture&) = delete;

    std::string& trace;
    StringTemplate<char> error;
    int bzip2Error = 0;

private:
    CompressionTraceCapture* previous;
};
// Adds the text to the calling thread's trace: its innermost capture, else "compression.log".
void traceCompression(const char* text);
// The message of the calling thread's last failure: its innermost capture's, else imageCodecError.
StringTemplate<char>& threadImageCodecError();
// The bzip2 code of the calling thread's last failed bzip2 call: its innermost capture's, else
// lastBzip2Error.
int threadBzip2Error();

// Whether a field can hold the image: the decoder refuses a side above ImageLimits::maximumTextureSide
// pixels, so the encoder refuses such an image rather than store a field no load reads. False with
// threadImageCodecError() naming the image's size and the limit.
bool fieldHoldsImage(const GenericImage& image);

// Encodes the image with codec 0, 2, 3 or 62 (Best) into the field, which is sized to fit. The field's
// length, or 0 on failure with imageCodecError telling why (an unknown codec fails without a message;
// an image fieldHoldsImage refuses fails with its reason). Images whose sides are not powers of two are
// encoded from a copy resized up to the next ones; the image itself never changes.
unsigned compressImage(const GenericImage& image, ImageField& field, unsigned codec);
// The codec-62 encoder: the smallest of the fields codecs 0 to 3 give, the earlier codec on a tie.
unsigned compressImageBest(ImageField& field, const GenericImage& image);

// Decodes a field into the image, which takes the field's size, channels, kind and pixels; false with
// imageCodecError telling why. Bytes after a complete payload are ignored.
bool decompressImage(const unsigned char* field, std::size_t length, GenericImage& image);
// The decoded image, owned by the caller, or null with imageCodecError telling why.
GenericImage* decompressImage(const unsigned char* field, std::size_t length);

// Fills bytes 4 to 7 of the header from the image (codec bits 0); bytes 0 to 3 stay. True when width
// and height are both powers of two.
bool makeImageHeader(const GenericImage& image, unsigned char (&header)[8]);
// Sets the image's size, channels and kind from bytes 4 to 7. The pixel block is replaced only when
// its byte count changes and its contents are undefined. Raises std::bad_alloc for a size beyond
// ImageLimits::maximumPixelBytes.
void applyImageHeader(GenericImage& image, const unsigned char (&header)[8]);

// The CRC-32 of zlib, PNG and IEEE 802.3: reflected polynomial 0xEDB88320, initial value 0xFFFFFFFF,
// final complement.
std::uint32_t crc32(const void* bytes, std::size_t length);

// BZ2_bzBuffToBuffCompress with block size 9, verbosity 0 and work factor 30: the compressed length,
// or 0 with the bzip2 result kept in lastBzip2Error.
unsigned bzCompressBuffer(const void* source, unsigned sourceLength, void* destination, unsigned capacity);
// BZ2_bzBuffToBuffDecompress (small 0, verbosity 0): the decompressed length, or 0 with the bzip2
// result kept in lastBzip2Error.
unsigned bzDecompressBuffer(const void* source, unsigned sourceLength, void* destination, unsigned capacity);
// The same decompression into a block that grows with what the stream gives, up to capacity bytes:
// a stream's stored length costs no more memory than the stream fills, and the block grows by realloc,
// so a large output is held once while it grows. The block holds exactly the decompressed bytes; their
// count, or 0 with the bzip2 result kept in lastBzip2Error (BZ_OUTBUFF_FULL for a stream longer than
// the capacity, BZ_UNEXPECTED_EOF for one cut short) and no block. Memory that cannot be had, the
// block's or bzip2's own (BZ_MEM_ERROR), raises std::bad_alloc.
std::size_t bzDecompressGrowing(const void* source, std::size_t sourceLength,
                                MallocBlock<unsigned char>& output, std::size_t capacity);
// The text of lastBzip2Error, such as "BZ2_error: 'BZ_OUTBUFF_FULL'".
const char* bzErrorName();
