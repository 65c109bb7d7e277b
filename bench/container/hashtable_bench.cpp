// The hash tables against std::unordered_map: IndexTable with integer keys (the OBJ import's index
// tables). Each benchmark fills both sides with the same keys and then runs the same operation on both.
#include "container/hashtable.h"

#include "compare.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Indices spread like vertex and material indices of an import.
unsigned indexKey(unsigned i)
{
    // Distinct indices give distinct keys, since an odd factor stays one-to-one even when unsigned
    // multiplication wraps. Index 3 gives 23757.
    return i * 7919u;
}

void indexFind(benchmark::State& state)
{
    const unsigned count = static_cast<unsigned>(state.range(0));
    IndexTable<unsigned> table;
    std::unordered_map<unsigned, unsigned> standard;
    for (unsigned i = 0; i < count; ++i) {
        table.set(indexKey(i), i);
        standard[indexKey(i)] = i;
    }
    // Both lambdas share this offset. A batch runs all 256 of our look-ups before the reference
    // ones, so only the last reference call may advance it; otherwise the two sides would look up
    // different keys. The 255 must stay the last index of the batch in compareSideBySide.
    unsigned next = 0;
    compareSideBySide(
        state,
        [&](int i) {
            unsigned value = 0;
            table.query(indexKey((next + static_cast<unsigned>(i)) % count), value);
            benchmark::DoNotOptimize(value);
        },
        [&](int i) {
            benchmark::DoNotOptimize(standard.find(indexKey((next + static_cast<unsigned>(i)) % count)));
            if (i == 255)
                next += 256;
        });
}

void indexSet(benchmark::State& state)
{
    const unsigned count = static_cast<unsigned>(state.range(0));
    IndexTable<unsigned> table;
    std::unordered_map<unsigned, unsigned> standard;
    for (unsigned i = 0; i < count; ++i) {
        table.set(indexKey(i), 0);
        standard[indexKey(i)] = 0;
    }
    // The keys are already present, so both sides overwrite values and never grow. Indices stop at
    // 255, so the larger table has only its first 256 keys rewritten.
    compareSideBySide(
        state,
        [&](int i) { table.set(indexKey(static_cast<unsigned>(i) % count), static_cast<unsigned>(i)); },
        [&](int i) { standard[indexKey(static_cast<unsigned>(i) % count)] = static_cast<unsigned>(i); });
}

void indexInsertErase(benchmark::State& state)
{
    const unsigned count = static_cast<unsigned>(state.range(0));
    IndexTable<unsigned> table;
    std::unordered_map<unsigned, unsigned> standard;
    for (unsigned i = 0; i < count; ++i) {
        table.set(indexKey(i), 0);
        standard[indexKey(i)] = 0;
    }
    compareSideBySide(
        state,
        [&](int i) {
            // Stored keys are multiples of 7919 that do not wrap at these counts, so adding 1
            // gives an absent key, such as 23758. Erasing it straight away brings the table back
            // to count entries before the next call.
            const unsigned key = indexKey(static_cast<unsigned>(i) % count) + 1;
            table.set(key, 1);
            table.erase(table.locate(key));
        },
        [&](int i) {
            const unsigned key = indexKey(static_cast<unsigned>(i) % count) + 1;
            standard[key] = 1;
            standard.erase(key);
        });
}

} // namespace

BENCHMARK(indexFind)->Arg(64)->Arg(65536);
BENCHMARK(indexSet)->Arg(64)->Arg(65536);
BENCHMARK(indexInsertErase)->Arg(64)->Arg(65536);
