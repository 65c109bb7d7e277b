// The format table and the loader that chooses a format for a file.
#include "image/image_format.h"

#include "general/exception.h"
#include "image/bitmap.h"
#include "image/jpeg.h"
#include "image/png_cpp.h"
#include "image/tga.h"

#include <array>
#include <cstring>
#include <memory>

// Runs of blanks yield no empty extension: "jpg  jpeg" gives "jpg" and "jpeg". The pieces are not
// terminated in the source text, so each is passed with its length.
ImageFormat::ImageFormat(const char* name, const char* extensions, std::initializer_list<unsigned char> magic)
    : formatName(name), formatMagic(magic)
{
    const char* cursor = extensions;
    while (*cursor != '\0') {
        while (*cursor == ' ')
            ++cursor;
        const char* end = cursor;
        while (*end != '\0' && *end != ' ')
            ++end;
        if (end != cursor)
            formatExtensions.emplace_back(unsigned(end - cursor), cursor);
        cursor = end;
    }
}

namespace ImageFormats {

// The local static is built by the first call, so it is ready even when another static object's
// constructor asks for it.
Bitmap& bitmap()
{
    static Bitmap format;
    return format;
}

CJPEG& jpeg()
{
    static CJPEG format;
    return format;
}

CPNG& png()
{
    static CPNG format;
    return format;
}

CTGA& tga()
{
    static CTGA format;
    return format;
}

} // namespace ImageFormats

std::span<ImageFormat* const> imageFormats()
{
    // Building the table builds all four formats. It is static, so the returned span stays valid
    // after the call. Both searches below take the first match, so the order settles ties.
    static const std::array<ImageFormat*, 4> table = {&ImageFormats::bitmap(), &ImageFormats::jpeg(),
                                                      &ImageFormats::png(), &ImageFormats::tga()};
    return table;
}

namespace {

struct FileCloser
{
    void operator()(FILE* file) const { std::fclose(file); }
};

// The text after the last "." of the path; a "." as the first character does not count, so ".png"
// has no extension. The dot may lie in a folder name ("../tex/foo" has the extension "/tex/foo"), which
// then matches no format (intended: stored paths have always been read this way).
bool findExtension(const StringTemplate<char>& path, StringTemplate<char>& extension)
{
    // Here i is the position after the character tested, and stopping at 1 leaves out the first
    // one. For "a.TGA" the dot is found at i = 2 and the extension is "tga".
    for (unsigned i = path.length(); i > 1; --i) {
        if (path[i - 1] == '.') {
            extension = path.subString(i).toLowerCase();
            return true;
        }
    }
    return false;
}

ImageFormat* formatByMagic(const unsigned char* head, std::size_t headLength)
{
    for (ImageFormat* format : imageFormats()) {
        const std::vector<unsigned char>& magic = format->magic();
        // An empty magic would compare equal to any file, so such formats are left to the
        // extension search. The length test keeps the comparison within the bytes that were read.
        if (!magic.empty() && magic.size() <= headLength &&
            std::memcmp(magic.data(), head, magic.size()) == 0)
            return format;
    }
    return nullptr;
}

ImageFormat* formatByExtension(const StringTemplate<char>& path)
{
    StringTemplate<char> extension;
    if (!findExtension(path, extension)) {
        // Formats with a magic have already failed on the file's bytes, so only one without a
        // magic is a sensible guess.
        for (ImageFormat* format : imageFormats())
            if (format->magic().empty())
                return format;
        return nullptr;
    }
    // A format whose magic did not match can still be chosen here; its reader then has to accept
    // or refuse the data.
    for (ImageFormat* format : imageFormats())
        for (const StringTemplate<char>& candidate : format->extensions())
            if (candidate.toLowerCase() == extension)
                return format;
    return nullptr;
}

} // namespace

void ImageFormat::loadFile(const StringTemplate<char>& path, GenericImage& image)
{
    const std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        throw Except::IO::DriveAccess::FileOpenFault("File not found or inaccessible: '" + path + "'");
    // A magic longer than this buffer could never match, so a new format with a longer one needs a
    // larger buffer.
    unsigned char head[10];
    const std::size_t headLength = std::fread(head, 1, sizeof head, file.get());
    // The readers start at the current position, so the bytes taken for the magic test must be
    // given back first.
    if (std::fseek(file.get(), 0, SEEK_SET) != 0)
        throw Except::IO::DriveAccess::DataReadFault("Assertion failed: 'fseek(file,0,0)==0'");
    ImageFormat* format = formatByMagic(head, headLength);
    if (format == nullptr)
        format = formatByExtension(path);
    if (format == nullptr)
        throw Except::Program::UnsupportedRequest("'" + path + "': Unable to find matching image format");
    format->loadFromFilePointer(image, file.get());
}
