// The exception hierarchy: messages, type paths built on first use, and what().
#include "general/exception.h"

#include <cstdio>
#include <cstring>

namespace Except {

// Copies the parent's text first, then puts the segment behind it. No separator is added, so the
// segment brings its own slash: "Except" (length 6) and "/IO" give "Except/IO" with length 9. A
// null segment leaves just the parent's path. The two paths must be different objects, because
// memcpy does not allow overlapping ranges.
void appendTypeName(TypePath& path, const TypePath& parent, const char* segment)
{
    const unsigned parentLength = parent.length < typePathSize ? parent.length : typePathSize - 1;
    std::memcpy(path.text, parent.text, parentLength);
    path.length = parentLength;
    if (segment != nullptr) {
        // The limit keeps one byte for the NUL. With a parent of 511 characters it is 0, so
        // nothing is added and the NUL lands on the last index, 511.
        const unsigned added = static_cast<unsigned>(strnlen(segment, typePathSize - 1 - parentLength));
        std::memcpy(path.text + parentLength, segment, added);
        path.length += added;
    }
    path.text[path.length] = '\0';
}

namespace {

// The size counts the NUL, so even an empty message owns one byte and message() has a text to
// return. The allocation can throw std::bad_alloc, which then leaves the constructor in place of
// the intended fault.
std::shared_ptr<const char[]> copyText(const char* message)
{
    if (message == nullptr)
        message = "";
    const size_t size = std::strlen(message) + 1;
    std::shared_ptr<char[]> text(new char[size]);
    std::memcpy(text.get(), message, size);
    return text;
}

TypePath makeTypePath(const TypePath& parent, const char* segment)
{
    TypePath path;
    appendTypeName(path, parent, segment);
    return path;
}

} // namespace

Exception::Exception(const char* message, int systemError) : text(copyText(message)), code(systemError) {}

Exception::Exception(const IString<char>& message, int systemError)
    : text(copyText(message.c_str())), code(systemError)
{
}

// typeName() is virtual, so a caught base reference still prints the path of the thrown class, for
// example "Except/IO/DriveAccess/FileOpenFault: text". snprintf cuts the result to 4095
// characters; message() gives the uncut text.
const char* Exception::what() const noexcept
{
    // One buffer per thread: faults formatted on parallel workers never race (intended).
    static thread_local char buffer[4096];
    std::snprintf(buffer, sizeof buffer, "%s: %s", typeName(), message());
    return buffer;
}

// typePath() is static and resolves to this class's own, so a class with its own segment must
// override typeName() too, or it would report its parent's path.
const char* Exception::typeName() const noexcept
{
    return typePath().text;
}

// The pointer stays valid only while this exception or a copy sharing its text exists.
const char* Exception::message() const noexcept
{
    return text.get();
}

const TypePath& Exception::typePath() noexcept
{
    // The root has no parent, so an empty path of length 0 stands in. The language initialises a
    // local static once, even when several threads arrive together.
    static const TypePath path = makeTypePath(TypePath{{}, 0}, "Except");
    return path;
}

// Every class that introduces a segment builds its path from its parent's on first use.
#define VESTREL_EXCEPT_PATH(Name, Parent, Segment)                                                           \
    const char* Name::typeName() const noexcept                                                              \
    {                                                                                                        \
        return typePath().text;                                                                              \
    }                                                                                                        \
    const TypePath& Name::typePath() noexcept                                                                \
    {                                                                                                        \
        static const TypePath path = makeTypePath(Parent::typePath(), Segment);                              \
        return path;                                                                                         \
    }

// Each initialiser calls the parent's typePath(), so the chain is built from the root down
// whatever the order of these lines. The parent named here should match the base class in the
// header. Leaf classes need no entry, since they inherit typeName() from their PreType class.
VESTREL_EXCEPT_PATH(PreTypeProgram, Exception, "/Program")
VESTREL_EXCEPT_PATH(Program::PreTypeParameterFault, PreTypeProgram, "/ParameterFault")
VESTREL_EXCEPT_PATH(Program::PreTypeUniquenessViolation, PreTypeProgram, "/UniquenessViolation")
VESTREL_EXCEPT_PATH(Program::PreTypeFunctionalityNotImplemented, PreTypeProgram,
                    "/FunctionalityNotImplemented")
VESTREL_EXCEPT_PATH(Program::PreTypeUnsupportedRequest, PreTypeProgram, "/UnsupportedRequest")
VESTREL_EXCEPT_PATH(PreTypeIO, Exception, "/IO")
VESTREL_EXCEPT_PATH(IO::PreTypeParameterFault, PreTypeIO, "/ParameterFault")
VESTREL_EXCEPT_PATH(IO::PreTypeStructureCompositionFault, PreTypeIO, "/StructureCompositionFault")
VESTREL_EXCEPT_PATH(IO::PreTypeDriveAccess, PreTypeIO, "/DriveAccess")
VESTREL_EXCEPT_PATH(IO::DriveAccess::PreTypeFileOpenFault, IO::PreTypeDriveAccess, "/FileOpenFault")
VESTREL_EXCEPT_PATH(IO::DriveAccess::PreTypeFileDataFault, IO::PreTypeDriveAccess, "/FileDataFault")
VESTREL_EXCEPT_PATH(IO::DriveAccess::PreTypeDataReadFault, IO::PreTypeDriveAccess, "/DataReadFault")
VESTREL_EXCEPT_PATH(IO::DriveAccess::PreTypeDataWriteFault, IO::PreTypeDriveAccess, "/DataWriteFault")
VESTREL_EXCEPT_PATH(IO::DriveAccess::PreTypeFileFormatFault, IO::PreTypeDriveAccess, "/FileFormatFault")
VESTREL_EXCEPT_PATH(PreTypeRenderer, Exception, "/Renderer")
VESTREL_EXCEPT_PATH(Renderer::PreTypeTextureTransfer, PreTypeRenderer, "/TextureTransfer")
VESTREL_EXCEPT_PATH(Renderer::TextureTransfer::PreTypeGeneralFault, Renderer::PreTypeTextureTransfer,
                    "/GeneralFault")
VESTREL_EXCEPT_PATH(Renderer::TextureTransfer::PreTypeParameterFault, Renderer::PreTypeTextureTransfer,
                    "/ParameterFault")

} // namespace Except
