// List::Vector append, erase and cursor iteration against std::vector<T*>.
#include "container/object_list.h"

#include "compare.h"

#include <vector>

namespace {

// Times List::ReferenceVector<Item> against std::vector<Item*> on the same objects, with each
// benchmark passing one callable per container to compareRunsSideBySide. The objects sit in a
// vector that is sized once and does not grow afterwards, so the pointers held by both containers
// stay valid for the whole benchmark. Each Item holds 1, which makes the sums in iterate() equal
// to the element count.
struct Item
{
    unsigned value = 1;
};

std::vector<Item> items(unsigned count)
{
    return std::vector<Item>(count);
}

void appendPointers(benchmark::State& state)
{
    const auto count = static_cast<unsigned>(state.range(0));
    std::vector<Item> objects = items(count);
    compareRunsSideBySide(
        state,
        [&] {
            List::ReferenceVector<Item> list;
            for (Item& item : objects)
                list.append(&item);
            benchmark::DoNotOptimize(list.begin());
        },
        [&] {
            std::vector<Item*> vector;
            for (Item& item : objects)
                vector.push_back(&item);
            benchmark::DoNotOptimize(vector.data());
        });
}
BENCHMARK(appendPointers)->Arg(64)->Arg(4096)->Arg(1 << 18);

void eraseFromTheFront(benchmark::State& state)
{
    const auto count = static_cast<unsigned>(state.range(0));
    std::vector<Item> objects = items(count);
    compareRunsSideBySide(
        state,
        [&] {
            List::ReferenceVector<Item> list;
            for (Item& item : objects)
                list.append(&item);
            // Removing the first pointer makes std::vector move the rest down by one, so emptying
            // n pointers costs it n(n-1)/2 moves: 33,550,336 for 8192.
            while (list.count() > 0)
                list.erase(0u);
            benchmark::DoNotOptimize(list.begin());
        },
        [&] {
            std::vector<Item*> vector;
            for (Item& item : objects)
                vector.push_back(&item);
            while (!vector.empty())
                vector.erase(vector.begin());
            benchmark::DoNotOptimize(vector.data());
        });
}
BENCHMARK(eraseFromTheFront)->Arg(64)->Arg(1024)->Arg(8192);

void iterate(benchmark::State& state)
{
    const auto count = static_cast<unsigned>(state.range(0));
    std::vector<Item> objects = items(count);
    List::ReferenceVector<Item> list;
    std::vector<Item*> vector;
    for (Item& item : objects) {
        list.append(&item);
        vector.push_back(&item);
    }
    compareRunsSideBySide(
        state,
        [&] {
            unsigned sum = 0;
            // The cursor belongs to the list, which outlives the runs, so it goes back to the
            // start before a pass. each() ends the loop by returning null; no stored pointer is
            // null, so no pass stops early.
            list.reset();
            while (const Item* item = list.each())
                sum += item->value;
            benchmark::DoNotOptimize(sum);
        },
        [&] {
            unsigned sum = 0;
            for (const Item* item : vector)
                sum += item->value;
            benchmark::DoNotOptimize(sum);
        });
}
BENCHMARK(iterate)->Arg(64)->Arg(4096)->Arg(1 << 18);

} // namespace
