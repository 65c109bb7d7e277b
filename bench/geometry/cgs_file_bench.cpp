// Saving and loading a CGS geometry of 2 million vertices and 4 million triangles, against writing the
// same bytes with the same durability (fwrite, fsync, rename) and reading them with fread into a newly
// allocated block. The process's peak resident memory is reported with each run: the save streams its
// chunks into the file, so it adds only bounded buffers to the geometry.
#include "compare.h"
#include "geometry/cgs_file.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Geometry = CGS::Geometry<CGS::StdDef>;

constexpr unsigned gridWidth = 1000;
constexpr unsigned gridHeight = 2000; // 2,000,000 vertices, 3,994,002 triangles
constexpr unsigned hullWidth = 250;   // the visual hull: 250 x 500 vertices
constexpr unsigned hullHeight = 500;

// A height field drawn by one render object (position, normal, one texture layer per vertex), with a
// coarser visual hull over the same area.
void buildTerrain(Geometry& geometry)
{
    geometry.object_field.setSize(1);
    auto& terrain = geometry.object_field[0];
    terrain.name = "terrain";
    terrain.vs_hull_field.setSize(1);
    auto& hull = terrain.vs_hull_field[0];
    hull.vertex_field.setSize(hullWidth * hullHeight);
    for (unsigned y = 0; y < hullHeight; ++y) {
        for (unsigned x = 0; x < hullWidth; ++x) {
            auto& vertex = hull.vertex_field[y * hullWidth + x];
            vertex.index = y * hullWidth + x;
            vertex.position[0] = static_cast<float>(x);
            vertex.position[1] = static_cast<float>((x * 7 + y * 3) % 11);
            vertex.position[2] = static_cast<float>(y);
        }
    }
    hull.triangle_field.setSize(2 * (hullWidth - 1) * (hullHeight - 1));
    unsigned t = 0;
    for (unsigned y = 0; y + 1 < hullHeight; ++y) {
        for (unsigned x = 0; x + 1 < hullWidth; ++x) {
            auto* corner = &hull.vertex_field[y * hullWidth + x];
            for (auto* triangle : {&hull.triangle_field[t], &hull.triangle_field[t + 1]}) {
                triangle->index = t++;
                triangle->v[0] = corner;
            }
            hull.triangle_field[t - 2].v[1] = corner + hullWidth;
            hull.triangle_field[t - 2].v[2] = corner + 1;
            hull.triangle_field[t - 1].v[1] = corner + hullWidth;
            hull.triangle_field[t - 1].v[2] = corner + hullWidth + 1;
        }
    }

    geometry.material_field.setSize(1);
    auto& material = geometry.material_field[0];
    material.name = "ground";
    material.coord_layers = 1;
    material.object_field.setSize(1);
    auto& renderObject = material.object_field[0];
    renderObject.targetName = "terrain";
    CGS::VertexPool::setSize(renderObject.vpool, gridWidth * gridHeight, 1, CGS::VertexPool::NormalFlag);
    float* vertex = renderObject.vpool.vdata.data();
    for (unsigned y = 0; y < gridHeight; ++y) {
        for (unsigned x = 0; x < gridWidth; ++x) {
            const float values[8] = {static_cast<float>(x),
                                     static_cast<float>((x ^ y) % 13),
                                     static_cast<float>(y),
                                     0,
                                     1,
                                     0,
                                     x / 64.0f,
                                     y / 64.0f};
            for (float value : values)
                *vertex++ = value;
        }
    }
    renderObject.triangles = 2 * (gridWidth - 1) * (gridHeight - 1);
    renderObject.indices.setSize(3 * renderObject.triangles);
    unsigned* index = renderObject.indices.data();
    for (unsigned y = 0; y + 1 < gridHeight; ++y) {
        for (unsigned x = 0; x + 1 < gridWidth; ++x) {
            const unsigned corner = y * gridWidth + x;
            for (unsigned value : {corner, corner + gridWidth, corner + 1, corner + 1, corner + gridWidth,
                                   corner + gridWidth + 1})
                *index++ = value;
        }
    }
    geometry.remap(-1);
}

