// The OBJ importer on large generated models: the whole import against assimp, the file read and
// parse against tinyobjloader, each stage's time and each side's peak memory; a torus written in
// blocks, imported whole; the hull stage of many groups against one group; the welding table against
// std::unordered_map.
#include "compare.h"
#include "general/parallel_for.h"
#include "geometry/converter/obj_block_model.h"
#include "geometry/converter/obj_converter.h"
#include "geometry/converter/obj_model_text.h"
#include "image/png_cpp.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <tiny_obj_loader.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration span)
{
    return std::chrono::duration<double>(span).count();
}

// The models live in a temporary folder, each written once per run of the benchmark program by
// writeModel(path).
template <typename Writer> std::string modelPath(const char* name, Writer writeModel)
{
    static std::map<std::string, std::string> made;
    auto found = made.find(name);
    if (found != made.end())
        return found->second;
    const std::string folder =
        std::filesystem::temp_directory_path().string() + "/vestrel-obj-bench-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/" + name + ".obj";
    writeModel(path);
    made[name] = path;
    static const bool cleanup = [] {
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(std::filesystem::temp_directory_path().string() +
                                            "/vestrel-obj-bench-" + std::to_string(getpid()),
                                        ignored);
        });
        return true;
    }();
    (void)cleanup;
    return path;
}

std::string modelPath(const char* name, const ObjModelText::TModel& model)
{
    return modelPath(name, [&model](const std::string& path) { ObjModelText::write(path, model); });
}

