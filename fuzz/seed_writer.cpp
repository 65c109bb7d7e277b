// Writes the seed files that the project's own writers make into the corpus folders given as
// arguments: 24-bit bitmaps and PNG files of every channel count. fuzz/make_corpus.sh runs it.
#include "image/bitmap.h"
#include "image/generic_image.h"
#include "image/png_cpp.h"

#include <cstdio>
#include <string>

namespace {

// A small image whose samples differ from pixel to pixel.
GenericImage patternImage(unsigned width, unsigned height, unsigned char channels)
{
    GenericImage image(width, height, channels);
    for (std::size_t index = 0; index < image.byteCount(); ++index)
        image.data()[index] = static_cast<unsigned char>(index * 37 + index / 5);
    return image;
}

bool save(ImageFormat& format, const GenericImage& image, const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    format.saveToFilePointer(image, file);
    return std::fclose(file) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <bmp corpus> <png corpus>\n", argv[0]);
        return 2;
    }
    const std::string bitmaps = argv[1], pngs = argv[2];
    bool saved = save(ImageFormats::bitmap(), patternImage(7, 3, 3), bitmaps + "/writer_rgb.bmp") &&
                 save(ImageFormats::bitmap(), patternImage(5, 2, 1), bitmaps + "/writer_grey.bmp");
    for (unsigned char channels = 1; channels <= 4; ++channels)
        saved = saved && save(ImageFormats::png(), patternImage(6, 3, channels),
                              pngs + "/writer_" + std::to_string(channels) + "channels.png");
    return saved ? 0 : 1;
}
