// The compressed-image codecs: raw pixels, bzip2 and PNG, with the header, the CRC-32 and the trace in
// "compression.log".
#include "image/compressed_image.h"

#include "container/buffer.h"
#include "general/log_file.h"
#include "image/image_limits.h"
#include "image/png_codec.h"

#include <bzlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

// These two hold the last failure of threads that have no CompressionTraceCapture. They are plain
// globals without a lock, so threads running codecs at the same time need a capture each. Success
// does not clear them: read them after a failure only.
StringTemplate<char> imageCodecError;
int lastBzip2Error = 0;

namespace {

// Collects the PNG output of one codec 3 encoding.
using CompressionBuffer = Buffer<unsigned char, 1024, Strategy::Primitive>;

// The calling thread's innermost CompressionTraceCapture, or NULL.
thread_local CompressionTraceCapture* capture = nullptr;

// Returns a reference, so the bzip2 wrappers store their code in the same place from which
// bzErrorName() later reads it.
int& bzip2Error()
{
    return capture != nullptr ? capture->bzip2Error : lastBzip2Error;
}

// The standard CRC table and seven derived ones, so that eight bytes are folded in per step
// ("slicing by eight"); the result is that of the byte-wise table.
constexpr std::array<std::array<std::uint32_t, 256>, 8> crcTables = [] {
    std::array<std::array<std::uint32_t, 256>, 8> tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        // This is the reflected form of the CRC-32 polynomial, so bits leave at the low end and
        // the value shifts right.
        std::uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) != 0 ? 0xEDB88320u ^ (value >> 1) : value >> 1;
        tables[0][i] = value;
    }
    // tables[slice][i] is the effect of byte i followed by slice zero bytes, each step pushing one
    // more zero byte through table 0. Table 0 must be complete first, because the lookup can hit
    // any of its entries.
    for (std::uint32_t i = 0; i < 256; ++i)
        for (unsigned slice = 1; slice < 8; ++slice)
            tables[slice][i] = (tables[slice - 1][i] >> 8) ^ tables[0][tables[slice - 1][i] & 0xFF];
    return tables;
}();

constexpr bool isPowerOfTwo(std::uint64_t value)
{
    // value & (value - 1) clears the lowest set bit: 8 & 7 is 0, while 12 & 11 leaves 8. Zero
    // would pass that test and is excluded separately.
    return value != 0 && (value & (value - 1)) == 0;
}

// The smallest n with 2^n >= value.
unsigned char exponentOf(unsigned value)
{
    unsigned char exponent = 0;
    // 256 gives 8 and 300 gives 9; 0 and 1 both give 0. The shift is done in 64 bits because
    // values above 2^31 need the exponent 32.
    while (exponent < 32 && (std::uint64_t{1} << exponent) < value)
        ++exponent;
    return exponent;
}

unsigned char kindBits(std::int32_t kind)
{
    // The kind takes the top two bits of header byte 7; the low six are left for the codec number.
    // Other kinds are stored as 0.
    if (kind == ContentKind::WorldSpaceNormalMap)
        return 0xC0;
    if (kind == ContentKind::TangentSpaceNormalMap)
        return 0x80;
    return 0;
}

// ---- PNG in memory ----------------------------------------------------------------------------------

bool appendToCompressionBuffer(void* context, const unsigned char* bytes, std::size_t count)
{
    CompressionBuffer& buffer = *static_cast<CompressionBuffer*>(context);
    try {
        // Written as a subtraction so that the test itself cannot overflow; the total has to stay
        // within 32 bits.
        if (count > 0xFFFFFFFFu - buffer.count())
            return false;
        buffer.append(bytes, static_cast<unsigned>(count));
        return true;
    } catch (const std::bad_alloc&) {
        // Running out of memory becomes a plain false, so the exception does not travel through
        // the PNG writer that makes this call.
        return false;
    }
}

