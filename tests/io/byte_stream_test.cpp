// ByteStream: growth by doubling and the bytes it hands to chunk writers.
#include "io/byte_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

// Checks how the buffer grows and that pushed bytes survive it. Capacity stays as given while the
// data fits, then doubles until it does, starting from four if it was 0: from 3, a push of 100
// bytes passes 96 and ends at 192.
TEST(ByteStream, GrowsByDoublingFromItsCapacityOrFromFour)
{
    const struct
    {
        std::size_t capacity;
        std::size_t pushed;
        std::size_t grown;
    } cases[] = {
        {4, 5, 8}, {0, 1, 4}, {0, 4, 4}, {0, 9, 16}, {56, 56, 56}, {56, 57, 112}, {3, 100, 192},
    };
    for (const auto& entry : cases) {
        ByteStream stream(entry.capacity);
        EXPECT_EQ(entry.capacity, stream.capacity());
        const std::string bytes(entry.pushed, 'b');
        stream.push(bytes.data(), bytes.size());
        EXPECT_EQ(entry.grown, stream.capacity()) << entry.capacity << " + " << entry.pushed;
        EXPECT_EQ(entry.pushed, stream.length());
    }
}

TEST(ByteStream, KeepsEveryPushedByteInOrder)
{
    ByteStream stream(1);
    std::string expected;
    for (unsigned i = 0; i < 1000; ++i) {
        // The multiplication wraps at 32 bits and, the factor being odd, gives a different value
        // each round, so lost or swapped words are noticed.
        const std::uint32_t value = i * 2654435761u;
        stream.push(value);
        expected.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    // An empty push with a null pointer must add nothing.
    stream.push(nullptr, 0);
    ASSERT_EQ(expected.size(), stream.length());
    EXPECT_EQ(expected, std::string(reinterpret_cast<const char*>(stream.data()), stream.length()));
}
