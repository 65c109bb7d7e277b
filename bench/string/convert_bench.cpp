// Text to number against the runtime's readers: convert for float and double beside std::from_chars and
// strtof/strtod, and how many of a million random values our digit loop reads differently from the
// correctly rounded result (reported: the digit loop is the system's behaviour; floats are summed in
// double and rounded once, doubles keep the roundings of their loop).
#include "string/convert.h"

#include "compare.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Texts of random values spread over many magnitudes, written with enough digits to round-trip.
template <typename F> std::vector<std::string> makeTexts(unsigned count)
{
    std::mt19937_64 generator(17);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> exponent(std::is_same_v<F, float> ? -30 : -200,
                                                std::is_same_v<F, float> ? 30 : 200);
    std::vector<std::string> texts;
    texts.reserve(count);
    char area[64];
    for (unsigned i = 0; i < count; ++i) {
        const F value =
            static_cast<F>((i % 2 ? -1 : 1) * mantissa(generator) * std::pow(10.0, exponent(generator)));
        std::snprintf(area, sizeof area, std::is_same_v<F, float> ? "%.9g" : "%.17g",
                      static_cast<double>(value));
        texts.emplace_back(area);
    }
    return texts;
}

template <typename F> F runtimeRead(const char* text)
{
    if constexpr (std::is_same_v<F, float>)
        return std::strtof(text, nullptr);
    else
        return std::strtod(text, nullptr);
}

template <typename F> void versusFromChars(benchmark::State& state)
{
    const std::vector<std::string> texts = makeTexts<F>(256);
    F value{};
    compareSideBySide(
        state,
        [&](int i) {
            convert(texts[static_cast<std::size_t>(i)].c_str(), value);
            benchmark::DoNotOptimize(value);
        },
        [&](int i) {
            const std::string& text = texts[static_cast<std::size_t>(i)];
            std::from_chars(text.data(), text.data() + text.size(), value);
            benchmark::DoNotOptimize(value);
        });
}

template <typename F> void versusStrto(benchmark::State& state)
{
    const std::vector<std::string> texts = makeTexts<F>(256);
    F value{};
    compareSideBySide(
        state,
        [&](int i) {
            convert(texts[static_cast<std::size_t>(i)].c_str(), value);
            benchmark::DoNotOptimize(value);
        },
        [&](int i) {
            value = runtimeRead<F>(texts[static_cast<std::size_t>(i)].c_str());
            benchmark::DoNotOptimize(value);
        });
}

// Of a million values, how many our reading differs from the correctly rounded one, and by how many
// units in the last place at most.
template <typename F> void differences(benchmark::State& state)
{
    const std::vector<std::string> texts = makeTexts<F>(1000000);
    double differing = 0;
    double worstUlps = 0;
    for (auto _ : state) {
        differing = 0;
        worstUlps = 0;
        for (const std::string& text : texts) {
            F ours{};
            F exact{};
            convert(text.c_str(), ours);
            std::from_chars(text.data(), text.data() + text.size(), exact);
            if (ours != exact) {
                ++differing;
                const double ulp = static_cast<double>(std::nextafter(exact, exact * 2) - exact);
                worstUlps =
                    std::max(worstUlps, std::fabs(static_cast<double>(ours - exact)) / std::fabs(ulp));
            }
        }
    }
    state.counters["differing_per_million"] = differing;
    state.counters["worst_ulps"] = worstUlps;
}

BENCHMARK(versusFromChars<float>)->Name("Convert/Float/VersusFromChars");
BENCHMARK(versusStrto<float>)->Name("Convert/Float/VersusStrtof");
BENCHMARK(versusFromChars<double>)->Name("Convert/Double/VersusFromChars");
BENCHMARK(versusStrto<double>)->Name("Convert/Double/VersusStrtod");
BENCHMARK(differences<float>)
    ->Name("Convert/Float/DifferencesFromCorrectRounding")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(differences<double>)
    ->Name("Convert/Double/DifferencesFromCorrectRounding")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