void traceWriteStep(PngCodec::WriteStep step)
{
    // Any step other than Header logs its three lines together.
    if (step == PngCodec::WriteStep::Header) {
        traceCompression("configuring info...\r\n");
        return;
    }
    traceCompression("creating map...\r\n");
    traceCompression("sending map...\r\n");
    traceCompression("writing png...\r\n");
}

// ---- encoding -------------------------------------------------------------------------------------

// The payload of the codec after the 8 header bytes of the field; 0 on failure.
unsigned encodePayload(const GenericImage& image, ImageField& field, unsigned codec)
{
    const unsigned pixelBytes = static_cast<unsigned>(image.byteCount());
    switch (codec) {
    case ImageCodec::Uncompressed:
        // Only room for the 8 header bytes is made here; encode() fills them in afterwards. A 256
        // x 256 image of 3 channels takes 8 + 196608 = 196616 bytes.
        field.setSize(ImageCodec::headerSize + pixelBytes);
        if (pixelBytes > 0)
            std::memcpy(field.data() + ImageCodec::headerSize, image.data(), pixelBytes);
        return pixelBytes;
    case ImageCodec::SectorCompressed:
        threadImageCodecError() = "Built-in compression is no longer supported";
        return 0;
    case ImageCodec::Bzip2: {
        // The stream goes straight into a block of the pixel block's size: an image that bzip2 cannot
        // shrink fails once, without a copy (intended).
        const std::unique_ptr<unsigned char[]> stream(new unsigned char[pixelBytes]);
        // The capacity equals the pixel size, so a result that would be larger than the raw pixels
        // ends as an error. The field has not been resized at that point and keeps its former
        // content.
        const unsigned length = bzCompressBuffer(image.data(), pixelBytes, stream.get(), pixelBytes);
        if (length == 0) {
            threadImageCodecError() = StringTemplate<char>("Compression failed (") + bzErrorName() + ")";
            return 0;
        }
        field.setSize(ImageCodec::headerSize + length);
        std::memcpy(field.data() + ImageCodec::headerSize, stream.get(), length);
        return length;
    }
    case ImageCodec::Png: {
        // Declared outside the writer's block because the writer fills it through the callback and
        // its bytes are still needed after the writer is gone.
        CompressionBuffer buffer;
        bool written = false;
        StringTemplate<char> failure;
        {
            // Rows as they are in memory, so a viewer shows a stored field upside down (intended).
            PngCodec::Writer writer;
            written = writer.write(image, appendToCompressionBuffer, &buffer, 9,
                                   PngCodec::RowOrder::AsInMemory, traceWriteStep);
            // The text is copied out here because the writer is destroyed at the end of this
            // block, before the message is put together.
            if (!written)
                failure = writer.errorText();
            traceCompression("cleaning up...\r\n");
            traceCompression("cleaning up...\r\n");
        }
        if (!written) {
            threadImageCodecError() = "PNG encoding failed (" + failure + ")";
            return 0;
        }
        const unsigned length = buffer.count();
        traceCompression(
            ("copying compressed image (" + StringTemplate<char>(length) + " byte(s))...\r\n").c_str());
        field.setSize(ImageCodec::headerSize + length);
        traceCompression(
            ("buffer resized to " + StringTemplate<char>(field.count()) + " byte(s)\r\n").c_str());
        std::memcpy(field.data() + ImageCodec::headerSize, buffer.begin(), length);
        return length;
    }
    default:
        return 0;
    }
}

