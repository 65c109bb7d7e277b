// PNG image files over the shared PNG codec: a file's first row is the top of the picture, and the
// codec's failures become our read and write faults.
#include "image/png_cpp.h"

#include "general/assertion.h"
#include "general/exception.h"
#include "general/replacement_file.h"
#include "image/format_io.h"
#include "image/png_codec.h"

#include <cerrno>
#include <cstdlib>

using Except::IO::DriveAccess::DataReadFault;
using Except::IO::DriveAccess::DataWriteFault;
using Except::IO::DriveAccess::FileOpenFault;

namespace {

void requireWritableChannels(const GenericImage& image)
{
    if (image.channels() == 0 || image.channels() > 4)
        throw Except::Program::UnsupportedRequest("A PNG cannot hold an image of " +
                                                  StringTemplate<char>(unsigned(image.channels())) +
                                                  " channels");
}

void writePng(const GenericImage& image, FILE* file, int level)
{
    requireWritableChannels(image);
    PngCodec::Writer writer;
    errno = 0;
    if (!writer.write(image, file, level, PngCodec::RowOrder::TopRowFirst))
        // A write that the file refused leaves its reason; the codec's own failures have none.
        throw DataWriteFault(writer.errorText(), std::ferror(file) ? errno : 0);
}

} // namespace

void CPNG::loadFromFilePointer(GenericImage& image, FILE* file)
{
    PngCodec::Reader reader(file);
    if (!reader.read(image, PngCodec::RowOrder::TopRowFirst)) {
        if (reader.tooLarge())
            throw DataReadFault(
                FormatInput::sizeLimitText(reader.width(), reader.height(), reader.channels()));
        throw DataReadFault(reader.errorText());
    }
    image.setContentKind(ContentKind::Color);
}

void CPNG::saveToFilePointer(const GenericImage& image, FILE* file)
{
    writePng(image, file, 9);
}

int CPNG::saveToFile(const GenericImage& image, const StringTemplate<char>& fileName)
{
    requireWritableChannels(image);
    System::ReplacementFile target;
    if (!target.open(fileName.c_str()))
        throw FileOpenFault("File not found or inaccessible for writing: '" + fileName + "'", target.error());
    writePng(image, target.handle(), 2);
    if (!target.commit())
        throw DataWriteFault("Write Error", target.error());
    return target.folderError();
}
