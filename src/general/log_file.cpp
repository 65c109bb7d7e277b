// The trace logs: opened once at the first write of a run, flushed after every write.
#include "general/log_file.h"

#include <cstring>
#include <utility>

LogFile cgsLog("cgs.log");
LogFile mapLog("map.log");
LogFile openglLog("opengl.log");
LogFile configurationLog("configuration.log");

LogFile& compressionLog()
{
    static LogFile log("compression.log");
    return log;
}

LogFile::LogFile(std::string fileName, Opening opening)
    : fileName(std::move(fileName)), truncate(opening == Opening::Truncate)
{
}

LogFile::~LogFile()
{
    if (file != nullptr)
        std::fclose(file);
}

bool LogFile::open()
{
    if (file != nullptr)
        return true;
    // One attempt per run, whatever its outcome (intended): a log that failed stays unwritten.
    if (!openPending)
        return false;
    openPending = false;
    file = std::fopen(fileName.c_str(), truncate ? "wb" : "ab");
    return file != nullptr;
}

bool LogFile::write(const char* text)
{
    return writeText(text != nullptr ? text : "",
                     text != nullptr ? static_cast<unsigned>(std::strlen(text)) : 0);
}

bool LogFile::write(std::string_view text)
{
    return writeText(text.data(), static_cast<unsigned>(text.size()));
}

bool LogFile::writeIndent()
{
    for (unsigned i = 0; i < indentLevel; ++i)
        if (std::fputc('\t', file) == EOF)
            return false;
    return true;
}

bool LogFile::writeText(const char* text, unsigned length)
{
    if (!open())
        return false;
    for (;;) {
        // A line's indent is written with its first character, so a text ending in a line break
        // leaves no trailing indent and the next line takes the level in force when it is written.
        if (length == 0)
            return std::fflush(file) == 0;
        if (atLineStart) {
            if (!writeIndent())
                return false;
            atLineStart = false;
        }
        const char* lineBreak = static_cast<const char*>(std::memchr(text, '\n', length));
        if (lineBreak == nullptr) {
            if (std::fwrite(text, 1, length, file) != length)
                return false;
            // The bytes are only in the file once flushed: a failed flush is a failed write.
            return std::fflush(file) == 0;
        }
        const unsigned lineLength = static_cast<unsigned>(lineBreak - text) + 1;
        if (std::fwrite(text, 1, lineLength, file) != lineLength)
            return false;
        atLineStart = true;
        text += lineLength;
        length -= lineLength;
    }
}

LogFile& LogFile::newLine()
{
    if (open()) {
        std::fputc('\n', file);
        std::fflush(file);
        atLineStart = true;
    }
    return *this;
}
