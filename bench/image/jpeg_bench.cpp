// Loading a 4096 x 4096 JPEG through the loader against calling libjpeg-turbo directly.
#include "image/jpeg.h"

#include "bench_files.h"
#include "compare.h"

#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
#include <vector>

namespace {

// Times two ways of decoding the same JPEG from disk. The picture is encoded at quality 90 on the
// first request, and the static path keeps later calls from writing it again. The benchmark asks
// for that path before it starts comparing, so encoding stays outside the measured runs. Both
// sides reuse a destination declared outside the loop.
const std::string& jpegFile()
{
    static const std::string path = [] {
        const std::string file = benchmarkFilePath("vestrel-bench-4096.jpg");
        const GenericImage picture = benchmarkPicture();
        FILE* output = std::fopen(file.c_str(), "wb");
        writeJpeg(picture, output, 90);
        std::fclose(output);
        return file;
    }();
    return path;
}

// What a program calling libjpeg itself does: every scan line into one buffer, top row first.
void readWithLibjpeg(const std::string& path, std::vector<unsigned char>& pixels)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    jpeg_decompress_struct decompression;
    jpeg_error_mgr errors;
    // The error manager has to be in place before the decompressor is created, since libjpeg
    // reports failures through it even during creation.
    decompression.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decompression);
    jpeg_stdio_src(&decompression, file);
    jpeg_read_header(&decompression, TRUE);
    jpeg_start_decompress(&decompression);
    // The output dimensions are final only after jpeg_start_decompress. With three components, a
    // 4096-pixel row takes 12288 bytes.
    const std::size_t rowBytes = std::size_t(decompression.output_width) * decompression.output_components;
    pixels.resize(rowBytes * decompression.output_height);
    // jpeg_read_scanlines advances output_scanline, which both ends the loop and selects the next
    // row's place in the buffer.
    while (decompression.output_scanline < decompression.output_height) {
        JSAMPROW row = pixels.data() + rowBytes * decompression.output_scanline;
        jpeg_read_scanlines(&decompression, &row, 1);
    }
    jpeg_finish_decompress(&decompression);
    jpeg_destroy_decompress(&decompression);
    std::fclose(file);
}

void loadJpeg(benchmark::State& state)
{
    const std::string& path = jpegFile();
    GenericImage image;
    std::vector<unsigned char> pixels;
    compareRunsSideBySide(
        state, [&] { ImageFormat::loadFile(path.c_str(), image); }, [&] { readWithLibjpeg(path, pixels); });
}

} // namespace

BENCHMARK(loadJpeg)->Unit(benchmark::kMillisecond)->Iterations(5);
