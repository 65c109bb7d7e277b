// Free names made of a base and a decimal suffix ("volume", "volume0", "volume1" ...): the first free
// suffix from a given one on, found in amortised constant time however many names share the base.
#pragma once

#include "container/hashtable.h"
#include "string/str_class.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

// Remembers, per base, the runs of suffixes a search found taken, so that later searches jump over
// them, and the suffixes freed since, so that they are given out again. Whether a name is taken is
// always asked of the owner's table: the index only skips what it saw taken, so a name taken behind
// its back is harmless, and every name the owner frees must be reported through freed() to be given
// out again.
class NameSuffixes
{
public:
    using Taken = std::function<bool(const StringTemplate<char>&)>;

    // base followed by the decimal suffix, the smallest from first on whose name taken() refuses. The
    // name is not marked: the owner takes it (or not) in its table.
    StringTemplate<char> firstFree(const StringTemplate<char>& base, std::uint64_t first, const Taken& taken);
    // The owner's table no longer holds the name. Needs no memory: without the memory to note it, the
    // index starts afresh.
    void freed(const StringTemplate<char>& name) noexcept;
    // The owner's table is empty.
    void clear();

private:
    struct TBase
    {
        // Disjoint runs, first suffix -> the suffix after the last: every suffix of a run was seen
        // taken (or is in freedSuffixes).
        std::map<std::uint64_t, std::uint64_t> runs;
        // Suffixes freed since they were seen taken; some may have been taken again since.
        std::set<std::uint64_t> freedSuffixes;
    };
    std::unordered_map<std::string, TBase> bases;
};

// A set of names that hands out names which are not in it yet, a base followed by the first free
// decimal suffix.
class NameSet
{
public:
    bool isSet(const StringTemplate<char>& name) const { return names.isSet(name); }
    void set(const StringTemplate<char>& name) { names.set(name); }
    // Removes the name, which suffixed searches then give out again; false when it was absent.
    bool unset(const StringTemplate<char>& name);
    void clear();
    // base followed by the smallest decimal suffix from first on that the set does not hold; not added.
    StringTemplate<char> firstFree(const StringTemplate<char>& base, std::uint64_t first);

private:
    GenericHashSet<StringTemplate<char>> names;
    NameSuffixes suffixes;
};