// Encodes an image whose sides are powers of two, with the header bytes 4 to 7 given.
unsigned encode(const GenericImage& image, ImageField& field, unsigned codec,
                const unsigned char (&header)[8])
{
    traceCompression(("compressing " + StringTemplate<char>(image.width()) + "*" +
                      StringTemplate<char>(image.height()) + "*" +
                      StringTemplate<char>(unsigned(image.channels())) + "\n")
                         .c_str());
    // The payload comes first because encodePayload() sets the field's size; header bytes written
    // earlier would have no place yet.
    if (encodePayload(image, field, codec) == 0)
        return 0;
    std::memcpy(field.data() + 4, header + 4, 4);
    // Keeps the kind in the top two bits and puts the codec in the low six: kind 0x80 with codec 3
    // becomes 0x83.
    field[7] = static_cast<unsigned char>((field[7] & 0xC0) | (codec & 0x3F));
    // The checksum covers everything after its own four bytes, so header bytes 4 to 7 and the
    // payload must be final by now. Changing any of them later makes checkField() refuse the
    // field.
    const std::uint32_t crc = crc32(field.data() + 4, field.count() - 4);
    // Stored lowest byte first, the order in which checkField() puts it together again.
    for (unsigned i = 0; i < 4; ++i)
        field[i] = static_cast<unsigned char>(crc >> (8 * i));
    traceCompression("all done\r\n");
    // The size returned includes the 8 header bytes; 0 is kept for failure.
    return field.count();
}

// Checks that the image can be encoded at all and builds its header; the resized copy is made when
// the sides are not powers of two. False with imageCodecError set otherwise.
bool prepare(const GenericImage& image, unsigned char (&header)[8], std::unique_ptr<GenericImage>& resized)
{
    // An image without pixels is refused here, so the encoders below can take 0 payload bytes to
    // mean failure.
    if (image.width() == 0 || image.height() == 0 || image.channels() == 0 || image.data() == nullptr) {
        threadImageCodecError() = "Image is empty";
        return false;
    }
    if (image.channels() > 4) {
        threadImageCodecError() =
            "Unsupported channel count (" + StringTemplate<char>(unsigned(image.channels())) + ")";
        return false;
    }
    // Sides within the limit stay within it when they are rounded up, and so does their pixel block.
    static_assert(isPowerOfTwo(ImageLimits::maximumTextureSide) &&
                  ImageLimits::pixelBytesWithinLimit(ImageLimits::maximumTextureSide,
                                                     ImageLimits::maximumTextureSide, 4));
    if (!fieldHoldsImage(image))
        return false;
    // When this returns false the header already holds the rounded-up exponents, so it describes
    // the resized copy and need not be built again.
    if (makeImageHeader(image, header))
        return true;
    resized = std::make_unique<GenericImage>();
    resized->assign(image);
    // A 300 x 200 image has the exponents 9 and 8 and becomes 512 x 256. The caller's image stays
    // as it is.
    resized->resize(1u << header[4], 1u << header[5]);
    return true;
}

} // namespace

// ---- trace ------------------------------------------------------------------------------------------

void traceCompression(const char* text)
{
    // With a capture in place the text is collected for that thread alone and does not reach the
    // shared log.
    if (capture != nullptr)
        capture->trace += text;
    else
        compressionLog().write(text);
}

StringTemplate<char>& threadImageCodecError()
{
    // The codecs in this file set and read their error text through this function; writing to
    // imageCodecError directly would bypass a capture.
    return capture != nullptr ? capture->error : imageCodecError;
}

int threadBzip2Error()
{
    return bzip2Error();
}

// Captures nest: each one remembers the one it replaces, and the innermost receives trace and
// errors. They must end in reverse order, on the thread that made them, or the pointer is left on
// the wrong capture.
CompressionTraceCapture::CompressionTraceCapture(std::string& text) : trace(text), previous(capture)
{
    capture = this;
}

CompressionTraceCapture::~CompressionTraceCapture()
{
    capture = previous;
}

// ---- header -----------------------------------------------------------------------------------------

bool ImageCodec::readHeader(unsigned char widthExponent, unsigned char heightExponent, unsigned char channels,
                            unsigned char codecByte, THeader& header)
{
    // The exponents are checked before they are used as shift counts below. On failure the header
    // is left unwritten.
    if (widthExponent > maximumExponent || heightExponent > maximumExponent || channels < 1 || channels > 4)
        return false;
    std::uint64_t bytes = 0;
    if (!ImageLimits::pixelBytesWithinLimit(std::uint64_t{1} << widthExponent,
                                            std::uint64_t{1} << heightExponent, channels, bytes))
        return false;
    header.width = 1u << widthExponent;
    header.height = 1u << heightExponent;
    header.channels = channels;
    // Splits byte 7 the way encode() joined it: 0x83 gives codec 3, and the top two bits give the
    // kind.
    header.codec = codecByte & 0x3F;
    header.kind = ContentKind::fromFieldHeaderByte(codecByte);
    header.pixelBytes = bytes;
    return true;
}

