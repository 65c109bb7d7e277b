// The code page against UTF-8: every byte round-trips, the bytes outside Latin-1 convert, and
// characters or sequences without a byte are dropped.
#include "string/code_page.h"

#include <gtest/gtest.h>

namespace {

TEST(CodePage, EveryByteSurvivesTheRoundTrip)
{
    std::string all;
    for (int byte = 0; byte < 256; ++byte)
        all += char(byte);
    EXPECT_EQ(CodePage::fromUtf8(CodePage::toUtf8(all)), all);
}

TEST(CodePage, ConvertsTheBytesThatDifferFromLatin1)
{
    struct Case
    {
        const char* bytes;
        const char* utf8;
    };
    const Case cases[] = {
        {"\x80", "\xE2\x82\xAC"}, // euro sign
        {"\x8A", "\xC5\xA0"},     // S with caron
        {"\x93quoted\x94", "\xE2\x80\x9Cquoted\xE2\x80\x9D"},
        {"\x9F", "\xC5\xB8"},               // Y with diaeresis
        {"\xE2t\xE9", "\xC3\xA2t\xC3\xA9"}, // Latin-1 range
        {"\xB0", "\xC2\xB0"},
        {"plain", "plain"},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(CodePage::toUtf8(item.bytes), item.utf8) << item.utf8;
        EXPECT_EQ(CodePage::fromUtf8(item.utf8), item.bytes) << item.utf8;
    }
}

TEST(CodePage, DropsCharactersWithoutAByte)
{
    // Cyrillic, CJK, an emoji and U+0100 have no byte; the letters around them stay.
    EXPECT_EQ(CodePage::fromUtf8("a\xD0\x96"
                                 "b\xE4\xB8\xAD"
                                 "c\xF0\x9F\x98\x80"
                                 "d\xC4\x80"
                                 "e"),
              "abcde");
    EXPECT_FALSE(CodePage::fromUnicode(0x0100).has_value());
    EXPECT_EQ(CodePage::fromUnicode(0x20AC), 0x80);
}

TEST(CodePage, DropsMalformedSequencesAndKeepsWhatFollows)
{
    struct Case
    {
        std::string utf8;
        std::string bytes;
    };
    const Case cases[] = {
        {"a\xC3", "a"},   // truncated at the end
        {"a\xC3z", "az"}, // continuation missing
        {"a\xC0\xAF"
         "b",
         "ab"}, // overlong '/'
        {"a\xED\xA0\x80"
         "b",
         "ab"}, // surrogate
        {"a\xF4\x90\x80\x80"
         "b",
         "ab"}, // above U+10FFFF
        {"a\x80\xBF"
         "b",
         "ab"}, // stray continuations
        {"a\xFF"
         "b",
         "ab"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& item : cases)
        EXPECT_EQ(CodePage::fromUtf8(item.utf8), item.bytes);
}

} // namespace
