// The mutex of windows and sceneries, its scope lock, the recursive mutex of the assertion gate,
// threads, semaphores, pipes, the broken-pipe signal, shared libraries, the last-error text and the
// clipboard text.
#include "general/thread_system.h"

#include "general/system.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Runs the function on a new thread and joins it before returning, so the result is complete when
// it is read. A lock the function takes still belongs to that ended thread afterwards, which is
// why callers that expect to get the mutex also unlock it inside the function.
template <typename Function> auto onOtherThread(Function function)
{
    decltype(function()) result{};
    std::thread([&] { result = function(); }).join();
    return result;
}

} // namespace

// The lock count goes 1, 2, 3 through lock, tryLock and lock. Two unlocks bring it down to 1, so
// the other thread is still refused, and the third unlock frees the mutex.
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

// A refused unlock must leave the holder's count alone: after one lock and the other thread's
// failed unlock, the mutex is still held, and the holder's single unlock succeeds.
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

// There is nothing to expect here but getting through: the mutex is deleted with two locks
// outstanding, and the test fails only if that ends the process or hangs.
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
        // Unlocking a second time is harmless because the scope lock has already let go. Its
        // destructor at the end of the block must likewise not release anything again.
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
    // Both calls must answer false, so the other thread neither gets the mutex nor is taken for
    // its holder.
    EXPECT_FALSE(onOtherThread([&] { return mutex.tryLock() || mutex.isHeldByCurrentThread(); }));
    mutex.unlock();
}

// The statement runs in a child process, so the fatal error does not end the test runner. The
// mutex is held by the child's main thread while the second thread unlocks it, which gives a
// different message from unlocking a mutex nobody holds.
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

// The first unlock balances the tryLock and leaves no holder, so the second one fails although it
// comes from the thread that held the mutex last.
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

// ---------------------------------------------------------------------------- threads

