// Runs our operation and its standard-library counterpart side by side in one benchmark and reports
// both times per operation and their ratio (ours / reference; below 1 means ours is faster).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

// Each benchmark iteration runs ours() once, then reference() once, on the same data.
template <typename Ours, typename Reference>
void compareRunsSideBySide(benchmark::State& state, Ours ours, Reference reference,
                           double operationsPerRun = 1)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration oursTime{};
    Clock::duration referenceTime{};
    for (auto _ : state) {
        const auto start = Clock::now();
        ours();
        const auto middle = Clock::now();
        reference();
        oursTime += middle - start;
        referenceTime += Clock::now() - middle;
    }
    const double oursNanoseconds = std::chrono::duration<double, std::nano>(oursTime).count();
    const double referenceNanoseconds = std::chrono::duration<double, std::nano>(referenceTime).count();
    state.counters["ours_ns"] =
        benchmark::Counter(oursNanoseconds / operationsPerRun, benchmark::Counter::kAvgIterations);
    state.counters["std_ns"] =
        benchmark::Counter(referenceNanoseconds / operationsPerRun, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = referenceNanoseconds > 0 ? oursNanoseconds / referenceNanoseconds : 0;
}

// For operations too short to time one by one: each iteration calls ours(i) and then reference(i)
// for a batch of indices.
template <typename Ours, typename Reference>
void compareSideBySide(benchmark::State& state, Ours ours, Reference reference)
{
    constexpr int batch = 256;
    compareRunsSideBySide(
        state,
        [&] {
            for (int i = 0; i < batch; ++i)
                ours(i);
        },
        [&] {
            for (int i = 0; i < batch; ++i)
                reference(i);
        },
        batch);
}
