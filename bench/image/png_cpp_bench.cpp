// Loading a 4096 x 4096 PNG through the loader against calling libpng directly.
#include "image/png_cpp.h"

#include "bench_files.h"
#include "compare.h"

#include <png.h>

#include <cstdio>

namespace {

const std::string& pngFile()
{
    static const std::string path = [] {
        const std::string file = benchmarkFilePath("vestrel-bench-4096.png");
        ImageFormats::png().saveToFile(benchmarkPicture(), file.c_str());
        return file;
    }();
    return path;
}

// What a program calling libpng itself does: the whole file into libpng's own rows.
void readWithLibpng(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
        benchmark::DoNotOptimize(png_get_rows(png, info));
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
}

void loadPng(benchmark::State& state)
{
    const std::string& path = pngFile();
    GenericImage image;
    compareRunsSideBySide(
        state, [&] { ImageFormat::loadFile(path.c_str(), image); }, [&] { readWithLibpng(path); });
}

} // namespace

BENCHMARK(loadPng)->Unit(benchmark::kMillisecond)->Iterations(5);
