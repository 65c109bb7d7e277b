// Reading a text file line by line: StringFile::readLine against std::getline on an ifstream over the
// same OBJ-like file with CR LF line ends. The "ratio" counter gives StringFile time over getline time.
#include "io/file.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Writes a temporary model file, then in each iteration reads it to the end with one reader and
// then the other. Three clock readings split an iteration into two adjacent spans, which are
// summed separately and turned into averages and a ratio after the loop. Opening the file falls
// inside each span. The file and its folder are removed at the end.
void ReadLinesAgainstGetline(benchmark::State& state)
{
    char folder[] = "/tmp/vestrel_file_bench_XXXXXX";
    // mkdtemp replaces the trailing X characters in place, so the template must be a writable
    // array and the path can be built only afterwards.
    if (mkdtemp(folder) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = std::string(folder) + "/model.obj";
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        // Each pass writes two lines, 40000 in all; index 1 gives "v 1.25 3.5 -7.125" and "f 1/1
        // 2/2 3/3".
        for (int index = 0; index < 20000; ++index)
            std::fprintf(file, "v %d.25 %d.5 -%d.125\r\nf %d/%d %d/%d %d/%d\r\n", index, index * 3, index * 7,
                         index, index, index + 1, index + 1, index + 2, index + 2);
        std::fclose(file);
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration oursTime{}, referenceTime{};
    std::size_t lines = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        StringFile ours(path.c_str(), 0);
        StringTemplate<char> line;
        while (ours.readLine(line))
            lines += line.length() != 0;
        const auto middle = Clock::now();
        std::ifstream reference(path, std::ios::binary);
        std::string text;
        while (std::getline(reference, text)) {
            // getline removes only the line feed, so the carriage return is dropped here;
            // otherwise a blank CR LF line would count as non-empty.
            if (!text.empty() && text.back() == '\r')
                text.pop_back();
            lines += !text.empty();
        }
        const auto end = Clock::now();
        oursTime += middle - start;
        referenceTime += end - middle;
    }
    benchmark::DoNotOptimize(lines);
    const double oursSeconds = std::chrono::duration<double>(oursTime).count();
    const double referenceSeconds = std::chrono::duration<double>(referenceTime).count();
    state.counters["stringfile_ms"] =
        benchmark::Counter(oursSeconds * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["getline_ms"] =
        benchmark::Counter(referenceSeconds * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = referenceSeconds > 0 ? oursSeconds / referenceSeconds : 0;
    // The file goes first because rmdir removes only empty folders.
    unlink(path.c_str());
    rmdir(folder);
}
BENCHMARK(ReadLinesAgainstGetline);

} // namespace
