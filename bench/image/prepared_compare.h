// For operations that change their input: each iteration prepares the input (untimed), runs ours(),
// prepares it again and runs reference(); both times per operation and their ratio (ours / reference;
// below 1 means ours is faster) are reported as bench/compare.h does for whole runs.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

template <typename Prepare, typename Ours, typename Reference>
void comparePreparedRunsSideBySide(benchmark::State& state, Prepare prepare, Ours ours, Reference reference)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration oursTime{};
    Clock::duration referenceTime{};
    long operations = 0;
    for (auto _ : state) {
        prepare();
        const auto start = Clock::now();
        ours();
        oursTime += Clock::now() - start;
        prepare();
        const auto middle = Clock::now();
        reference();
        referenceTime += Clock::now() - middle;
        ++operations;
    }
    const double oursMilliseconds =
        std::chrono::duration<double, std::milli>(oursTime).count() / double(operations);
    const double referenceMilliseconds =
        std::chrono::duration<double, std::milli>(referenceTime).count() / double(operations);
    state.counters["ours_ms"] = oursMilliseconds;
    state.counters["serial_ms"] = referenceMilliseconds;
    state.counters["ratio"] = referenceMilliseconds > 0 ? oursMilliseconds / referenceMilliseconds : 0;
}