// Fills bytes 4 to 7 only, with the codec bits still zero; encode() adds the codec and the
// checksum. The result tells whether the exponents match the sides exactly or were rounded up.
bool makeImageHeader(const GenericImage& image, unsigned char (&header)[8])
{
    header[4] = exponentOf(image.width());
    header[5] = exponentOf(image.height());
    header[6] = image.channels();
    header[7] = kindBits(image.contentKind());
    return isPowerOfTwo(image.width()) && isPowerOfTwo(image.height());
}

void applyImageHeader(GenericImage& image, const unsigned char (&header)[8])
{
    // Shifting a 32-bit 1 by 32 or more is undefined, so such a size is reported as one that
    // cannot be allocated.
    if (header[4] >= 32 || header[5] >= 32)
        throw std::bad_alloc();
    image.setDimensions(1u << header[4], 1u << header[5], header[6]);
    image.setContentKind(ContentKind::fromFieldHeaderByte(header[7]));
}

// ---- encoding ---------------------------------------------------------------------------------------

bool fieldHoldsImage(const GenericImage& image)
{
    // Also sets the error text on failure, so callers can simply return.
    if (ImageLimits::textureSidesWithinLimit(image.width(), image.height()))
        return true;
    threadImageCodecError() = "Image of " + StringTemplate<char>(image.width()) + " x " +
                              StringTemplate<char>(image.height()) + " pixels has a side above " +
                              StringTemplate<char>(unsigned(ImageLimits::maximumTextureSide)) +
                              " pixels, the most a texture takes";
    return false;
}

unsigned compressImage(const GenericImage& image, ImageField& field, unsigned codec)
{
    // Best is not a codec of its own but a request to try the others; it is never stored in a
    // header.
    if (codec == ImageCodec::Best)
        return compressImageBest(field, image);
    unsigned char header[8] = {};
    std::unique_ptr<GenericImage> resized;
    if (!prepare(image, header, resized))
        return 0;
    // The header from prepare() belongs to the resized copy when there is one, so the two must be
    // used together.
    return encode(resized ? *resized : image, field, codec, header);
}

unsigned compressImageBest(ImageField& field, const GenericImage& image)
{
    // The resized copy is made once and serves every codec.
    unsigned char header[8] = {};
    std::unique_ptr<GenericImage> resized;
    if (!prepare(image, header, resized))
        return 0;
    const GenericImage& source = resized ? *resized : image;
    // The raw field comes first as the size to beat. prepare() has ruled out an empty image, so
    // this length is not 0.
    unsigned result = encode(source, field, ImageCodec::Uncompressed, header);
    // The sector codec yields 0 each time and leaves its message behind, so the error text can be
    // set even though this function succeeds.
    for (const unsigned codec : {ImageCodec::SectorCompressed, ImageCodec::Bzip2, ImageCodec::Png}) {
        ImageField candidate;
        const unsigned length = encode(source, candidate, codec, header);
        // Whole fields are compared, and a tie keeps the earlier codec. From a raw field of 196616
        // bytes, a bzip2 field of 90000 takes over, and PNG must then be below 90000.
        if (length != 0 && length < result) {
            field.swap(candidate);
            result = length;
        }
    }
    return result;
}

// ---- decoding ---------------------------------------------------------------------------------------

