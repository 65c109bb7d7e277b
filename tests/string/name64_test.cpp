// Packed 64-bit names: the byte layout, the conversions both ways and the unique-name increment.
#include "string/name64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Copies by explicit length, so a NUL inside the value reaches the comparison; building from the
// pointer alone would stop at the first NUL and hide a wrong length.
std::string text(const StringTemplate<char>& value)
{
    return std::string(value.c_str(), value.length());
}

// Taking an array of exactly nine characters makes a literal of any length but eight plus its
// terminator fail to compile. The copy moves raw bytes, so the expected value follows the byte
// order of the machine that runs the test.
std::int64_t nameOf(const char (&characters)[9])
{
    std::int64_t name;
    std::memcpy(&name, characters, 8);
    return name;
}

TEST(Name64, PacksCharactersInMemoryOrderPaddedWithBlanks)
{
    const std::int64_t name = charsToName64("cube");
    unsigned char bytes[8];
    std::memcpy(bytes, &name, 8);
    const unsigned char expected[8] = {0x63, 0x75, 0x62, 0x65, 0x20, 0x20, 0x20, 0x20};
    EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);
    EXPECT_EQ(text(name64ToString(name)), "cube");
}

TEST(Name64, ConversionTable)
{
    EXPECT_EQ(stringToName64(StringTemplate<char>("abcdefghij")), nameOf("abcdefgh"));
    EXPECT_EQ(stringToName64(StringTemplate<char>()), nameOf("        "));
    EXPECT_EQ(charsToName64(""), nameOf("        "));
    EXPECT_EQ(charsToName64(nullptr), nameOf("        "));
    EXPECT_EQ(charsToName64("abcdefghij"), nameOf("abcdefgh"));
    EXPECT_EQ(text(name64ToString(nameOf("        "))), " "); // the first character is always kept
    EXPECT_EQ(text(name64ToString(nameOf("a b     "))), "a b");
    EXPECT_EQ(text(name64ToString(nameOf("abcdefgh"))), "abcdefgh");
    EXPECT_EQ(text(name64ToString(nameOf("ab\0defgh"))), "ab");
    EXPECT_EQ(text(name64ToString(nameOf("\0bcdefgh"))), "");
    // A string with a NUL inside packs every one of its first eight characters.
    EXPECT_EQ(stringToName64(StringTemplate<char>(3, "a\0b")), nameOf("a\0b     "));
}

TEST(Name64, IncrementTable)
{
    struct IncrementCase
    {
        const char before[9];
        const char after[9];
    };
    // Trailing digits count up and carry to the left: "a19" becomes "a20", and "tex9" grows to
    // "tex10" while blanks remain. In a full name the number eats into the text instead, so
    // "abcdefg9" becomes "abcdef10". Eight nines wrap to zeros, and an all-blank name keeps its
    // first blank.
    const IncrementCase cases[] = {
        {"cube    ", "cube0   "}, {"cube0   ", "cube1   "}, {"tex9    ", "tex10   "},
        {"99      ", "100     "}, {"abcdefgh", "abcdefg0"}, {"abcdefg9", "abcdef10"},
        {"abcde999", "abcd1000"}, {"99999999", "00000000"}, {"        ", " 0      "},
        {"a19     ", "a20     "}, {"ab99    ", "ab100   "}, {"9       ", "10      "},
        {"x9999999", "10000000"}, {"a b     ", "a b0    "}, {"a 9     ", "a 10    "},
    };
    for (const IncrementCase& test : cases) {
        std::int64_t name = nameOf(test.before);
        incrementName64(name);
        EXPECT_EQ(name, nameOf(test.after)) << test.before;
    }
}

TEST(Name64, RepeatedIncrementsCountUp)
{
    char characters[8];
    std::memcpy(characters, "cube    ", 8);
    // The first increment only adds the 0, so the number is one behind the count of calls: 101
    // calls end at 100.
    for (int i = 0; i < 101; ++i)
        incrementName64(characters);
    EXPECT_EQ(std::string(characters, 8), "cube100 ");
}

} // namespace
