// Tests of the growable buffers and of handing their contents to an array.
#include "container/buffer.h"

#include "support/expect_failure.h"
#include "tracked_element.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

template <typename Buffer> std::vector<char> charsOf(const Buffer& buffer)
{
    return std::vector<char>(buffer.begin(), buffer.end());
}

template <typename S> void appendValues(BasicBuffer<Tracked, S>& buffer, std::initializer_list<int> values)
{
    for (int value : values)
        buffer.append(Tracked(value));
}

// ---- every moving strategy with an element that counts what happens to it --------------------------

template <typename S> class BufferStrategy : public TrackedTest
{
};
TYPED_TEST_SUITE(BufferStrategy, MovingStrategies);

TYPED_TEST(BufferStrategy, AppendGrowsByDoublingFromFour)
{
    Buffer<Tracked, 0, TypeParam> buffer;
    EXPECT_EQ(buffer.begin(), nullptr);
    EXPECT_EQ(buffer.capacity(), 0u);
    const unsigned expectedCapacity[] = {4, 4, 4, 4, 8, 8, 8, 8, 16};
    for (int i = 0; i < 9; ++i) {
        const Tracked::Counts before = Tracked::counts;
        buffer.append(Tracked(i));
        EXPECT_EQ(buffer.capacity(), expectedCapacity[i]) << "append " << i + 1;
        const Tracked::Counts counts = Tracked::since(before);
        const int moved = i == 4 || i == 8 ? i : 0;
        const int copied = std::is_same_v<TypeParam, Strategy::Copy> ? 1 : 0;
        // The appended element is copied in; growth moves the others by the strategy.
        EXPECT_EQ(strategyMoves<TypeParam>(counts), moved + copied);
        EXPECT_EQ(foreignMoves<TypeParam>(counts), 1 - copied);
    }
    EXPECT_EQ(valuesOf(buffer), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TYPED_TEST(BufferStrategy, AppendingAnOwnElementToAFullBufferCopiesIt)
{
    Buffer<Tracked, 0, TypeParam> buffer;
    appendValues(buffer, {1, 2, 3, 4});
    buffer.append(buffer[1]);
    buffer.append(buffer.begin(), 5);
    EXPECT_EQ(valuesOf(buffer), (std::vector<int>{1, 2, 3, 4, 2, 1, 2, 3, 4, 2}));
}

TYPED_TEST(BufferStrategy, EraseKeepsTheOrderOfTheOthers)
{
    struct Case
    {
        unsigned index;
        std::vector<int> expected;
    };
    const Case cases[] = {{1, {1, 3, 4}}, {0, {2, 3, 4}}, {3, {1, 2, 3}}, {4, {1, 2, 3, 4}}};
    for (const Case& test : cases) {
        Buffer<Tracked, 0, TypeParam> buffer;
        appendValues(buffer, {1, 2, 3, 4});
        const Tracked::Counts before = Tracked::counts;
        buffer.erase(test.index);
        EXPECT_EQ(valuesOf(buffer), test.expected) << "index " << test.index;
        EXPECT_EQ(buffer.capacity(), 4u);
        EXPECT_EQ(Tracked::since(before).destructions, test.index < 4 ? 1 : 0);
    }
}

TYPED_TEST(BufferStrategy, ReserveCompactClearAndReset)
{
    Buffer<Tracked, 0, TypeParam> buffer;
    appendValues(buffer, {1, 2, 3});
    buffer.reserve(10);
    EXPECT_EQ(buffer.capacity(), 16u);
    buffer.compact();
    EXPECT_EQ(buffer.capacity(), 3u);
    EXPECT_EQ(valuesOf(buffer), (std::vector<int>{1, 2, 3}));

    buffer.clear();
    EXPECT_EQ(buffer.count(), 0u);
    EXPECT_EQ(buffer.capacity(), 3u);
    buffer.compact();
    EXPECT_EQ(buffer.begin(), nullptr);

    appendValues(buffer, {5});
    buffer.reset();
    EXPECT_EQ(buffer.begin(), nullptr);
    EXPECT_EQ(buffer.capacity(), 0u);
    appendValues(buffer, {6});
    EXPECT_EQ(buffer.capacity(), 4u);
}

TYPED_TEST(BufferStrategy, AssignmentCopiesTheUsedElements)
{
    Buffer<Tracked, 0, TypeParam> source;
    appendValues(source, {1, 2, 3, 4, 5});

    Buffer<Tracked, 8, TypeParam> larger;
    appendValues(larger, {9});
    static_cast<BasicBuffer<Tracked, TypeParam>&>(larger) = source;
    EXPECT_EQ(larger.capacity(), 5u);
    EXPECT_EQ(valuesOf(larger), (std::vector<int>{1, 2, 3, 4, 5}));

    Buffer<Tracked, 5, TypeParam> exact;
    const Tracked* storage = exact.begin();
    static_cast<BasicBuffer<Tracked, TypeParam>&>(exact) = source;
    EXPECT_EQ(exact.begin(), storage);
    EXPECT_EQ(valuesOf(exact), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(valuesOf(source), (std::vector<int>{1, 2, 3, 4, 5}));

    source = source;
    EXPECT_EQ(valuesOf(source), (std::vector<int>{1, 2, 3, 4, 5}));
}

TYPED_TEST(BufferStrategy, ToArrayAndAssignCopyTheElements)
{
    Buffer<Tracked, 0, TypeParam> buffer;
    appendValues(buffer, {1, 2, 3});
    Array<Tracked, TypeParam> array = buffer.toArray();
    array[0] = Tracked(7);
    EXPECT_EQ(valuesOf(array), (std::vector<int>{7, 2, 3}));
    EXPECT_EQ(valuesOf(buffer), (std::vector<int>{1, 2, 3}));

    Array<Tracked, TypeParam> assigned(5);
    assigned.assign(buffer);
    EXPECT_EQ(valuesOf(assigned), (std::vector<int>{1, 2, 3}));
}

// ---- plain records, strings and failures ------------------------------------------------------------

TEST(Buffer, LargeBufferHasItsCapacityAtOnceAndDoublesWhenFull)
{
    Buffer<unsigned, 1024, Strategy::Primitive> buffer;
    EXPECT_EQ(buffer.capacity(), 1024u);
    for (unsigned i = 0; i < 1024; ++i)
        buffer.append(i);
    EXPECT_EQ(buffer.capacity(), 1024u);
    buffer.append(1024u);
    EXPECT_EQ(buffer.capacity(), 2048u);
    for (unsigned i = 0; i < buffer.count(); ++i)
        ASSERT_EQ(buffer[i], i);
}

TEST(Buffer, ReserveDoublesUntilTheCountFits)
{
    struct Case
    {
        unsigned used;
        unsigned capacity; // of a Buffer with N = 0 after the appends
        unsigned reserved;
        unsigned expected;
    };
    const Case cases[] = {{0, 0, 10, 16}, {0, 0, 0, 4}, {3, 4, 1, 4}, {3, 4, 2, 8}, {5, 8, 100, 128}};
    for (const Case& test : cases) {
        Buffer<int, 0, Strategy::Primitive> buffer;
        for (unsigned i = 0; i < test.used; ++i)
            buffer.append(static_cast<int>(i));
        ASSERT_EQ(buffer.capacity(), test.capacity);
        buffer.reserve(test.reserved);
        EXPECT_EQ(buffer.capacity(), test.expected) << test.used << " used, " << test.reserved << " reserved";
        EXPECT_EQ(buffer.count(), test.used);
    }
}

TEST(Buffer, CapacityThatCannotDoubleIsASizeOverflow)
{
    Buffer<char, 0, Strategy::Primitive> buffer;
    buffer.append("abc", 3);
    const char* storage = buffer.begin();
    // 0x80000001 more elements: the capacity reaches 2^31 and cannot double again.
    expectFailure([&] { buffer.reserve(0x80000001u); }, "Unable to resize buffer instance: Size overflow");
    // A need beyond 32 bits is an overflow as well, not a wrapped small target.
    expectFailure([&] { buffer.reserve(0xFFFFFFFFu); }, "Unable to resize buffer instance: Size overflow");
    EXPECT_EQ(buffer.begin(), storage) << "the buffer is unchanged";
    EXPECT_EQ(charsOf(buffer), (std::vector<char>{'a', 'b', 'c'}));
}

TEST(Buffer, StorageThatCannotBeHadEmptiesTheBuffer)
{
    struct Case
    {
        const char* operation;
        void (*run)(BasicBuffer<double, Strategy::Primitive>&);
    };
    // 2^29 doubles would need 4 GiB, more than a buffer may hold.
    const Case cases[] = {
        {"reserve", [](BasicBuffer<double, Strategy::Primitive>& buffer) { buffer.reserve(0x20000000); }},
        {"setSize", [](BasicBuffer<double, Strategy::Primitive>& buffer) { buffer.setSize(0x20000000); }},
    };
    for (const Case& test : cases) {
        Buffer<double, 0, Strategy::Primitive> buffer;
        buffer.append(1.5);
        expectFailure([&] { test.run(buffer); }, "Unable to resize buffer instance: Insufficient memory");
        EXPECT_EQ(buffer.begin(), nullptr) << test.operation;
        EXPECT_EQ(buffer.count(), 0u) << test.operation;
        EXPECT_EQ(buffer.capacity(), 0u) << test.operation;
        buffer.append(2.5);
        EXPECT_EQ(buffer.capacity(), 4u) << test.operation;
    }
}

TEST(Buffer, InsertOpensASlotForTheCaller)
{
    struct Case
    {
        unsigned capacity;
        unsigned index;
        std::vector<char> expected;
        unsigned slot;
    };
    const Case cases[] = {
        {8, 2, {'a', 'b', 'x', 'c', 'd'}, 2}, // room left: the others move up in place
        {4, 2, {'a', 'b', 'x', 'c', 'd'}, 2}, // full: the storage doubles around the slot
        {8, 9, {'a', 'b', 'c', 'd', 'x'}, 4},
        {4, 0, {'x', 'a', 'b', 'c', 'd'}, 0},
    };
    for (const Case& test : cases) {
        BasicBuffer<char, Strategy::Primitive> buffer(test.capacity);
        buffer.append("abcd", 4);
        char* slot = buffer.insert(test.index);
        EXPECT_EQ(slot, buffer.begin() + test.slot);
        *slot = 'x';
        EXPECT_EQ(charsOf(buffer), test.expected) << "index " << test.index;
    }
    Buffer<char, 0, Strategy::Primitive> empty;
    *empty.insert(3) = 'x';
    EXPECT_EQ(charsOf(empty), (std::vector<char>{'x'}));
    EXPECT_EQ(empty.capacity(), 4u);
}

TEST(Buffer, SetSizeKeepsTheStorageOnlyAtTheSameCapacity)
{
    Buffer<int, 4, Strategy::Primitive> buffer;
    buffer.append(7);
    const int* storage = buffer.begin();
    buffer.setSize(4);
    EXPECT_EQ(buffer.count(), 4u);
    EXPECT_EQ(buffer.begin(), storage);
    EXPECT_EQ(buffer[0], 7);
    buffer.setSize(6);
    EXPECT_EQ(buffer.count(), 6u);
    EXPECT_EQ(buffer.capacity(), 6u);
    buffer.setSize(0);
    EXPECT_EQ(buffer.begin(), nullptr);
}

} // namespace
