// A crafted CGS file whose load has a line for each of many chunks, for the tests of the paths that
// print a load's lines.
#pragma once

#include "io/riff_handler.h"

#include <string>

namespace TestSupport {

// Writes one object "body", whose LIST (at offset 44) holds count ANIM chunks "a" that no wheel record
// takes: its load has a line for each, the first at offset 52, each 10 bytes after the one before.
inline bool writeStrayAnimatorsFile(const std::string& path, unsigned count)
{
    RiffChunk top(nullptr, "RIFF", nullptr, 0);
    top.append("DATA", "OBJECTS ", 8);
    RiffChunk& section = *top.append("LIST", nullptr, 0);
    section.append("OBJ ", "body", 4);
    RiffChunk& body = *section.append("LIST", nullptr, 0);
    for (unsigned i = 0; i < count; ++i)
        body.append("ANIM", "a", 1);
    return top.writeFile(path.c_str());
}

} // namespace TestSupport
