// PNG files through libpng: every colour type and bit depth is read into 8-bit samples; images are
// written with 8-bit samples, grey or colour, with or without alpha.
#pragma once

#include "image/image_format.h"

class CPNG : public ImageFormat
{
public:
    CPNG() : ImageFormat("PNG", "png", {0x89, 0x50, 0x4E, 0x47}) {}

    // Writes at compression level 9; the image's top row is the PNG's first.
    void saveToFilePointer(const GenericImage& image, FILE* file) override;
    // Grey gives 1 channel, grey and alpha 2, palette and RGB 3, RGBA 4; 16-bit samples keep their
    // most significant byte and samples below 8 bits are scaled up (grey) or looked up (palette).
    void loadFromFilePointer(GenericImage& image, FILE* file) override;
    // Writes the named file at compression level 2. The file is replaced only once the whole PNG is
    // written, so a failed save leaves an existing file as it was. Returns the error code (errno) of a
    // folder that could not be synced once the file was in place, for the caller's warning; 0 when it
    // was. The file is saved either way.
    virtual int saveToFile(const GenericImage& image, const StringTemplate<char>& fileName);
};
