// The threads and locks of the System layer, over POSIX and the standard thread library.
#include "general/thread_system.h"

#include "general/assertion.h"
#include "general/system.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

namespace System {

// The token is only compared, never read through. Once a thread has ended, a later one may get the
// same address, so a token kept beyond its thread's life no longer identifies it.
const void* currentThread()
{
    // The address of a thread-local object differs between threads that run at the same time.
    static thread_local const char token = 0;
    return &token;
}

// ---------------------------------------------------------------------------- Mutex

Mutex::~Mutex()
{
    // Destroying a std::mutex that is still locked is undefined, so the holder gives up all its
    // levels at once, whatever the depth.
    if (isHeldByCurrentThread()) {
        depth = 0;
        owner.store(nullptr, std::memory_order_relaxed);
        mutex.unlock();
    }
}

void Mutex::lock()
{
    const void* self = currentThread();
    // A std::mutex must not be locked again by its owner, so a repeated lock only counts. Relaxed
    // order is enough: a thread finds its own token here only if it stored it itself, and depth is
    // touched by the holder alone.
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
    // Two locks bring depth to 2; the first unlock leaves 1 and keeps the mutex, the second
    // reaches 0 and frees it.
    if (--depth == 0) {
        // The owner is cleared while the mutex is still held. Cleared afterwards, it could wipe
        // out the token that the next holder had just stored.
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
    // The flag keeps a second call, or the destructor after an early release, from taking away a
    // level that an outer lock of the same thread still needs.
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
    // The level has to be tested too, since owner keeps the last holder's token after the release.
    // Nested locks raise only the level; main stays locked once for all of them.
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
    // Main was free although the level says held, so the two disagree. Both mutexes are released
    // before the report, which therefore runs without them.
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
    // The last holder still matches owner after its final release, so one unlock too many passes
    // the check above and is caught here, before the level would wrap below zero.
    if (level == 0) {
        guard.unlock();
        VESTREL_FATAL("Trying to unlock mutex that was not locked at all");
        return;
    }
    // Main is released under the guard, so whoever holds the guard sees level and main change
    // together.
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

// ---------------------------------------------------------------------------- Thread

Thread::Thread(EntryFunction entry, void* argument) : entry(entry), argument(argument) {}

Thread::~Thread()
{
    terminate();
}

void Thread::start()
{
    if (isRunning())
        return;
    // The earlier run's body has returned; only the end of its thread is left to wait for.
    if (handle.joinable())
        handle.join();
    // The run state exists, with running true, before the thread does, so even a body that ends at
    // once clears the right flag. The state is kept only after the thread was created; either
    // exception leaves none, and isRunning() answers false.
    try {
        auto run = std::make_shared<RunState>();
        handle = std::thread(&Thread::startRoutine, entry, argument, run);
        state = std::move(run);
    } catch (const std::system_error&) {
        state.reset();
    } catch (const std::bad_alloc&) {
        state.reset();
    }
}

// Static, with its own copies of entry and argument and its own share of the state, so it needs
// nothing of the Thread object, which may be gone after a detach.
void Thread::startRoutine(EntryFunction entry, void* argument, std::shared_ptr<RunState> state)
{
    if (entry != nullptr)
        entry(argument);
    else
        static_cast<ThreadMainObject*>(argument)->ThreadMain();
    // The release store pairs with the acquire load in isRunning(): whoever sees false there also
    // sees everything the body wrote.
    state->running.store(false, std::memory_order_release);
}

void Thread::terminate()
{
    // Not joinable means never started, failed to start, or already joined or detached, so a
    // repeated terminate() is harmless.
    if (!handle.joinable()) {
        state.reset();
        return;
    }
    if (isRunning())
        requestStop();
    // At process exit nothing waits for a thread, as its handle was left open there; a thread that
    // ends itself cannot wait for itself.
    if (terminating.load() || handle.get_id() == std::this_thread::get_id())
        handle.detach();
    else
        handle.join();
    // Drops this object's share only. A detached thread keeps its own, and isRunning() answers
    // false from here on even while that thread still works.
    state.reset();
}

bool Thread::isRunning() const
{
    return state != nullptr && state->running.load(std::memory_order_acquire);
}

void Thread::requestStop() {}

// The cast comes before the conversion to void*, because startRoutine turns the pointer back into
// a ThreadMainObject*; with several bases, the address of another type need not match.
ThreadObject::ThreadObject() : Thread(nullptr, static_cast<ThreadMainObject*>(this)) {}

// ---------------------------------------------------------------------------- Semaphore

Semaphore::Semaphore()
{
    sem_init(&semaphore, 0, 0);
}

Semaphore::~Semaphore()
{
    sem_destroy(&semaphore);
}

void Semaphore::acquire()
{
    // A signal handler can interrupt the wait with EINTR before a count was taken, so the wait
    // begins again.
    while (sem_wait(&semaphore) != 0 && errno == EINTR) {
    }
}

bool Semaphore::tryAcquire()
{
    int result;
    while ((result = sem_trywait(&semaphore)) != 0 && errno == EINTR) {
    }
    return result == 0;
}

bool Semaphore::release(unsigned count)
{
    int value = 0;
    sem_getvalue(&semaphore, &value);
    // Compares with the room left, as value + count could wrap. At 0x7FFFFFFE the room is 1, so a
    // count of 2 is refused before any post.
    if (count > static_cast<unsigned>(SEM_VALUE_MAX - value))
        return false;
    for (unsigned i = 0; i < count; ++i)
        if (sem_post(&semaphore) != 0)
            return false;
    return true;
}

// ---------------------------------------------------------------------------- BlockingPipe

BlockingPipe::BlockingPipe()
{
    int ends[2];
    // Close-on-exec keeps the ends out of programs this process executes; a write end left open
    // there would keep read() from seeing the end of the data.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        VESTREL_FATAL("pipe-creation failed!");
        return;
    }
    readEnd = ends[0];
    writeEnd = ends[1];
}

BlockingPipe::~BlockingPipe()
{
    if (readEnd >= 0)
        close(readEnd);
    if (writeEnd >= 0)
        close(writeEnd);
}

bool BlockingPipe::write(const void* data, unsigned size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(writeEnd, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // One call may take only a part: of 10 bytes with 4 written, the next round starts at the
        // fifth with 6 left.
        bytes += written;
        size -= static_cast<unsigned>(written);
    }
    return true;
}

bool BlockingPipe::read(void* data, unsigned size)
{
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = ::read(readEnd, bytes, size);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Zero bytes means every write end is closed. Bytes that came before are already in data,
        // but the transfer counts as failed.
        if (got == 0)
            return false;
        bytes += got;
        size -= static_cast<unsigned>(got);
    }
    return true;
}

// ---------------------------------------------------------------------------- BrokenPipeSignalBlock

namespace {

sigset_t brokenPipeSignal()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

// Pending for the calling thread or for the whole process.
bool brokenPipeSignalPending()
{
    sigset_t pending;
    return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

} // namespace

BrokenPipeSignalBlock::BrokenPipeSignalBlock()
{
    const sigset_t blocked = brokenPipeSignal();
    pthread_sigmask(SIG_BLOCK, &blocked, &previousMask);
    // Asked only after blocking, so a SIGPIPE raised for this thread from here on stays pending
    // until the destructor looks.
    pendingBefore = brokenPipeSignalPending();
}

BrokenPipeSignalBlock::~BrokenPipeSignalBlock()
{
    const int error = errno;
    // SIGPIPE does not queue, so if one was pending before, a later one cannot be told from it and
    // nothing is taken.
    if (!pendingBefore && brokenPipeSignalPending()) {
        const sigset_t taken = brokenPipeSignal();
        const timespec now{};
        // The zero time-out takes the signal without waiting, should it be gone already. It has to
        // happen before the mask is restored, which would otherwise deliver it.
        sigtimedwait(&taken, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    errno = error;
}

// ---------------------------------------------------------------------------- SharedLibrary

SharedLibrary::~SharedLibrary()
{
    unload();
}

bool SharedLibrary::load(const char* name)
{
    // The earlier library goes first, so a failed load, a null name included, leaves none loaded.
    unload();
    if (name == nullptr)
        return false;
    // RTLD_NOW makes a library with unresolved functions fail here instead of at their first call;
    // RTLD_LOCAL keeps its symbols from resolving those of libraries loaded later.
    handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    return handle != nullptr;
}

void SharedLibrary::unload()
{
    if (handle != nullptr) {
        // Addresses obtained from symbol() must not be used after this.
        dlclose(handle);
        handle = nullptr;
    }
}

void* SharedLibrary::symbol(const char* name) const
{
    return handle != nullptr && name != nullptr ? dlsym(handle, name) : nullptr;
}

// ---------------------------------------------------------------------------- error texts

const char* lastErrorText()
{
    return errorText(errno);
}

const char* errorText(int code)
{
    if (code == notRegularFile)
        return "not a regular file";
    if (code == nestedTooDeep)
        return "its parts nest deeper than its file format holds";
    if (code == compressionFailed)
        return "its data could not be compressed";
    static thread_local char text[512];
    // The GNU form may hand back a static text of its own instead of filling the buffer.
    const char* message = strerror_r(code, text, sizeof text);
    // A text from elsewhere is copied, so callers always get this thread's buffer. strncpy writes
    // no NUL when it cuts, hence the explicit one in the last byte.
    if (message != text) {
        std::strncpy(text, message != nullptr ? message : "", sizeof text - 1);
        text[sizeof text - 1] = 0;
    }
    return text;
}

// ---------------------------------------------------------------------------- clipboard

namespace {
constinit std::atomic<bool (*)(const char*)> clipboardSetter{nullptr};
constinit std::atomic<bool (*)(std::string&)> clipboardGetter{nullptr};
} // namespace

void setClipboardBackend(const ClipboardBackend& backend)
{
    clipboardSetter.store(backend.setText);
    clipboardGetter.store(backend.getText);
}

bool setClipboardText(const char* text)
{
    // Loaded once, so the pointer tested is the one called even if another backend is installed
    // meanwhile.
    const auto setText = clipboardSetter.load();
    return setText != nullptr && setText(text != nullptr ? text : "");
}

bool getClipboardText(char (&buffer)[clipboardTextSize])
{
    // Emptied before anything can fail, so each false return leaves an empty text.
    buffer[0] = 0;
    const auto getText = clipboardGetter.load();
    std::string text;
    if (getText == nullptr || !getText(text))
        return false;
    const char* characters = text.c_str();
    unsigned count = 0;
    // The count stops at 255 at most, leaving room for the NUL: 300 bytes give 255 and a NUL at
    // index 255.
    while (count < clipboardTextSize - 1 && count < text.size() && characters[count] != 0) {
        buffer[count] = characters[count];
        ++count;
    }
    buffer[count] = 0;
    return true;
}

} // namespace System
