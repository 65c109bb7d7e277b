// Tests of the growable buffers, of what they keep when memory runs out, and of handing their contents to
// an array.
#include "container/buffer.h"

#include "support/allocation_sweep.h"
#include "support/expect_failure.h"
#include "tracked_element.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

template <typename Buffer> std::vector<char> charsOf(const Buffer& buffer)
{
    return std::vector<char>(buffer.begin(), buffer.end());
}

// Takes the base type, so it serves a Buffer of any N. Starting from N = 0, four values leave a
// buffer full at capacity 4, which the tests on growth rely on.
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
        // Taken anew for each append, so the differences below cover one append and not the sum so
        // far.
        const Tracked::Counts before = Tracked::counts;
        buffer.append(Tracked(i));
        EXPECT_EQ(buffer.capacity(), expectedCapacity[i]) << "append " << i + 1;
        const Tracked::Counts counts = Tracked::since(before);
        // Only the fifth and the ninth append find the buffer full, and they move the 4 and 8
        // elements already there. Under Strategy::Copy the copy of the appended element counts as
        // a strategy move as well: the fifth append gives 4 + 1 = 5 and no foreign move, while the
        // other strategies give 4 and 1.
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
    // The buffer is full, so this append replaces the storage its argument refers to. The value
    // must be taken before the old element is moved away or destroyed.
    buffer.append(buffer[1]);
    // Five of eight slots are used and five more are needed, so the source range again lies in
    // storage that is being replaced.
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
    // Index 4 is one past the last element: nothing is removed and nothing destroyed. For the
    // valid indices exactly one destruction is allowed, whatever the strategy does to close the
    // gap.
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
    // Three used and ten reserved make 13, and doubling from 4 passes 8 before it reaches 16.
    EXPECT_EQ(buffer.capacity(), 16u);
    buffer.compact();
    EXPECT_EQ(buffer.capacity(), 3u);
    EXPECT_EQ(valuesOf(buffer), (std::vector<int>{1, 2, 3}));

    buffer.clear();
    EXPECT_EQ(buffer.count(), 0u);
    EXPECT_EQ(buffer.capacity(), 3u);
    // Clear keeps the storage, so it takes a compact of the empty buffer to give it up. Reset
    // below does both in one call, after which growth starts at 4 again.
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
    // The two buffers differ in N and so in type. The cast selects the assignment of their common
    // base. The target ends with the source's count of 5 as its capacity, neither its own 8 nor
    // the source's 8.
    static_cast<BasicBuffer<Tracked, TypeParam>&>(larger) = source;
    EXPECT_EQ(larger.capacity(), 5u);
    EXPECT_EQ(valuesOf(larger), (std::vector<int>{1, 2, 3, 4, 5}));

    // A copy of an element may fail, so the copies go into new storage even at the same capacity.
    Buffer<Tracked, 5, TypeParam> exact;
    appendValues(exact, {8});
    static_cast<BasicBuffer<Tracked, TypeParam>&>(exact) = source;
    EXPECT_EQ(exact.capacity(), 5u);
    EXPECT_EQ(valuesOf(exact), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(valuesOf(source), (std::vector<int>{1, 2, 3, 4, 5}));

    // Self-assignment must not release the elements before they have been read.
    source = source;
    EXPECT_EQ(valuesOf(source), (std::vector<int>{1, 2, 3, 4, 5}));
}

