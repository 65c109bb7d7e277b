// The compressed-image field: header bytes, CRC-32 against zlib, the three codecs round trip, every
// refusal with its message, damaged fields under the sanitizers, the trace in "compression.log", and
// the payloads checked with bzip2, pngcheck and ImageMagick.
#include "image/compressed_image.h"

#include "image_test_support.h"
#include "repeated_bzip2.h"
#include "support/child_test.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

using namespace ImageTestSupport;

// The image tests are linked with --wrap=realloc and --wrap=free (tests/image/CMakeLists.txt), so the
// calls of the code under test reach the two functions below, which hand them on. AddressSanitizer's
// realloc always moves a block into a new one, which a program built without it does not do with a
// large block: while the child process of the face test measures its address space, the blocks that
// realloc makes there come from the C library's allocator, as in the program a user runs.
// Whether realloc makes its blocks in the C library's allocator.
static bool cLibraryBlocks = false;

extern "C" {
void* __real_realloc(void* block, std::size_t size);
void __real_free(void* block);
#if defined(__SANITIZE_ADDRESS__)
void* __libc_realloc(void* block, std::size_t size);
void __libc_free(void* block);
int __sanitizer_get_ownership(const volatile void* block);
#endif

void* __wrap_realloc(void* block, std::size_t size)
{
#if defined(__SANITIZE_ADDRESS__)
    if (cLibraryBlocks && (block == nullptr || !__sanitizer_get_ownership(block)))
        return __libc_realloc(block, size);
#endif
    return __real_realloc(block, size);
}

void __wrap_free(void* block)
{
#if defined(__SANITIZE_ADDRESS__)
    if (cLibraryBlocks && block != nullptr && !__sanitizer_get_ownership(block)) {
        __libc_free(block);
        return;
    }
#endif
    __real_free(block);
}
}

namespace {

// Smooth enough for bzip2 to shrink it well.
GenericImage gradientImage(unsigned width, unsigned height, unsigned char channels,
                           std::int32_t kind = ContentKind::Color)
{
    GenericImage image(width, height, channels, kind);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            for (unsigned c = 0; c < channels; ++c)
                image.pixel(x, y)[c] = static_cast<unsigned char>(x * 2 + y * 3 + c * 50);
    return image;
}

GenericImage noiseImage(unsigned width, unsigned height, unsigned char channels)
{
    GenericImage image(width, height, channels);
    std::mt19937 random(7);
    for (std::size_t i = 0; i < image.sampleCount(); ++i)
        image.data()[i] = static_cast<unsigned char>(random());
    return image;
}

Bytes toBytes(const ImageField& field)
{
    return Bytes(field.begin(), field.end());
}

// A field with the given header bytes 4 to 7 and payload, and a correct CRC.
Bytes makeField(unsigned char widthExponent, unsigned char heightExponent, unsigned char channels,
                unsigned char codecByte, const Bytes& payload)
{
    Bytes field = {0, 0, 0, 0, widthExponent, heightExponent, channels, codecByte};
    field.insert(field.end(), payload.begin(), payload.end());
    const std::uint32_t crc = crc32(field.data() + 4, field.size() - 4);
    for (unsigned i = 0; i < 4; ++i)
        field[i] = static_cast<unsigned char>(crc >> (8 * i));
    return field;
}

Bytes bzip2Of(const Bytes& raw)
{
    Bytes stream(raw.size() + raw.size() / 100 + 600);
    unsigned length = unsigned(stream.size());
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(stream.data()), &length,
                                       const_cast<char*>(reinterpret_cast<const char*>(raw.data())),
                                       unsigned(raw.size()), 9, 0, 30),
              BZ_OK);
    stream.resize(length);
    return stream;
}

