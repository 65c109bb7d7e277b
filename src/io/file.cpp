// RandomAccessFile and StringFile over the standard buffered files, with the POSIX calls that measure
// a file and put a newly written file in place, and the writes of a device or a pipe written directly.
#include "io/file.h"

#include "general/exception.h"
#include "general/thread_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::uint32_t littleEndian32(const std::uint8_t* bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

// The position of the first CR or LF in [from, to), or to. Eight bytes are tested at a time: a byte
// equal to the probe becomes zero, and the zero-byte test finds it.
std::size_t findLineEnd(const char* text, std::size_t from, std::size_t to)
{
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highBits = 0x8080808080808080ull;
    std::size_t position = from;
    for (; position + 8 <= to; position += 8) {
        std::uint64_t word;
        std::memcpy(&word, text + position, 8);
        const std::uint64_t lineFeeds = word ^ (ones * '\n');
        const std::uint64_t carriageReturns = word ^ (ones * '\r');
        if ((((lineFeeds - ones) & ~lineFeeds) | ((carriageReturns - ones) & ~carriageReturns)) & highBits)
            break;
    }
    while (position < to && text[position] != '\r' && text[position] != '\n')
        ++position;
    return position;
}

// The writes of a file written directly, whose descriptor is the cookie: each write goes on until all
// bytes are written or it fails. A pipe whose reader has gone fails with EPIPE like any other write
// fault: the signal that would end the process is held back while the bytes are written.
ssize_t writeDirectly(void* cookie, const char* bytes, std::size_t count)
{
    const int descriptor = static_cast<int>(reinterpret_cast<std::intptr_t>(cookie));
    const System::BrokenPipeSignalBlock quiet;
    std::size_t written = 0;
    while (written < count) {
        const ssize_t step = ::write(descriptor, bytes + written, count - written);
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            break;
        written += std::size_t(step);
    }
    // A short count is the failure, with its reason in errno.
    return ssize_t(written);
}

int closeDirectly(void* cookie)
{
    return ::close(static_cast<int>(reinterpret_cast<std::intptr_t>(cookie)));
}

// Opens an existing device or pipe for writing without waiting: the open of a named pipe that no
// process reads would wait for a reader for good, so it fails at once instead (ENXIO). The descriptor
// is then made blocking, so that writes wait for a slow reader as they do on standard output instead
// of failing with EAGAIN once the pipe is full. Null with errno on failure.
std::FILE* openDirectly(const char* path)
{
    const int descriptor = ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    const int flags = fcntl(descriptor, F_GETFL);
    std::FILE* file = flags >= 0 && fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0
                          ? fopencookie(reinterpret_cast<void*>(std::intptr_t(descriptor)), "wb",
                                        {nullptr, writeDirectly, nullptr, closeDirectly})
                          : nullptr;
    if (file == nullptr) {
        const int code = errno;
        ::close(descriptor);
        errno = code;
    }
    return file;
}

} // namespace

// ---- RandomAccessFile -----------------------------------------------------------------------------

RandomAccessFile::~RandomAccessFile()
{
    close();
}

bool RandomAccessFile::open(const char* path)
{
    close();
    if (path == nullptr || *path == 0 || std::strlen(path) > maximumPathLength)
        return false;
    // Only a regular file has bytes to read at offsets: fopen would also open a folder, and would wait
    // on a named pipe.
    struct stat status;
    if (stat(path, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode) ||
        std::uint64_t(status.st_size) > 0xFFFFFFFFu) {
        std::fclose(file);
        return false;
    }
    handle = file;
    filePath = path;
    fileSize = std::uint32_t(status.st_size);
    return true;
}

void RandomAccessFile::close()
{
    if (handle != nullptr)
        std::fclose(handle);
    handle = nullptr;
    fileSize = 0;
    filePath = "";
}

bool RandomAccessFile::readAt(std::uint64_t offset, std::uint32_t count, void* destination)
{
    if (handle == nullptr || offset > fileSize || count > fileSize - offset)
        return false;
    if (count == 0)
        return true;
    return fseeko(handle, off_t(offset), SEEK_SET) == 0 && std::fread(destination, 1, count, handle) == count;
}

std::unique_ptr<std::uint8_t[]> RandomAccessFile::readBlock(std::uint32_t count, std::uint64_t offset)
{
    // The count usually comes from the file itself: bound it by the file before allocating.
    if (count == 0 || handle == nullptr || offset > fileSize || count > fileSize - offset)
        return nullptr;
    auto block = std::make_unique_for_overwrite<std::uint8_t[]>(count);
    if (!readAt(offset, count, block.get()))
        return nullptr;
    return block;
}

