// Buffer::append against std::vector::push_back, for plain numbers.
#include "container/buffer.h"

#include "compare.h"

#include <vector>

namespace {

void appendNumbers(benchmark::State& state)
{
    const auto count = static_cast<unsigned>(state.range(0));
    compareRunsSideBySide(
        state,
        [count] {
            Buffer<unsigned, 0, Strategy::Primitive> buffer;
            // Neither side reserves room beforehand, so the cost of growing is part of the time,
            // and the largest run makes 1,048,576 appends.
            for (unsigned i = 0; i < count; ++i)
                buffer.append(i);
            benchmark::DoNotOptimize(buffer.begin());
        },
        [count] {
            std::vector<unsigned> vector;
            for (unsigned i = 0; i < count; ++i)
                vector.push_back(i);
            // Handing the pointer to the benchmark library keeps the compiler from dropping the
            // loop as unused work.
            benchmark::DoNotOptimize(vector.data());
        });
}
BENCHMARK(appendNumbers)->Arg(64)->Arg(4096)->Arg(1 << 20);

} // namespace
