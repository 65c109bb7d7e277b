// The exception hierarchy: type paths, catching by branch, messages and what().
#include "general/exception.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// A minimal string that hands back the pointer it was given, null included, so that the exception
// constructors can be tried with a string holding no text.
class Text : public IString<char>
{
public:
    explicit Text(const char* text) : text(text) {}
    const char* c_str() const override { return text; }

private:
    // Not copied or owned: the characters must outlive this object.
    const char* text;
};

struct PathCase
{
    // Bound to a temporary in the table below. Brace initialisation of this aggregate extends the
    // temporary's life to that of the array; a constructor taking the reference would leave it
    // dangling.
    const Except::Exception& fault;
    const char* expected;
};

} // namespace

// First in this file, so that the path is built on the way up from the leaf.
TEST(Exception, FirstTypeNameBuildsEveryParentOnTheWay)
{
    // The leaf is asked before any of its parents, so their paths must be completed as a side
    // effect. The checks after it then climb one level at a time.
    EXPECT_STREQ(Except::IO::DriveAccess::DataReadFault("x").typeName(),
                 "Except/IO/DriveAccess/DataReadFault");
    EXPECT_STREQ(Except::IO::PreTypeDriveAccess::typePath().text, "Except/IO/DriveAccess");
    EXPECT_STREQ(Except::PreTypeIO::typePath().text, "Except/IO");
    EXPECT_STREQ(Except::Exception::typePath().text, "Except");
}

TEST(Exception, EveryClassHasItsTypePath)
{
    using namespace Except;
    // A PreType class stands for a whole branch and its prefix does not appear in the path. Three
    // classes are called ParameterFault, and only the path tells them apart.
    const PathCase cases[] = {
        {Exception("m"), "Except"},
        {PreTypeProgram("m"), "Except/Program"},
        {Program::ParameterFault("m"), "Except/Program/ParameterFault"},
        {Program::UniquenessViolation("m"), "Except/Program/UniquenessViolation"},
        {Program::FunctionalityNotImplemented("m"), "Except/Program/FunctionalityNotImplemented"},
        {Program::UnsupportedRequest("m"), "Except/Program/UnsupportedRequest"},
        {PreTypeIO("m"), "Except/IO"},
        {IO::ParameterFault("m"), "Except/IO/ParameterFault"},
        {IO::StructureCompositionFault("m"), "Except/IO/StructureCompositionFault"},
        {IO::PreTypeDriveAccess("m"), "Except/IO/DriveAccess"},
        {IO::DriveAccess::FileOpenFault("m"), "Except/IO/DriveAccess/FileOpenFault"},
        {IO::DriveAccess::FileDataFault("m"), "Except/IO/DriveAccess/FileDataFault"},
        {IO::DriveAccess::DataReadFault("m"), "Except/IO/DriveAccess/DataReadFault"},
        {IO::DriveAccess::DataWriteFault("m"), "Except/IO/DriveAccess/DataWriteFault"},
        {IO::DriveAccess::FileFormatFault("m"), "Except/IO/DriveAccess/FileFormatFault"},
        {PreTypeRenderer("m"), "Except/Renderer"},
        {Renderer::PreTypeTextureTransfer("m"), "Except/Renderer/TextureTransfer"},
        {Renderer::TextureTransfer::GeneralFault("m"), "Except/Renderer/TextureTransfer/GeneralFault"},
        {Renderer::TextureTransfer::ParameterFault("m"), "Except/Renderer/TextureTransfer/ParameterFault"},
    };
    for (const PathCase& c : cases) {
        EXPECT_STREQ(c.fault.typeName(), c.expected);
        // Compared as a std::string, because what() is the type path, a colon with a space, and
        // the message.
        EXPECT_EQ(c.fault.what(), std::string(c.expected) + ": m");
    }
}

TEST(Exception, LeafAndItsPreTypeShareTheTypePath)
{
    const Except::IO::DriveAccess::FileOpenFault leaf("a");
    const Except::IO::DriveAccess::PreTypeFileOpenFault preType("b");
    // This compares the pointers, not the characters: both classes must return the same stored
    // path, which is stricter than equal text.
    EXPECT_EQ(leaf.typeName(), preType.typeName());
}