bool RandomAccessFile::readChunkHeader(std::uint64_t offset, char (&id)[4], std::uint32_t& size)
{
    std::uint8_t bytes[8];
    if (!readAt(offset, 8, bytes))
        return false;
    std::memcpy(id, bytes, 4);
    size = littleEndian32(bytes + 4);
    return true;
}

bool RandomAccessFile::readUnsigned(std::uint64_t offset, std::uint32_t& value)
{
    std::uint8_t bytes[4];
    if (!readAt(offset, 4, bytes))
        return false;
    value = littleEndian32(bytes);
    return true;
}

// ---- StringFile: opening and closing --------------------------------------------------------------

StringFile::StringFile(const char* path, unsigned options) : options(options)
{
    openForReading(path);
}

StringFile::StringFile() = default;

StringFile::~StringFile()
{
    // While an exception leaves the writer's scope the text is incomplete: keep the previous file.
    closeHandle(!writeFailed && std::uncaught_exceptions() <= exceptionsAtOpen);
}

bool StringFile::openForReading(const char* path)
{
    closeHandle(true);
    handle = path != nullptr ? std::fopen(path, "rb") : nullptr;
    // A folder opens on Linux but has no lines; the first read would fail anyway.
    struct stat status;
    if (handle != nullptr && (fstat(fileno(handle), &status) != 0 || S_ISDIR(status.st_mode))) {
        std::fclose(handle);
        handle = nullptr;
    }
    opened = readable = handle != nullptr;
    writable = false;
    cursor = end = 0;
    buffer[0] = 0;
    line.clear();
    afterCarriageReturn = false;
    inBlockComment = false;
    lines = 0;
    return opened;
}

bool StringFile::openForWriting(const char* path, System::Links links)
{
    closeHandle(true);
    opened = readable = writable = false;
    writeFailed = false;
    failure = unsyncedFolder = 0;
    writingPath = "";
    if (path == nullptr || *path == 0) {
        failure = ENOENT;
        return false;
    }

    struct stat status;
    // A device or a pipe (standard output, /dev/null) is written directly, unless links are replaced;
    // a file is replaced only once it was written whole.
    if (links == System::Links::follow && stat(path, &status) == 0 && !S_ISREG(status.st_mode)) {
        handle = openDirectly(path);
        failure = handle == nullptr ? errno : 0;
        writingPath = path;
    } else if (replacement.open(path, links)) {
        handle = replacement.handle();
        writingPath = replacement.target().c_str();
    } else {
        failure = replacement.error();
    }
    opened = writable = handle != nullptr;
    exceptionsAtOpen = std::uncaught_exceptions();
    return opened;
}

void StringFile::close()
{
    const bool wasWriting = writable;
    // After a failed write the text is incomplete: the file is dropped; the failure was raised then.
    if (!closeHandle(!writeFailed) && wasWriting)
        throw Except::IO::DriveAccess::DataWriteFault(
            "StringFile: Unable to complete file '" + writingPath + "'", failure);
}

bool StringFile::closeHandle(bool commit)
{
    bool completed = true;
    if (replacement.isOpen()) {
        handle = nullptr;
        if (commit) {
            completed = replacement.commit();
            failure = completed ? 0 : replacement.error();
            unsyncedFolder = completed ? replacement.folderError() : 0;
        } else {
            replacement.discard();
        }
    } else if (handle != nullptr) {
        if (writable && std::fflush(handle) != 0) {
            completed = false;
            failure = errno;
        }
        if (std::fclose(handle) != 0 && completed) {
            completed = false;
            failure = errno;
        }
        handle = nullptr;
    }
    opened = readable = writable = false;
    return completed;
}

// ---- StringFile: reading --------------------------------------------------------------------------

bool StringFile::refill()
{
    end = std::fread(buffer, 1, bufferSize, handle);
    cursor = 0;
    buffer[end] = 0;
    return end > 0;
}

bool StringFile::readLine(StringTemplate<char>& out)
{
    collectedComments = "";
    if (!readable)
        return false;
    for (;;) {
        if (cursor >= end && !refill())
            break;
        // The LF of a CR LF pair, also when a refill fell between the two.
        if (afterCarriageReturn && buffer[cursor] == '\n') {
            afterCarriageReturn = false;
            ++cursor;
            continue;
        }
        const std::size_t start = cursor;
        const std::size_t stop = findLineEnd(buffer, start, end);
        if (stop > start)
            afterCarriageReturn = false;
        if (stop == end) {
            line.append(buffer + start, stop - start);
            cursor = end;
            continue;
        }
        ++lines;
        afterCarriageReturn = buffer[stop] == '\r';
        cursor = stop + 1;
        // The common line lies whole in the buffer and holds no comment marker: it needs no working copy.
        if (line.empty() && !inBlockComment &&
            ((options & (StripLineComments | StripBlockComments)) == 0 ||
             std::memchr(buffer + start, '/', stop - start) == nullptr)) {
            if (stop == start && (options & ReturnEmptyLines) == 0)
                continue;
            out.assignRange(buffer + start, unsigned(stop - start));
            return true;
        }
        line.append(buffer + start, stop - start);
        if ((!line.empty() && stripComments(line)) || (options & ReturnEmptyLines) != 0)
            return finishLine(out);
        line.clear();
    }
    // The last line has no line end; it does not count.
    if (!line.empty())
        stripComments(line);
    return finishLine(out) && !out.isEmpty();
}

