// The line tokenizer on OBJ-like lines beside a plain split of a string_view at blanks (views only, no
// strings made): the price of trimming, quotes and one string per token.
#include "string/string_list.h"

#include "compare.h"

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The fixed seed gives the same lines on every run of one build. Of the 256 lines, 128 are "v", 64
// "vt" and 64 "f".
std::vector<std::string> makeObjLines()
{
    std::mt19937 generator(23);
    std::uniform_real_distribution<double> coordinate(-100, 100);
    std::uniform_int_distribution<int> index(1, 100000);
    std::vector<std::string> lines;
    // The longest line is a face with nine six-digit indices: 2 + 3 * 20 + 2 + 2 = 66 characters
    // and the terminator, so nothing is truncated.
    char area[128];
    for (int i = 0; i < 256; ++i) {
        switch (i % 4) {
        case 0:
        case 1:
            // The order in which the arguments draw from the generator is left to the compiler, so
            // numbers may trade places between builds. Both sides still read the same lines.
            std::snprintf(area, sizeof area, "v %.6f %.6f %.6f\r\n", coordinate(generator),
                          coordinate(generator), coordinate(generator));
            break;
        case 2:
            std::snprintf(area, sizeof area, "vt %.6f %.6f\r\n", coordinate(generator) / 100,
                          coordinate(generator) / 100);
            break;
        default:
            std::snprintf(area, sizeof area, "f %d/%d/%d %d/%d/%d %d/%d/%d\r\n", index(generator),
                          index(generator), index(generator), index(generator), index(generator),
                          index(generator), index(generator), index(generator), index(generator));
            break;
        }
        lines.emplace_back(area);
    }
    return lines;
}

void objLines(benchmark::State& state)
{
    const std::vector<std::string> lines = makeObjLines();
    Tokenizer::Configuration configuration;
    configuration.setSeparators(" ");
    configuration.setTrimmed(" \r\n");
    // The generated lines hold no quotes or backslashes, so these settings add only the cost of
    // looking for them.
    configuration.setQuotes("'\"");
    configuration.escape = '\\';
    configuration.splitAtQuotes = true;
    // The list and the views live outside the lambdas and are cleared on each call; the vector
    // keeps its capacity, so after the first calls it no longer allocates.
    StringList list;
    std::vector<std::string_view> views;
    compareSideBySide(
        state,
        [&](int i) {
            const std::string& line = lines[static_cast<std::size_t>(i)];
            list.clear();
            Tokenizer::tokenize(line.c_str(), static_cast<unsigned>(line.size()), list, configuration);
            benchmark::DoNotOptimize(list.count());
        },
        [&](int i) {
            // The views point into the strings of lines, which outlive them, so nothing is copied.
            std::string_view line = lines[static_cast<std::size_t>(i)];
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
                line.remove_suffix(1);
            views.clear();
            std::size_t start = 0;
            // The bound includes the size itself: a line ending in a blank leaves start there,
            // find then reports npos, nothing is stored and start moves past the end. For "vt 1 2"
            // the blanks are taken at 2, 4 and 6, the last standing for the end of the line, and
            // start = 7 stops the loop.
            while (start <= line.size()) {
                std::size_t blank = line.find(' ', start);
                if (blank == std::string_view::npos)
                    blank = line.size();
                // Leading or doubled blanks give an empty piece, which is dropped.
                if (blank > start)
                    views.push_back(line.substr(start, blank - start));
                start = blank + 1;
            }
            benchmark::DoNotOptimize(views.size());
        });
}

BENCHMARK(objLines)->Name("Tokenizer/ObjLines/VersusStringViewSplit");

} // namespace
