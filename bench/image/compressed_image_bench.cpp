// The compressed-image field against the libraries it wraps: the CRC-32 against zlib's, and the
// bzip2 codec against calling bzip2's buffer routines directly on the same pixels, in time and, for a
// large face, in peak memory.
#include "image/compressed_image.h"

#include "compare.h"
#include "resident_peak.h"

#include <bzlib.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

std::vector<unsigned char> randomBytes(std::size_t count)
{
    std::vector<unsigned char> bytes(count);
    std::mt19937 random(11);
    for (unsigned char& byte : bytes)
        byte = static_cast<unsigned char>(random());
    return bytes;
}

// A photo-like texture: smooth gradients with a little noise, which bzip2 shrinks.
GenericImage texture(unsigned side)
{
    GenericImage image(side, side, 3);
    std::mt19937 random(5);
    for (unsigned y = 0; y < side; ++y)
        for (unsigned x = 0; x < side; ++x)
            for (unsigned c = 0; c < 3; ++c)
                image.pixel(x, y)[c] = static_cast<unsigned char>((x + 2 * y + 60 * c) / 3 + random() % 4);
    return image;
}

void Crc32AgainstZlib(benchmark::State& state)
{
    const std::vector<unsigned char> bytes = randomBytes(std::size_t(state.range(0)));
    std::uint32_t ours = 0;
    uLong reference = 0;
    compareRunsSideBySide(
        state, [&] { benchmark::DoNotOptimize(ours = crc32(bytes.data(), bytes.size())); },
        [&] { benchmark::DoNotOptimize(reference = ::crc32(0, bytes.data(), uInt(bytes.size()))); });
    if (ours != reference)
        state.SkipWithError("different checksums");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(Crc32AgainstZlib)->Arg(64)->Arg(1 << 20);

void Bzip2FieldAgainstBzip2(benchmark::State& state)
{
    const GenericImage image = texture(256);
    std::vector<char> stream(image.byteCount());
    ImageField field;
    compareRunsSideBySide(
        state, [&] { benchmark::DoNotOptimize(compressImage(image, field, ImageCodec::Bzip2)); },
        [&] {
            unsigned length = unsigned(stream.size());
            benchmark::DoNotOptimize(BZ2_bzBuffToBuffCompress(
                stream.data(), &length, reinterpret_cast<char*>(const_cast<unsigned char*>(image.data())),
                unsigned(image.byteCount()), 9, 0, 30));
        });
}
BENCHMARK(Bzip2FieldAgainstBzip2)->Unit(benchmark::kMillisecond);

void Bzip2DecodeAgainstBzip2(benchmark::State& state)
{
    const GenericImage image = texture(256);
    ImageField field;
    if (compressImage(image, field, ImageCodec::Bzip2) == 0) {
        state.SkipWithError("the texture did not compress");
        return;
    }
    GenericImage decoded;
    std::vector<char> pixels(image.byteCount());
    compareRunsSideBySide(
        state, [&] { benchmark::DoNotOptimize(decompressImage(field.data(), field.count(), decoded)); },
        [&] {
            unsigned length = unsigned(pixels.size());
            benchmark::DoNotOptimize(BZ2_bzBuffToBuffDecompress(
                pixels.data(), &length, reinterpret_cast<char*>(field.data() + 8), field.count() - 8, 0, 0));
        });
}
BENCHMARK(Bzip2DecodeAgainstBzip2)->Unit(benchmark::kMillisecond);

// A 4096 x 4096 x 4 face of one colour (64 MiB from a stream of a few hundred bytes) decoded into an
// image, against bzip2 decoding it into a block of the face's size made beforehand: the peak resident
// memory of each. Ours grows its block with the stream, so its peak is the face and the growth's slack,
// never the face twice.
void Bzip2LargeFacePeakAgainstBzip2(benchmark::State& state)
{
    GenericImage image(4096, 4096, 4);
    std::memset(image.data(), 0x6B, image.byteCount());
    ImageField field;
    if (compressImage(image, field, ImageCodec::Bzip2) == 0) {
        state.SkipWithError("the face did not compress");
        return;
    }
    const auto ours = [&] {
        GenericImage decoded;
        benchmark::DoNotOptimize(decompressImage(field.data(), field.count(), decoded));
    };
    const auto reference = [&] {
        std::unique_ptr<char[]> pixels(new char[image.byteCount()]);
        unsigned length = unsigned(image.byteCount());
        benchmark::DoNotOptimize(BZ2_bzBuffToBuffDecompress(
            pixels.get(), &length, reinterpret_cast<char*>(field.data() + 8), field.count() - 8, 0, 0));
    };
    compareRunsSideBySide(state, ours, reference);
    const double oursPeak = residentPeakMegabytes(ours);
    const double referencePeak = residentPeakMegabytes(reference);
    state.counters["face_MB"] = double(image.byteCount()) / (1024.0 * 1024.0);
    state.counters["ours_peak_MB"] = oursPeak;
    state.counters["bzip2_peak_MB"] = referencePeak;
    state.counters["peak_ratio"] = referencePeak > 0 ? oursPeak / referencePeak : 0;
}
BENCHMARK(Bzip2LargeFacePeakAgainstBzip2)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