bool StringFile::finishLine(StringTemplate<char>& out)
{
    out.assignRange(line.data(), unsigned(line.size()));
    line.clear();
    return true;
}

void StringFile::collect(const std::string& text, std::size_t from, std::size_t to)
{
    collectedComments += ' ';
    collectedComments += StringTemplate<char>(unsigned(to - from), text.data() + from);
}

bool StringFile::stripComments(std::string& text)
{
    const bool lineComments = (options & StripLineComments) != 0;
    const bool blockComments = (options & StripBlockComments) != 0;
    const bool collecting = (options & CollectComments) != 0;
    // A line that begins inside a block comment has its comment start at its first character.
    std::size_t commentStart = 0;
    std::size_t innerStart = 0;
    std::size_t searchFrom = 0;
    for (;;) {
        if (inBlockComment) {
            // The end marker is looked for after the opening one, so "/*/" does not close itself.
            const std::size_t close = text.find("*/", innerStart);
            if (close == std::string::npos) {
                if (collecting)
                    collect(text, innerStart, text.size());
                text.erase(commentStart);
                return !text.empty();
            }
            if (collecting)
                collect(text, innerStart, close);
            text.erase(commentStart, close + 2 - commentStart);
            inBlockComment = false;
            // The text before the comment holds no marker; two halves joined by the removal do not form one.
            searchFrom = commentStart;
        }
        const std::size_t lineAt = lineComments ? text.find("//", searchFrom) : std::string::npos;
        const std::size_t blockAt = blockComments ? text.find("/*", searchFrom) : std::string::npos;
        if (blockAt != std::string::npos && (lineAt == std::string::npos || blockAt < lineAt)) {
            commentStart = blockAt;
            innerStart = blockAt + 2;
            inBlockComment = true;
            continue;
        }
        if (lineAt != std::string::npos) {
            if (collecting)
                collect(text, lineAt + 2, text.size());
            text.erase(lineAt);
        }
        return !text.empty();
    }
}

// ---- StringFile: writing --------------------------------------------------------------------------

void StringFile::raiseByteCountFault(std::size_t count)
{
    writeFailed = true;
    throw Except::IO::DriveAccess::DataWriteFault("StringFile: Unable to write " +
                                                      StringTemplate<char>(static_cast<long long>(count)) +
                                                      " byte(s) to file",
                                                  failure);
}

void StringFile::writeBlock(const char* bytes, std::size_t count)
{
    if (handle == nullptr || !writable) {
        failure = 0;
        raiseByteCountFault(count);
    }
    if (std::fwrite(bytes, 1, count, handle) != count) {
        failure = errno;
        raiseByteCountFault(count);
    }
}

StringFile& StringFile::operator<<(const char* text)
{
    if (!writable || text == nullptr)
        return *this;
    if (std::fputs(text, handle) == EOF) {
        writeFailed = true;
        failure = errno;
        // A writer's whole block may be one text: the message quotes its start only.
        static constexpr std::size_t quoted = 60;
        const std::size_t length = std::strlen(text);
        const StringTemplate<char> start(static_cast<unsigned>(std::min(length, quoted)), text);
        throw Except::IO::DriveAccess::DataWriteFault("StringFile::operator <<: Unable to write string '" +
                                                          start + (length > quoted ? "..." : "") +
                                                          "' to file",
                                                      failure);
    }
    return *this;
}

StringFile& StringFile::operator<<(const StringTemplate<char>& text)
{
    if (writable)
        writeBlock(text.c_str(), text.length());
    return *this;
}

StringFile& StringFile::operator<<(char character)
{
    if (writable)
        writeBlock(&character, 1);
    return *this;
}

// A line break on a file that is not open for writing is a failed write, not a silent no-op.
StringFile& StringFile::operator<<(TLineBreak)
{
    writeBlock("\r\n", 2);
    return *this;
}

StringFile& StringFile::operator<<(TIndentation indent)
{
    static constexpr char tabs[16] = {'\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t',
                                      '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t'};
    if (!writable)
        return *this;
    unsigned remaining = indent.count;
    while (remaining > 16) {
        writeBlock(tabs, 16);
        remaining -= 16;
    }
    if (remaining > 0)
        writeBlock(tabs, remaining);
    return *this;
}