namespace {

// Steps common to both decoders: length, CRC and header. False with imageCodecError set.
bool checkField(const unsigned char* field, std::size_t length, ImageCodec::THeader& header)
{
    // A field of exactly 8 bytes has a header but no payload and counts as empty too.
    if (field == nullptr || length <= ImageCodec::headerSize) {
        threadImageCodecError() = "Field is empty";
        return false;
    }
    // Each byte is widened before it is shifted, so the value does not depend on the machine's
    // byte order.
    const std::uint32_t stored = std::uint32_t(field[0]) | std::uint32_t(field[1]) << 8 |
                                 std::uint32_t(field[2]) << 16 | std::uint32_t(field[3]) << 24;
    // Checked before the header is interpreted, so a damaged header byte shows up as a CRC
    // mismatch rather than as an odd size.
    if (crc32(field + 4, length - 4) != stored) {
        threadImageCodecError() = "CRC mismatch";
        return false;
    }
    if (!ImageCodec::readHeader(field[4], field[5], field[6], field[7], header)) {
        threadImageCodecError() = "Field header invalid";
        return false;
    }
    // A separate limit from the one in readHeader(): that one bounds the exponents and the pixel
    // block, this one the length of a side.
    if (!ImageLimits::textureSidesWithinLimit(header.width, header.height)) {
        threadImageCodecError() = "Field header names a side above " +
                                  StringTemplate<char>(unsigned(ImageLimits::maximumTextureSide)) + " pixels";
        return false;
    }
    return true;
}

bool decodePayload(const unsigned char* field, std::size_t length, const ImageCodec::THeader& header,
                   GenericImage& image)
{
    const unsigned char* payload = field + ImageCodec::headerSize;
    const std::size_t payloadLength = length - ImageCodec::headerSize;
    switch (header.codec) {
    case ImageCodec::Uncompressed:
        // A payload longer than the pixels is accepted and its tail ignored. The test precedes
        // setDimensions(), so a short payload leaves the image unchanged.
        if (payloadLength < header.pixelBytes) {
            threadImageCodecError() = "Field payload too short";
            return false;
        }
        image.setDimensions(header.width, header.height, header.channels);
        image.setContentKind(header.kind);
        std::memcpy(image.data(), payload, header.pixelBytes);
        return true;
    case ImageCodec::SectorCompressed:
        threadImageCodecError() = "Built-in compression is no longer supported";
        return false;
    case ImageCodec::Bzip2: {
        // bzip2 counts its input in 32 bits.
        if (payloadLength > 0xFFFFFFFFu) {
            threadImageCodecError() = "Field payload too long";
            return false;
        }
        // The pixels are decompressed before the image takes their size: a header whose size the
        // stream does not fill costs no more memory than the stream gives. The image then takes the
        // block itself, so the pixels are held once.
        MallocBlock<unsigned char> pixels;
        // The pixel size is the upper limit, so a stream that holds more than the image fails here
        // with BZ_OUTBUFF_FULL.
        const std::size_t decoded = bzDecompressGrowing(payload, payloadLength, pixels, header.pixelBytes);
        if (decoded == 0) {
            threadImageCodecError() = StringTemplate<char>("Decompression failed (") + bzErrorName() + ")";
            return false;
        }
        // A stream that ends before the pixel block is full would leave pixels undefined.
        if (decoded != header.pixelBytes) {
            threadImageCodecError() = "Decompression failed (stream shorter than the image)";
            return false;
        }
        // The block changes hands, so pixels must not be used after this.
        image.adoptBlock(header.width, header.height, header.channels, std::move(pixels));
        image.setContentKind(header.kind);
        return true;
    }
    case ImageCodec::Png: {
        image.setContentKind(header.kind);
        PngCodec::Reader reader(payload, payloadLength);
        if (!reader.read(image, PngCodec::RowOrder::AsInMemory)) {
            threadImageCodecError() =
                StringTemplate<char>("PNG decoding failed (") + reader.errorText() + ")";
            return false;
        }
        return true;
    }
    default:
        threadImageCodecError() =
            "Codec not supported (" + StringTemplate<char>(unsigned(header.codec)) + ")";
        return false;
    }
}

} // namespace

