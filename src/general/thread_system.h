// The operating system's locks in small classes with fixed semantics: the mutex of windows,
// sceneries and the console with its scope lock, and the recursive mutex of the assertion gate.
// Threads, semaphores and pipes join them here.
#pragma once

#include <atomic>
#include <mutex>

namespace System {

// A token that identifies the calling thread while it runs.
const void* currentThread();

// A mutex that its owning thread may lock again (every lock needs its unlock), and that only its
// owner can release: an unlock from any other thread does nothing, as the platform mutex did.
// Constant-initialised, so process-wide mutexes are usable during static initialisation.
class Mutex
{
public:
    constexpr Mutex() noexcept = default;
    // Releases the mutex when the destroying thread holds it.
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Waits without time-out.
    void lock();
    // Never waits for another thread.
    bool tryLock();
    // Releases one lock; false (and nothing happens) when the calling thread does not hold it.
    bool unlock();
    bool isHeldByCurrentThread() const;

private:
    std::mutex mutex;
    std::atomic<const void*> owner{nullptr};
    unsigned depth = 0;
};

// Holds a mutex for a scope.
class MutexLock
{
public:
    explicit MutexLock(Mutex& mutex);
    ~MutexLock();
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    // Releases early; the destructor then does nothing.
    void unlock();

private:
    Mutex& mutex;
    bool locked;
};

// A recursive mutex that is only ever tried, never waited for: the assertion gate. Its owner and
// lock level change only under a guard mutex that is held for a few instructions.
class RecursiveMutex
{
public:
    constexpr RecursiveMutex() noexcept = default;
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;

    // True when the calling thread now holds the mutex (once more); never waits for another thread.
    bool tryLock();
    // Releases one level; a release by a thread that does not hold it is a fatal assertion.
    void unlock();
    // Lock level above zero and owned by the calling thread.
    bool isHeldByCurrentThread();

private:
    // Declared before the guard so that the guard is destroyed first.
    Mutex main;
    Mutex guard;
    // Never cleared: only the level tells whether the mutex is held (intended).
    const void* owner = nullptr;
    unsigned level = 0;
};

} // namespace System
