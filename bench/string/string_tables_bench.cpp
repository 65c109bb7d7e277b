// The string-keyed HashTable against std::unordered_map<std::string> with the same keys (document
// names, materials, configuration). Each benchmark fills both sides with the same keys and then runs
// the same operation on both.
#include "string/string_tables.h"

#include "compare.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Names like those of documents and geometry parts.
struct StringKeys
{
    // The four vectors run in parallel: index i names the same text in ours and standard, and
    // likewise in the two absent sets.
    std::vector<StringTemplate<char>> ours;
    std::vector<std::string> standard;
    // Keys that are never stored, for the insert-and-erase cycle.
    std::vector<StringTemplate<char>> oursAbsent;
    std::vector<std::string> standardAbsent;

    explicit StringKeys(unsigned count)
    {
        for (unsigned i = 0; i < count; ++i) {
            // The product wraps at 32 bits and is then reduced below 1000003, which scatters the
            // numbers instead of counting up: i = 0 gives "object_0", i = 1 gives "object_427799".
            const std::string name = "object_" + std::to_string(i * 2654435761u % 1000003u);
            ours.emplace_back(name.c_str());
            standard.push_back(name);
            // Stored names end in a digit, so a name with this suffix can never equal one of them.
            const std::string absent = name + "_new";
            oursAbsent.emplace_back(absent.c_str());
            standardAbsent.push_back(absent);
        }
    }
};

// Both tables holding every key of the set, key i with the value i.
struct FilledTables
{
    StringKeys keys;
    HashTable<int> table;
    std::unordered_map<std::string, int> standard;

    explicit FilledTables(unsigned count) : keys(count)
    {
        for (unsigned i = 0; i < count; ++i) {
            table.set(keys.ours[i], static_cast<int>(i));
            standard[keys.standard[i]] = static_cast<int>(i);
        }
    }
};

void stringFind(benchmark::State& state)
{
    const unsigned count = static_cast<unsigned>(state.range(0));
    FilledTables filled(count);
    const StringKeys& keys = filled.keys;
    HashTable<int>& table = filled.table;
    std::unordered_map<std::string, int>& standard = filled.standard;
    // Start of the window of 256 keys being looked up. Both lambdas read it, but only the second
    // moves it, at index 255, so the first must have finished the same window by then for both to
    // see equal keys. With 4096 keys, 16 windows pass over all of them; with 64, each window goes
    // round four times. Both counts are powers of two, so the wrap of the unsigned counter causes
    // no jump in the sequence.
    unsigned next = 0;
    compareSideBySide(
        state,
        [&](int i) {
            int value = 0;
            table.query(keys.ours[(next + static_cast<unsigned>(i)) % count], value);
            benchmark::DoNotOptimize(value);
        },
        [&](int i) {
            benchmark::DoNotOptimize(standard.find(keys.standard[(next + static_cast<unsigned>(i)) % count]));
            if (i == 255)
                next += 256;
        });
}

// Every key is already stored by FilledTables, so this measures overwriting a value; the number of
// entries stays the same.
void stringSet(benchmark::State& state)
{
    const unsigned count = static_cast<unsigned>(state.range(0));
    FilledTables filled(count);
    const StringKeys& keys = filled.keys;
    HashTable<int>& table = filled.table;
    std::unordered_map<std::string, int>& standard = filled.standard;
    compareSideBySide(
        state, [&](int i) { table.set(keys.ours[static_cast<unsigned>(i) % count], i); },
        [&](int i) { standard[keys.standard[static_cast<unsigned>(i) % count]] = i; });
}

// Each call inserts a key that is not stored and removes it again, so the tables are back at their
// filled size before the next call and the load does not drift during the run.
void stringInsertErase(benchmark::State& state)
{
    const unsigned count = static_cast<unsigned>(state.range(0));
    FilledTables filled(count);
    const StringKeys& keys = filled.keys;
    HashTable<int>& table = filled.table;
    std::unordered_map<std::string, int>& standard = filled.standard;
    compareSideBySide(
        state,
        [&](int i) {
            const StringTemplate<char>& key = keys.oursAbsent[static_cast<unsigned>(i) % count];
            table.set(key, i);
            // The entry is looked up again by key rather than remembered from the insertion, which
            // matches the erase by key on the standard side.
            table.erase(table.locate(key));
        },
        [&](int i) {
            const std::string& key = keys.standardAbsent[static_cast<unsigned>(i) % count];
            standard[key] = i;
            standard.erase(key);
        });
}

} // namespace

// The counts must not be zero, since the lambdas take indices modulo the count.
BENCHMARK(stringFind)->Arg(64)->Arg(4096);
BENCHMARK(stringSet)->Arg(64)->Arg(4096);
BENCHMARK(stringInsertErase)->Arg(64)->Arg(4096);