// A PNG file built by hand, so that bit depths, palettes and indices can be chosen freely. Each row
// of rows is the packed samples of one row; filter type 0 is put before it.
Bytes makePng(unsigned width, unsigned height, unsigned bitDepth, unsigned colourType, const Bytes& palette,
              const std::vector<Bytes>& rows)
{
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto chunk = [&png](const char* type, const Bytes& data) {
        for (int shift = 24; shift >= 0; shift -= 8)
            png.push_back(static_cast<unsigned char>(data.size() >> shift));
        Bytes body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        png.insert(png.end(), body.begin(), body.end());
        const uLong crc = ::crc32(0, body.data(), uInt(body.size()));
        for (int shift = 24; shift >= 0; shift -= 8)
            png.push_back(static_cast<unsigned char>(crc >> shift));
    };
    Bytes header;
    for (unsigned value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(static_cast<unsigned char>(value >> shift));
    header.insert(header.end(),
                  {static_cast<unsigned char>(bitDepth), static_cast<unsigned char>(colourType), 0, 0, 0});
    chunk("IHDR", header);
    if (!palette.empty())
        chunk("PLTE", palette);
    Bytes raw;
    for (const Bytes& row : rows) {
        raw.push_back(0);
        raw.insert(raw.end(), row.begin(), row.end());
    }
    Bytes compressed(compressBound(uLong(raw.size())));
    uLongf length = compressed.size();
    EXPECT_EQ(compress2(compressed.data(), &length, raw.data(), uLong(raw.size()), 9), Z_OK);
    compressed.resize(length);
    chunk("IDAT", compressed);
    chunk("IEND", {});
    return png;
}

struct DecodeOutcome
{
    bool intoImage;
    bool newImage;
    std::string message;
};

// Runs both decoders on the field; under the sanitizers a read outside it ends the test.
DecodeOutcome decodeBoth(const Bytes& field)
{
    // A copy of exactly the field's length, so that any read past its end is caught.
    std::unique_ptr<unsigned char[]> exact(new unsigned char[field.size()]);
    std::memcpy(exact.get(), field.data(), field.size());
    DecodeOutcome outcome;
    imageCodecError = "";
    GenericImage image;
    outcome.intoImage = decompressImage(exact.get(), field.size(), image);
    const std::string first = imageCodecError.c_str();
    imageCodecError = "";
    std::unique_ptr<GenericImage> created(decompressImage(exact.get(), field.size()));
    outcome.newImage = created != nullptr;
    EXPECT_EQ(first, imageCodecError.c_str());
    outcome.message = imageCodecError.c_str();
    return outcome;
}

} // namespace

TEST(CompressedImage, Crc32GivesTheStandardCheckValueAndAgreesWithZlib)
{
    EXPECT_EQ(crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32("", 0), 0u);
    std::mt19937 random(3);
    Bytes bytes(5000);
    for (unsigned char& byte : bytes)
        byte = static_cast<unsigned char>(random());
    for (std::size_t length : {std::size_t(1), std::size_t(7), std::size_t(256), bytes.size()})
        EXPECT_EQ(crc32(bytes.data(), length), ::crc32(0, bytes.data(), uInt(length))) << length;
}

TEST(CompressedImage, HeaderHoldsExponentsChannelsCodecAndKindWithZlibsCrc)
{
    struct Case
    {
        unsigned width, height;
        unsigned char channels;
        std::int32_t kind;
        unsigned codec;
        unsigned char expected[4];
    };
    const Case cases[] = {
        {100, 60, 3, ContentKind::Color, 0, {7, 6, 3, 0x00}},
        {64, 64, 3, ContentKind::TangentSpaceNormalMap, 2, {6, 6, 3, 0x82}},
        {64, 64, 3, ContentKind::WorldSpaceNormalMap, 3, {6, 6, 3, 0xC3}},
        {1, 128, 4, ContentKind::Color, 0, {0, 7, 4, 0x00}},
    };
    for (const Case& test : cases) {
        const GenericImage image = gradientImage(test.width, test.height, test.channels, test.kind);
        ImageField field;
        const unsigned length = compressImage(image, field, test.codec);
        ASSERT_NE(length, 0u) << imageCodecError.c_str();
        EXPECT_EQ(length, field.count());
        EXPECT_EQ(Bytes(field.begin() + 4, field.begin() + 8), Bytes(test.expected, test.expected + 4));
        const std::uint32_t stored =
            field[0] | field[1] << 8 | field[2] << 16 | std::uint32_t(field[3]) << 24;
        EXPECT_EQ(stored, ::crc32(0, field.data() + 4, field.count() - 4));
    }
}

TEST(CompressedImage, ImagesOfOtherSizesAreEncodedResizedWithoutChangingThem)
{
    const GenericImage image = gradientImage(100, 60, 3);
    const Bytes before(image.data(), image.data() + image.byteCount());
    ImageField field;
    EXPECT_EQ(compressImage(image, field, ImageCodec::Uncompressed), 8u + 128 * 64 * 3);
    EXPECT_EQ(image.width(), 100u);
    EXPECT_EQ(image.height(), 60u);
    EXPECT_EQ(Bytes(image.data(), image.data() + image.byteCount()), before);

    GenericImage expected;
    expected.assign(image);
    expected.resize(128, 64);
    GenericImage decoded;
    ASSERT_TRUE(decompressImage(field.data(), field.count(), decoded));
    EXPECT_EQ(Bytes(decoded.data(), decoded.data() + decoded.byteCount()),
              Bytes(expected.data(), expected.data() + expected.byteCount()));
}