bool decompressImage(const unsigned char* field, std::size_t length, GenericImage& image)
{
    ImageCodec::THeader header;
    // The payload is decoded only after the checks pass; when they fail, the image is not touched.
    return checkField(field, length, header) && decodePayload(field, length, header, image);
}

GenericImage* decompressImage(const unsigned char* field, std::size_t length)
{
    ImageCodec::THeader header;
    if (!checkField(field, length, header))
        return nullptr;
    auto image = std::make_unique<GenericImage>();
    if (!decodePayload(field, length, header, *image))
        return nullptr;
    // The caller owns the returned image. On the failure paths the unique_ptr frees it and the
    // reason is in threadImageCodecError().
    return image.release();
}

// ---- CRC-32 and bzip2 -------------------------------------------------------------------------------

std::uint32_t crc32(const void* bytes, std::size_t length)
{
    const auto* byte = static_cast<const unsigned char*>(bytes);
    const auto& table = crcTables;
    // Starting from all ones and inverting at the end is standard CRC-32; an empty input gives 0.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (; length >= 8; length -= 8, byte += 8) {
        // The running value overlaps the first four bytes of each group. Assembling them byte by
        // byte works for any alignment and byte order.
        const std::uint32_t low = crc ^ (std::uint32_t(byte[0]) | std::uint32_t(byte[1]) << 8 |
                                         std::uint32_t(byte[2]) << 16 | std::uint32_t(byte[3]) << 24);
        // Each byte uses the table for the number of bytes after it in the group: byte 0 has seven
        // behind it and takes table 7, byte 7 takes table 0.
        crc = table[7][low & 0xFF] ^ table[6][(low >> 8) & 0xFF] ^ table[5][(low >> 16) & 0xFF] ^
              table[4][low >> 24] ^ table[3][byte[4]] ^ table[2][byte[5]] ^ table[1][byte[6]] ^
              table[0][byte[7]];
    }
    // Handles the last 0 to 7 bytes singly: 20 bytes are two groups of eight and four single
    // steps.
    for (; length > 0; --length, ++byte)
        crc = table[0][(crc ^ *byte) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

unsigned bzCompressBuffer(const void* source, unsigned sourceLength, void* destination, unsigned capacity)
{
    // Goes in as the room available and comes back as the bytes written.
    unsigned length = capacity;
    const int result =
        BZ2_bzBuffToBuffCompress(static_cast<char*>(destination), &length,
                                 const_cast<char*>(static_cast<const char*>(source)), sourceLength, 9, 0, 30);
    // The code is stored only on failure, for bzErrorName(); the 0 returned tells the caller to
    // look there.
    if (result != BZ_OK) {
        bzip2Error() = result;
        return 0;
    }
    return length;
}

unsigned bzDecompressBuffer(const void* source, unsigned sourceLength, void* destination, unsigned capacity)
{
    unsigned length = capacity;
    const int result =
        BZ2_bzBuffToBuffDecompress(static_cast<char*>(destination), &length,
                                   const_cast<char*>(static_cast<const char*>(source)), sourceLength, 0, 0);
    // A destination that is too small is an error too; nothing here reports how much room would
    // have been enough.
    if (result != BZ_OK) {
        bzip2Error() = result;
        return 0;
    }
    return length;
}

std::size_t bzDecompressGrowing(const void* source, std::size_t sourceLength,
                                MallocBlock<unsigned char>& output, std::size_t capacity)
{
    // Each step adds a quarter: a stream that ends early holds at most 1.25 times what it gave (and the
    // first size). The C library grows a large block by remapping its pages, so the bytes given so far
    // are neither copied nor held twice.
    constexpr std::size_t firstSize = std::size_t{1} << 16;
    // Emptied first, so the early failure returns below leave no old data in the output.
    output.reset();
    if (capacity == 0 || sourceLength > 0xFFFFFFFFu) {
        bzip2Error() = BZ_PARAM_ERROR;
        return 0;
    }
    bz_stream stream{};
    // Lack of memory is thrown as bad_alloc, so callers can tell it from a damaged stream, which
    // returns 0.
    if (const int result = BZ2_bzDecompressInit(&stream, 0, 0); result != BZ_OK) {
        bzip2Error() = result;
        if (result == BZ_MEM_ERROR)
            throw std::bad_alloc();
        return 0;
    }
    stream.next_in = const_cast<char*>(static_cast<const char*>(source));
    // The whole input is handed over at once. That is why an unfinished stream with output room
    // left can only mean that the input is cut short.
    stream.avail_in = static_cast<unsigned>(sourceLength);
    std::size_t produced = 0;
    std::size_t size = 0;
    int result = BZ_OK;
    try {
        while (result == BZ_OK) {
            if (produced == size) {
                // The stream has not ended although the block has reached the caller's limit, so
                // it holds more than was asked for.
                if (size == capacity) {
                    result = BZ_OUTBUFF_FULL;
                    break;
                }
                // The first pass takes firstSize, as a quarter of 0 adds nothing. With a capacity
                // of 196608 the sizes run 65536, 81920, 102400, 128000, 160000 and then 196608
                // instead of 200000.
                const std::size_t grown = std::min(capacity, std::max(firstSize, size + size / 4));
                resizeMallocBlock(output, grown);
                size = grown;
            }
            // avail_out is 32 bits wide; larger room is filled over several calls, as the loop
            // goes on while the result is BZ_OK.
            const std::size_t room = std::min<std::size_t>(size - produced, 0xFFFFFFFFu);
            // Set again on each pass because resizing may have moved the block.
            stream.next_out = reinterpret_cast<char*>(output.get() + produced);
            stream.avail_out = static_cast<unsigned>(room);
            result = BZ2_bzDecompress(&stream);
            produced += room - stream.avail_out;
            // Room left after a call that did not end the stream: the input ran out first.
            if (result == BZ_OK && stream.avail_out != 0)
                result = BZ_UNEXPECTED_EOF;
        }
        // Gives back the unused part of the last growth step.
        if (result == BZ_STREAM_END && produced != size)
            resizeMallocBlock(output, produced);
    } catch (...) {
        // bz_stream is a C structure without a destructor, so its memory has to be released by
        // hand before the exception goes on.
        BZ2_bzDecompressEnd(&stream);
        output.reset();
        throw;
    }
    // Reached by success and by failure alike, and not after the handler above, so the stream is
    // ended exactly once.
    BZ2_bzDecompressEnd(&stream);
    if (result != BZ_STREAM_END) {
        output.reset();
        bzip2Error() = result;
        // bzip2's own memory for the stream's blocks is memory like the output's, not damage.
        if (result == BZ_MEM_ERROR)
            throw std::bad_alloc();
        return 0;
    }
    return produced;
}

const char* bzErrorName()
{
    // Ordered by bzip2's codes, which run from -1 down to -9: BZ_DATA_ERROR is -4 and sits at
    // index 3. The strings are static, so the returned pointer stays valid.
    static constexpr const char* names[] = {
        "BZ2_error: 'BZ_SEQUENCE_ERROR'", "BZ2_error: 'BZ_PARAM_ERROR'",      "BZ2_error: 'BZ_MEM_ERROR'",
        "BZ2_error: 'BZ_DATA_ERROR'",     "BZ2_error: 'BZ_DATA_ERROR_MAGIC'", "BZ2_error: 'BZ_IO_ERROR'",
        "BZ2_error: 'BZ_UNEXPECTED_EOF'", "BZ2_error: 'BZ_OUTBUFF_FULL'",     "BZ2_error: 'BZ_CONFIG_ERROR'",
    };
    const int code = bzip2Error();
    // Keeps the index within the table; 0, which stands for no error, also falls through to the
    // unknown text.
    if (code <= -1 && code >= -9)
        return names[-code - 1];
    return "BZ2_error: unknown error";
}
