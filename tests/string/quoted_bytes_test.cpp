// The bytes of a file as lines quote them: every byte that is not printable escaped, and of a long name
// its first bytes and its length; a text the system bounds whole.
#include "string/quoted_bytes.h"

#include <gtest/gtest.h>

#include <string>

TEST(QuotedBytes, EveryByteShowsAndALongNameShowsItsFirstBytesAndLength)
{
    const std::string shown(shownNameBytes, 'a');
    const struct
    {
        std::string bytes;
        std::string escaped;
    } cases[] = {
        {"", ""},
        {"body", "body"},
        {std::string("a\0b\xFF\"\\~ \x7f\x1f", 10), "a\\x00b\\xFF\\x22\\x5C~ \\x7F\\x1F"},
        {shown, shown},
        {shown + "b", shown + "... (65 bytes)"},
        {shown.substr(1) + "\xFF" + std::string(99936, 'c'), shown.substr(1) + "\\xFF... (100000 bytes)"},
    };
    for (const auto& entry : cases) {
        EXPECT_STREQ(escapedBytes(entry.bytes).c_str(), entry.escaped.c_str()) << entry.bytes.size();
        const std::size_t cut = entry.escaped.find("... (");
        const std::string quoted = cut == std::string::npos
                                       ? '"' + entry.escaped + '"'
                                       : '"' + entry.escaped.substr(0, cut) + '"' + entry.escaped.substr(cut);
        EXPECT_STREQ(quotedBytes(entry.bytes).c_str(), quoted.c_str()) << entry.bytes.size();
    }
}

// A text the system bounds itself, such as a path found on disk, shows every byte, escaped alike.
TEST(QuotedBytes, AWholeTextShowsEveryByteEscaped)
{
    const struct
    {
        std::string bytes;
        std::string escaped;
    } cases[] = {
        {"", ""},
        {"/maps/road.gra", "/maps/road.gra"},
        {std::string("a\0b\xFF\"\\~ \x7f\x1f", 10), "a\\x00b\\xFF\\x22\\x5C~ \\x7F\\x1F"},
        {std::string(200, 'a') + "\n", std::string(200, 'a') + "\\x0A"},
    };
    for (const auto& entry : cases)
        EXPECT_STREQ(escapedWholeBytes(entry.bytes).c_str(), entry.escaped.c_str()) << entry.bytes.size();
}
