// StringTemplate<char> against std::string: construction, copy, append, concatenation and subString,
// on 12-character texts (names, tokens), where std::string needs no allocation, and 200-character ones
// (lines, paths).
#include "string/str_class.h"

#include "compare.h"

#include <string>

namespace {

// The texts are function-local statics, so the returned pointer stays valid after the call and
// each benchmark may keep it for its whole run. Every argument but 0 picks the long text.
const char* textOfLength(benchmark::State& state)
{
    static const std::string shortText = "wheel_radius";
    static const std::string longText(200, 'p');
    return state.range(0) == 0 ? shortText.c_str() : longText.c_str();
}

void construct(benchmark::State& state)
{
    const char* text = textOfLength(state);
    compareSideBySide(
        state, [&](int) { benchmark::DoNotOptimize(StringTemplate<char>(text)); },
        [&](int) { benchmark::DoNotOptimize(std::string(text)); });
}

// Both sources are built before the comparison starts, so the lambdas hold the copy and the
// release of the temporary, not the conversion from a C string.
void copy(benchmark::State& state)
{
    const StringTemplate<char> ours(textOfLength(state));
    const std::string reference(textOfLength(state));
    compareSideBySide(
        state, [&](int) { benchmark::DoNotOptimize(StringTemplate<char>(ours)); },
        [&](int) { benchmark::DoNotOptimize(std::string(reference)); });
}

// Sixteen texts appended one by one, as a message is built.
void append(benchmark::State& state)
{
    const char* text = textOfLength(state);
    compareSideBySide(
        state,
        [&](int) {
            // The string starts empty on every call, so the growth on the way to 16 * 12 = 192 or
            // 16 * 200 = 3200 characters is part of the cost on both sides.
            StringTemplate<char> built;
            for (int k = 0; k < 16; ++k)
                built.append(text);
            benchmark::DoNotOptimize(built);
        },
        [&](int) {
            std::string built;
            for (int k = 0; k < 16; ++k)
                built.append(text);
            benchmark::DoNotOptimize(built);
        });
}

// Each call joins twice, first the text with "/" and then that temporary with the text again,
// giving 12 + 1 + 12 = 25 or 401 characters.
void concatenate(benchmark::State& state)
{
    const StringTemplate<char> ours(textOfLength(state));
    const std::string reference(textOfLength(state));
    compareSideBySide(
        state, [&](int) { benchmark::DoNotOptimize(ours + "/" + ours); },
        [&](int) { benchmark::DoNotOptimize(reference + "/" + reference); });
}

void subString(benchmark::State& state)
{
    const StringTemplate<char> ours(textOfLength(state));
    const std::string reference(textOfLength(state));
    // Half the text is 6 or 100 characters. The start i & 3 runs from 0 to 3, so the piece ends at
    // 9 or 103 at the latest: no request is cut short at the end of the text, and substr never
    // gets a start beyond it.
    const unsigned count = ours.length() / 2;
    compareSideBySide(
        state, [&](int i) { benchmark::DoNotOptimize(ours.subString(static_cast<unsigned>(i & 3), count)); },
        [&](int i) { benchmark::DoNotOptimize(reference.substr(static_cast<unsigned>(i & 3), count)); });
}

} // namespace

// Argument 0: a 12-character text; 1: a 200-character text.
BENCHMARK(construct)->Arg(0)->Arg(1);
BENCHMARK(copy)->Arg(0)->Arg(1);
BENCHMARK(append)->Arg(0)->Arg(1);
BENCHMARK(concatenate)->Arg(0)->Arg(1);
BENCHMARK(subString)->Arg(0)->Arg(1);
