// JPEG files through libjpeg: grey and colour images are read into three channels. The format refuses
// to write; the programs that draw data files and the benchmarks write theirs with writeJpeg.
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

// Writes a three-channel image as a baseline JPEG of that quality (1 to 100), its top row first, so
// that CJPEG reads the same rows back. Raises a DataWriteFault when the image has another channel
// count or libjpeg fails.
void writeJpeg(const GenericImage& image, FILE* file, int quality);
