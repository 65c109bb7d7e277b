// Start-up under an X server: from exec of the built editor, in a copy of data/, to its "System
// ready." line, against a program that opens one window of the console's pixel format through the
// platform layer, swaps it and says "ready". Both are ended once they said it; the peak resident
// memory of each is its own high-water mark (VmHWM), read from /proc just before it is ended: a
// spawned child's ru_maxrss would carry over the benchmark's own. What the mipmaps of the console's
// two textures cost is the difference between a program that loads them after the window as the
// editor does and the same program loading them without mipmaps.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct TStartup
{
    double milliseconds;
    double peakMegabytes;
};

// The process's peak resident memory in megabytes, from the "VmHWM:" line of its status; 0 when it
// cannot be read.
double peakMegabytes(pid_t process)
{
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

// Runs the program in the folder until its standard output holds the line, then ends it. A program
// that ends or stays silent for 60 seconds gives a negative time.
TStartup startUntil(const char* program, const fs::path& folder, const std::string& line,
                    const char* argument = nullptr)
{
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return {-1, 0};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int failure = posix_spawn(&child, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    double milliseconds = -1;
    std::string output;
    pollfd reading{pipeEnds[0], POLLIN, 0};
    while (failure == 0 && ::poll(&reading, 1, 60000) > 0) {
        char bytes[4096];
        const ssize_t count = ::read(pipeEnds[0], bytes, sizeof bytes);
        if (count <= 0)
            break;
        output.append(bytes, std::size_t(count));
        if (output.find(line + "\n") != std::string::npos) {
            milliseconds =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            break;
        }
    }
    ::close(pipeEnds[0]);
    if (failure != 0)
        return {-1, 0};
    const double peak = peakMegabytes(child);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return {milliseconds, peak};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void StartupAgainstABareWindow(benchmark::State& state)
{
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs an X server (run under xvfb-run)");
        return;
    }
    ::setenv("VESTREL_NONINTERACTIVE", "1", 1);
    const fs::path folder =
        fs::temp_directory_path() / ("vestrel_startup_bench_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::copy(VESTREL_DATA, folder, fs::copy_options::recursive);
    constexpr int runs = 10;
    std::vector<double> editorTimes;
    std::vector<double> bareTimes;
    std::vector<double> mipmappedTimes;
    std::vector<double> plainTimes;
    double editorPeak = 0;
    double barePeak = 0;
    for (auto _ : state) {
        for (int i = 0; i < runs; ++i) {
            const TStartup editor = startUntil(VESTREL_EDITOR, folder, "System ready.");
            const TStartup bare = startUntil(VESTREL_BARE_WINDOW, folder, "ready");
            const TStartup mipmapped = startUntil(VESTREL_TEXTURED_WINDOW, folder, "ready");
            const TStartup plain = startUntil(VESTREL_TEXTURED_WINDOW, folder, "ready", "plain");
            if (editor.milliseconds < 0 || bare.milliseconds < 0 || mipmapped.milliseconds < 0 ||
                plain.milliseconds < 0) {
                state.SkipWithError("a program did not start or never said it was ready");
                break;
            }
            editorTimes.push_back(editor.milliseconds);
            bareTimes.push_back(bare.milliseconds);
            mipmappedTimes.push_back(mipmapped.milliseconds);
            plainTimes.push_back(plain.milliseconds);
            editorPeak = std::max(editorPeak, editor.peakMegabytes);
            barePeak = std::max(barePeak, bare.peakMegabytes);
        }
    }
    fs::remove_all(folder);
    if (editorTimes.empty())
        return;
    const double editorMedian = median(editorTimes);
    const double bareMedian = median(bareTimes);
    state.counters["editor_ms"] = editorMedian;
    state.counters["bare_ms"] = bareMedian;
    state.counters["ratio"] = editorMedian / bareMedian;
    state.counters["mipmaps_ms"] = median(mipmappedTimes) - median(plainTimes);
    state.counters["editor_peak_MB"] = editorPeak;
    state.counters["bare_peak_MB"] = barePeak;
}
BENCHMARK(StartupAgainstABareWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