namespace {

// Waits until the thread's body has returned, within a generous time.
bool waitUntilFinished(const System::Thread& thread)
{
    // The steady clock keeps the limit independent of changes to the system time. A body that
    // hangs makes the wait return false after ten seconds rather than blocking the whole test run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (thread.isRunning()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// The argument must point to a std::atomic<int> that outlives the run. The tests declare the
// counter before the thread, so it is destroyed after it.
void countRun(void* argument)
{
    static_cast<std::atomic<int>*>(argument)->fetch_add(1);
}

// Runs until asked to stop, as a body that serves requests does.
class ServingThread : public System::ThreadObject
{
public:
    // The thread has to be stopped here and not in a base destructor: by then the semaphores would
    // be destroyed and a virtual call would no longer reach this class's requestStop.
    ~ServingThread() override { terminate(); }
    void ThreadMain() override
    {
        // Tells the test that the body is running. The body then blocks until requestStop releases
        // the other semaphore, so a test that has acquired started knows the thread stays alive
        // until it is asked to stop.
        started.release();
        stopRequested.acquire();
        ++runs;
    }
    System::Semaphore started;
    // A plain int is enough because the tests read it only after terminate, which waits for the
    // body to return.
    int runs = 0;

protected:
    void requestStop() override { stopRequested.release(); }

private:
    System::Semaphore stopRequested;
};

} // namespace

TEST(Thread, RunsItsFunctionWithItsArgumentAndEnds)
{
    std::atomic<int> runs{0};
    System::Thread thread(&countRun, &runs);
    EXPECT_FALSE(thread.isRunning());
    thread.start();
    ASSERT_TRUE(waitUntilFinished(thread));
    EXPECT_EQ(runs.load(), 1);
}

TEST(Thread, ThreadThatEndsAtOnceCanBeStartedAgain)
{
    std::atomic<int> runs{0};
    System::Thread thread(&countRun, &runs);
    // Each round starts the thread again without a terminate in between, so start itself has to
    // cope with what the previous, finished run left behind.
    for (int i = 1; i <= 200; ++i) {
        thread.start();
        ASSERT_TRUE(waitUntilFinished(thread)) << "run " << i;
    }
    thread.terminate();
    EXPECT_EQ(runs.load(), 200);
}

TEST(Thread, StartWhileRunningDoesNothing)
{
    ServingThread thread;
    thread.start();
    thread.started.acquire();
    thread.start();
    EXPECT_TRUE(thread.isRunning());
    thread.terminate();
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(thread.runs, 1);
    // The one release of started was taken before the second start. Another permit would mean that
    // the body had been entered twice.
    EXPECT_FALSE(thread.started.tryAcquire());
}

TEST(Thread, TerminateAsksTheBodyToStopAndWaitsForIt)
{
    ServingThread thread;
    thread.start();
    thread.started.acquire();
    thread.terminate();
    EXPECT_EQ(thread.runs, 1);
    // Terminating a thread that has already stopped must not leave a permit in stopRequested, or
    // the run started next would pass its acquire at once instead of waiting.
    thread.terminate();
    thread.start();
    thread.started.acquire();
    EXPECT_TRUE(thread.isRunning());
}

TEST(Thread, TerminateOfAFinishedOrNeverStartedThreadOnlyForgetsIt)
{
    std::atomic<int> runs{0};
    System::Thread thread(&countRun, &runs);
    thread.terminate();
    thread.start();
    ASSERT_TRUE(waitUntilFinished(thread));
    thread.terminate();
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(runs.load(), 1);
}

TEST(Thread, AtProcessExitTerminateLeavesTheThreadWithoutWaiting)
{
    // Static, so they outlive the thread that is left to finish on its own.
    static System::Semaphore release;
    static System::Semaphore finished;
    System::Thread thread(
        [](void*) {
            release.acquire();
            finished.release();
        },
        nullptr);
    thread.start();
    // With the flag set, terminate must return although the body is still blocked on release; a
    // terminate that waited would hang, since release comes only later. The flag is shared by the
    // process, so it is cleared again for the threads of later tests.
    System::terminating = true;
    thread.terminate();
    System::terminating = false;
    EXPECT_FALSE(thread.isRunning());
    release.release();
    // Waits until the abandoned body has got past its last use of release, so it does not linger
    // blocked into the next test.
    finished.acquire();
}

// ---------------------------------------------------------------------------- semaphore and pipe

TEST(Semaphore, CountsReleasesAndNeverWaitsInTryAcquire)
{
    System::Semaphore semaphore;
    EXPECT_FALSE(semaphore.tryAcquire());
    EXPECT_TRUE(semaphore.release(2));
    EXPECT_TRUE(semaphore.tryAcquire());
    EXPECT_TRUE(semaphore.tryAcquire());
    EXPECT_FALSE(semaphore.tryAcquire());
}

TEST(Semaphore, AcquireWaitsForAReleaseOnAnotherThread)
{
    System::Semaphore semaphore;
    std::atomic<bool> released{false};
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Set before the release, so an acquire that truly waited must see true. The sleep makes
        // it likely that an acquire that returned too early would see false.
        released = true;
        semaphore.release();
    });
    semaphore.acquire();
    EXPECT_TRUE(released.load());
    other.join();
}

// A refused release adds nothing. With a count of 1, adding 0x7FFFFFFF would give 0x80000000, the
// same total that was refused at the start, and the one permit is still there to take.
TEST(Semaphore, ReleaseBeyondTheMaximumIsRefused)
{
    System::Semaphore semaphore;
    EXPECT_FALSE(semaphore.release(0x80000000u));
    EXPECT_TRUE(semaphore.release(1));
    EXPECT_FALSE(semaphore.release(0x7FFFFFFFu));
    EXPECT_TRUE(semaphore.tryAcquire());
}