TEST(CompressedImage, EveryCodecRestoresPixelsChannelsAndKind)
{
    for (const unsigned codec :
         {ImageCodec::Uncompressed, ImageCodec::Bzip2, ImageCodec::Png, ImageCodec::Best})
        for (unsigned char channels = 1; channels <= 4; ++channels)
            for (const std::int32_t kind : {ContentKind::Color, ContentKind::TangentSpaceNormalMap}) {
                SCOPED_TRACE("codec " + std::to_string(codec) + ", " + std::to_string(channels) +
                             " channels");
                const GenericImage image = gradientImage(64, 32, channels, kind);
                ImageField field;
                ASSERT_NE(compressImage(image, field, codec), 0u) << imageCodecError.c_str();
                std::unique_ptr<GenericImage> decoded(decompressImage(field.data(), field.count()));
                ASSERT_NE(decoded, nullptr) << imageCodecError.c_str();
                GenericImage into(2, 2, 1);
                ASSERT_TRUE(decompressImage(field.data(), field.count(), into));
                for (const GenericImage* result : {decoded.get(), &into}) {
                    EXPECT_EQ(result->width(), 64u);
                    EXPECT_EQ(result->height(), 32u);
                    EXPECT_EQ(result->channels(), channels);
                    EXPECT_EQ(result->contentKind(), kind);
                    EXPECT_EQ(Bytes(result->data(), result->data() + result->byteCount()),
                              Bytes(image.data(), image.data() + image.byteCount()));
                }
            }
}

TEST(CompressedImage, LargeImagesOfOneColourRestoreFromTheirSmallPayloads)
{
    // A bzip2 stream that gives many times its first buffer, and a PNG near deflate's largest ratio.
    GenericImage image(1024, 1024, 3);
    std::memset(image.data(), 0xC8, image.byteCount());
    for (const unsigned codec : {ImageCodec::Bzip2, ImageCodec::Png}) {
        SCOPED_TRACE(codec);
        ImageField field;
        ASSERT_NE(compressImage(image, field, codec), 0u);
        EXPECT_LT(field.count(), image.byteCount() / 300);
        GenericImage decoded;
        ASSERT_TRUE(decompressImage(field.data(), field.count(), decoded)) << imageCodecError.c_str();
        ASSERT_EQ(decoded.byteCount(), image.byteCount());
        EXPECT_EQ(std::memcmp(decoded.data(), image.data(), image.byteCount()), 0);
    }
}

// ---- the address space of a large face ---------------------------------------------------------------

// A field of /proc/self/status in bytes (the file gives kilobytes); 0 when it is missing.
std::uint64_t statusBytes(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string name;
    std::uint64_t kilobytes = 0;
    while (status >> name)
        if (name == key && status >> kilobytes)
            return kilobytes * 1024;
    return 0;
}

constexpr const char* faceFieldVariable = "VESTREL_FACE_FIELD";

// A 4096 x 4096 x 4 face of one colour (64 MiB) decoded in a process of its own grows its address
// space by the face once, with the slack of the decoder's growth and bzip2's own state: less than 1.3
// times the face. The pixels are held in the block they were decoded into, which grows in place; an
// image that copied them into a block of its own, or a decoder that doubled into new blocks, would take
// 1.5 to 2 times the face at its peak.
TEST(CompressedImage, ALargeBzip2FaceGrowsTheAddressSpaceByTheFaceOnce)
{
    constexpr std::uint64_t faceBytes = std::uint64_t{4096} * 4096 * 4;
    const char* fieldPath = std::getenv(faceFieldVariable);
    if (fieldPath == nullptr) {
        const RepeatedBzip2::Bytes stream = RepeatedBzip2::stream(RepeatedBzip2::Bytes(16u << 20, 0x6B), 4);
        ASSERT_FALSE(stream.empty());
        Bytes field = {0, 0, 0, 0, 12, 12, 4, ImageCodec::Bzip2};
        field.insert(field.end(), stream.begin(), stream.end());
        const std::uint32_t crc = crc32(field.data() + 4, field.size() - 4);
        for (unsigned i = 0; i < 4; ++i)
            field[i] = static_cast<unsigned char>(crc >> (8 * i));
        TemporaryFolder scratch;
        const std::string path = scratch.path("face.field");
        writeBytes(path, field);
        std::string output;
        EXPECT_EQ(ChildTest::runCurrentTest({std::string(faceFieldVariable) + "=" + path}, output), 0)
            << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
        return;
    }
    const Bytes field = readBytes(fieldPath);
    ASSERT_GT(field.size(), 8u);
    cLibraryBlocks = true;
    const std::uint64_t before = statusBytes("VmSize:");
    const std::unique_ptr<GenericImage> face(decompressImage(field.data(), field.size()));
    const std::uint64_t peak = statusBytes("VmPeak:");
    ASSERT_NE(face, nullptr) << imageCodecError.c_str();
    ASSERT_EQ(face->byteCount(), faceBytes);
    EXPECT_EQ(face->data()[0], 0x6B);
    EXPECT_EQ(face->data()[faceBytes - 1], 0x6B);
    ASSERT_NE(before, 0u);
    const double growth = double(peak - before) / double(faceBytes);
    std::printf("address space grown by %.3f times the face\n", growth);
    EXPECT_LT(growth, 1.3);
}

