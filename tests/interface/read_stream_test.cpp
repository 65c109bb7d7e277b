// The count prefix of serialized sequences: lengths, byte layout, round trips and failing streams.
#include "interface/read_stream.h"

#include "support/memory_stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks the count prefix from both sides against one table of counts and their exact bytes,
// shared by the tests of length, writing, reading and truncation. The top two bits of the first
// byte give the number of further bytes, 0 to 3, and the remaining bits hold the count, high byte
// first: 300 is 0x012C and becomes 41 2C.
struct PrefixCase
{
    unsigned count;
    std::vector<unsigned char> bytes;
};

// Holds the last count of each length and the first of the next, such as 63 and 64, where an
// off-by-one would show.
const PrefixCase prefixCases[] = {
    {0, {0x00}},
    {5, {0x05}},
    {63, {0x3F}},
    {64, {0x40, 0x40}},
    {300, {0x41, 0x2C}},
    {0x3FFF, {0x7F, 0xFF}},
    {0x4000, {0x80, 0x40, 0x00}},
    {100000, {0x81, 0x86, 0xA0}},
    {0x3FFFFF, {0xBF, 0xFF, 0xFF}},
    {0x400000, {0xC0, 0x40, 0x00, 0x00}},
    {5000000, {0xC0, 0x4C, 0x4B, 0x40}},
    {0x3FFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
};

} // namespace

TEST(ReadStream, PrefixLengthFollowsTheCountRanges)
{
    for (const PrefixCase& c : prefixCases)
        EXPECT_EQ(serialSizePrefix(c.count), c.bytes.size()) << c.count;
}

TEST(ReadStream, WriteSizeWritesBigEndianBytesInOneCall)
{
    for (const PrefixCase& c : prefixCases) {
        MemoryWriteStream stream;
        EXPECT_TRUE(stream.writeSize(c.count));
        EXPECT_EQ(stream.bytes, c.bytes) << c.count;
        EXPECT_EQ(stream.calls, 1u);
    }
}

TEST(ReadStream, ReadSizeReadsBackEveryPrefixAndConsumesExactlyIt)
{
    for (const PrefixCase& c : prefixCases) {
        std::vector<unsigned char> bytes = c.bytes;
        // A byte beyond the prefix, which the reader must leave alone.
        bytes.push_back(0xEE);
        MemoryReadStream stream(bytes);
        unsigned count = 0;
        EXPECT_TRUE(stream.readSize(count));
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(stream.consumed(), c.bytes.size());
    }
}

TEST(ReadStream, ReadSizeFailsOnATruncatedPrefix)
{
    for (const PrefixCase& c : prefixCases) {
        MemoryReadStream stream(std::vector<unsigned char>(c.bytes.begin(), c.bytes.end() - 1));
        // A failed read must not touch the caller's variable.
        unsigned count = 12345;
        EXPECT_FALSE(stream.readSize(count)) << c.count;
        EXPECT_EQ(count, 12345u);
    }
}

TEST(ReadStream, WriteSizeRefusesCountsThatDoNotFit)
{
    MemoryWriteStream stream;
    // The first count that needs 31 bits, one more than the longest prefix holds; nothing may
    // reach the stream.
    EXPECT_FALSE(stream.writeSize(0x40000000));
    EXPECT_FALSE(stream.writeSize(0xFFFFFFFF));
    EXPECT_TRUE(stream.bytes.empty());
    EXPECT_EQ(stream.calls, 0u);
}

TEST(ReadStream, WriteSizeReportsAFailingSink)
{
    MemoryWriteStream stream(0);
    EXPECT_FALSE(stream.writeSize(300));
}