class BenchFolder
{
public:
    BenchFolder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/vestrel-bench-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            root = pattern;
    }
    ~BenchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::string path(const char* name) const { return root + "/" + name; }

private:
    std::string root;
};

void reportPeakMemory(benchmark::State& state, std::uint64_t fileBytes)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024;
    state.counters["file_MiB"] = static_cast<double>(fileBytes) / (1 << 20);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileBytes));
}

// A save writes a new file, flushes it to the disk with fsync and renames it over the old one, so a
// failed save or a crash loses nothing; the reference does the same with the same bytes. The fsync and
// the freeing of the replaced file are most of the time of both sides, and whichever side runs first
// pays for the file the other side replaced just before, so the order alternates.
void BM_SaveAgainstFwrite(benchmark::State& state)
{
    Geometry geometry;
    buildTerrain(geometry);
    BenchFolder folder;
    const std::string path = folder.path("terrain.cgs");
    const std::string plain = folder.path("plain.bin");
    const std::string plainTemporary = folder.path(".plain.bin.new");
    if (!CGS::saveToFile(geometry, path.c_str())) {
        state.SkipWithError("the geometry could not be saved");
        return;
    }
    std::vector<unsigned char> bytes;
    {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        bytes.resize(std::filesystem::file_size(path));
        benchmark::DoNotOptimize(std::fread(bytes.data(), 1, bytes.size(), file));
        std::fclose(file);
    }
    compareRunsAlternating(
        state, [&] { benchmark::DoNotOptimize(CGS::saveToFile(geometry, path.c_str())); },
        [&] {
            std::FILE* file = std::fopen(plainTemporary.c_str(), "wb");
            benchmark::DoNotOptimize(std::fwrite(bytes.data(), 1, bytes.size(), file));
            std::fflush(file);
            fsync(fileno(file));
            std::fclose(file);
            std::rename(plainTemporary.c_str(), plain.c_str());
        });
    reportPeakMemory(state, bytes.size());
}

// The chunk tree in memory, as a geometry embedded in a larger file is assembled, without the file.
void BM_AssembleTree(benchmark::State& state)
{
    Geometry geometry;
    buildTerrain(geometry);
    for (auto _ : state) {
        RiffChunk root(nullptr, "RIFF", nullptr, 0);
        CGS::saveEmbedded(geometry, root);
        benchmark::DoNotOptimize(root.computeSize(true));
    }
}

void BM_LoadAgainstFread(benchmark::State& state)
{
    BenchFolder folder;
    const std::string path = folder.path("terrain.cgs");
    {
        Geometry geometry;
        buildTerrain(geometry);
        if (!CGS::saveToFile(geometry, path.c_str())) {
            state.SkipWithError("the geometry could not be saved");
            return;
        }
    }
    const std::uint64_t fileBytes = std::filesystem::file_size(path);
    compareRunsSideBySide(
        state,
        [&] {
            auto geometry = std::make_unique<Geometry>();
            benchmark::DoNotOptimize(CGS::loadFromFile(*geometry, path.c_str()));
        },
        [&] {
            // A new block for every load, as the geometry's arrays are new for every load.
            const auto bytes = std::make_unique_for_overwrite<unsigned char[]>(fileBytes);
            std::FILE* file = std::fopen(path.c_str(), "rb");
            benchmark::DoNotOptimize(std::fread(bytes.get(), 1, fileBytes, file));
            std::fclose(file);
            benchmark::DoNotOptimize(bytes.get());
        });
    reportPeakMemory(state, fileBytes);
}

} // namespace

BENCHMARK(BM_SaveAgainstFwrite)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_AssembleTree)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadAgainstFread)->Unit(benchmark::kMillisecond)->Iterations(3);