TYPED_TEST(BufferStrategy, ToArrayAndAssignCopyTheElements)
{
    Buffer<Tracked, 0, TypeParam> buffer;
    appendValues(buffer, {1, 2, 3});
    Array<Tracked, TypeParam> array = buffer.toArray();
    // Writing to the array must leave the buffer alone, which shows that the two share no storage.
    array[0] = Tracked(7);
    EXPECT_EQ(valuesOf(array), (std::vector<int>{7, 2, 3}));
    EXPECT_EQ(valuesOf(buffer), (std::vector<int>{1, 2, 3}));

    // Starts longer than the buffer, so assign has to bring the count down from 5 to 3.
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
    // The need is used plus reserved. 3 + 1 = 4 still fits in 4, while 3 + 2 = 5 doubles to 8, and
    // 5 + 100 = 105 goes from 8 to 128. Reserving nothing in an empty buffer still yields the
    // first 4 slots.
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

TEST(Buffer, StorageThatCannotBeHadLeavesTheBufferAsItWas)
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
        const double* storage = buffer.begin();
        expectFailure([&] { test.run(buffer); }, "Unable to resize buffer instance: Insufficient memory");
        EXPECT_EQ(buffer.begin(), storage) << test.operation;
        EXPECT_EQ(buffer.capacity(), 4u) << test.operation;
        // The buffer must be usable after the failure, not just unchanged. One of its four slots
        // is taken, so this append needs no new storage.
        buffer.append(2.5);
        EXPECT_EQ(std::vector<double>(buffer.begin(), buffer.end()), (std::vector<double>{1.5, 2.5}))
            << test.operation;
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
    // An index beyond the end is cut to the count: 9 with four elements opens slot 4, which makes
    // the insert an append.
    const Case cases[] = {
        {8, 2, {'a', 'b', 'x', 'c', 'd'}, 2}, // room left: the others move up in place
        {4, 2, {'a', 'b', 'x', 'c', 'd'}, 2}, // full: the storage doubles around the slot
        {8, 9, {'a', 'b', 'c', 'd', 'x'}, 4},
        {4, 0, {'x', 'a', 'b', 'c', 'd'}, 0},
    };
    for (const Case& test : cases) {
        // The base class takes its capacity at run time, whereas Buffer fixes it as a template
        // argument.
        BasicBuffer<char, Strategy::Primitive> buffer(test.capacity);
        buffer.append("abcd", 4);
        char* slot = buffer.insert(test.index);
        EXPECT_EQ(slot, buffer.begin() + test.slot);
        *slot = 'x';
        EXPECT_EQ(charsOf(buffer), test.expected) << "index " << test.index;
    }
    // Without any storage the index 3 is cut to 0, and the first allocation brings the usual 4
    // slots.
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
    // The size equals the capacity, so the storage and the 7 in it stay and only the count goes
    // from 1 to 4.
    buffer.setSize(4);
    EXPECT_EQ(buffer.count(), 4u);
    EXPECT_EQ(buffer.begin(), storage);
    EXPECT_EQ(buffer[0], 7);
    // Any other size gets storage of exactly that capacity, 6 and not a doubled 8. The test checks
    // no element afterwards, and callers should write all of them. Size 0 leaves no storage.
    buffer.setSize(6);
    EXPECT_EQ(buffer.count(), 6u);
    EXPECT_EQ(buffer.capacity(), 6u);
    buffer.setSize(0);
    EXPECT_EQ(buffer.begin(), nullptr);
}

TEST(Buffer, AssignmentKeepsTheStorageOfTheSameCapacityForCopiesThatCannotFail)
{
    Buffer<int, 3, Strategy::Primitive> source;
    source.append(1);
    source.append(2);
    source.append(3);
    Buffer<int, 3, Strategy::Primitive> exact;
    exact.append(9);
    const int* storage = exact.begin();
    // The target's capacity of 3 equals the source's count. Copying an int cannot fail halfway, so
    // the elements may be overwritten in place, unlike the Tracked elements above, which need new
    // storage to keep the old ones until the copies succeed.
    static_cast<BasicBuffer<int, Strategy::Primitive>&>(exact) = source;
    EXPECT_EQ(exact.begin(), storage);
    EXPECT_EQ(std::vector<int>(exact.begin(), exact.end()), (std::vector<int>{1, 2, 3}));
}

// ---- lack of memory -----------------------------------------------------------------------------------

// An element whose empty state lives on the heap as well, so that the default construction with which
// Adopt and Swap begin every move into new storage can fail for lack of memory, as a copy can.
struct HeapElement : Tracked
{
    // No test appends -1, so a slot that was constructed but never filled shows up in the compared
    // values.
    HeapElement() : Tracked(-1) {}
    explicit HeapElement(int value) : Tracked(value) {}
};

int valueOf(const Tracked& element)
{
    return element.get();
}

// Together with the overload above, this lets the sweep read tracked elements and plain integers
// with the same code.
int valueOf(int element)
{
    return element;
}

// One operation of a buffer that holds 1, 2, 3 in storage of the given capacity, and what it holds after
// the operation.
template <typename Element, typename S> struct KeepingCase
{
    const char* operation;
    // Three makes the buffer full, so that adding anything needs new storage. Eight leaves room,
    // or gives compact something to release.
    unsigned capacity;
    // A std::function rather than a plain function pointer, because some cases capture the buffers
    // they read from.
    std::function<void(BasicBuffer<Element, S>&)> run;
    std::vector<int> after;
};

// Fails each allocation of each operation in turn, alone and with every one after it: the failure
// propagates, and the buffer holds what it held, ready for the same operation once memory is back.
template <typename Element, typename S>
void expectKeptWithoutMemory(const std::vector<KeepingCase<Element, S>>& cases)
{
    using AllocationFailure::Failing;
    // Building the result allocates too, so this is called only after failingAt has returned and
    // never while allocations are made to fail.
    const auto values = [](const BasicBuffer<Element, S>& buffer) {
        std::vector<int> result;
        for (const Element& element : buffer)
            result.push_back(valueOf(element));
        return result;
    };
    for (const KeepingCase<Element, S>& test : cases) {
        SCOPED_TRACE(test.operation);
        AllocationSweep::sweepBothWays(
            [&](std::uint64_t failing, Failing mode) {
                // Every run starts from a fresh buffer, because a successful operation changes the
                // contents. Filling it happens outside failingAt, so only allocations of the
                // operation itself can fail.
                BasicBuffer<Element, S> buffer(test.capacity);
                for (int value : {1, 2, 3})
                    buffer.append(Element(value));
                bool raised = false;
                const bool failed = AllocationSweep::failingAt(
                    failing,
                    [&] {
                        // Caught inside the measured call to record that the failure came through.
                        // Comparing it with the result of failingAt reveals both a failure that
                        // was swallowed and a bad_alloc that no failed allocation caused.
                        try {
                            test.run(buffer);
                        } catch (const std::bad_alloc&) {
                            raised = true;
                        }
                    },
                    AllocationFailure::Counting::All, mode);
                EXPECT_EQ(raised, failed);
                if (raised) {
                    const std::vector<int> kept = values(buffer);
                    EXPECT_EQ(kept, (std::vector<int>{1, 2, 3}));
                    // The lambda returns bool, so a fatal ASSERT cannot be used here. Leaving by
                    // hand avoids repeating the operation on a buffer that has already lost its
                    // elements.
                    if (kept.size() != 3)
                        return false;
                    // The second attempt runs with memory available, so a failed run and an
                    // undisturbed one must end in the same contents, checked below.
                    test.run(buffer);
                }
                EXPECT_EQ(values(buffer), test.after);
                return failed;
            },
            {}, 0);
    }
}

