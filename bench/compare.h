// Runs our operation and its standard-library counterpart side by side in one benchmark and reports
// both times per operation and their ratio (ours / reference; below 1 means ours is faster).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

template <typename Ours, typename Reference>
void compareSideBySide(benchmark::State& state, Ours ours, Reference reference)
{
    using Clock = std::chrono::steady_clock;
    constexpr int batch = 256;
    Clock::duration oursTime{};
    Clock::duration referenceTime{};
    std::int64_t operations = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < batch; ++i)
            ours(i);
        const auto middle = Clock::now();
        for (int i = 0; i < batch; ++i)
            reference(i);
        const auto stop = Clock::now();
        oursTime += middle - start;
        referenceTime += stop - middle;
        operations += batch;
    }
    const double oursNanoseconds = std::chrono::duration<double, std::nano>(oursTime).count();
    const double referenceNanoseconds = std::chrono::duration<double, std::nano>(referenceTime).count();
    state.counters["ours_ns"] = oursNanoseconds / static_cast<double>(operations);
    state.counters["std_ns"] = referenceNanoseconds / static_cast<double>(operations);
    state.counters["ratio"] = referenceNanoseconds > 0 ? oursNanoseconds / referenceNanoseconds : 0;
}
