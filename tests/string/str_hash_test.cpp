// StdHash: the one-at-a-time text hash over signed bytes, and the integer and pointer keys.
#include "container/str_hash.h"
#include "string/str_class.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

TEST(StdHash, TextHashValues)
{
    struct Case
    {
        std::string bytes;
        unsigned expected;
    };
    const Case cases[] = {
        {"abc", 0xED131F5Bu},
        {"", 0u},
        // Added as -23: an unsigned reading of the byte would give 0x7D4B7A55.
        {"\xE9", 0x409848FFu},
    };
    // The calls cover the length form, the nul-terminated form and the string object. The empty
    // text gives 0 in all three, as there is no byte to mix in.
    for (const Case& c : cases) {
        EXPECT_EQ(StdHash::hash(static_cast<unsigned>(c.bytes.size()), c.bytes.data()), c.expected)
            << c.bytes;
        EXPECT_EQ(StdHash::hash(c.bytes.c_str()), c.expected) << c.bytes;
        EXPECT_EQ(StdHash::hash(StringTemplate<char>(c.bytes.c_str())), c.expected) << c.bytes;
    }
}

TEST(StdHash, AllFormsOfTheSameBytesHashAlike)
{
    // The last text holds 0x80, 0xFF and 0x7F, which are -128, -1 and 127 as signed bytes, so a
    // form that read them as unsigned would differ from the others.
    const char* texts[] = {"a", "document.cgs", "Main/New/Geometry", "\x80\xFF\x7F mixed \xC0"};
    for (const char* text : texts) {
        const StringTemplate<char> value(text);
        const unsigned expected = StdHash::hash(value.length(), text);
        EXPECT_EQ(StdHash::hash(text), expected);
        EXPECT_EQ(StdHash::hash(value), expected);
        EXPECT_EQ(value.hash(), expected);
    }
}

TEST(StdHash, LengthFormHashesEmbeddedNuls)
{
    // The array has no terminator, so it can go to the length form alone.
    const char bytes[] = {'a', '\0', 'b'};
    EXPECT_NE(StdHash::hash(3, bytes), StdHash::hash(1, bytes));
    EXPECT_EQ(StdHash::hash(1, bytes), StdHash::hash("a"));
}

TEST(StdHash, IntegerKeysAreTheirOwnHash)
{
    EXPECT_EQ(StdHash::hash(7u), 7u);
    EXPECT_EQ(StdHash::hash(0xFFFFFFFFu), 0xFFFFFFFFu);
    // The high half is dropped, not folded in: 0x12345678 ^ 0x9ABCDEF0 would give 0x88888888.
    EXPECT_EQ(StdHash::hash(0x123456789ABCDEF0ll), 0x9ABCDEF0u);
    EXPECT_EQ(StdHash::hash(-1ll), 0xFFFFFFFFu);
}

TEST(StdHash, PointerKeysFoldTheAddress)
{
    struct Case
    {
        std::uintptr_t address;
        unsigned expected;
    };
    // The address is shifted right by four and its upper 32 bits are then xored into the lower
    // ones: 0x1234567890 becomes 0x123456789, and 0x23456789 ^ 1 is 0x23456788.
    const Case cases[] = {
        {0, 0},
        {0x40ABCD0, 0x40ABCD},
        {0x0000001234567890ull, 0x23456788u},
        {0x00007FFF12345670ull, 0xF1234567u ^ 0x7FFu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StdHash::hash(reinterpret_cast<const void*>(c.address)), c.expected)
            << std::hex << c.address;

    // Neighbouring heap blocks, 16 bytes apart, get distinct hashes.
    alignas(16) static char blocks[64];
    // Without the cast to const void* a char pointer would be hashed as text.
    EXPECT_NE(StdHash::hash(static_cast<const void*>(blocks + 16)),
              StdHash::hash(static_cast<const void*>(blocks)));
}
