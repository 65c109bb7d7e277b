// TGA files: colour-mapped (types 1 and 9) and true-colour (types 2 and 10) images, raw or run-length
// encoded, with either row origin. Writing is refused.
#pragma once

#include "image/image_format.h"

class CTGA : public ImageFormat
{
public:
    CTGA() : ImageFormat("TGA", "tga", {}) {}

    // Always raises Except::Program::FunctionalityNotImplemented.
    void saveToFilePointer(const GenericImage& image, FILE* f) override;
    void loadFromFilePointer(GenericImage& image, FILE* f) override;
};
