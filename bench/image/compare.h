// Runs one of our operations and a reference side by side in one benchmark and reports both times per
// operation and their ratio (ours / reference; below 1 means ours is faster). A preparation step before
// each side (copying an input back) is not timed.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

template <typename Prepare, typename Ours, typename Reference>
void compareSideBySide(benchmark::State& state, Prepare prepare, Ours ours, Reference reference)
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
    state.counters["reference_ms"] = referenceMilliseconds;
    state.counters["ratio"] = referenceMilliseconds > 0 ? oursMilliseconds / referenceMilliseconds : 0;
}
