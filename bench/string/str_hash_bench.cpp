// StdHash against std::hash<std::string_view> on short keys (names, extensions) and long keys (paths
// and texts).
#include "container/str_hash.h"

#include "compare.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The letters depend only on the key's index and the position, so every run hashes the same keys:
// key 0 begins "anan", key 1 "huhu".
std::vector<std::string> makeKeys(std::size_t length)
{
    std::vector<std::string> keys;
    for (int i = 0; i < 256; ++i) {
        std::string key(length, 'a');
        for (std::size_t k = 0; k < length; ++k)
            key[k] = static_cast<char>('a' + (i * 7 + k * 13) % 26);
        keys.push_back(key);
    }
    return keys;
}

void hashKeys(benchmark::State& state)
{
    const std::vector<std::string> keys = makeKeys(static_cast<std::size_t>(state.range(0)));
    std::hash<std::string_view> standard;
    compareSideBySide(
        state,
        [&](int i) {
            // The index goes in unreduced, so it must stay below the 256 keys that makeKeys
            // returns.
            const std::string& key = keys[static_cast<std::size_t>(i)];
            // The length is passed along with the characters, as a string_view carries it, so
            // neither side has to search for the terminator.
            benchmark::DoNotOptimize(StdHash::hash(static_cast<unsigned>(key.size()), key.data()));
        },
        [&](int i) { benchmark::DoNotOptimize(standard(keys[static_cast<std::size_t>(i)])); });
}

} // namespace

BENCHMARK(hashKeys)->Arg(8)->Arg(24)->Arg(1024);
