// The pattern tokenizer: longest-pattern matching, default-typed text between matches, token indexes and
// the finalize rule.
#include "string/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Tokens = std::vector<std::pair<std::string, unsigned>>;

Tokens tokens(const TokenList& list)
{
    Tokens result;
    for (unsigned i = 0; i < list.count(); ++i) {
        // Checked here so that every test that converts a list also verifies that index equals
        // position.
        EXPECT_EQ(list[i].index, static_cast<int>(i));
        result.emplace_back(std::string(list[i].text.c_str(), list[i].text.length()), list[i].type);
    }
    return result;
}

class StringTokenizerTest : public testing::Test
{
protected:
    // Runs before each test on a fresh tokenizer. The patterns have types 1 to 6, so text between
    // matches, which gets type 0 unless a test changes it, can be told apart.
    void SetUp() override
    {
        // Registered short before long, so only finalize puts '>=' in front of '>'.
        tokenizer.addPattern(StringTemplate<char>("("), 1);
        tokenizer.addPattern(StringTemplate<char>(")"), 2);
        tokenizer.addPattern(StringTemplate<char>(">"), 3);
        tokenizer.addPattern(StringTemplate<char>(">="), 4);
        tokenizer.addPattern(StringTemplate<char>(" "), 5);
        tokenizer.addPattern(StringTemplate<char>(">>="), 6);
        tokenizer.finalize();
    }

    Tokens parse(const char* text)
    {
        TokenList list;
        tokenizer.parse(text, list);
        return tokens(list);
    }

    StringTokenizer tokenizer;
};

TEST_F(StringTokenizerTest, LongestPatternWins)
{
    const struct
    {
        const char* text;
        Tokens expected;
    } cases[] = {
        {"a>=(b)", {{"a", 0}, {">=", 4}, {"(", 1}, {"b", 0}, {")", 2}}},
        {"x>y", {{"x", 0}, {">", 3}, {"y", 0}}},
        {"no patterns here", {{"no", 0}, {" ", 5}, {"patterns", 0}, {" ", 5}, {"here", 0}}},
        {"abc", {{"abc", 0}}},
        {"", {}},
        {">>=>>", {{">>=", 6}, {">", 3}, {">", 3}}},
        {"a>", {{"a", 0}, {">", 3}}},
        {"((", {{"(", 1}, {"(", 1}}},
    };
    // In ">>=>>" the first three characters match ">>="; the remaining ">>" is no pattern, so it
    // gives two ">" tokens. Neither "((" nor the end of "a>" yields an empty text token.
    for (const auto& test : cases)
        EXPECT_EQ(parse(test.text), test.expected) << test.text;
}

TEST_F(StringTokenizerTest, AppendsWithIndexesAfterExistingTokensAndUsesTheDefaultType)
{
    TokenList list;
    tokenizer.defaultType = 9;
    tokenizer.parse(StringTemplate<char>("a>b"), list);
    // The same list is passed again, so "c" follows the three tokens of "a>b" and gets index 3,
    // not 0.
    tokenizer.parse("c", list);
    EXPECT_EQ(tokens(list), (Tokens{{"a", 9}, {">", 3}, {"b", 9}, {"c", 9}}));
    EXPECT_EQ(list[3].index, 3);
}

TEST_F(StringTokenizerTest, EmptyPatternIsIgnoredAndClearEmpties)
{
    tokenizer.addPattern(StringTemplate<char>(), 7);
    // Adding a real pattern makes this false until finalize(); an empty one must leave it true.
    EXPECT_TRUE(tokenizer.isFinalized());
    tokenizer.clear();
    // Without patterns there is nothing to finalize, so parsing is allowed and returns the whole
    // text as one token.
    EXPECT_TRUE(tokenizer.isFinalized());
    EXPECT_EQ(parse("a>(b"), (Tokens{{"a>(b", 0}}));
}

TEST(StringTokenizerDeathTest, ParsingBeforeFinalizeIsFatal)
{
    StringTokenizer tokenizer;
    tokenizer.addPattern(StringTemplate<char>("+"), 1);
    EXPECT_FALSE(tokenizer.isFinalized());
    TokenList list;
    // The statement runs in a child process, so the test program survives it. The message is a
    // regular expression, hence the escaped parentheses.
    EXPECT_DEATH(tokenizer.parse("a+b", list), "Please call finalize\\(\\) before parsing");
}

} // namespace
