// A timer reading against std::chrono::steady_clock, and against a reading that pins the thread to
// the first processor and restores it as the counter once needed; "ratio" is the other side's time
// over System::ticks' time.
#include "general/timer.h"

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>

#include <chrono>

namespace {

// Times 100 calls of System::ticks and then 100 of the given reading in each iteration, and
// reports nanoseconds per call and the ratio. The callers supply only the other reading, which has
// to keep its own result from being optimized away.
template <typename Reading> void compareWithTicks(benchmark::State& state, Reading reading)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration ticksTime{}, otherTime{};
    for (auto _ : state) {
        const auto start = Clock::now();
        // Repeating the call spreads the cost of the surrounding clock readings over 100 calls.
        for (int i = 0; i < 100; ++i)
            benchmark::DoNotOptimize(System::ticks());
        const auto middle = Clock::now();
        for (int i = 0; i < 100; ++i)
            reading();
        const auto end = Clock::now();
        ticksTime += middle - start;
        otherTime += end - middle;
    }
    const double ticksSeconds = std::chrono::duration<double>(ticksTime).count();
    const double otherSeconds = std::chrono::duration<double>(otherTime).count();
    // Seconds to nanoseconds is 1e9, divided by the 100 calls is 1e7: 2.5e-6 s per iteration gives
    // 25 ns.
    state.counters["ticks_ns"] = benchmark::Counter(ticksSeconds * 1e7, benchmark::Counter::kAvgIterations);
    state.counters["other_ns"] = benchmark::Counter(otherSeconds * 1e7, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = ticksSeconds > 0 ? otherSeconds / ticksSeconds : 0;
}

void TicksAgainstSteadyClock(benchmark::State& state)
{
    compareWithTicks(state, [] { benchmark::DoNotOptimize(std::chrono::steady_clock::now()); });
}
BENCHMARK(TicksAgainstSteadyClock);

void TicksAgainstPinnedReading(benchmark::State& state)
{
    compareWithTicks(state, [] {
        cpu_set_t previous, first;
        // The old mask is saved before pinning, so that it can be put back afterwards.
        pthread_getaffinity_np(pthread_self(), sizeof previous, &previous);
        CPU_ZERO(&first);
        CPU_SET(0, &first);
        pthread_setaffinity_np(pthread_self(), sizeof first, &first);
        benchmark::DoNotOptimize(System::ticks());
        // Without this the thread would stay on processor 0 and later measurements would run
        // pinned.
        pthread_setaffinity_np(pthread_self(), sizeof previous, &previous);
    });
}
BENCHMARK(TicksAgainstPinnedReading);

} // namespace