TEST(CompressedImage, PngPayloadsUseTheGreyTypesForOneAndTwoChannels)
{
    // Colour type in the PNG's IHDR: 0 grey, 4 grey and alpha, 2 RGB, 6 RGBA.
    const unsigned char expected[] = {0, 4, 2, 6};
    for (unsigned char channels = 1; channels <= 4; ++channels) {
        ImageField field;
        ASSERT_NE(compressImage(gradientImage(16, 16, channels), field, ImageCodec::Png), 0u);
        EXPECT_EQ(field[8 + 24], 8) << "bit depth";
        EXPECT_EQ(field[8 + 25], expected[channels - 1]) << unsigned(channels) << " channels";
    }
}

// A grey PNG of one row of the width, whose stream holds a few bytes of it, padded to 128 bytes: its
// row and filter byte against 1032 times its bytes decide whether it is refused before decoding.
Bytes pngOfOneRowIn128Bytes(unsigned width)
{
    Bytes png = makePng(width, 1, 8, 0, {}, {Bytes(16, 0)});
    EXPECT_LE(png.size(), 128u);
    png.resize(128, 0);
    return png;
}

TEST(CompressedImage, DamagedAndUnsupportedFieldsAreRefusedWithTheirMessages)
{
    const Bytes raw64(4 * 4 * 4, 0x55);
    Bytes badCrc = makeField(2, 2, 4, 0, raw64);
    badCrc[20] ^= 1;
    Bytes shortStream = bzip2Of(Bytes(4 * 4 * 3, 0x11));
    struct Case
    {
        const char* what;
        Bytes field;
        std::string message;
    };
    const Case cases[] = {
        {"eight bytes", makeField(2, 2, 4, 0, {}), "Field is empty"},
        {"fewer than eight bytes", Bytes{1, 2, 3}, "Field is empty"},
        {"a changed byte", badCrc, "CRC mismatch"},
        {"codec 5", makeField(2, 2, 4, 5, raw64), "Codec not supported (5)"},
        {"codec 1", makeField(2, 2, 4, 1, raw64), "Built-in compression is no longer supported"},
        {"codec 2 without a bzip2 stream", makeField(2, 2, 4, 2, raw64),
         "Decompression failed (BZ2_error: 'BZ_DATA_ERROR_MAGIC')"},
        {"codec 2 stream shorter than the pixels", makeField(2, 2, 4, 2, shortStream),
         "Decompression failed (stream shorter than the image)"},
        {"codec 2 stream longer than the pixels", makeField(1, 2, 3, 2, shortStream),
         "Decompression failed (BZ2_error: 'BZ_OUTBUFF_FULL')"},
        // The largest image a field may name behind a few bytes: they are decompressed before the
        // image takes its size, so they cost what they give, not 1 GiB.
        {"codec 2 field of 16384 x 16384 x 4 pixels behind a few bytes", makeField(14, 14, 4, 2, shortStream),
         "Decompression failed (stream shorter than the image)"},
        {"codec 3 PNG whose header names more rows than its bytes can hold",
         makeField(14, 14, 3, 3, makePng(16384, 16384, 8, 2, {}, {Bytes(16384 * 3, 0)})),
         "PNG decoding failed (PNG data too short for its image size)"},
        // The bound at its edge: a row and its filter byte one byte past 1032 times the PNG's bytes is
        // refused at once; one exactly at it is read, and fails only for the data it lacks. (The
        // reader takes the PNG's own size, whatever the field header names.)
        {"codec 3 PNG whose row is one byte past the bound",
         makeField(0, 0, 1, 3, pngOfOneRowIn128Bytes(1032 * 128)),
         "PNG decoding failed (PNG data too short for its image size)"},
        {"codec 3 PNG whose row is at the bound",
         makeField(0, 0, 1, 3, pngOfOneRowIn128Bytes(1032 * 128 - 1)),
         "PNG decoding failed (Not enough image data)"},
        {"codec 2 stream cut short",
         makeField(2, 2, 3, 2, Bytes(shortStream.begin(), shortStream.begin() + 20)),
         "Decompression failed (BZ2_error: 'BZ_UNEXPECTED_EOF')"},
        {"codec 0 payload too short", makeField(2, 2, 4, 0, Bytes(63, 1)), "Field payload too short"},
        {"exponent 32", makeField(32, 0, 1, 0, raw64), "Field header invalid"},
        {"exponent 255", makeField(0, 255, 1, 0, raw64), "Field header invalid"},
        {"exponents beyond the pixel limit", makeField(16, 16, 4, 0, raw64), "Field header invalid"},
        {"exponents whose product wraps in 32 bits", makeField(30, 30, 4, 2, raw64), "Field header invalid"},
        {"no channels", makeField(2, 2, 0, 0, raw64), "Field header invalid"},
        {"five channels", makeField(2, 2, 5, 0, raw64), "Field header invalid"},
        // Within the pixel limit, but longer than any texture that can be drawn: refused before a
        // few bytes of bzip2 data are decoded into 256 MiB.
        {"a side of 65536 pixels", makeField(16, 12, 1, 2, shortStream),
         "Field header names a side above 16384 pixels"},
        {"a side of 32768 pixels", makeField(0, 15, 4, 0, raw64),
         "Field header names a side above 16384 pixels"},
        {"a raw field of 16384 x 16384 pixels behind a few bytes", makeField(14, 14, 1, 0, raw64),
         "Field payload too short"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const DecodeOutcome outcome = decodeBoth(test.field);
        EXPECT_FALSE(outcome.intoImage);
        EXPECT_FALSE(outcome.newImage);
        EXPECT_EQ(outcome.message, test.message);
    }
}

TEST(CompressedImage, DamagedPngPayloadsFailWithoutEndingTheProcess)
{
    ImageField field;
    ASSERT_NE(compressImage(gradientImage(32, 32, 3), field, ImageCodec::Png), 0u);
    const Bytes valid = toBytes(field);
    // Every prefix, and every byte of the PNG flipped, with the CRC made right again.
    for (std::size_t length = 9; length < valid.size(); length += 3) {
        const Bytes payload(valid.begin() + 8, valid.begin() + std::ptrdiff_t(length));
        const DecodeOutcome outcome = decodeBoth(makeField(5, 5, 3, 3, payload));
        EXPECT_FALSE(outcome.intoImage) << length;
        EXPECT_EQ(outcome.message.rfind("PNG decoding failed (", 0), 0u) << outcome.message;
    }
    for (std::size_t position = 8; position < valid.size(); position += 5) {
        Bytes payload(valid.begin() + 8, valid.end());
        payload[position - 8] ^= 0xA5;
        decodeBoth(makeField(5, 5, 3, 3, payload));
    }
}

TEST(CompressedImage, BytesAfterACompletePayloadAreIgnored)
{
    const GenericImage image = gradientImage(32, 32, 3);
    for (const unsigned codec : {ImageCodec::Uncompressed, ImageCodec::Bzip2, ImageCodec::Png}) {
        ImageField field;
        ASSERT_NE(compressImage(image, field, codec), 0u);
        Bytes longer = toBytes(field);
        longer.insert(longer.end(), {1, 2, 3, 4, 5});
        longer =
            makeField(longer[4], longer[5], longer[6], longer[7], Bytes(longer.begin() + 8, longer.end()));
        GenericImage decoded;
        ASSERT_TRUE(decompressImage(longer.data(), longer.size(), decoded))
            << codec << imageCodecError.c_str();
        EXPECT_EQ(Bytes(decoded.data(), decoded.data() + decoded.byteCount()),
                  Bytes(image.data(), image.data() + image.byteCount()));
    }
}

TEST(CompressedImage, KindComesFromBitSevenAndSix)
{
    // 0x43: codec 3 with bit 6 set but bit 7 clear is a colour image.
    ImageField field;
    ASSERT_NE(compressImage(gradientImage(4, 4, 3), field, ImageCodec::Png), 0u);
    struct Case
    {
        unsigned char byte;
        std::int32_t kind;
    };
    for (const Case test : {Case{0x43, ContentKind::Color}, Case{0x83, ContentKind::TangentSpaceNormalMap},
                            Case{0xC3, ContentKind::WorldSpaceNormalMap}}) {
        const Bytes changed = makeField(2, 2, 3, test.byte, Bytes(field.begin() + 8, field.end()));
        std::unique_ptr<GenericImage> image(decompressImage(changed.data(), changed.size()));
        ASSERT_NE(image, nullptr) << imageCodecError.c_str();
        EXPECT_EQ(image->contentKind(), test.kind);
    }
}

TEST(CompressedImage, PngPayloadsBelowEightBitsAreExpandedAndPaletteIndicesChecked)
{
    // 1-bit grey: 8 x 2, alternating pixels; first row stays row 0.
    const Bytes grey = makePng(8, 2, 1, 0, {}, {{0xAA}, {0x0F}});
    std::unique_ptr<GenericImage> image(decompressImage(makeField(3, 1, 1, 3, grey).data(), 8 + grey.size()));
    ASSERT_NE(image, nullptr) << imageCodecError.c_str();
    EXPECT_EQ(Bytes(image->data(), image->data() + 16),
              (Bytes{255, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 255}));

    // 4-bit palette of two colours: indices 1 and 0.
    const Bytes palette = {10, 20, 30, 40, 50, 60};
    const Bytes indexed = makePng(2, 1, 4, 3, palette, {{0x10}});
    image.reset(decompressImage(makeField(1, 0, 3, 3, indexed).data(), 8 + indexed.size()));
    ASSERT_NE(image, nullptr) << imageCodecError.c_str();
    EXPECT_EQ(image->channels(), 3);
    EXPECT_EQ(Bytes(image->data(), image->data() + 6), (Bytes{40, 50, 60, 10, 20, 30}));

    // Index 5 of a two-entry palette.
    const Bytes outOfRange = makePng(2, 1, 8, 3, palette, {{0, 5}});
    const DecodeOutcome outcome = decodeBoth(makeField(1, 0, 3, 3, outOfRange));
    EXPECT_FALSE(outcome.intoImage);
    EXPECT_FALSE(outcome.newImage);
    EXPECT_EQ(outcome.message.rfind("PNG decoding failed (", 0), 0u) << outcome.message;
}

TEST(CompressedImage, EmptyImagesAreRefused)
{
    const GenericImage images[] = {GenericImage(), GenericImage(0, 5, 3), GenericImage(5, 0, 3),
                                   GenericImage(4, 4, 0)};
    for (const GenericImage& image : images)
        for (const unsigned codec :
             {ImageCodec::Uncompressed, ImageCodec::Bzip2, ImageCodec::Png, ImageCodec::Best}) {
            imageCodecError = "";
            ImageField field;
            EXPECT_EQ(compressImage(image, field, codec), 0u);
            EXPECT_STREQ(imageCodecError.c_str(), "Image is empty");
        }
}

// The decoder takes no side above 16384 pixels, so the encoder stores no image with a longer one: a
// field it wrote always reads again. Sides at the limit are stored and read back.
TEST(CompressedImage, ImagesWithASideAboveWhatTheDecoderTakesAreRefused)
{
    struct Case
    {
        unsigned width, height;
        const char* refusal; // null: stored
    };
    const Case cases[] = {
        {16385, 1, "Image of 16385 x 1 pixels has a side above 16384 pixels, the most a texture takes"},
        {1, 16385, "Image of 1 x 16385 pixels has a side above 16384 pixels, the most a texture takes"},
        {32768, 4, "Image of 32768 x 4 pixels has a side above 16384 pixels, the most a texture takes"},
        {16384, 1, nullptr},
        {3, 16384, nullptr},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::to_string(test.width) + " x " + std::to_string(test.height));
        const GenericImage image = gradientImage(test.width, test.height, 3);
        EXPECT_EQ(fieldHoldsImage(image), test.refusal == nullptr);
        for (const unsigned codec : {ImageCodec::Uncompressed, ImageCodec::Png, ImageCodec::Best}) {
            imageCodecError = "";
            ImageField field;
            const unsigned length = compressImage(image, field, codec);
            if (test.refusal) {
                EXPECT_EQ(length, 0u) << codec;
                EXPECT_STREQ(imageCodecError.c_str(), test.refusal) << codec;
                continue;
            }
            ASSERT_NE(length, 0u) << codec << ": " << imageCodecError.c_str();
            GenericImage decoded;
            ASSERT_TRUE(decompressImage(field.data(), field.count(), decoded)) << imageCodecError.c_str();
            EXPECT_EQ(decoded.width(), test.width == 3 ? 4u : test.width);
            EXPECT_EQ(decoded.height(), test.height);
        }
    }
}