TEST(BlockingPipe, ReadWaitsForTheBytesWrittenOnAnotherThread)
{
    System::BlockingPipe pipe;
    ASSERT_GE(pipe.readHandle(), 0);
    ASSERT_GE(pipe.writeHandle(), 0);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const uint32_t first = 0x12345678;
        // The value goes out in two halves of two bytes, so the single four-byte read succeeds
        // only if it goes on until both have arrived.
        pipe.write(&first, 2);
        pipe.write(reinterpret_cast<const char*>(&first) + 2, 2);
    });
    uint32_t received = 0;
    EXPECT_TRUE(pipe.read(&received, sizeof received));
    EXPECT_EQ(received, 0x12345678u);
    writer.join();
}

// A write to a pipe whose reader has gone fails with EPIPE inside the block instead of ending this
// process, whose broken-pipe signal keeps its default action; errno survives the block's end. The
// thread's mask is restored, the signal the write raised is taken back whether or not the caller had
// blocked it, and one that was pending before the block stays pending. Each case runs on a thread of
// its own, so that the test runner's mask is never touched.
TEST(BrokenPipeSignalBlock, AWriteWhoseReaderHasGoneFailsWithoutTheSignal)
{
    // There is no case of a signal pending but not blocked: with the default action, it would be
    // delivered and end the process.
    const struct
    {
        const char* name;
        bool blockedByTheCaller;
        bool pendingBefore;
    } cases[] = {{"unblocked", false, false}, {"blocked", true, false}, {"blocked and pending", true, true}};
    for (const auto& entry : cases)
        std::thread([&] {
            // The trace belongs to the thread that sets it, so it has to be made inside this one
            // to appear in its failures.
            SCOPED_TRACE(entry.name);
            sigset_t brokenPipe;
            sigemptyset(&brokenPipe);
            sigaddset(&brokenPipe, SIGPIPE);
            if (entry.blockedByTheCaller) {
                ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr), 0);
            }
            if (entry.pendingBefore) {
                // Sent to this thread alone, so the blocked signal stays pending here and no other
                // thread can take it.
                ASSERT_EQ(pthread_kill(pthread_self(), SIGPIPE), 0);
            }
            int ends[2];
            ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
            close(ends[0]);
            ssize_t written = 0;
            {
                const System::BrokenPipeSignalBlock quiet;
                written = write(ends[1], "x", 1);
            }
            // Saved at once, since the checks and the close that follow may change errno.
            const int reason = errno;
            EXPECT_EQ(written, -1);
            EXPECT_EQ(reason, EPIPE);
            close(ends[1]);
            sigset_t mask, pending;
            ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &mask), 0);
            EXPECT_EQ(sigismember(&mask, SIGPIPE), entry.blockedByTheCaller ? 1 : 0);
            ASSERT_EQ(sigpending(&pending), 0);
            EXPECT_EQ(sigismember(&pending, SIGPIPE), entry.pendingBefore ? 1 : 0);
            if (entry.pendingBefore) {
                const timespec now{};
                // The zero timeout makes this a poll: it takes the earlier signal off the thread
                // and proves that it was still there.
                EXPECT_EQ(sigtimedwait(&brokenPipe, nullptr, &now), SIGPIPE);
            }
        }).join();
}

// ---------------------------------------------------------------------------- libraries and errors

