// The data-parallel for-each: every index once, on one thread or many, exceptions back to the caller.
#include "general/parallel_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

constexpr unsigned indexCount = 1000003;

} // namespace

TEST(ParallelFor, VisitsEveryIndexExactlyOnceOnManyThreads)
{
    auto visits = std::make_unique<std::atomic<unsigned char>[]>(indexCount);
    System::parallelFor(0, indexCount, [&](unsigned index) { visits[index].fetch_add(1); });
    for (unsigned i = 0; i < indexCount; ++i)
        ASSERT_EQ(visits[i].load(), 1) << "index " << i;
}

TEST(ParallelFor, VisitsEveryIndexOnTheCallingThreadAloneWhenLimitedToOne)
{
    const System::ParallelismLimit limit(1);
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<unsigned char> visits(indexCount);
    std::atomic<bool> elsewhere{false};
    System::parallelFor(0, indexCount, [&](unsigned index) {
        ++visits[index];
        if (std::this_thread::get_id() != caller)
            elsewhere = true;
    });
    EXPECT_FALSE(elsewhere.load());
    for (unsigned i = 0; i < indexCount; ++i)
        ASSERT_EQ(visits[i], 1) << "index " << i;
}

TEST(ParallelFor, RangesCoverASubrangeWithoutGapsOrOverlaps)
{
    std::atomic<unsigned> covered{0};
    std::atomic<bool> outside{false};
    System::parallelForRange(100, 100000, [&](unsigned begin, unsigned end) {
        if (begin < 100 || end > 100000 || begin >= end)
            outside = true;
        covered.fetch_add(end - begin);
    });
    EXPECT_FALSE(outside.load());
    EXPECT_EQ(covered.load(), 100000u - 100u);
    bool called = false;
    System::parallelFor(5, 5, [&](unsigned) { called = true; });
    System::parallelFor(6, 5, [&](unsigned) { called = true; });
    EXPECT_FALSE(called);
}

TEST(ParallelFor, ExceptionOfAnIterationReachesTheCaller)
{
    EXPECT_THROW(System::parallelFor(0, indexCount,
                                     [](unsigned index) {
                                         if (index == 777777)
                                             throw std::runtime_error("bad vertex");
                                     }),
                 std::runtime_error);
}
