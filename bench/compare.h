// Runs our operation and its standard-library counterpart side by side in one benchmark and reports
// both times per operation and their ratio (ours / reference; below 1 means ours is faster).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

// Reports the two total times per operation and their ratio.
inline void reportSideBySide(benchmark::State& state, std::chrono::steady_clock::duration oursTime,
                             std::chrono::steady_clock::duration referenceTime, double operationsPerRun)
{
    const double oursNanoseconds = std::chrono::duration<double, std::nano>(oursTime).count();
    const double referenceNanoseconds = std::chrono::duration<double, std::nano>(referenceTime).count();
    state.counters["ours_ns"] =
        benchmark::Counter(oursNanoseconds / operationsPerRun, benchmark::Counter::kAvgIterations);
    state.counters["std_ns"] =
        benchmark::Counter(referenceNanoseconds / operationsPerRun, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = referenceNanoseconds > 0 ? oursNanoseconds / referenceNanoseconds : 0;
}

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
    reportSideBySide(state, oursTime, referenceTime, operationsPerRun);
}

// For operations whose cost depends on what ran just before them (a file written after another one
// was replaced and freed): the iterations alternate which side runs first.
template <typename Ours, typename Reference>
void compareRunsAlternating(benchmark::State& state, Ours ours, Reference reference)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration oursTime{};
    Clock::duration referenceTime{};
    bool oursFirst = true;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            const bool runOurs = (side == 0) == oursFirst;
            const auto start = Clock::now();
            if (runOurs)
                ours();
            else
                reference();
            (runOurs ? oursTime : referenceTime) += Clock::now() - start;
        }
        oursFirst = !oursFirst;
    }
    reportSideBySide(state, oursTime, referenceTime, 1);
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
