// Windows bitmaps: reading 1, 4, 8, 16, 24 and 32 bits per pixel and the 8- and 4-bit run-length
// compressions; writing 24-bit bitmaps.
#pragma once

#include "image/image_format.h"

#include <cstdint>

class Bitmap : public ImageFormat
{
public:
    Bitmap() : ImageFormat("Windows Bitmap", "bmp", {0x42, 0x4D}) {}

    // Writes a 24-bit bitmap; the file must be at its start. One- and two-channel images are written
    // as grey.
    void saveToFilePointer(const GenericImage& image, FILE* f) override;
    void loadFromFilePointer(GenericImage& image, FILE* f) override;

    // A palette entry as red, green, blue.
    struct TColor
    {
        unsigned char red, green, blue;
    };

    // Decodes run-length data of 8 or 4 bits per pixel into the image, which the caller has sized and
    // cleared. Rows run in file order: row r of the data is image row r, or height - 1 - r when
    // topDown is set. The palette must hold 2^bitsPerPixel entries.
    static void decodeRLE(const unsigned char* data, std::size_t dataSize, const TColor* palette,
                          std::size_t paletteLength, unsigned bitsPerPixel, bool topDown,
                          GenericImage& image);
};
