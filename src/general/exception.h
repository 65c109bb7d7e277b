// The exception hierarchy of recoverable errors. Each class places its faults on a type path such
// as "Except/IO/DriveAccess/FileOpenFault", so a handler catches a whole branch or a single fault;
// throw sites always throw a leaf class. The root derives from the standard exception class.
//
// How the system reports an error, one rule for every layer:
// - A typed exception from this hierarchy when work cannot go on and the failure belongs to a caller
//   further up: a file that cannot be opened, read or written, data that breaks its format, a request
//   the code cannot serve. The thrower leaves what it was given intact.
// - A bool with a report text (an error out-parameter or the owner's errorText) when failing is an
//   ordinary outcome the direct caller acts on: a console statement, a look-up, a validity check, a
//   link that is refused. Nothing is thrown, and the text says what went wrong in the user's words.
// - A fatal assertion (general/assertion.h) when our own code broke an invariant that no input can
//   cause: the process reports once and ends, so nothing runs on corrupted state.
#pragma once

#include "interface/string_interface.h"

#include <exception>
#include <memory>

namespace Except {

inline constexpr unsigned typePathSize = 512;

// A type path text of at most 511 characters and a NUL, with its length.
struct TypePath
{
    char text[typePathSize];
    unsigned length;
};

// Fills path from the parent's path followed by the segment, cut to 511 characters.
void appendTypeName(TypePath& path, const TypePath& parent, const char* segment);

class Exception : public std::exception
{
public:
    // The text is copied; a null text gives an empty message. A fault of the system's own (a file that
    // cannot be written) carries its error code (errno), so the handler can tell the user why.
    explicit Exception(const char* message, int systemError = 0);
    explicit Exception(const IString<char>& message, int systemError = 0);
    Exception(const Exception& other) noexcept = default;
    Exception& operator=(const Exception& other) noexcept = default;
    ~Exception() override = default;

    // "type path: message" in a buffer of this thread that the next what() of this thread overwrites.
    const char* what() const noexcept override;
    virtual const char* typeName() const noexcept;
    const char* message() const noexcept;
    // The system's error code behind the fault, 0 when there is none.
    int systemError() const noexcept { return code; }

    static const TypePath& typePath() noexcept;

private:
    // Shared between copies, so copying a thrown exception never allocates.
    std::shared_ptr<const char[]> text;
    int code = 0;
};

} // namespace Except

// A class that introduces a segment of the type path.
#define VESTREL_EXCEPT_CATEGORY(Name, Parent)                                                                \
    class Name : public Parent                                                                               \
    {                                                                                                        \
    public:                                                                                                  \
        using Parent::Parent;                                                                                \
        const char* typeName() const noexcept override;                                                      \
        static const ::Except::TypePath& typePath() noexcept;                                                \
    };

// A concrete fault: its PreType class carries the segment, the leaf is what throw sites throw.
#define VESTREL_EXCEPT_FAULT(Name, Parent)                                                                   \
    VESTREL_EXCEPT_CATEGORY(PreType##Name, Parent)                                                           \
    class Name : public PreType##Name                                                                        \
    {                                                                                                        \
    public:                                                                                                  \
        using PreType##Name::PreType##Name;                                                                  \
    };

namespace Except {

VESTREL_EXCEPT_CATEGORY(PreTypeProgram, Exception)
namespace Program {
VESTREL_EXCEPT_FAULT(ParameterFault, PreTypeProgram)
VESTREL_EXCEPT_FAULT(UniquenessViolation, PreTypeProgram)
VESTREL_EXCEPT_FAULT(FunctionalityNotImplemented, PreTypeProgram)
VESTREL_EXCEPT_FAULT(UnsupportedRequest, PreTypeProgram)
} // namespace Program

VESTREL_EXCEPT_CATEGORY(PreTypeIO, Exception)
namespace IO {
VESTREL_EXCEPT_FAULT(ParameterFault, PreTypeIO)
VESTREL_EXCEPT_FAULT(StructureCompositionFault, PreTypeIO)
VESTREL_EXCEPT_CATEGORY(PreTypeDriveAccess, PreTypeIO)
namespace DriveAccess {
VESTREL_EXCEPT_FAULT(FileOpenFault, PreTypeDriveAccess)
VESTREL_EXCEPT_FAULT(FileDataFault, PreTypeDriveAccess)
VESTREL_EXCEPT_FAULT(DataReadFault, PreTypeDriveAccess)
VESTREL_EXCEPT_FAULT(DataWriteFault, PreTypeDriveAccess)
VESTREL_EXCEPT_FAULT(FileFormatFault, PreTypeDriveAccess)
} // namespace DriveAccess
} // namespace IO

VESTREL_EXCEPT_CATEGORY(PreTypeRenderer, Exception)
namespace Renderer {
VESTREL_EXCEPT_CATEGORY(PreTypeTextureTransfer, PreTypeRenderer)
namespace TextureTransfer {
VESTREL_EXCEPT_FAULT(GeneralFault, PreTypeTextureTransfer)
VESTREL_EXCEPT_FAULT(ParameterFault, PreTypeTextureTransfer)
} // namespace TextureTransfer
} // namespace Renderer

} // namespace Except

#undef VESTREL_EXCEPT_FAULT
#undef VESTREL_EXCEPT_CATEGORY