TEST(Exception, HandlersCatchWholeBranches)
{
    // The handler names a class two levels above the thrown one. A fault outside that branch would
    // escape the test body and fail the test.
    try {
        throw Except::IO::DriveAccess::FileFormatFault("bad header");
    } catch (const Except::PreTypeIO& fault) {
        EXPECT_STREQ(fault.message(), "bad header");
    }
    try {
        throw Except::Renderer::TextureTransfer::ParameterFault("too large");
    } catch (const std::exception& fault) {
        EXPECT_STREQ(fault.what(), "Except/Renderer/TextureTransfer/ParameterFault: too large");
    }
    // Handlers are tried in order, so the input and output branch has to come first. Behind the
    // handler for the root class it could not be reached and would prove nothing.
    try {
        throw Except::Program::UniquenessViolation("Index 7 already in use");
    } catch (const Except::PreTypeIO&) {
        ADD_FAILURE() << "a program fault is no input or output fault";
    } catch (const Except::Exception& fault) {
        EXPECT_STREQ(fault.what(), "Except/Program/UniquenessViolation: Index 7 already in use");
    }
}

TEST(Exception, MessageIsACopyThatOutlivesTheCallersText)
{
    std::string path = "XML: Unable to open file 'a.xml' for output";
    Except::IO::DriveAccess::FileOpenFault fault(path.c_str());
    // Longer than the old text, this overwrites or releases the characters the fault was built
    // from. A fault that had kept the pointer would no longer show them.
    path.assign(100, 'z');
    const Except::IO::DriveAccess::FileOpenFault copy = fault;
    EXPECT_STREQ(copy.what(),
                 "Except/IO/DriveAccess/FileOpenFault: XML: Unable to open file 'a.xml' for output");
}

TEST(Exception, MessagesFromStringsAndNullTexts)
{
    EXPECT_STREQ(Except::IO::ParameterFault(Text("no element")).what(),
                 "Except/IO/ParameterFault: no element");
    EXPECT_STREQ(Except::IO::ParameterFault(Text(nullptr)).what(), "Except/IO/ParameterFault: ");
    // The cast selects the constructor taking a C string. A null text becomes an empty message, so
    // message() does not return null here.
    EXPECT_STREQ(Except::IO::ParameterFault(static_cast<const char*>(nullptr)).message(), "");
}

TEST(Exception, WhatBufferIsSharedOnOneThreadAndSeparateBetweenThreads)
{
    const Except::Program::ParameterFault first("first");
    const Except::Program::ParameterFault second("second");
    // Points into a buffer that belongs to the thread, not to the exception, so the next what() on
    // this thread replaces the text even for another object. A caller that needs it longer must
    // copy it.
    const char* kept = first.what();
    second.what();
    EXPECT_STREQ(kept, "Except/Program/ParameterFault: second");

    std::string onOther;
    // The text is copied inside the thread, because that thread's buffer must not be read after
    // the thread has ended.
    std::thread([&] { onOther = first.what(); }).join();
    EXPECT_EQ(onOther, "Except/Program/ParameterFault: first");
    EXPECT_STREQ(kept, "Except/Program/ParameterFault: second");
}

TEST(Exception, WhatOfAHugeMessageIsCutToItsBuffer)
{
    // The type path and ": " take 37 characters, which leaves room for 4058 of the 5000 before the
    // limit of 4095. The cut affects what() only, and message() still returns the whole text.
    const std::string message(5000, 'q');
    const Except::IO::DriveAccess::DataReadFault fault(message.c_str());
    const std::string text = fault.what();
    EXPECT_EQ(text.size(), 4095u);
    EXPECT_EQ(text, ("Except/IO/DriveAccess/DataReadFault: " + message).substr(0, 4095));
    EXPECT_EQ(std::string(fault.message()), message);
}

TEST(Exception, AppendTypeNameCutsTheTextTo511Characters)
{
    Except::TypePath parent;
    // The segment is appended as given, with no slash added: 6 + 500 = 506 characters.
    Except::appendTypeName(parent, Except::Exception::typePath(), std::string(500, 'p').c_str());
    EXPECT_EQ(parent.length, 506u);
    Except::TypePath child;
    // 506 + 8 would be 514, three more than fit, so only "/Segm" is taken and the length is that
    // of the cut text. A null segment, as below, adds nothing.
    Except::appendTypeName(child, parent, "/Segment");
    EXPECT_EQ(child.length, 511u);
    EXPECT_EQ(std::string(child.text), "Except" + std::string(500, 'p') + "/Segm");
    Except::TypePath same;
    Except::appendTypeName(same, child, nullptr);
    EXPECT_STREQ(same.text, child.text);
    EXPECT_EQ(same.length, 511u);
}
