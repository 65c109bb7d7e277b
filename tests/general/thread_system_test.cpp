// The mutex of windows and sceneries, its scope lock, and the recursive mutex of the assertion gate.
#include "general/thread_system.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

template <typename Function> auto onOtherThread(Function function)
{
    decltype(function()) result{};
    std::thread([&] { result = function(); }).join();
    return result;
}

} // namespace

TEST(Mutex, OwnerMayLockAgainAndOthersWaitUntilTheLastUnlock)
{
    System::Mutex mutex;
    mutex.lock();
    EXPECT_TRUE(mutex.tryLock());
    mutex.lock();
    EXPECT_TRUE(mutex.unlock());
    EXPECT_TRUE(mutex.unlock());
    EXPECT_FALSE(onOtherThread([&] { return mutex.tryLock(); }));
    EXPECT_TRUE(mutex.unlock());
    EXPECT_FALSE(mutex.isHeldByCurrentThread());
    EXPECT_TRUE(onOtherThread([&] { return mutex.tryLock() && mutex.unlock(); }));
}

TEST(Mutex, UnlockByAThreadThatDoesNotHoldItDoesNothing)
{
    System::Mutex mutex;
    EXPECT_FALSE(mutex.unlock());
    mutex.lock();
    EXPECT_FALSE(onOtherThread([&] { return mutex.unlock(); }));
    EXPECT_TRUE(mutex.isHeldByCurrentThread());
    EXPECT_FALSE(onOtherThread([&] { return mutex.tryLock(); }));
    EXPECT_TRUE(mutex.unlock());
}

TEST(Mutex, DestructionByTheHolderReleasesIt)
{
    auto* mutex = new System::Mutex;
    mutex->lock();
    mutex->lock();
    delete mutex;
}

TEST(MutexLock, HoldsTheMutexForItsScopeOrUntilUnlock)
{
    System::Mutex mutex;
    {
        System::MutexLock lock(mutex);
        EXPECT_TRUE(mutex.isHeldByCurrentThread());
        EXPECT_FALSE(onOtherThread([&] { return mutex.tryLock(); }));
        lock.unlock();
        EXPECT_FALSE(mutex.isHeldByCurrentThread());
        lock.unlock();
        EXPECT_TRUE(onOtherThread([&] { return mutex.tryLock() && mutex.unlock(); }));
    }
    EXPECT_FALSE(mutex.isHeldByCurrentThread());
    {
        System::MutexLock lock(mutex);
    }
    EXPECT_TRUE(onOtherThread([&] { return mutex.tryLock() && mutex.unlock(); }));
}

TEST(RecursiveMutex, ThreeLocksNeedThreeUnlocksBeforeAnotherThreadGetsIt)
{
    System::RecursiveMutex mutex;
    EXPECT_TRUE(mutex.tryLock());
    EXPECT_TRUE(mutex.tryLock());
    EXPECT_TRUE(mutex.tryLock());
    mutex.unlock();
    mutex.unlock();
    EXPECT_TRUE(mutex.isHeldByCurrentThread());
    EXPECT_FALSE(onOtherThread([&] { return mutex.tryLock(); }));
    mutex.unlock();
    EXPECT_FALSE(mutex.isHeldByCurrentThread());
    EXPECT_TRUE(onOtherThread([&] {
        const bool taken = mutex.tryLock();
        mutex.unlock();
        return taken;
    }));
}

TEST(RecursiveMutex, TryLockOnAnotherThreadFailsAtOnce)
{
    System::RecursiveMutex mutex;
    ASSERT_TRUE(mutex.tryLock());
    EXPECT_FALSE(onOtherThread([&] { return mutex.tryLock() || mutex.isHeldByCurrentThread(); }));
    mutex.unlock();
}

TEST(RecursiveMutexDeathTest, UnlockByANonOwnerIsFatal)
{
    EXPECT_DEATH(
        {
            System::RecursiveMutex mutex;
            mutex.tryLock();
            std::thread([&] { mutex.unlock(); }).join();
        },
        "Trying to unlock mutex that was not locked by this thread");
}

TEST(RecursiveMutexDeathTest, UnlockAfterTheLastReleaseIsFatal)
{
    EXPECT_DEATH(
        {
            System::RecursiveMutex mutex;
            mutex.tryLock();
            mutex.unlock();
            mutex.unlock();
        },
        "Trying to unlock mutex that was not locked at all");
}
