// Shared by the tests that read what was printed: the console's lines, taken from it.
#pragma once

#include "engine/interface/console.h"

#include <string>
#include <vector>

namespace EngineTesting {

// The lines printed since the last call, one per row the console keeps, which it gives up.
inline std::vector<std::string> takeConsoleLines()
{
    Engine::ConsoleWindow& console = Engine::console();
    std::vector<std::string> lines;
    for (unsigned i = 0; i < console.history.count(); ++i)
        lines.push_back(console.history[i].c_str());
    console.history.clear();
    return lines;
}

} // namespace EngineTesting
