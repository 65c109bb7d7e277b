// Containers of our strings against the standard containers of the same strings: Buffer::append
// against std::vector::push_back.
#include "container/buffer.h"
#include "string/str_class.h"

#include "compare.h"

#include <vector>

namespace {

using String = StringTemplate<char>;

// Each call fills a new container from empty and destroys it again. Neither side reserves room, so
// growing, moving the strings already held and releasing them all count.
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
            // Handing out the pointer to the elements keeps the compiler from dropping the fill as
            // unused work.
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