template <typename S> class BufferWithoutMemory : public TrackedTest
{
};
TYPED_TEST_SUITE(BufferWithoutMemory, MovingStrategies);

TYPED_TEST(BufferWithoutMemory, EveryOperationKeepsTheElements)
{
    using Elements = BasicBuffer<HeapElement, TypeParam>;
    // The cases capture these two by reference and only read them. Both live until the sweep has
    // returned.
    Buffer<HeapElement, 0, TypeParam> two;
    two.append(HeapElement(7));
    two.append(HeapElement(8));
    Buffer<HeapElement, 0, TypeParam> three;
    for (int value : {7, 8, 9})
        three.append(HeapElement(value));
    // The append with room needs no new storage, so only copying the elements can fail. If 7 is
    // copied and 8 fails, the count must still be 3 and the 7 must be gone. The last case pairs
    // capacity 3 with a source of three elements, where writing over the old ones would lose them
    // on a failure.
    expectKeptWithoutMemory<HeapElement, TypeParam>({
        {"grow", 3, [](Elements& buffer) { buffer.grow(); }, {1, 2, 3}},
        {"append", 3, [](Elements& buffer) { buffer.append(HeapElement(9)); }, {1, 2, 3, 9}},
        {"append of an own element", 3, [](Elements& buffer) { buffer.append(buffer[0]); }, {1, 2, 3, 1}},
        {"append of elements", 3, [&](Elements& buffer) { buffer.append(two.begin(), 2); }, {1, 2, 3, 7, 8}},
        {"append of elements with room",
         8,
         [&](Elements& buffer) { buffer.append(two.begin(), 2); },
         {1, 2, 3, 7, 8}},
        {"append of own elements",
         3,
         [](Elements& buffer) { buffer.append(buffer.begin(), 3); },
         {1, 2, 3, 1, 2, 3}},
        {"emplace", 3, [](Elements& buffer) { buffer.emplace(9); }, {1, 2, 3, 9}},
        {"reserve", 3, [](Elements& buffer) { buffer.reserve(5); }, {1, 2, 3}},
        {"compact", 8, [](Elements& buffer) { buffer.compact(); }, {1, 2, 3}},
        {"assignment of another count", 8, [&](Elements& buffer) { buffer = two; }, {7, 8}},
        {"assignment at the same capacity", 3, [&](Elements& buffer) { buffer = three; }, {7, 8, 9}},
    });
}

TEST(BufferWithoutMemory, EveryOperationOnPlainRecordsKeepsThem)
{
    using Numbers = BasicBuffer<int, Strategy::Primitive>;
    Buffer<int, 0, Strategy::Primitive> two;
    two.append(7);
    two.append(8);
    // Integers allocate nothing themselves, so the storage is all that can fail here. It has to be
    // obtained before the old one is released, also for insert and setSize, which the tracked
    // cases leave out.
    expectKeptWithoutMemory<int, Strategy::Primitive>({
        {"grow", 3, [](Numbers& buffer) { buffer.grow(); }, {1, 2, 3}},
        {"append", 3, [](Numbers& buffer) { buffer.append(9); }, {1, 2, 3, 9}},
        {"append of own elements",
         3,
         [](Numbers& buffer) { buffer.append(buffer.begin(), 3); },
         {1, 2, 3, 1, 2, 3}},
        {"reserve", 3, [](Numbers& buffer) { buffer.reserve(5); }, {1, 2, 3}},
        {"compact", 8, [](Numbers& buffer) { buffer.compact(); }, {1, 2, 3}},
        {"insert", 3, [](Numbers& buffer) { *buffer.insert(1) = 9; }, {1, 9, 2, 3}},
        {"setSize",
         3,
         [](Numbers& buffer) {
             buffer.setSize(4);
             // Writes all four slots, since the change from capacity 3 to 4 replaces the storage
             // and the old values are not relied on.
             for (unsigned i = 0; i < 4; ++i)
                 buffer[i] = int(i) + 5;
         },
         {5, 6, 7, 8}},
        {"assignment", 8, [&](Numbers& buffer) { buffer = two; }, {7, 8}},
    });
}

} // namespace
