// Loading crafted CGS files whose levels hold many chunks of one kind: OBJ chunks before one LIST (empty,
// or holding as many mountings, unknown chunks or children), ANIM chunks without traces in the animator
// section and in an object, wheel records with and without their bytes, and before one ANIM + LIST
// pair, and wheel animators and children's OBJ chunks that lead to one LIST of traces each, the children
// passed over for an object's LIST at the end. Each layout is loaded at 20,000 and at 200,000 of its chunks
// in one run, and the ratio of the two loads is printed: a load that grows with its file gives about 10.
#include "compare.h"
#include "geometry/cgs_file.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using Geometry = CGS::Geometry<CGS::StdDef>;

std::string chunk(const char* id, const std::string& payload)
{
    std::string bytes(id, 4);
    const auto size = static_cast<std::uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>(size >> (8 * i));
    bytes += payload;
    if (payload.size() % 2 != 0)
        bytes += '\0';
    return bytes;
}

std::string repeated(const std::string& bytes, unsigned count)
{
    std::string all;
    all.reserve(bytes.size() * count);
    for (unsigned i = 0; i < count; ++i)
        all += bytes;
    return all;
}

std::string fileWith(const char* section, const std::string& list)
{
    return chunk("RIFF", chunk("DATA", section) + chunk("LIST", list));
}

// One object whose LIST holds the chunks.
std::string objectHolding(const std::string& chunks)
{
    return fileWith("OBJECTS ", chunk("OBJ ", "body") + chunk("LIST", chunks));
}

struct TLayout
{
    const char* name;
    std::string (*file)(unsigned count);
};

const TLayout layouts[] = {
    {"ObjChunksBeforeOneList",
     [](unsigned count) { return objectHolding(repeated(chunk("OBJ ", "c"), count) + chunk("LIST", "")); }},
    {"AnimsInTheAnimatorSection",
     [](unsigned count) { return fileWith("ANIMATOR", repeated(chunk("ANIM", "a"), count)); }},
    {"WheelRecords",
     [](unsigned count) { return objectHolding(repeated(chunk("WHL2", std::string(144, '\0')), count)); }},
    {"EmptyWheelRecords", [](unsigned count) { return objectHolding(repeated(chunk("WHL2", ""), count)); }},
    {"AnimsInAnObject", [](unsigned count) { return objectHolding(repeated(chunk("ANIM", "a"), count)); }},
    {"ObjChunksBeforeAListOfMountings",
     [](unsigned count) {
         return objectHolding(repeated(chunk("OBJ ", "c"), count) +
                              chunk("LIST", repeated(chunk("MNT ", std::string(56, '\0')), count)));
     }},
    {"ObjChunksBeforeAListOfUnknownChunks",
     [](unsigned count) {
         return objectHolding(repeated(chunk("OBJ ", "c"), count) +
                              chunk("LIST", repeated(chunk("X_01", ""), count)));
     }},
    {"ObjChunksBeforeAListOfChildren",
     [](unsigned count) {
         return objectHolding(repeated(chunk("OBJ ", "c"), count) +
                              chunk("LIST", repeated(chunk("OBJ ", "d") + chunk("LIST", ""), count)));
     }},
    {"WheelRecordsBeforeOnePair",
     [](unsigned count) {
         return objectHolding(repeated(chunk("WHL2", std::string(144, '\0')), count) + chunk("ANIM", "a") +
                              chunk("LIST", chunk("OTR2", std::string(4, '\0'))));
     }},
    {"AnimatorsAndChildrenBeforeTheirTraces",
     [](unsigned count) {
         return objectHolding(repeated(chunk("WHL2", std::string(144, '\0')) + chunk("ANIM", "a") +
                                           chunk("OBJ ", "c") +
                                           chunk("LIST", chunk("OTR2", std::string(4, '\0'))),
                                       count) +
                              chunk("LIST", chunk("META", "")));
     }},
};

std::filesystem::path writeFile(const std::string& name, const std::string& bytes)
{
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("vestrel_growth_" + std::to_string(getpid()) + "_" + name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

void load(const std::filesystem::path& path)
{
    Geometry geometry;
    StringTemplate<char> report;
    if (!CGS::loadFromFile(geometry, path.c_str(), &report))
        std::abort();
    benchmark::DoNotOptimize(geometry.object_field.count());
}

// The time of one load of the file in a child process of its own: what an earlier load left mapped, or
// gave back to the system, would otherwise favour one size over the other.
std::chrono::steady_clock::duration loadInChild(const std::filesystem::path& path)
{
    int channel[2];
    if (pipe(channel) != 0)
        std::abort();
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const auto start = std::chrono::steady_clock::now();
        load(path);
        const std::int64_t elapsed = (std::chrono::steady_clock::now() - start).count();
        _exit(write(channel[1], &elapsed, sizeof elapsed) == sizeof elapsed ? 0 : 1);
    }
    close(channel[1]);
    std::int64_t elapsed = 0;
    const bool read = child > 0 && ::read(channel[0], &elapsed, sizeof elapsed) == sizeof elapsed;
    close(channel[0]);
    int status = 0;
    if (!read || waitpid(child, &status, 0) != child || status != 0)
        std::abort();
    return std::chrono::steady_clock::duration(elapsed);
}

// Ours is the load of 200,000 chunks, the reference the load of 20,000: the ratio is their quotient.
void BM_LoadGrowth(benchmark::State& state, const TLayout& layout)
{
    const std::filesystem::path small =
        writeFile(std::string(layout.name) + "_small.cgs", layout.file(20000));
    const std::filesystem::path large =
        writeFile(std::string(layout.name) + "_large.cgs", layout.file(200000));
    std::chrono::steady_clock::duration smallTime{}, largeTime{};
    for (auto _ : state) {
        smallTime += loadInChild(small);
        largeTime += loadInChild(large);
    }
    reportSideBySide(state, largeTime, smallTime, 1);
    std::filesystem::remove(small);
    std::filesystem::remove(large);
}

const bool registered = [] {
    for (const TLayout& layout : layouts)
        benchmark::RegisterBenchmark(("BM_LoadGrowth/" + std::string(layout.name)).c_str(), BM_LoadGrowth,
                                     layout)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
    return true;
}();

} // namespace
