// Suffixed free names: the first free suffix from a given one on, names freed and taken behind the
// search's back, bases that end in digits, and the bounded number of look-ups per name.
#include "string/name_suffixes.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

namespace {

std::string text(const StringTemplate<char>& value)
{
    return std::string(value.c_str(), value.length());
}

TEST(NameSet, HandsOutTheFirstFreeSuffixAndFreedNamesAgain)
{
    enum Action
    {
        Take,  // firstFree(name, first), then set the result
        Set,   // set the name directly
        Unset, // unset the name
    };
    struct Step
    {
        Action action;
        const char* name;
        std::uint64_t first = 0;
        const char* result = nullptr; // what Take gives
    } steps[] = {
        {Take, "v", 0, "v0"},
        {Take, "v", 0, "v1"},
        {Take, "v", 0, "v2"},
        {Unset, "v1"},
        {Take, "v", 0, "v1"},
        {Take, "v", 0, "v3"},
        // Taken behind the search's back: skipped.
        {Set, "v4"},
        {Take, "v", 0, "v5"},
        // Several freed: the smallest comes first, then the run goes on.
        {Unset, "v2"},
        {Unset, "v0"},
        {Take, "v", 0, "v0"},
        {Take, "v", 0, "v2"},
        {Take, "v", 0, "v6"},
        // A start inside the taken run, and one beyond it.
        {Take, "v", 3, "v7"},
        {Take, "v", 20, "v20"},
        {Take, "v", 20, "v21"},
        {Take, "v", 0, "v8"},
        // Freed below the start: not given out from there.
        {Unset, "v5"},
        {Take, "v", 6, "v9"},
        {Take, "v", 0, "v5"},
        // Freed, then taken again directly before the next search.
        {Unset, "v3"},
        {Set, "v3"},
        {Take, "v", 0, "v10"},
        // A base ending in digits meets the names of the shorter base.
        {Take, "v1", 0, "v11"},
        {Take, "v", 0, "v12"},
        {Unset, "v11"},
        {Take, "v", 0, "v11"},
        {Unset, "v11"},
        {Take, "v1", 0, "v11"},
        {Take, "v1", 0, "v13"},
        // Other bases keep their own runs.
        {Take, "w", 0, "w0"},
        {Take, "w", 7, "w7"},
        {Take, "", 0, "0"},
        {Take, "", 0, "1"},
        // A leading zero is no suffix: "v05" frees nothing of "v".
        {Set, "v05"},
        {Unset, "v05"},
        {Take, "v", 0, "v14"},
        // Suffixes beyond 32 bits.
        {Take, "big", 4294967295u, "big4294967295"},
        {Take, "big", 4294967295u, "big4294967296"},
    };
    NameSet names;
    for (const Step& step : steps) {
        switch (step.action) {
        case Take: {
            const StringTemplate<char> name = names.firstFree(step.name, step.first);
            EXPECT_EQ(text(name), step.result) << step.name << " from " << step.first;
            EXPECT_FALSE(names.isSet(name));
            names.set(name);
            break;
        }
        case Set:
            names.set(step.name);
            break;
        case Unset:
            EXPECT_TRUE(names.unset(step.name)) << step.name;
            break;
        }
    }
    names.clear();
    EXPECT_FALSE(names.isSet("v0"));
    EXPECT_EQ(text(names.firstFree("v", 0)), "v0");
}

TEST(NameSet, AgreesWithASearchFromTheStartUnderRandomTakesAndFrees)
{
    NameSet names;
    std::set<std::string> reference;
    const auto naive = [&reference](const std::string& base, std::uint64_t first) {
        for (std::uint64_t suffix = first;; ++suffix)
            if (!reference.count(base + std::to_string(suffix)))
                return base + std::to_string(suffix);
    };
    std::mt19937 random(45);
    const char* bases[] = {"a", "a1", "b", ""};
    for (int step = 0; step < 3000; ++step) {
        const std::string base = bases[random() % 4];
        const std::uint64_t first = random() % 4 == 0 ? random() % 30 : 0;
        const unsigned action = random() % 10;
        if (action < 6) {
            const std::string expected = naive(base, first);
            ASSERT_EQ(text(names.firstFree(base.c_str(), first)), expected) << "step " << step;
            names.set(expected.c_str());
            reference.insert(expected);
        } else if (action < 9 && !reference.empty()) {
            auto doomed = reference.begin();
            std::advance(doomed, random() % reference.size());
            names.unset(doomed->c_str());
            reference.erase(doomed);
        } else {
            const std::string direct = base + std::to_string(random() % 40);
            names.set(direct.c_str());
            reference.insert(direct);
        }
    }
}

TEST(NameSuffixes, LooksUpAFewNamesPerNameHandedOut)
{
    constexpr unsigned count = 5000;
    struct Case
    {
        const char* label;
        std::uint64_t first;
        bool freeOneInTwo; // after each name, free one taken earlier
    } cases[] = {
        {"from zero", 0, false},
        {"after a trailing number", 6, false},
        {"with frees", 0, true},
    };
    for (const Case& c : cases) {
        NameSuffixes suffixes;
        std::set<std::string> taken;
        unsigned lookUps = 0;
        const NameSuffixes::Taken isTaken = [&](const StringTemplate<char>& name) {
            ++lookUps;
            return taken.count(text(name)) != 0;
        };
        for (unsigned i = 0; i < count; ++i) {
            taken.insert(text(suffixes.firstFree("volume", c.first, isTaken)));
            if (c.freeOneInTwo && i % 2) {
                const std::string doomed = "volume" + std::to_string(c.first + i / 2);
                taken.erase(doomed);
                suffixes.freed(doomed.c_str());
            }
        }
        EXPECT_LE(lookUps, 3 * count) << c.label;
    }
}

} // namespace
