// Tests of the fixed-size array, its element strategies and its serialization.
#include "container/array.h"

#include "support/memory_stream.h"
#include "tracked_element.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <new>
#include <string>
#include <vector>

namespace {

// The array first default-constructs its elements and then has a temporary assigned over each, so
// building it already changes the Tracked counters. A test that checks counts has to take its
// snapshot after this call.
template <typename S> Array<Tracked, S> trackedArray(std::initializer_list<int> values)
{
    Array<Tracked, S> array(static_cast<unsigned>(values.size()));
    unsigned i = 0;
    for (int value : values)
        array[i++] = Tracked(value);
    return array;
}

// ---- every moving strategy with an element that counts what happens to it --------------------------

template <typename S> class ArrayStrategy : public TrackedTest
{
};
// Runs each TYPED_TEST below once per type in MovingStrategies, with TypeParam naming the
// strategy. An expectation that differs between strategies therefore goes through a helper such as
// strategyMoves or sourceAfterMove.
TYPED_TEST_SUITE(ArrayStrategy, MovingStrategies);

TYPED_TEST(ArrayStrategy, SizedConstructionDefaultConstructsEveryElement)
{
    Array<Tracked, TypeParam> array(3);
    EXPECT_EQ(array.count(), 3u);
    // Compared as an absolute number with no snapshot before it, so the counters must be zero when
    // the test starts.
    EXPECT_EQ(Tracked::counts.constructions, 3);
    // A default-constructed Tracked reads as -1, which is how these tests recognise a fresh
    // element.
    EXPECT_EQ(valuesOf(array), (std::vector<int>{-1, -1, -1}));
    // A count of zero holds no block at all, so data() is null.
    const Array<Tracked, TypeParam> empty(0);
    EXPECT_EQ(empty.data(), nullptr);
}

TYPED_TEST(ArrayStrategy, SetSizeKeepsElementsOnlyForTheSameOrAnUndeterminedCount)
{
    auto array = trackedArray<TypeParam>({1, 2, 3});
    const Tracked* block = array.data();
    array.setSize(3);
    // The undetermined size is a marker, not a count: passing it changes neither the block nor the
    // elements.
    array.setSize(Arrays::undeterminedSize);
    EXPECT_EQ(array.data(), block);
    EXPECT_EQ(valuesOf(array), (std::vector<int>{1, 2, 3}));

    // Any other count discards the content, even when shrinking: 1 and 2 would fit but are
    // replaced by fresh elements. resizePreserveContent is the call that keeps them.
    array.setSize(2);
    EXPECT_EQ(valuesOf(array), (std::vector<int>{-1, -1}));
    array.setSize(0);
    EXPECT_EQ(array.data(), nullptr);
    EXPECT_EQ(array.count(), 0u);
}

TYPED_TEST(ArrayStrategy, ResizePreserveContentMovesTheKeptElementsByTheStrategy)
{
    struct Case
    {
        unsigned size;
        std::vector<int> expected;
        int moves;
    };
    // The expected moves are the smaller of the old and new counts: growing 3 to 5 moves three and
    // default-constructs two, shrinking to 2 moves two, and shrinking to 0 moves none.
    const Case cases[] = {{5, {1, 2, 3, -1, -1}, 3}, {2, {1, 2}, 2}, {0, {}, 0}};
    for (const Case& test : cases) {
        auto array = trackedArray<TypeParam>({1, 2, 3});
        // Taken after the array is built, so that the temporaries of trackedArray do not count.
        const Tracked::Counts before = Tracked::counts;
        array.resizePreserveContent(test.size);
        const Tracked::Counts counts = Tracked::since(before);
        EXPECT_EQ(valuesOf(array), test.expected) << "size " << test.size;
        EXPECT_EQ(strategyMoves<TypeParam>(counts), test.moves) << "size " << test.size;
        // Elements may be transferred only in the strategy's own way; a transfer of another kind
        // shows up here.
        EXPECT_EQ(foreignMoves<TypeParam>(counts), 0) << "size " << test.size;
        // Three whatever the new size, because moved-from elements are destroyed along with the
        // dropped ones. A higher number would mean extra temporaries were made on the way.
        EXPECT_EQ(counts.destructions, 3) << "the old block dies whole";
    }
}

TYPED_TEST(ArrayStrategy, EraseRemovesOneElementAndKeepsTheOrder)
{
    struct Case
    {
        std::vector<int> before;
        unsigned index;
        std::vector<int> expected;
    };
    // Covers the middle, first and last element, then index 3, which equals the count and must
    // change nothing. Erasing the only element has to release the block too, as checked at the end
    // of the loop.
    const Case cases[] = {{{1, 2, 3}, 1, {1, 3}},
                          {{1, 2, 3}, 0, {2, 3}},
                          {{1, 2, 3}, 2, {1, 2}},
                          {{1, 2, 3}, 3, {1, 2, 3}},
                          {{7}, 0, {}}};
    for (const Case& test : cases) {
        Array<Tracked, TypeParam> array(static_cast<unsigned>(test.before.size()));
        for (unsigned i = 0; i < array.count(); ++i)
            array[i] = Tracked(test.before[i]);
        array.erase(test.index);
        EXPECT_EQ(valuesOf(array), test.expected) << "index " << test.index;
        if (test.expected.empty()) {
            EXPECT_EQ(array.data(), nullptr);
        }
    }
}

TYPED_TEST(ArrayStrategy, InsertPlacesTheOtherElementsBeforeTheIndex)
{
    struct Case
    {
        std::vector<int> target;
        unsigned index;
        std::vector<int> inserted;
        std::vector<int> expected;
    };
    // An index past the end appends, so 7 on two elements gives 1, 2, 8, the same as index 2. An
    // empty array on either side is valid.
    const Case cases[] = {
        {{1, 2, 3}, 1, {8, 9}, {1, 8, 9, 2, 3}},
        {{1, 2}, 7, {8}, {1, 2, 8}},
        {{1, 2, 3}, 1, {}, {1, 2, 3}},
        {{1, 2}, 0, {8}, {8, 1, 2}},
        {{}, 0, {8, 9}, {8, 9}},
        {{1, 2}, 2, {8}, {1, 2, 8}},
    };
    for (const Case& test : cases) {
        Array<Tracked, TypeParam> target(static_cast<unsigned>(test.target.size()));
        for (unsigned i = 0; i < target.count(); ++i)
            target[i] = Tracked(test.target[i]);
        Array<Tracked, TypeParam> other(static_cast<unsigned>(test.inserted.size()));
        for (unsigned i = 0; i < other.count(); ++i)
            other[i] = Tracked(test.inserted[i]);

        target.insert(test.index, other);
        EXPECT_EQ(valuesOf(target), test.expected) << "index " << test.index;
        ASSERT_EQ(other.count(), test.inserted.size()) << "the other array keeps its count";
        // The inserted elements are transferred by the strategy, so the source keeps its slots but
        // each holds whatever that strategy leaves behind.
        for (unsigned i = 0; i < other.count(); ++i)
            EXPECT_EQ(other[i].get(), sourceAfterMove<TypeParam>(test.inserted[i]));
    }
}

TYPED_TEST(ArrayStrategy, InsertingAnArrayIntoItselfInsertsACopyOfIt)
{
    auto array = trackedArray<TypeParam>({1, 2, 3});
    // Source and target share one block here, so the values must survive while being spread out:
    // 1, then the whole 1, 2, 3, then the remaining 2, 3.
    array.insert(1, array);
    EXPECT_EQ(valuesOf(array), (std::vector<int>{1, 1, 2, 3, 2, 3}));
    // Index 9 lies past the six elements, so the copy is appended and the array doubles to twelve.
    array.insert(9, array);
    EXPECT_EQ(valuesOf(array), (std::vector<int>{1, 1, 2, 3, 2, 3, 1, 1, 2, 3, 2, 3}));
}

TYPED_TEST(ArrayStrategy, AdoptDataTakesTheBlockAndLeavesTheOtherEmpty)
{
    auto array = trackedArray<TypeParam>({1, 2});
    auto other = trackedArray<TypeParam>({7, 8, 9});
    const Tracked* block = other.data();
    array.adoptData(other);
    // The same address shows that the block itself changed owner and no element was copied.
    EXPECT_EQ(array.data(), block);
    EXPECT_EQ(valuesOf(array), (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(other.count(), 0u);
    EXPECT_EQ(other.data(), nullptr);

    // Adopting from itself must not empty the array, although the source is normally left empty.
    array.adoptData(array);
    EXPECT_EQ(valuesOf(array), (std::vector<int>{7, 8, 9}));
}

TYPED_TEST(ArrayStrategy, AssignmentCopiesWhateverTheStrategy)
{
    auto source = trackedArray<TypeParam>({1, 2, 3});
    Array<Tracked, TypeParam> copy(3);
    const Tracked* block = copy.data();
    const Tracked::Counts before = Tracked::counts;
    copy = source;
    // Assignment has to leave its source intact, so it makes one copy per element even under a
    // strategy that otherwise moves.
    EXPECT_EQ(Tracked::since(before).copies, 3);
    EXPECT_EQ(copy.data(), block) << "a block of equal count is reused";
    // Writing to the copy must not reach the source, which shows the two have separate blocks.
    copy[0] = Tracked(5);
    EXPECT_EQ(valuesOf(source), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(valuesOf(copy), (std::vector<int>{5, 2, 3}));

    const auto& alias = copy;
    // Self-assignment through the alias must keep the content.
    copy = alias;
    EXPECT_EQ(valuesOf(copy), (std::vector<int>{5, 2, 3}));
}

TYPED_TEST(ArrayStrategy, FillAndReverse)
{
    auto array = trackedArray<TypeParam>({1, 2, 3, 4, 5});
    array.reverse();
    EXPECT_EQ(valuesOf(array), (std::vector<int>{5, 4, 3, 2, 1}));
    array.fill(Tracked(6));
    EXPECT_EQ(valuesOf(array), (std::vector<int>{6, 6, 6, 6, 6}));
}

TYPED_TEST(ArrayStrategy, MovingAnArrayHandsOverItsBlock)
{
    auto array = trackedArray<TypeParam>({1, 2});
    const Tracked* block = array.data();
    Array<Tracked, TypeParam> moved(std::move(array));
    EXPECT_EQ(moved.data(), block);
    EXPECT_EQ(array.count(), 0u);
    // The array emptied by the move remains a valid target and can take its block back.
    array = std::move(moved);
    EXPECT_EQ(valuesOf(array), (std::vector<int>{1, 2}));
}

// ---- strings, plain data and failures ---------------------------------------------------------------

TEST(Array, PrimitiveArraysCopyByConstructionAsBytes)
{
    Array<int, Strategy::Primitive> numbers(3);
    numbers.fill(4);
    numbers[1] = 9;
    Array<int, Strategy::Primitive> copy(numbers);
    // Changed after the copy was made: the copy must still show 9.
    numbers[1] = 0;
    EXPECT_EQ(std::vector<int>(copy.begin(), copy.end()), (std::vector<int>{4, 9, 4}));
    EXPECT_NE(copy.data(), numbers.data());
}

TEST(Array, CharacterArrayFromTextKeepsTheTerminatingNul)
{
    const Array<char, Strategy::Primitive> text("abc");
    // Three letters and the terminating nul.
    ASSERT_EQ(text.count(), 4u);
    EXPECT_STREQ(text.data(), "abc");
    EXPECT_EQ(text[3], '\0');
}

TEST(Array, FillConvertsTheValueToTheElementType)
{
    Array<double, Strategy::Primitive> values(2);
    // The int 3 must arrive as 3.0, so fill has to convert the value and not copy its bytes.
    values.fill(3);
    EXPECT_EQ(values[0], 3.0);
    EXPECT_EQ(values[1], 3.0);
}

TEST(Array, ReverseHandlesEveryCount)
{
    // Counts 0 to 5 take in the empty array, a single element, and even and odd counts, where the
    // middle element stays in place.
    for (unsigned count = 0; count < 6; ++count) {
        Array<unsigned, Strategy::Primitive> values(count);
        for (unsigned i = 0; i < count; ++i)
            values[i] = i;
        values.reverse();
        for (unsigned i = 0; i < count; ++i)
            EXPECT_EQ(values[i], count - 1 - i) << "count " << count;
    }
}

TEST(Array, PointerArraysNeverDeleteWhatTheyPointTo)
{
    // These live on the stack, so a delete by any step below, or by the array's destructor at the
    // end of the inner block, would be invalid.
    int first = 1, second = 2;
    {
        Array<int*, Strategy::Copy> pointers(2);
        pointers[0] = &first;
        pointers[1] = &second;
        pointers.resizePreserveContent(1);
        pointers.erase(0);
        pointers.setSize(4);
    }
    EXPECT_EQ(first + second, 3);
}

TEST(Array, FailedSetSizeLeavesAnEmptyArray)
{
    // 2^29 doubles need 4 GiB, more than a block may hold.
    Array<double, Strategy::Primitive> values(3);
    EXPECT_THROW(values.setSize(0x20000000), std::bad_alloc);
    // The old three elements are gone after the failure, so count and pointer must both be reset
    // for the array to stay usable, as the next setSize shows.
    EXPECT_EQ(values.count(), 0u);
    EXPECT_EQ(values.data(), nullptr);
    values.setSize(2);
    EXPECT_EQ(values.count(), 2u);
}

TEST(Array, FailedGrowthLeavesTheArrayAsItWas)
{
    Array<double, Strategy::Primitive> values(2);
    values.fill(1.5);
    const double* block = values.data();
    // Unlike setSize, a failed growth must leave the old block and its values in place; adopting
    // the block afterwards confirms both.
    EXPECT_THROW(values.resizePreserveContent(0x20000000), std::bad_alloc);
    Array<double, Strategy::Primitive> huge;
    huge.adoptData(values);
    EXPECT_EQ(huge.data(), block);
    EXPECT_EQ(huge[1], 1.5);

    // A total count that would wrap around 32 bits (or reach the undetermined size) is refused.
    Array<char, Strategy::Primitive> text("ab");
    struct : Array<char, Strategy::Primitive>
    {
        // Alters only the count, with no block behind it, so a huge array can be imitated without
        // allocating one.
        void pretendCount(unsigned count) { elementCount = count; }
    } pretended;
    // Adding the three characters of text gives 0x100000001, which would wrap to 1 in 32 bits. The
    // insert must throw before it reads any element, since none exist.
    pretended.pretendCount(0xFFFFFFFEu);
    EXPECT_THROW(text.insert(0, pretended), std::bad_alloc);
    // Restored before the destructor runs, so that the count again matches the absent block.
    pretended.pretendCount(0);
    EXPECT_STREQ(text.data(), "ab");
}

TEST(Arrays, CopyPointersCopiesThirtyTwoBitValues)
{
    const unsigned indices[] = {1, 2, 3, 0xFFFFFFFFu};
    unsigned indexCopy[4] = {};
    Arrays::copyPointers(4, indices, indexCopy);
    EXPECT_EQ(std::vector<unsigned>(indexCopy, indexCopy + 4), std::vector<unsigned>(indices, indices + 4));

    const float coordinates[] = {0.5f, -2.0f};
    // The third value is a guard: only two are copied, so it must still be 9.
    float coordinateCopy[3] = {9.0f, 9.0f, 9.0f};
    Arrays::copyPointers(2, coordinates, coordinateCopy);
    EXPECT_EQ(coordinateCopy[1], -2.0f);
    EXPECT_EQ(coordinateCopy[2], 9.0f) << "nothing past the count";
}

// ---- serialization ----------------------------------------------------------------------------------

TEST(ArraySerialization, PlainArrayRoundTripsThroughItsBytes)
{
    Array<unsigned, Strategy::Primitive> values(70);
    // Each value repeats its index in all four bytes, up to 0x45454545 for 69, so nothing
    // overflows.
    for (unsigned i = 0; i < values.count(); ++i)
        values[i] = i * 0x01010101u;
    MemoryWriteStream stream;
    ASSERT_TRUE(values.serialize(stream, true));
    // The size includes the prefix: 2 bytes and 70 values of 4 bytes make 282.
    ASSERT_EQ(stream.bytes.size(), values.serialSize(true));
    EXPECT_EQ(stream.bytes[0], 0x40) << "70 takes a two-byte prefix";
    EXPECT_EQ(stream.bytes[1], 70);

    // Starts with three elements, so reading must replace an existing size.
    Array<unsigned, Strategy::Primitive> read(3);
    MemoryReadStream input(stream.bytes);
    ASSERT_TRUE(read.deserialize(input, serialSizeFromPrefix));
    ASSERT_EQ(read.count(), 70u);
    EXPECT_EQ(std::vector<unsigned>(read.begin(), read.end()),
              std::vector<unsigned>(values.begin(), values.end()));
}

TEST(ArraySerialization, FixedSizeSectionGivesTheCountByElementSize)
{
    // Ten bytes hold two whole unsigned values; the remainder is ignored.
    MemoryReadStream input({1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0});
    Array<unsigned, Strategy::Primitive> values;
    ASSERT_TRUE(values.deserialize(input, 10));
    EXPECT_EQ(std::vector<unsigned>(values.begin(), values.end()), (std::vector<unsigned>{1, 2}));
    // Only the two whole values are taken from the stream; the two leftover bytes of the section
    // stay unread.
    EXPECT_EQ(input.consumed(), 8u);
}

TEST(ArraySerialization, NestedByteArraysRoundTrip)
{
    using Bytes = Array<unsigned char, Strategy::Primitive>;
    Array<Bytes, Strategy::Adopt> faces(2);
    faces[0].setSize(3);
    faces[0].fill(7);
    MemoryWriteStream stream;
    ASSERT_TRUE(faces.serialize(stream, true));
    // The outer count 2, then each inner array with its own prefix: 3 and its three sevens, then 0
    // for the empty one.
    EXPECT_EQ(stream.bytes, (std::vector<unsigned char>{0x02, 0x03, 7, 7, 7, 0x00}));
    EXPECT_EQ(faces.serialSize(true), 6u);

    Array<Bytes, Strategy::Adopt> read;
    MemoryReadStream input(stream.bytes);
    ASSERT_TRUE(read.deserialize(input, serialSizeFromPrefix));
    ASSERT_EQ(read.count(), 2u);
    EXPECT_EQ(read[0].count(), 3u);
    EXPECT_EQ(read[1].count(), 0u);
}

TEST(ArraySerialization, ArraysOfAddressesAreNeverWritten)
{
    Array<int*, Strategy::Copy> pointers(1);
    pointers[0] = nullptr;
    MemoryWriteStream stream;
    EXPECT_FALSE(pointers.serialize(stream, true));
    // The refusal comes before anything is written, even the count prefix.
    EXPECT_TRUE(stream.bytes.empty());
    // A prefix of 1 and eight more bytes, enough for one 64-bit address, so the refusal is not
    // caused by a short stream.
    MemoryReadStream input({0x01, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_FALSE(pointers.deserialize(input, serialSizeFromPrefix));
}

} // namespace
