// The 4096 x 4096 picture that the format benchmarks load: smooth gradients with fine noise, so that
// it compresses like a photograph rather than like a flat colour.
#pragma once

#include "image/generic_image.h"

#include <filesystem>
#include <string>

inline GenericImage benchmarkPicture()
{
    constexpr unsigned side = 4096;
    GenericImage image(side, side, 3);
    for (unsigned y = 0; y < side; ++y) {
        unsigned char* pixel = image.row(y);
        for (unsigned x = 0; x < side; ++x, pixel += 3) {
            const unsigned noise = ((x * 2654435761u) ^ (y * 40503u)) >> 28;
            pixel[0] = static_cast<unsigned char>(x / 16 + noise);
            pixel[1] = static_cast<unsigned char>(y / 16 + noise);
            pixel[2] = static_cast<unsigned char>((x + y) / 32);
        }
    }
    return image;
}

inline std::string benchmarkFilePath(const char* name)
{
    return (std::filesystem::temp_directory_path() / name).string();
}
