// How opening and closing a map grow with the map: maps of 100,000 and 1,000,000 effect volumes of
// distinct names, loaded through the shell (the document and its console tree) and unloaded with
// "/NAME/unload", headless with the fake backend. Reported: each time at 1M over the same time at 100k
// (10 for a cost that grows as the map does), the time to quit with the large map open, and the peak
// heap and resident memory of the large load, also per volume. Each time is the quickest of three runs.
// Console lines go to /dev/null.
#include "app/resource_classes/map/map_class.h"
#include "app/shell.h"
#include "engine/interface/console.h"
#include "heap_meter.h"
#include "map_bench_support.h"
#include "platform/core_services.h"
#include "platform/fake_backend.h"
#include "platform/platform.h"
#include "resident_peak.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <malloc.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double secondsOf(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

template <typename Work> double timed(Work work)
{
    const auto start = Clock::now();
    work();
    return secondsOf(Clock::now() - start);
}

void bigMapLoadAndUnload(benchmark::State& state)
{
    constexpr unsigned sizes[2] = {100000, 1000000};
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vestrel_map_size_bench";
    std::filesystem::create_directories(folder);
    std::string names[2], paths[2];
    for (unsigned i = 0; i < 2; ++i) {
        names[i] = "volumes" + std::to_string(sizes[i]);
        paths[i] = (folder / (names[i] + ".map")).string();
        MapBench::writeVolumeMap(paths[i], sizes[i],
                                 [](std::ostream& out, unsigned n) { out << "pit" << n; });
    }
    Platform::useBackend(std::make_unique<Platform::FakeBackend>(5000));
    Platform::installCoreServices();
    App::defineShellCommands();
    App::resourceClasses = {&App::mapClass()};
    App::mapClass().registerExtensions();
    std::fflush(stdout);
    const int output = ::dup(1);
    std::freopen("/dev/null", "w", stdout);

    const auto load = [&](unsigned i) {
        App::loadResource(paths[i].c_str());
        Engine::console().history.clear();
    };
    const auto unload = [&](unsigned i) {
        App::executeLine(("/" + names[i] + "/unload").c_str());
        Engine::console().history.clear();
    };
    // An untimed first load: the code runs warm for both sizes.
    load(0);
    unload(0);
    // The quickest of the runs: the machine's other work only ever adds time.
    double loadSeconds[2] = {1e9, 1e9}, unloadSeconds[2] = {1e9, 1e9};
    for (auto _ : state) {
        for (unsigned i = 0; i < 2; ++i) {
            // Each load starts from a heap that gave its free pages back, as in a new editor: a load
            // reusing the pages an earlier one touched would skip the page faults a first one pays.
            malloc_trim(0);
            loadSeconds[i] = std::min(loadSeconds[i], timed([&] { load(i); }));
            unloadSeconds[i] = std::min(unloadSeconds[i], timed([&] { unload(i); }));
        }
    }
    // Untimed: the peak memory of the large load, then quitting with the large map open.
    THeapUse heap{};
    const double residentMegabytes = residentPeakMegabytes([&] { heap = measureHeap([&] { load(1); }); });
    const double quitSeconds = timed([] { App::unloadAll(); });

    std::fflush(stdout);
    ::dup2(output, 1);
    ::close(output);
    CLI::interpretor().reset();
    App::classByExtension.clear();
    App::resourceClasses.clear();
    Platform::shutdown();
    std::filesystem::remove_all(folder);

    state.counters["load_100k_s"] = loadSeconds[0];
    state.counters["load_1M_s"] = loadSeconds[1];
    state.counters["unload_100k_s"] = unloadSeconds[0];
    state.counters["unload_1M_s"] = unloadSeconds[1];
    state.counters["load_ratio"] = loadSeconds[1] / loadSeconds[0];
    state.counters["unload_ratio"] = unloadSeconds[1] / unloadSeconds[0];
    state.counters["quit_1M_s"] = quitSeconds;
    state.counters["peak_heap_1M_MB"] = double(heap.peakBytes) / (1024.0 * 1024.0);
    state.counters["heap_per_volume_B"] = double(heap.peakBytes) / sizes[1];
    state.counters["peak_resident_1M_MB"] = residentMegabytes;
}

BENCHMARK(bigMapLoadAndUnload)->Unit(benchmark::kSecond)->Iterations(3);

} // namespace
