// The queue of posted messages: arrival order across growth, groups taken back whole, and the releases
// kept without memory in their place among the others.
#include "platform/message_queue.h"

#include "support/allocation_failure.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

namespace {

using namespace Platform;
using AllocationFailure::Counting;
using AllocationFailure::Failing;

TMessage numbered(std::uintptr_t number, std::uint32_t message = Message::KeyDown)
{
    return {WindowHandle{1}, message, number, 0};
}

std::vector<std::uintptr_t> drained(MessageQueue& queue)
{
    std::vector<std::uintptr_t> numbers;
    while (!queue.empty()) {
        numbers.push_back(queue.front().wParam);
        queue.pop();
    }
    return numbers;
}

TEST(MessageQueue, MessagesLeaveInArrivalOrderAcrossGrowthAndWrapping)
{
    MessageQueue queue;
    std::vector<std::uintptr_t> expected;
    std::uintptr_t next = 0;
    // Taking some before pushing more wraps the ring before it grows.
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 150; ++i) {
            queue.push(numbered(next));
            expected.push_back(next++);
        }
        for (int i = 0; i < 100; ++i) {
            ASSERT_EQ(queue.front().wParam, expected.front());
            expected.erase(expected.begin());
            queue.pop();
        }
    }
    EXPECT_EQ(drained(queue), expected);
}

TEST(MessageQueue, AGroupTakenBackLeavesWhatCameBefore)
{
    MessageQueue queue;
    queue.push(numbered(1));
    const std::uint64_t mark = queue.mark();
    queue.push(numbered(2));
    queue.push(numbered(3));
    queue.takeBackTo(mark);
    queue.push(numbered(4));
    EXPECT_EQ(drained(queue), (std::vector<std::uintptr_t>{1, 4}));
}

// The queue is filled until it cannot grow; what is kept then leaves after everything pushed before it
// and before everything pushed once memory is back, and a push that cannot grow changes nothing.
TEST(MessageQueue, AMessageKeptWithoutMemoryLeavesInItsPlace)
{
    MessageQueue queue;
    std::vector<std::uintptr_t> expected;
    std::uintptr_t next = 0;
    for (; next < 10; ++next) {
        queue.push(numbered(next));
        expected.push_back(next);
    }
    expected.reserve(100000);
    AllocationFailure::arm(1, Counting::All, Failing::FromThenOn);
    bool full = false;
    while (!full && next < 100000) {
        try {
            queue.push(numbered(next));
            expected.push_back(next++);
        } catch (const std::bad_alloc&) {
            full = true;
        }
    }
    const bool kept = queue.pushKept(numbered(next, Message::KeyUp));
    AllocationFailure::disarm();
    ASSERT_TRUE(full);
    ASSERT_TRUE(kept);
    expected.push_back(next++);
    queue.push(numbered(next));
    expected.push_back(next);
    EXPECT_EQ(drained(queue), expected);
}

TEST(MessageQueue, TheRecordOfKeptMessagesIsFiniteAndKeepsItsOrder)
{
    MessageQueue queue;
    std::vector<std::uintptr_t> kept;
    kept.reserve(1001);
    AllocationFailure::arm(1, Counting::All, Failing::FromThenOn);
    for (std::uintptr_t i = 0; i < 1000 && queue.pushKept(numbered(i, Message::KeyUp)); ++i)
        kept.push_back(i);
    AllocationFailure::disarm();
    EXPECT_FALSE(kept.empty());
    EXPECT_LT(kept.size(), 1000u);
    queue.push(numbered(5000));
    kept.push_back(5000);
    EXPECT_EQ(drained(queue), kept);
}

} // namespace
