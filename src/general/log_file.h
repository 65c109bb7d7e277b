// The plain-text trace logs of the system. A log's file is opened, and emptied, only when the first
// text of a run is written to it, and every write is flushed so that a log survives a crash.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

class LogFile
{
public:
    enum class Opening
    {
        Truncate, // the first write of a run empties the file
        Append,   // the first write of a run appends to what the file holds
    };

    // No file operation happens until the first write. The path is taken as passed, relative paths
    // against the current folder at the first write.
    explicit LogFile(std::string fileName, Opening opening = Opening::Truncate);
    virtual ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Writes the text unchanged, line breaks included, and flushes. False when the file could not be
    // opened (it is tried once per run) or not everything reached the file.
    bool write(const char* text);
    bool write(std::string_view text);
    // Ends the current line and flushes; returns the log so that calls can be chained.
    LogFile& newLine();

    // The number of TAB characters written at the start of every line.
    void setIndentLevel(unsigned level) { indentLevel = level; }

private:
    bool open();
    bool writeText(const char* text, unsigned length);
    bool writeIndent();

    bool openPending = true;
    std::FILE* file = nullptr;
    std::string fileName;
    unsigned indentLevel = 0;
    bool atLineStart = false;
    bool truncate;
};

// The process-wide logs. Each is written by one thread at a time, the thread of the traced work.
extern LogFile cgsLog;           // "cgs.log": geometry documents' scenery traces, the OBJ importer
extern LogFile mapLog;           // "map.log": map documents' scenery traces
extern LogFile openglLog;        // "opengl.log": the renderer's traces while it is verbose
extern LogFile configurationLog; // "configuration.log": set up and never written
// "compression.log": the image compressor's trace, built at its first use.
LogFile& compressionLog();
