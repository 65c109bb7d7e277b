// The two small file classes under the formats: RandomAccessFile reads binary files at byte offsets
// (the RIFF reader and the texture archive build on it), StringFile reads text line by line with
// optional comment stripping and writes text piece by piece.
#pragma once

#include "general/replacement_file.h"
#include "string/str_class.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// ---- binary input at offsets ----------------------------------------------------------------------

class RandomAccessFile
{
public:
    // Longer paths are refused without touching the file system.
    static constexpr unsigned maximumPathLength = 4095;

    RandomAccessFile() = default;
    RandomAccessFile(const RandomAccessFile&) = delete;
    RandomAccessFile& operator=(const RandomAccessFile&) = delete;
    virtual ~RandomAccessFile();

    // Closes an open file first. Refuses a null, empty or too long path, anything but a regular file,
    // and files of 4 GiB or more, whose sizes and offsets would not fit the 32-bit fields of the
    // formats read through this class.
    bool open(const char* path);
    bool open(const StringTemplate<char>& path) { return open(path.c_str()); }
    void close();

    bool isOpen() const { return handle != nullptr; }
    const StringTemplate<char>& path() const { return filePath; }
    // Measured when the file was opened; 0 while closed.
    std::uint32_t size() const { return fileSize; }

    // True only when all count bytes at the absolute offset arrived; false while closed.
    bool readAt(std::uint64_t offset, std::uint32_t count, void* destination);
    // A new block of count bytes read from the offset; null when count is 0, when the bytes lie beyond
    // the end of the file (checked before anything is allocated) or when the read falls short.
    std::unique_ptr<std::uint8_t[]> readBlock(std::uint32_t count, std::uint64_t offset);

    // The 8-byte chunk header of the RIFF layout at the offset: four id bytes, then the little-endian
    // payload size.
    bool readChunkHeader(std::uint64_t offset, char (&id)[4], std::uint32_t& size);
    // A little-endian unsigned 32-bit value at the offset.
    bool readUnsigned(std::uint64_t offset, std::uint32_t& value);

private:
    StringTemplate<char> filePath;
    std::FILE* handle = nullptr;
    std::uint32_t fileSize = 0;
};

// ---- line-oriented text ---------------------------------------------------------------------------

// A line break, written as CR LF.
struct TLineBreak
{
};
inline constexpr TLineBreak lineBreak{};

// An indentation of count TAB characters.
struct TIndentation
{
    unsigned count;
};
inline constexpr TIndentation indentation(unsigned count)
{
    return TIndentation{count};
}

class StringFile
{
public:
    // Options of reading, combined with |.
    enum Option : unsigned
    {
        StripLineComments = 1,  // "//" to the end of the line is removed
        StripBlockComments = 2, // "/*" to the next "*/" is removed, also across lines
        StripReserved = 4,      // no effect
        ReturnEmptyLines = 8,   // lines empty after stripping are returned too, instead of skipped
        CollectComments = 16,   // the text of every removed comment is collected
    };

    // Opens the file for reading; test isOpened() afterwards.
    StringFile(const char* path, unsigned options);
    StringFile(const StringTemplate<char>& path, unsigned options) : StringFile(path.c_str(), options) {}
    // Nothing opened; used for writing.
    StringFile();
    StringFile(const StringFile&) = delete;
    StringFile& operator=(const StringFile&) = delete;
    // A file opened for writing is completed as by close(), unless a write failed or the destructor
    // runs while an exception leaves the writer's scope: then the previous file stays untouched.
    virtual ~StringFile();

    // Closes an open file first; the reading state and the line counter start afresh.
    bool openForReading(const char* path);
    bool openForReading(const StringTemplate<char>& path) { return openForReading(path.c_str()); }
    // Closes an open file first. The text goes to a new file beside the target that replaces the target
    // only when close() completes it, so a failed save never destroys the file that was there. A target
    // that exists and is not a regular file (a device, a pipe) is written directly, except with
    // Links::replace, which refuses it and replaces a link at the name by the file. A named pipe is
    // opened only when a reader has it open already (standard output piped to a program); without one
    // it is refused at once (ENXIO) rather than waited on. Writes wait for a slow reader; once the
    // reader has gone they fail with EPIPE, without the signal that would end the process.
    bool openForWriting(const char* path, System::Links links = System::Links::follow);
    bool openForWriting(const StringTemplate<char>& path, System::Links links = System::Links::follow)
    {
        return openForWriting(path.c_str(), links);
    }
    // Completes a file opened for writing (raises DataWriteFault when the written text cannot be
    // flushed or put in place) and closes any file.
    void close();

    bool isOpened() const { return opened; }
    bool isReadable() const { return readable; }
    bool isWritable() const { return writable; }
    // The system's error code (errno) of the last failure to open for writing, write or complete the
    // file; the write faults carry it too. System::notRegularFile when a target that is a device or a
    // pipe was refused, 0 when the failure has no system reason.
    int error() const { return failure; }
    // After close() completed a file written beside its target: the error code (errno) of the target's
    // folder that could not be opened or synced once the file was in place, 0 when it was synced. The
    // file is saved either way.
    int folderError() const { return unsyncedFolder; }

    // The next line into out, without its line end and with comments stripped as the options ask.
    // CR, LF and CR LF each end a line. False at the end of the file or when the file is not readable.
    bool readLine(StringTemplate<char>& out);
    // For each comment removed on the way to the last line returned: a blank and its inner text.
    const StringTemplate<char>& comments() const { return collectedComments; }
    // The number of line ends read since the file was opened; an unterminated last line adds none.
    unsigned lineCounter() const { return lines; }

    // Each write raises Except::IO::DriveAccess::DataWriteFault when it fails. Text, strings,
    // characters and indentation do nothing when the file is not writable.
    StringFile& operator<<(const char* text);
    StringFile& operator<<(const StringTemplate<char>& text);
    StringFile& operator<<(char character);
    StringFile& operator<<(TLineBreak);
    StringFile& operator<<(TIndentation indent);

private:
    static constexpr unsigned bufferSize = 4096;

    // Reading.
    bool refill();
    // Removes the comments of the line as far as the options ask; true when text is left.
    bool stripComments(std::string& text);
    void collect(const std::string& text, std::size_t from, std::size_t to);
    bool finishLine(StringTemplate<char>& out);

    // Writing.
    void writeBlock(const char* bytes, std::size_t count);
    [[noreturn]] void raiseByteCountFault(std::size_t count);
    // Closes the handle; a file written beside its target is put in place when commit is set and
    // removed otherwise. False when the written text could not be completed.
    bool closeHandle(bool commit);

    std::FILE* handle = nullptr;
    bool opened = false;
    bool writable = false;
    bool readable = false;

    char buffer[bufferSize + 1];
    std::size_t cursor = 0;
    std::size_t end = 0;
    // The start of a line whose end has not been read yet, then the line being finished.
    std::string line;
    bool afterCarriageReturn = false;
    bool inBlockComment = false;

    StringTemplate<char> collectedComments;
    unsigned options = 0;
    unsigned lines = 0;

    // Writing beside the target (not open when written directly), the file that the text completes,
    // whether a write failed, the error codes of the failure and of a folder left unsynced, and the
    // exceptions in flight when the file was opened.
    System::ReplacementFile replacement;
    StringTemplate<char> writingPath;
    bool writeFailed = false;
    int failure = 0;
    int unsyncedFolder = 0;
    int exceptionsAtOpen = 0;
};