TEST(CompressedImage, UnknownAndObsoleteCodecsAreNotEncoded)
{
    const GenericImage image = gradientImage(4, 4, 3);
    ImageField field;
    imageCodecError = "earlier";
    EXPECT_EQ(compressImage(image, field, 7), 0u);
    EXPECT_STREQ(imageCodecError.c_str(), "earlier");
    EXPECT_EQ(compressImage(image, field, ImageCodec::SectorCompressed), 0u);
    EXPECT_STREQ(imageCodecError.c_str(), "Built-in compression is no longer supported");
}

TEST(CompressedImage, NoiseDefeatsBzip2AndBestKeepsTheSmallerOfRawAndPng)
{
    const GenericImage noise = noiseImage(32, 32, 3);
    ImageField field;
    EXPECT_EQ(compressImage(noise, field, ImageCodec::Bzip2), 0u);
    EXPECT_STREQ(imageCodecError.c_str(), "Compression failed (BZ2_error: 'BZ_OUTBUFF_FULL')");

    ImageField raw, png, best;
    const unsigned rawLength = compressImage(noise, raw, ImageCodec::Uncompressed);
    const unsigned pngLength = compressImage(noise, png, ImageCodec::Png);
    imageCodecError = "";
    const unsigned bestLength = compressImageBest(best, noise);
    EXPECT_EQ(bestLength, std::min(rawLength, pngLength));
    EXPECT_EQ(toBytes(best), pngLength < rawLength ? toBytes(png) : toBytes(raw));
    // The failures of the candidates on the way stay behind.
    EXPECT_STREQ(imageCodecError.c_str(), "Compression failed (BZ2_error: 'BZ_OUTBUFF_FULL')");

    // A flat image: bzip2 wins.
    GenericImage flat(64, 64, 4);
    std::memset(flat.data(), 0x40, flat.byteCount());
    ImageField bzip2;
    EXPECT_EQ(compressImage(flat, best, ImageCodec::Best), compressImage(flat, bzip2, ImageCodec::Bzip2));
    EXPECT_EQ(toBytes(best), toBytes(bzip2));
}