// The highest resident set size seen while it lives, above the size at its start, in megabytes.
class PeakMemory
{
public:
    // Freed memory goes back to the system first, so that each side starts from the same floor.
    PeakMemory() : base((malloc_trim(0), resident())), peak(base)
    {
        sampler = std::thread([this] {
            while (!stop.load()) {
                const long now = resident();
                if (now > peak.load())
                    peak.store(now);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~PeakMemory() { finish(); }
    double finish()
    {
        if (sampler.joinable()) {
            stop.store(true);
            sampler.join();
            const long now = resident();
            if (now > peak.load())
                peak.store(now);
        }
        return double(peak.load() - base) * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
    }

private:
    static long resident()
    {
        long size = 0, pages = 0;
        std::FILE* file = std::fopen("/proc/self/statm", "r");
        if (file != nullptr) {
            if (std::fscanf(file, "%ld %ld", &size, &pages) != 2)
                pages = 0;
            std::fclose(file);
        }
        return pages;
    }

    long base;
    std::atomic<long> peak;
    std::atomic<bool> stop{false};
    std::thread sampler;
};

// Remembers when each status line of the import arrived.
class StageClock : public Converter::ProgressCallback
{
public:
    void message(const StringTemplate<char>& text) override
    {
        marks.emplace_back(text.c_str(), Clock::now());
    }
    // Seconds from the first line beginning with from to the first later line beginning with to.
    double span(const std::string& from, const std::string& to) const
    {
        for (std::size_t i = 0; i < marks.size(); ++i)
            if (marks[i].first.rfind(from, 0) == 0)
                for (std::size_t j = i + 1; j < marks.size(); ++j)
                    if (marks[j].first.rfind(to, 0) == 0)
                        return seconds(marks[j].second - marks[i].second);
        return 0;
    }

    std::vector<std::pair<std::string, Clock::time_point>> marks;
};

double importWithOurs(const std::string& path, StageClock& stages, double& peakMegabytes)
{
    PeakMemory memory;
    const auto start = Clock::now();
    {
        Converter::Geometry geometry;
        if (!Converter::Root::timedRead(&stages, Converter::objConverter(), geometry, path.c_str()))
            std::fprintf(stderr, "import failed: %s\n", Converter::objConverter().errorText().c_str());
        peakMegabytes = memory.finish();
    }
    return seconds(Clock::now() - start);
}

struct TStage
{
    const char* counter;
    const char* from;
    const char* to;
};

// Our import of the file with its time, peak memory and the given stages as counters.
void importStages(benchmark::State& state, const std::string& path, std::initializer_list<TStage> stageSpans)
{
    for (auto _ : state) {
        StageClock stages;
        double peak = 0;
        state.counters["import_s"] = importWithOurs(path, stages, peak);
        state.counters["peak_MB"] = peak;
        for (const TStage& stage : stageSpans)
            state.counters[stage.counter] = stages.span(stage.from, stage.to);
    }
}

// The whole import of about 2 million positions, normals and texture coordinates and 2 million quads
// in 8 groups (about 340 MB of text), against assimp with triangulation and vertex joining; the file
// read and parse against tinyobjloader.
void LargeModel(benchmark::State& state)
{
    const ObjModelText::TModel model{8, 500, 500, false, 2, 0};
    const std::string path = modelPath("large", model);
    for (auto _ : state) {
        StageClock stages;
        double oursPeak = 0;
        const double ours = importWithOurs(path, stages, oursPeak);

        double assimpPeak = 0, assimpSeconds = 0;
        {
            PeakMemory memory;
            const auto start = Clock::now();
            Assimp::Importer importer;
            const aiScene* scene =
                importer.ReadFile(path, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices);
            if (scene == nullptr)
                std::fprintf(stderr, "assimp failed: %s\n", importer.GetErrorString());
            importer.FreeScene();
            assimpSeconds = seconds(Clock::now() - start);
            assimpPeak = memory.finish();
        }

        double tinyPeak = 0, tinySeconds = 0;
        {
            PeakMemory memory;
            const auto start = Clock::now();
            tinyobj::attrib_t attributes;
            std::vector<tinyobj::shape_t> shapes;
            std::vector<tinyobj::material_t> materials;
            std::string warning, error;
            const std::string folder = path.substr(0, path.find_last_of('/') + 1);
            if (!tinyobj::LoadObj(&attributes, &shapes, &materials, &warning, &error, path.c_str(),
                                  folder.c_str(), false))
                std::fprintf(stderr, "tinyobjloader failed: %s\n", error.c_str());
            tinySeconds = seconds(Clock::now() - start);
            tinyPeak = memory.finish();
        }

        const double readAndParse = stages.span("Reading data", "Extracted");
        state.counters["import_s"] = ours;
        state.counters["assimp_s"] = assimpSeconds;
        state.counters["assimp_over_ours"] = assimpSeconds / ours;
        state.counters["parse_s"] = readAndParse;
        state.counters["tinyobj_s"] = tinySeconds;
        state.counters["tinyobj_over_parse"] = tinySeconds / readAndParse;
        state.counters["peak_MB"] = oursPeak;
        state.counters["assimp_peak_MB"] = assimpPeak;
        state.counters["tinyobj_peak_MB"] = tinyPeak;
        // The file is read while it is parsed, so the two stages are one.
        state.counters["stage_read_parse_s"] = readAndParse;
        state.counters["stage_weld_s"] = stages.span("Mapping", "Writing materials");
        state.counters["stage_write_s"] = stages.span("Writing materials", "Creating geometric hull");
        state.counters["stage_hull_s"] = stages.span("Creating geometric hull", "Relocating");
        state.counters["stage_relocate_s"] = stages.span("Relocating", "Done");
    }
}
BENCHMARK(LargeModel)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The same large model without normals: the generation stage.
void NormalGeneration(benchmark::State& state)
{
    const ObjModelText::TModel model{8, 350, 350, false, 2, 0};
    const std::string source = modelPath("normals", model);
    const std::string path = source + ".plain.obj";
    if (!std::filesystem::exists(path)) {
        // The model's text without its "vn" lines.
        std::FILE* in = std::fopen(source.c_str(), "rb");
        std::FILE* out = std::fopen(path.c_str(), "wb");
        char line[512];
        while (std::fgets(line, sizeof line, in) != nullptr)
            if (line[0] != 'v' || line[1] != 'n')
                std::fputs(line, out);
        std::fclose(in);
        std::fclose(out);
    }
    importStages(state, path, {{"stage_normals_s", "Generating normals", "Extracted"}});
}
BENCHMARK(NormalGeneration)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A 300 x 300-quad torus of about 14 MB, its positions, normals and texture coordinates in three
// blocks and its quads in 8 groups, imported whole. The serial run keeps every loop of the import on
// the calling thread: the one to count instructions with, e.g. valgrind --tool=callgrind
// --toggle-collect='Converter::Root::timedRead*' ... --benchmark_filter=BlockTorus/serial.
void BlockTorus(benchmark::State& state, unsigned threadLimit)
{
    const std::string path = modelPath("blocks", [](const std::string& file) {
        ObjBlockModel::write(file, {300, 8});
    });
    std::optional<System::ParallelismLimit> limit;
    if (threadLimit > 0)
        limit.emplace(threadLimit);
    for (auto _ : state) {
        StageClock stages;
        const auto start = Clock::now();
        {
            Converter::Geometry geometry;
            if (!Converter::Root::timedRead(&stages, Converter::objConverter(), geometry, path.c_str()))
                std::fprintf(stderr, "import failed: %s\n", Converter::objConverter().errorText().c_str());
        }
        state.counters["import_s"] = seconds(Clock::now() - start);
        state.counters["parse_s"] = stages.span("Reading data", "Extracted");
    }
}
BENCHMARK_CAPTURE(BlockTorus, parallel, 0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BlockTorus, serial, 1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The hull stage of 10,000 groups over 1 million positions against the same lattice in one group.
void HullOfManyGroups(benchmark::State& state)
{
    const std::string many = modelPath("groups", ObjModelText::TModel{10000, 10, 10, false, 1, 0});
    const std::string one = modelPath("group", ObjModelText::TModel{1, 1000, 1000, false, 1, 0});
    for (auto _ : state) {
        StageClock manyStages, oneStage;
        double peak = 0;
        importWithOurs(many, manyStages, peak);
        importWithOurs(one, oneStage, peak);
        const double manyHull = manyStages.span("Creating geometric hull", "Relocating");
        const double oneHull = oneStage.span("Creating geometric hull", "Relocating");
        state.counters["hull_10000_groups_s"] = manyHull;
        state.counters["hull_1_group_s"] = oneHull;
        state.counters["ratio"] = manyHull / oneHull;
    }
}
BENCHMARK(HullOfManyGroups)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A small model whose material has a 2048 x 2048 colour map, a transparency map and a bump map of
// that size: loading, merging and the PNG encoding of the two textures.
void TextureMaps(benchmark::State& state)
{
    const std::string path = modelPath("maps", ObjModelText::TModel{1, 4, 4, false, 1, 0});
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const unsigned side = 2048;
    const char* names[3] = {"color.png", "alpha.png", "bump.png"};
    for (unsigned k = 0; k < 3; ++k) {
        const std::string mapPath = folder + "/" + names[k];
        if (std::filesystem::exists(mapPath))
            continue;
        GenericImage image(side, side, k == 0 ? 3 : 1);
        for (unsigned y = 0; y < side; ++y)
            for (unsigned x = 0; x < side; ++x) {
                const unsigned char value[3] = {static_cast<unsigned char>((x * 7 + y * 3 + k * 50) % 256),
                                                static_cast<unsigned char>((x ^ y) % 256),
                                                static_cast<unsigned char>((x * y) % 256)};
                image.setPixel(x, y, value);
            }
        std::FILE* file = std::fopen(mapPath.c_str(), "wb");
        ImageFormats::png().saveToFilePointer(image, file);
        std::fclose(file);
    }
    // The model's own library, now with the maps.
    std::FILE* file = std::fopen((path + ".mtl").c_str(), "wb");
    std::fputs("newmtl m0\nmap_Kd color.png\nmap_d alpha.png\nbump bump.png\n", file);
    std::fclose(file);
    importStages(
        state, path,
        {{"stage_load_merge_s", "Loading", "Compressing"}, {"stage_png_color_s", "Compressing", "Parsing"}});
}
BENCHMARK(TextureMaps)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

struct PoolVertexHash
{
    std::size_t operator()(const Converter::PoolVertex& key) const
    {
        return Converter::VertexHash::hash(key);
    }
};

std::vector<Converter::PoolVertex> gridKeys(unsigned side, float spacing)
{
    std::vector<Converter::PoolVertex> keys;
    for (unsigned x = 0; x < side; ++x)
        for (unsigned y = 0; y < side; ++y)
            for (unsigned z = 0; z < 4; ++z)
                keys.push_back({{x * spacing, y * spacing, z * spacing}});
    return keys;
}

// Insert every key, then find every key again, in the welding table and in std::unordered_map with
// the same hash and equality. The probe lengths of the welding table are reported for the keys.
void WeldingTable(benchmark::State& state, std::vector<Converter::PoolVertex> keys)
{
    double meanProbe = 0;
    unsigned longestProbe = 0;
    compareRunsSideBySide(
        state,
        [&] {
            Converter::VertexHashTable<Converter::PoolVertex> table;
            for (const auto& key : keys)
                table.findOrInsert(key);
            unsigned sum = 0, found = 0;
            for (const auto& key : keys)
                sum += table.lookup(key, found) ? found : 0;
            benchmark::DoNotOptimize(sum);
            std::uint64_t total = 0;
            longestProbe = 0;
            for (unsigned i = 0; i < table.capacity(); ++i) {
                const auto& slot = table.slot(i);
                if (!slot.occupied)
                    continue;
                const unsigned home = slot.hash % table.capacity();
                const unsigned length = (i + table.capacity() - home) % table.capacity() + 1;
                total += length;
                longestProbe = std::max(longestProbe, length);
            }
            meanProbe = double(total) / table.count();
        },
        [&] {
            std::unordered_map<Converter::PoolVertex, unsigned, PoolVertexHash> map;
            for (const auto& key : keys)
                map.emplace(key, unsigned(map.size()));
            unsigned sum = 0;
            for (const auto& key : keys)
                sum += map.find(key)->second;
            benchmark::DoNotOptimize(sum);
        },
        double(keys.size()));
    state.counters["mean_probe"] = meanProbe;
    state.counters["longest_probe"] = longestProbe;
}

std::vector<Converter::PoolVertex> randomKeys(unsigned count)
{
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> distribution(-100, 100);
    std::vector<Converter::PoolVertex> keys(count);
    for (auto& key : keys)
        key = {{distribution(generator), distribution(generator), distribution(generator)}};
    return keys;
}

BENCHMARK_CAPTURE(WeldingTable, GridUnitSpacing, gridKeys(500, 1.0f))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WeldingTable, GridQuarterSpacing, gridKeys(500, 0.25f))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WeldingTable, Random, randomKeys(1000000))->Unit(benchmark::kMillisecond);

} // namespace
