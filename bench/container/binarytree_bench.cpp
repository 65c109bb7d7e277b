// The AVL tree of element pointers against std::map, keyed by 16-bit command ids as the menu entries
// are: look-up by id, and inserting and erasing an entry.
#include "container/binarytree.tpl.h"

#include "compare.h"

#include <map>
#include <memory>
#include <vector>

namespace {

struct Entry
{
    unsigned id;
};

// Ids in a scattered order, so neither side sees only ascending inserts.
std::vector<std::unique_ptr<Entry>> makeEntries(unsigned count)
{
    std::vector<std::unique_ptr<Entry>> entries;
    for (unsigned i = 0; i < count; ++i)
        entries.push_back(std::make_unique<Entry>(Entry{i * 40503u % 65536u}));
    return entries;
}

void treeFind(benchmark::State& state)
{
    const unsigned count = static_cast<unsigned>(state.range(0));
    const auto entries = makeEntries(count);
    List::ReferenceBinaryTree<Entry, Engine::ItemIDSort> tree;
    std::map<unsigned, Entry*> standard;
    for (const auto& entry : entries) {
        tree.insert(entry.get());
        standard[entry->id] = entry.get();
    }
    unsigned next = 0;
    compareSideBySide(
        state,
        [&](int i) {
            benchmark::DoNotOptimize(tree.find(entries[(next + static_cast<unsigned>(i)) % count]->id));
        },
        [&](int i) {
            benchmark::DoNotOptimize(standard.find(entries[(next + static_cast<unsigned>(i)) % count]->id));
            if (i == 255)
                next += 256;
        });
}

void treeInsertErase(benchmark::State& state)
{
    const unsigned count = static_cast<unsigned>(state.range(0));
    const auto entries = makeEntries(count);
    List::ReferenceBinaryTree<Entry, Engine::ItemIDSort> tree;
    std::map<unsigned, Entry*> standard;
    // Half the entries stay in; the other half come and go.
    for (unsigned i = 0; i < count; i += 2) {
        tree.insert(entries[i].get());
        standard[entries[i]->id] = entries[i].get();
    }
    compareSideBySide(
        state,
        [&](int i) {
            Entry* entry = entries[(static_cast<unsigned>(i) * 2 + 1) % count].get();
            tree.insert(entry);
            tree.erase(entry);
        },
        [&](int i) {
            Entry* entry = entries[(static_cast<unsigned>(i) * 2 + 1) % count].get();
            standard[entry->id] = entry;
            standard.erase(entry->id);
        });
}

} // namespace

BENCHMARK(treeFind)->Arg(64)->Arg(8192);
BENCHMARK(treeInsertErase)->Arg(64)->Arg(8192);
