// Runs our container and its standard counterpart in the same benchmark run, on the same data, and
// reports the time of each per iteration and their ratio (ours / standard; below 1 means we are faster).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

template <typename Ours, typename Standard>
void compareSideBySide(benchmark::State& state, Ours ours, Standard standard)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration oursTime{}, standardTime{};
    for (auto _ : state) {
        const auto start = Clock::now();
        ours();
        const auto middle = Clock::now();
        standard();
        oursTime += middle - start;
        standardTime += Clock::now() - middle;
    }
    const double oursNanoseconds = std::chrono::duration<double, std::nano>(oursTime).count();
    const double standardNanoseconds = std::chrono::duration<double, std::nano>(standardTime).count();
    state.counters["ours_ns"] = benchmark::Counter(oursNanoseconds, benchmark::Counter::kAvgIterations);
    state.counters["std_ns"] = benchmark::Counter(standardNanoseconds, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = standardNanoseconds > 0 ? oursNanoseconds / standardNanoseconds : 0;
}
