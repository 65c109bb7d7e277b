// Suffixed free names: runs of taken suffixes jumped over and joined as they grow, and freed suffixes
// kept in order so that the smallest free one still wins.
#include "string/name_suffixes.h"

#include <charconv>
#include <iterator>
#include <new>

namespace {

StringTemplate<char> suffixed(const StringTemplate<char>& base, std::uint64_t suffix)
{
    char digits[24];
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, suffix);
    return base + StringTemplate<char>(unsigned(written.ptr - digits), digits);
}

} // namespace

StringTemplate<char> NameSuffixes::firstFree(const StringTemplate<char>& base, std::uint64_t first,
                                             const Taken& taken)
{
    TBase& entry = bases[std::string(base.c_str(), base.length())];
    std::map<std::uint64_t, std::uint64_t>& runs = entry.runs;
    // The run that holds first or ends right before it grows; else a new run starts at first.
    auto after = runs.upper_bound(first);
    const bool extends = after != runs.begin() && std::prev(after)->second >= first;
    const std::uint64_t start = extends ? std::prev(after)->first : first;
    std::uint64_t candidate = extends ? std::prev(after)->second : first;
    for (;;) {
        // A run that begins where this one ends joins it.
        const auto next = runs.find(candidate);
        if (next != runs.end()) {
            candidate = next->second;
            runs.erase(next);
            continue;
        }
        if (!taken(suffixed(base, candidate)))
            break;
        ++candidate;
    }
    if (candidate > start)
        runs[start] = candidate;
    // A suffix of the runs may have been freed since; the smallest one still free wins. Those taken
    // again are forgotten; a free one stays until it is taken, as the owner may not take it now.
    for (auto freed = entry.freedSuffixes.lower_bound(first);
         freed != entry.freedSuffixes.end() && *freed < candidate;) {
        StringTemplate<char> name = suffixed(base, *freed);
        if (!taken(name))
            return name;
        freed = entry.freedSuffixes.erase(freed);
    }
    return suffixed(base, candidate);
}

void NameSuffixes::freed(const StringTemplate<char>& name) noexcept
{
    if (bases.empty())
        return;
    unsigned digits = name.length();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9')
        --digits;
    // "name105" may be "name" with 105, "name1" with 5 or "name10" with 5; a suffix has no leading zero.
    for (unsigned split = digits; split < name.length(); ++split) {
        if (name[split] == '0' && split + 1 < name.length())
            continue;
        std::uint64_t suffix = 0;
        const char* end = name.c_str() + name.length();
        const std::from_chars_result read = std::from_chars(name.c_str() + split, end, suffix);
        if (read.ec != std::errc() || read.ptr != end)
            continue;
        try {
            const auto entry = bases.find(std::string(name.c_str(), split));
            if (entry != bases.end())
                entry->second.freedSuffixes.insert(suffix);
        } catch (const std::bad_alloc&) {
            // A name is freed as its document is unloaded, which needs no memory. Without the memory to
            // note it, the index forgets what it saw: the next searches ask the owner afresh.
            bases.clear();
            return;
        }
    }
}

void NameSuffixes::clear()
{
    bases.clear();
}

bool NameSet::unset(const StringTemplate<char>& name)
{
    if (!names.unset(name))
        return false;
    suffixes.freed(name);
    return true;
}

void NameSet::clear()
{
    names.clear();
    suffixes.clear();
}

StringTemplate<char> NameSet::firstFree(const StringTemplate<char>& base, std::uint64_t first)
{
    return suffixes.firstFree(base, first,
                              [this](const StringTemplate<char>& name) { return names.isSet(name); });
}