TEST(CompressedImage, MakeAndApplyHeader)
{
    unsigned char header[8] = {1, 2, 3, 4, 0, 0, 0, 0};
    EXPECT_TRUE(makeImageHeader(GenericImage(256, 1, 4, ContentKind::WorldSpaceNormalMap), header));
    EXPECT_EQ(Bytes(header, header + 8), (Bytes{1, 2, 3, 4, 8, 0, 4, 0xC0}));
    EXPECT_FALSE(makeImageHeader(GenericImage(100, 60, 3), header));
    EXPECT_EQ(Bytes(header + 4, header + 8), (Bytes{7, 6, 3, 0}));
    EXPECT_FALSE(makeImageHeader(GenericImage(0, 64, 3), header));

    GenericImage image;
    const unsigned char applied[8] = {0, 0, 0, 0, 3, 1, 2, 0x80};
    applyImageHeader(image, applied);
    EXPECT_EQ(image.width(), 8u);
    EXPECT_EQ(image.height(), 2u);
    EXPECT_EQ(image.channels(), 2);
    EXPECT_EQ(image.contentKind(), ContentKind::TangentSpaceNormalMap);
    const unsigned char tooLarge[8] = {0, 0, 0, 0, 40, 0, 1, 0};
    EXPECT_THROW(applyImageHeader(image, tooLarge), std::bad_alloc);
}