TEST(SharedLibrary, LoadsALibraryAndFindsItsSymbols)
{
    System::SharedLibrary library;
    EXPECT_FALSE(library.isLoaded());
    EXPECT_EQ(library.symbol("cos"), nullptr);
    ASSERT_TRUE(library.load("libm.so.6"));
    auto* cosine = reinterpret_cast<double (*)(double)>(library.symbol("cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(library.symbol("noSuchSymbolAnywhere"), nullptr);
    library.unload();
    EXPECT_FALSE(library.isLoaded());
}

TEST(SharedLibrary, MissingLibraryIsNotLoaded)
{
    System::SharedLibrary library;
    EXPECT_FALSE(library.load("libvestrel_no_such_library.so"));
    EXPECT_FALSE(library.isLoaded());
    EXPECT_FALSE(library.load(nullptr));
}

TEST(LastErrorText, GivesTheSystemMessageOfTheLastError)
{
    errno = ENOENT;
    EXPECT_STREQ(System::lastErrorText(), "No such file or directory");
    // A number the system has no message for must still appear in the text, so that the report can
    // be traced to its code.
    errno = 123456;
    const char* unknown = System::lastErrorText();
    EXPECT_NE(std::strstr(unknown, "123456"), nullptr) << unknown;
    EXPECT_LT(std::strlen(unknown), 512u);
    EXPECT_STREQ(System::errorText(EACCES), "Permission denied");
    EXPECT_STREQ(System::errorText(ENOSPC), "No space left on device");
    // A refusal the system has no code for has a text of our own.
    EXPECT_STREQ(System::errorText(System::notRegularFile), "not a regular file");
}

// ---------------------------------------------------------------------------- clipboard

namespace {

// A clipboard that keeps its text in memory, standing in for the platform layer's.
std::string fakeClipboard;
// Tells a clipboard without text from one that holds an empty text, which the string alone cannot
// do.
bool fakeClipboardHasText = false;

class ClipboardTest : public testing::Test
{
protected:
    void SetUp() override
    {
        fakeClipboard.clear();
        fakeClipboardHasText = false;
        System::ClipboardBackend backend;
        backend.setText = [](const char* text) {
            fakeClipboard = text;
            fakeClipboardHasText = true;
            return true;
        };
        backend.getText = [](std::string& text) {
            if (!fakeClipboardHasText)
                return false;
            text = fakeClipboard;
            return true;
        };
        System::setClipboardBackend(backend);
    }
    // The backend is shared by the process. Removing it keeps the fake from reaching tests outside
    // the fixture, such as the one that expects no clipboard.
    void TearDown() override { System::setClipboardBackend({}); }
};

} // namespace

TEST_F(ClipboardTest, TextGoesToTheClipboardAndComesBackAsCodePageBytes)
{
    char buffer[System::clipboardTextSize];
    // The buffer is not initialised, so the empty text expected next shows that a failed get still
    // writes a terminator.
    EXPECT_FALSE(System::getClipboardText(buffer));
    EXPECT_STREQ(buffer, "");
    EXPECT_TRUE(System::setClipboardText("caf\xE9 \x80"));
    EXPECT_EQ(fakeClipboard, "caf\xE9 \x80");
    EXPECT_TRUE(System::getClipboardText(buffer));
    EXPECT_STREQ(buffer, "caf\xE9 \x80");
}

// Of the 300 bytes, the first 255 come back, followed by the terminator. The explicit length of 5
// keeps the NUL and "cd" inside the fake's text, so the cut to "ab" comes from the reading side.
TEST_F(ClipboardTest, GetCutsToTheFirst255BytesAndStopsAtANul)
{
    char buffer[System::clipboardTextSize];
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += static_cast<char>('a' + i % 26);
    System::setClipboardText(text.c_str());
    EXPECT_TRUE(System::getClipboardText(buffer));
    EXPECT_EQ(std::string(buffer), text.substr(0, 255));
    fakeClipboard = std::string("ab\0cd", 5);
    EXPECT_TRUE(System::getClipboardText(buffer));
    EXPECT_STREQ(buffer, "ab");
}

TEST(Clipboard, WithoutABackendThereIsNoClipboard)
{
    // Starts with text in it to show that a get without a backend empties the buffer rather than
    // leaving old contents for the caller.
    char buffer[System::clipboardTextSize] = "unchanged";
    EXPECT_FALSE(System::setClipboardText("text"));
    EXPECT_FALSE(System::getClipboardText(buffer));
    EXPECT_STREQ(buffer, "");
}
