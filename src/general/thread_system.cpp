// The locks of the System layer.
#include "general/thread_system.h"

#include "general/assertion.h"

namespace System {

const void* currentThread()
{
    // The address of a thread-local object differs between threads that run at the same time.
    static thread_local const char token = 0;
    return &token;
}

// ---------------------------------------------------------------------------- Mutex

Mutex::~Mutex()
{
    if (isHeldByCurrentThread()) {
        depth = 0;
        owner.store(nullptr, std::memory_order_relaxed);
        mutex.unlock();
    }
}

void Mutex::lock()
{
    const void* self = currentThread();
    if (owner.load(std::memory_order_relaxed) == self) {
        ++depth;
        return;
    }
    mutex.lock();
    owner.store(self, std::memory_order_relaxed);
    depth = 1;
}

bool Mutex::tryLock()
{
    const void* self = currentThread();
    if (owner.load(std::memory_order_relaxed) == self) {
        ++depth;
        return true;
    }
    if (!mutex.try_lock())
        return false;
    owner.store(self, std::memory_order_relaxed);
    depth = 1;
    return true;
}

bool Mutex::unlock()
{
    if (!isHeldByCurrentThread())
        return false;
    if (--depth == 0) {
        owner.store(nullptr, std::memory_order_relaxed);
        mutex.unlock();
    }
    return true;
}

bool Mutex::isHeldByCurrentThread() const
{
    // Only the owner stores its own token, so another thread never reads it by mistake.
    return owner.load(std::memory_order_relaxed) == currentThread();
}

// ---------------------------------------------------------------------------- MutexLock

MutexLock::MutexLock(Mutex& mutex) : mutex(mutex), locked(true)
{
    mutex.lock();
}

MutexLock::~MutexLock()
{
    unlock();
}

void MutexLock::unlock()
{
    if (locked) {
        mutex.unlock();
        locked = false;
    }
}

// ---------------------------------------------------------------------------- RecursiveMutex

bool RecursiveMutex::tryLock()
{
    const void* self = currentThread();
    guard.lock();
    if (level > 0 && owner == self) {
        ++level;
        guard.unlock();
        return true;
    }
    if (!main.tryLock()) {
        guard.unlock();
        return false;
    }
    if (level == 0) {
        level = 1;
        owner = self;
        guard.unlock();
        return true;
    }
    main.unlock();
    guard.unlock();
    VESTREL_FATAL("Trying to lock recurive mutex on lock_level != 0");
    return false;
}

void RecursiveMutex::unlock()
{
    guard.lock();
    if (owner != currentThread()) {
        guard.unlock();
        VESTREL_FATAL("Trying to unlock mutex that was not locked by this thread");
        return;
    }
    if (level == 0) {
        guard.unlock();
        VESTREL_FATAL("Trying to unlock mutex that was not locked at all");
        return;
    }
    if (--level == 0)
        main.unlock();
    guard.unlock();
}

bool RecursiveMutex::isHeldByCurrentThread()
{
    guard.lock();
    const bool held = level > 0 && owner == currentThread();
    guard.unlock();
    return held;
}

} // namespace System
