// Array insert, erase and preserving resize, which build an exact new block every time, against the
// same work on std::vector, which keeps spare capacity.
#include "container/array.h"

#include "compare.h"

#include <vector>

namespace {

using Numbers = Array<unsigned, Strategy::Primitive>;

// Each timed run builds the whole sequence from empty, so construction, growth and destruction all
// count towards it. The time reported is per run, not per insert.
void insertInTheMiddle(benchmark::State& state)
{
    const auto count = static_cast<unsigned>(state.range(0));
    compareRunsSideBySide(
        state,
        [count] {
            Numbers array;
            // The insert takes an array, so one single-element array is made up front and
            // refilled, which keeps its construction out of the loop.
            Numbers one(1);
            for (unsigned i = 0; i < count; ++i) {
                one[0] = i;
                // The index is half the current count: 0 for an empty array, 2 for five elements,
                // so the later half must move up.
                array.insert(array.count() / 2, one);
            }
            benchmark::DoNotOptimize(array.data());
        },
        [count] {
            std::vector<unsigned> vector;
            for (unsigned i = 0; i < count; ++i)
                vector.insert(vector.begin() + vector.size() / 2, i);
            benchmark::DoNotOptimize(vector.data());
        });
}
BENCHMARK(insertInTheMiddle)->Arg(64)->Arg(1024)->Arg(8192);

void eraseFromTheMiddle(benchmark::State& state)
{
    const auto count = static_cast<unsigned>(state.range(0));
    compareRunsSideBySide(
        state,
        [count] {
            Numbers array(count);
            array.fill(7);
            // Testing the count first keeps the index valid: with three elements it is 1, with one
            // it is 0, and an empty array is never erased from.
            while (array.count() > 0)
                array.erase(array.count() / 2);
            benchmark::DoNotOptimize(array.data());
        },
        [count] {
            std::vector<unsigned> vector(count, 7);
            while (!vector.empty())
                vector.erase(vector.begin() + vector.size() / 2);
            benchmark::DoNotOptimize(vector.data());
        });
}
BENCHMARK(eraseFromTheMiddle)->Arg(64)->Arg(1024)->Arg(8192);

void growByPreservingResize(benchmark::State& state)
{
    const auto count = static_cast<unsigned>(state.range(0));
    compareRunsSideBySide(
        state,
        [count] {
            Numbers array;
            for (unsigned i = 0; i < count; ++i) {
                array.resizePreserveContent(i + 1);
                array[i] = i;
            }
            benchmark::DoNotOptimize(array.data());
        },
        [count] {
            std::vector<unsigned> vector;
            for (unsigned i = 0; i < count; ++i) {
                // The vector zeroes the new element before the next line overwrites it, but
                // reallocates only when its capacity runs out.
                vector.resize(i + 1);
                vector[i] = i;
            }
            benchmark::DoNotOptimize(vector.data());
        });
}
BENCHMARK(growByPreservingResize)->Arg(64)->Arg(1024)->Arg(8192);

} // namespace
