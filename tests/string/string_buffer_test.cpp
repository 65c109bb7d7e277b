// StringBuffer: the reservation rule that decides when the block grows, and the appending operations.
#include "string/string_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string text(const StringBuffer& buffer)
{
    // The string is held in a variable because c_str points into it while the copy is made.
    const StringTemplate<char> value = buffer.toString();
    return std::string(value.c_str(), value.length());
}

TEST(StringBuffer, GrowsWhenAReservationWouldFillTheBlock)
{
    StringBuffer buffer(1024);
    buffer.append(std::string(1023, 'a').c_str());
    EXPECT_EQ(buffer.capacity(), 1024u);
    EXPECT_EQ(buffer.remaining(), 1u);
    // 1 is not less than the 1 remaining, so the block doubles (intended).
    buffer.append("b");
    EXPECT_EQ(buffer.capacity(), 2048u);
    EXPECT_EQ(buffer.remaining(), 2048u - 1024u);
    EXPECT_EQ(text(buffer), std::string(1023, 'a') + "b");
}

TEST(StringBuffer, DoublesUntilTheReservationFits)
{
    StringBuffer buffer(0u);
    EXPECT_EQ(buffer.capacity(), 0u);
    // 0 is not less than the 0 remaining, so even an empty reservation allocates, and a buffer
    // without a block starts at 256.
    EXPECT_TRUE(buffer.reserve(0));
    EXPECT_EQ(buffer.capacity(), 256u);
    StringBuffer small(16);
    small.append("abc");
    // The 3 characters present and the 100 reserved need more than 103, so 16 doubles through 32
    // and 64 to 128. The reservation counts as used at once, which leaves 25, yet the text is
    // still "abc".
    ASSERT_TRUE(small.reserve(100));
    EXPECT_EQ(small.capacity(), 128u);
    EXPECT_EQ(small.remaining(), 128u - 103u);
    EXPECT_EQ(text(small), "abc");
}

TEST(StringBuffer, ConstructedFromTextLeavesOneHundredFree)
{
    StringBuffer buffer("hello");
    EXPECT_EQ(buffer.capacity(), 105u);
    EXPECT_EQ(buffer.remaining(), 100u);
    buffer.append(StringTemplate<char>(" world"));
    EXPECT_EQ(text(buffer), "hello world");
    StringBuffer empty(static_cast<const char*>(nullptr));
    EXPECT_EQ(text(empty), "");
}

TEST(StringBuffer, IndentAppendAndNewLine)
{
    StringBuffer buffer(1024);
    buffer.indent(3);
    buffer.append("x");
    buffer.newLine();
    buffer.indent(0);
    buffer.appendNumber(0);
    buffer.appendNumber(4294967295u);
    EXPECT_EQ(text(buffer), "\t\t\tx\n04294967295");
}

TEST(StringBuffer, FixedBufferOverflowsAndWritesNothing)
{
    StringBuffer buffer(8);
    buffer.setGrowable(false);
    buffer.append("1234567");
    EXPECT_FALSE(buffer.overflowed());
    // Seven of the eight are used, so one more character would need growth. With growth off, the
    // append sets the flag and drops its text.
    buffer.append("8");
    EXPECT_TRUE(buffer.overflowed());
    EXPECT_EQ(text(buffer), "1234567");
    EXPECT_EQ(buffer.capacity(), 8u);
}

TEST(StringBuffer, ReservationBeyondThirtyTwoBitsFails)
{
    StringBuffer buffer(1024);
    buffer.append("abc");
    // The sum 3 + 0xFFFFFFF0 = 0xFFFFFFF3 still fits in 32 bits, but doubling 1024 reaches at most
    // 0x80000000 there, so no block is large enough. The failure leaves the old block and its text
    // in place.
    EXPECT_FALSE(buffer.reserve(0xFFFFFFF0u));
    EXPECT_TRUE(buffer.overflowed());
    EXPECT_EQ(buffer.capacity(), 1024u);
    EXPECT_EQ(text(buffer), "abc");
}

} // namespace
