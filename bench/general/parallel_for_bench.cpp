// parallelFor over an image-sized loop against the same loop run serially; both sides run in one
// benchmark and the "speedup" counter gives serial time over parallel time.
#include "general/parallel_for.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace {

// A per-pixel step of the kind the image operations do: a normal from a height field's neighbours.
void normalRow(const std::vector<float>& height, std::vector<float>& normal, unsigned width, unsigned y)
{
    // At the border the missing neighbour is replaced by the pixel itself, so row 0 uses rows 0
    // and 1 and no index leaves the image.
    const unsigned above = y > 0 ? y - 1 : y;
    // The image is square, so width bounds the rows as well as the columns.
    const unsigned below = y + 1 < width ? y + 1 : y;
    for (unsigned x = 0; x < width; ++x) {
        const unsigned left = x > 0 ? x - 1 : x;
        const unsigned right = x + 1 < width ? x + 1 : x;
        const float dx = height[y * width + right] - height[y * width + left];
        const float dy = height[below * width + x] - height[above * width + x];
        // The 1 under the root is the square of the z component, so the root is at least 1 and the
        // result has unit length. With dx = dy = 2 the root is 3 and the normal is (-2/3, -2/3,
        // 1/3).
        const float inverse = 1.0f / std::sqrt(dx * dx + dy * dy + 1.0f);
        // Writes stay within row y of normal while height is only read, which is what allows rows
        // to run at the same time.
        normal[(y * width + x) * 3 + 0] = -dx * inverse;
        normal[(y * width + x) * 3 + 1] = -dy * inverse;
        normal[(y * width + x) * 3 + 2] = inverse;
    }
}

void ParallelForAgainstSerialLoop(benchmark::State& state)
{
    const unsigned width = static_cast<unsigned>(state.range(0));
    std::vector<float> height(width * width);
    // 977 does not divide the widths used: at 1,024 the pattern shifts by 47 columns per row, so
    // vertical differences are not all zero.
    for (unsigned i = 0; i < height.size(); ++i)
        height[i] = std::sin(static_cast<float>(i % 977) * 0.01f);
    std::vector<float> normal(width * width * 3);

    using Clock = std::chrono::steady_clock;
    Clock::duration serial{}, parallel{};
    for (auto _ : state) {
        const auto start = Clock::now();
        for (unsigned y = 0; y < width; ++y)
            normalRow(height, normal, width, y);
        benchmark::DoNotOptimize(normal.data());
        const auto middle = Clock::now();
        System::parallelFor(0, width, [&](unsigned y) { normalRow(height, normal, width, y); });
        benchmark::DoNotOptimize(normal.data());
        const auto end = Clock::now();
        serial += middle - start;
        parallel += end - middle;
    }
    const double serialSeconds = std::chrono::duration<double>(serial).count();
    const double parallelSeconds = std::chrono::duration<double>(parallel).count();
    // Average wall time per iteration. The framework's own time column covers both sides together.
    state.counters["serial_ms"] = benchmark::Counter(serialSeconds * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["parallel_ms"] =
        benchmark::Counter(parallelSeconds * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["speedup"] = parallelSeconds > 0 ? serialSeconds / parallelSeconds : 0;
}
BENCHMARK(ParallelForAgainstSerialLoop)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

} // namespace
