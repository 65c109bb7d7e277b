// Buffer::append against std::vector::push_back, for plain numbers and for strings.
#include "container/buffer.h"
#include "string/str_class.h"

#include "compare.h"

#include <vector>

namespace {

using String = StringTemplate<char>;

void appendNumbers(benchmark::State& state)
{
    const auto count = static_cast<unsigned>(state.range(0));
    compareRunsSideBySide(
        state,
        [count] {
            Buffer<unsigned, 0, Strategy::Primitive> buffer;
            for (unsigned i = 0; i < count; ++i)
                buffer.append(i);
            benchmark::DoNotOptimize(buffer.begin());
        },
        [count] {
            std::vector<unsigned> vector;
            for (unsigned i = 0; i < count; ++i)
                vector.push_back(i);
            benchmark::DoNotOptimize(vector.data());
        });
}
BENCHMARK(appendNumbers)->Arg(64)->Arg(4096)->Arg(1 << 20);

void appendStrings(benchmark::State& state)
{
    const auto count = static_cast<unsigned>(state.range(0));
    const String text("a name long enough to own its buffer");
    compareRunsSideBySide(
        state,
        [&] {
            Buffer<String, 0, Strategy::Swap> buffer;
            for (unsigned i = 0; i < count; ++i)
                buffer.append(text);
            benchmark::DoNotOptimize(buffer.begin());
        },
        [&] {
            std::vector<String> vector;
            for (unsigned i = 0; i < count; ++i)
                vector.push_back(text);
            benchmark::DoNotOptimize(vector.data());
        });
}
BENCHMARK(appendStrings)->Arg(64)->Arg(4096)->Arg(1 << 16);

} // namespace
