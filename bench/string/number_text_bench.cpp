// The float and double texts against std::to_chars (shortest round-trip form), both writing into a
// stack area without allocation.
#include "string/number_text.h"

#include "compare.h"

#include <charconv>
#include <random>
#include <vector>

namespace {

// Times turning numbers into text for 256 fixed-seed values, once for each floating type and once
// for integers. Each benchmark fills its values before the comparison starts, and both sides then
// write into the same stack area, overwriting the previous text. Every sixteenth floating value is
// a multiple of 1e9, such as 1.6e10 at index 16, and the others lie between -1000 and 1000.
template <typename F> std::vector<F> makeValues()
{
    std::mt19937 generator(7);
    std::uniform_real_distribution<F> small(-1000, 1000);
    std::vector<F> values;
    for (int i = 0; i < 256; ++i)
        values.push_back(i % 16 == 0 ? static_cast<F>(i * 1.0e9) : small(generator));
    return values;
}

template <typename F> void floatTexts(benchmark::State& state)
{
    const std::vector<F> values = makeValues<F>();
    char area[numberTextCapacity];
    compareSideBySide(
        state,
        [&](int i) {
            benchmark::DoNotOptimize(StringTemplate<char>::floatToStr(
                area + numberTextCapacity, values[static_cast<std::size_t>(i)], area));
            // Makes the compiler treat the characters in the area as observed, so it cannot drop
            // the writes as dead stores.
            benchmark::ClobberMemory();
        },
        [&](int i) {
            benchmark::DoNotOptimize(
                std::to_chars(area, area + numberTextCapacity, values[static_cast<std::size_t>(i)]).ptr);
            benchmark::ClobberMemory();
        });
}

void decimalTexts(benchmark::State& state)
{
    std::mt19937 generator(3);
    std::vector<int> values;
    // The generator yields unsigned 32-bit numbers, so the cast makes the upper half negative:
    // 4294967295 becomes -1.
    for (int i = 0; i < 256; ++i)
        values.push_back(static_cast<int>(generator()));
    char area[32];
    compareSideBySide(
        state,
        [&](int i) {
            // Our writer receives the end of the area, whereas to_chars receives its start and
            // end.
            benchmark::DoNotOptimize(NumberText::writeDecimal(
                area + sizeof area, static_cast<long long>(values[static_cast<std::size_t>(i)])));
            benchmark::ClobberMemory();
        },
        [&](int i) {
            benchmark::DoNotOptimize(
                std::to_chars(area, area + sizeof area, values[static_cast<std::size_t>(i)]).ptr);
            benchmark::ClobberMemory();
        });
}

} // namespace

BENCHMARK(floatTexts<float>);
BENCHMARK(floatTexts<double>);
BENCHMARK(decimalTexts);
