// JPEG files through libjpeg: grey and colour images are read into three channels. Writing is refused.
#pragma once

#include "image/image_format.h"

class CJPEG : public ImageFormat
{
public:
    // Only the JFIF marker counts as magic; other JPEG files are found by their extension.
    CJPEG() : ImageFormat("JPEG", "jpg jpeg", {0xFF, 0xD8, 0xFF, 0xE0}) {}

    // Always raises Except::Program::FunctionalityNotImplemented.
    void saveToFilePointer(const GenericImage& image, FILE* file) override;
    // Grey pixels repeat in red, green and blue. CMYK and YCCK files, and files that end before their
    // image data does, raise a DataReadFault.
    void loadFromFilePointer(GenericImage& image, FILE* file) override;
};