TEST(CompressedImage, BzipErrorNamesFollowTheStoredCode)
{
    const int saved = lastBzip2Error;
    const std::pair<int, const char*> names[] = {
        {0, "BZ2_error: unknown error"},      {-1, "BZ2_error: 'BZ_SEQUENCE_ERROR'"},
        {-4, "BZ2_error: 'BZ_DATA_ERROR'"},   {-8, "BZ2_error: 'BZ_OUTBUFF_FULL'"},
        {-9, "BZ2_error: 'BZ_CONFIG_ERROR'"}, {-10, "BZ2_error: unknown error"},
        {3, "BZ2_error: unknown error"},
    };
    for (const auto& [code, name] : names) {
        lastBzip2Error = code;
        EXPECT_STREQ(bzErrorName(), name);
    }
    lastBzip2Error = saved;

    Bytes out(10);
    EXPECT_EQ(bzDecompressBuffer("not bzip2", 9, out.data(), 10), 0u);
    EXPECT_EQ(lastBzip2Error, BZ_DATA_ERROR_MAGIC);
    const Bytes stream = bzip2Of(Bytes(10, 'x'));
    EXPECT_EQ(bzDecompressBuffer(stream.data(), unsigned(stream.size()), out.data(), 10), 10u);
}

// The log is opened at the first encoding of a run, so a fresh process checks it in a folder of its own.
TEST(CompressedImage, TraceGoesToCompressionLog)
{
    TemporaryFolder scratch;
    const std::string folder = scratch.path();
    EXPECT_EXIT(
        {
            if (chdir(folder.c_str()) != 0)
                std::_Exit(2);
            ImageField field;
            compressImage(gradientImage(100, 60, 3), field, ImageCodec::Uncompressed);
            const unsigned length = compressImage(gradientImage(4, 4, 3), field, ImageCodec::Png);
            const std::string png = std::to_string(length - 8);
            const std::string expected = "compressing 128*64*3\nall done\r\n"
                                         "compressing 4*4*3\nconfiguring info...\r\ncreating map...\r\n"
                                         "sending map...\r\nwriting png...\r\ncleaning up...\r\n"
                                         "cleaning up...\r\ncopying compressed image (" +
                                         png + " byte(s))...\r\nbuffer resized to " + std::to_string(length) +
                                         " byte(s)\r\nall done\r\n";
            const Bytes log = readBytes("compression.log");
            // The child ends without unwinding, so it removes the folder it made for itself.
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
            std::_Exit(std::string(log.begin(), log.end()) == expected ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(CompressedImage, Bzip2PayloadIsTheBzip2CommandsStreamOfThePixelBlock)
{
    VESTREL_REQUIRE_TOOL("bzip2");
    TemporaryFolder scratch;
    const GenericImage image = gradientImage(64, 32, 3);
    ImageField field;
    ASSERT_NE(compressImage(image, field, ImageCodec::Bzip2), 0u);
    writeBytes(scratch.path("field"), toBytes(field));
    const Bytes pixels(image.data(), image.data() + image.byteCount());
    Bytes decompressed;
    ASSERT_TRUE(run("tail -c +9 " + scratch.path("field") + " | bzip2 -dc", &decompressed));
    EXPECT_EQ(decompressed, pixels);
    // The same library with block size 9 and the default work factor makes the same stream.
    writeBytes(scratch.path("raw"), pixels);
    Bytes command;
    ASSERT_TRUE(run("bzip2 -9 -c " + scratch.path("raw"), &command));
    EXPECT_EQ(command, Bytes(field.begin() + 8, field.end()));
}

TEST(CompressedImage, PngPayloadIsAValidPngShowingTheImageUpsideDown)
{
    VESTREL_REQUIRE_TOOL("pngcheck");
    VESTREL_REQUIRE_IMAGEMAGICK();
    TemporaryFolder scratch;
    struct Case
    {
        unsigned char channels;
        const char* raw;
        const char* colourSpace;
    };
    for (const Case test : {Case{3, "rgb", "sRGB"}, Case{4, "rgba", "sRGB"}, Case{1, "gray", "Gray"}}) {
        const GenericImage image = patternImage(16, 8, test.channels);
        ImageField field;
        ASSERT_NE(compressImage(image, field, ImageCodec::Png), 0u);
        const std::string png = scratch.path("payload.png");
        writeBytes(png, Bytes(field.begin() + 8, field.end()));
        EXPECT_TRUE(run("pngcheck " + png));
        Bytes description;
        ASSERT_TRUE(run("identify -format '%w %h %z %[interlace]' " + png, &description));
        EXPECT_EQ(std::string(description.begin(), description.end()), "16 8 8 None");
        Bytes flipped;
        ASSERT_TRUE(run("convert " + png + " -flip " + test.raw + ":-", &flipped));
        EXPECT_EQ(flipped, topRowFirst(image)) << test.raw;
        // zlib's FLEVEL in the first IDAT: 3 is level 9.
        const Bytes file = readBytes(png);
        const std::size_t idat = std::string(file.begin(), file.end()).find("IDAT");
        ASSERT_NE(idat, std::string::npos);
        EXPECT_EQ(file[idat + 5] >> 6, 3);
    }
}
