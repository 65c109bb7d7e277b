// The data-parallel for-each: every index once, on one thread or many, exceptions back to the caller, and
// the start of its workers, which never waits long for them.
#include "general/parallel_for.h"

#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

constexpr unsigned indexCount = 1000003;

bool visitsEveryIndex()
{
    std::vector<unsigned char> visits(indexCount);
    System::parallelFor(0, indexCount, [&](unsigned index) { ++visits[index]; });
    return std::all_of(visits.begin(), visits.end(), [](unsigned char count) { return count == 1; });
}

// Every thread of oneTBB's pool held in another thread's loop, as a thread that keeps running loops holds
// them on a loaded machine: that thread and each worker wait in an iteration of their own until let go.
class HeldWorkers
{
public:
    explicit HeldWorkers(unsigned threads)
        : holder([this, threads] {
              System::parallelFor(0, threads, [this](unsigned) {
                  std::unique_lock<std::mutex> lock(mutex);
                  ++holding;
                  changed.notify_all();
                  changed.wait(lock, [this] { return released; });
              });
          })
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return holding == threads; });
    }
    ~HeldWorkers()
    {
        release();
        holder.join();
    }
    HeldWorkers(const HeldWorkers&) = delete;
    HeldWorkers& operator=(const HeldWorkers&) = delete;

    void release()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    bool isReleased()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return released;
    }
    // Lets them go unless `done` is set within the time (and notify called): a guard against code that
    // waits for them for ever, which would otherwise hold the test run.
    void releaseUnless(const std::atomic<bool>& done, std::chrono::seconds time)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (changed.wait_for(lock, time, [&] { return done.load(); }))
            return;
        released = true;
        changed.notify_all();
    }
    void notify()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    unsigned holding = 0;
    bool released = false;
    std::thread holder;
};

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

// The start waits for oneTBB's workers only so long: beside a thread whose loop holds them all it returns
// while they are still held, and the loops after it, which run with the workers that came, visit every
// index while the workers are held and once they are let go. In a process of its own, where no loop has
// started a worker yet.
TEST(ParallelFor, TheStartGoesOnWithoutTheWorkersOtherLoopsHold)
{
    const unsigned threads = unsigned(tbb::this_task_arena::max_concurrency());
    if (threads < 2)
        GTEST_SKIP() << "one processor: oneTBB has no worker to wait for";
    EXPECT_EXIT(
        {
            const int code = [threads] {
                HeldWorkers held(threads);
                std::atomic<bool> started{false};
                std::thread guard([&] { held.releaseUnless(started, std::chrono::seconds(30)); });
                System::startParallelWorkers();
                started = true;
                held.notify();
                guard.join();
                if (held.isReleased())
                    return 2;
                if (!visitsEveryIndex())
                    return 3;
                held.release();
                return visitsEveryIndex() ? 0 : 4;
            }();
            std::exit(code);
        },
        testing::ExitedWithCode(0), "");
}
