// What a traced run costs: a LogFile line (flushed at every write) against the same line through a
// buffered FILE*. The "ratio" counter gives LogFile time over buffered time.
#include "general/log_file.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

// Writes the same line through both loggers in each iteration, timing them separately with a
// steady clock, and reports the averages and their ratio as counters. The files live in a
// temporary folder that is removed at the end.
void LogFileAgainstBufferedFile(benchmark::State& state)
{
    // A writable array, because mkdtemp replaces the six X characters in place with the name it
    // chose.
    char folder[] = "/tmp/vestrel_log_bench_XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string logPath = std::string(folder) + "/trace.log";
    const std::string bufferedPath = std::string(folder) + "/buffered.log";
    const char* message = "OBJ: face 123456 refers to vertex 654321 of group 'wheel_front_left'";
    {
        LogFile log(logPath.c_str());
        std::FILE* buffered = std::fopen(bufferedPath.c_str(), "wb");
        using Clock = std::chrono::steady_clock;
        Clock::duration logTime{}, bufferedTime{};
        for (auto _ : state) {
            const auto start = Clock::now();
            // Text and line end are two separate calls, and both fall within the first interval.
            log.write(message);
            log.newLine();
            const auto middle = Clock::now();
            std::fputs(message, buffered);
            std::fputc('\n', buffered);
            const auto end = Clock::now();
            logTime += middle - start;
            bufferedTime += end - middle;
        }
        // Closing writes out what is still buffered, and this last write lies outside the timed
        // intervals.
        std::fclose(buffered);
        const double logSeconds = std::chrono::duration<double>(logTime).count();
        const double bufferedSeconds = std::chrono::duration<double>(bufferedTime).count();
        // kAvgIterations divides by the iteration count: 0.002 s over 1,000 iterations gives 2,000
        // ns.
        state.counters["logfile_ns"] =
            benchmark::Counter(logSeconds * 1e9, benchmark::Counter::kAvgIterations);
        state.counters["buffered_ns"] =
            benchmark::Counter(bufferedSeconds * 1e9, benchmark::Counter::kAvgIterations);
        state.counters["ratio"] = bufferedSeconds > 0 ? logSeconds / bufferedSeconds : 0;
    }
    // Runs after the block above has destroyed the log. The files go first, since rmdir removes
    // only an empty folder.
    unlink(logPath.c_str());
    unlink(bufferedPath.c_str());
    rmdir(folder);
}
BENCHMARK(LogFileAgainstBufferedFile);

} // namespace
