// The registered image file formats and the loader that picks one for a file: by the file's first
// bytes, else by its extension, else (without an extension) the first format that has no magic.
// Every reader delivers 8-bit colour images with row 0 at the bottom.
#pragma once

#include "image/generic_image.h"
#include "string/str_class.h"

#include <cstdio>
#include <initializer_list>
#include <span>
#include <vector>

class ImageFormat
{
public:
    ImageFormat(const ImageFormat&) = delete;
    ImageFormat& operator=(const ImageFormat&) = delete;

    // Writes the image to an open binary file, which stays open.
    virtual void saveToFilePointer(const GenericImage& image, FILE* file) = 0;
    // Reads a whole image from the file's current position; throws on failure. The file stays open;
    // after a failure the image's size may have changed and its pixels are undefined.
    virtual void loadFromFilePointer(GenericImage& image, FILE* file) = 0;

    const StringTemplate<char>& name() const { return formatName; }
    // Lower-case extensions without the dot, in the order the loader tries them.
    const std::vector<StringTemplate<char>>& extensions() const { return formatExtensions; }
    // The bytes a file of this format begins with; empty when the format has none.
    const std::vector<unsigned char>& magic() const { return formatMagic; }

    // Loads the file into the image or throws: FileOpenFault when it cannot be opened,
    // UnsupportedRequest when no format matches, the reader's fault otherwise. The file is closed in
    // every case.
    static void loadFile(const StringTemplate<char>& path, GenericImage& image);

protected:
    // The extension text is split at blanks.
    ImageFormat(const char* name, const char* extensions, std::initializer_list<unsigned char> magic);
    // The formats are process-wide objects that live until exit; nothing deletes them through this
    // class.
    ~ImageFormat() = default;

private:
    StringTemplate<char> formatName;
    std::vector<StringTemplate<char>> formatExtensions;
    std::vector<unsigned char> formatMagic;
};

class Bitmap;
class CJPEG;
class CPNG;
class CTGA;

// The process-wide format objects, built at their first use.
namespace ImageFormats {
Bitmap& bitmap();
CJPEG& jpeg();
CPNG& png();
CTGA& tga();
} // namespace ImageFormats

// The formats in the order the loader searches them: bitmap, JPEG, PNG, TGA.
std::span<ImageFormat* const> imageFormats();
