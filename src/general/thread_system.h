// The operating system's threads and locks in small classes with fixed semantics: the mutex of
// windows, sceneries and the console with its scope lock, the recursive mutex of the assertion gate,
// threads, semaphores, pipes, the broken-pipe signal and loaded libraries; also the last-error text and
// the clipboard text.
#pragma once

#include "interface/string_interface.h"

#include <semaphore.h>
#include <signal.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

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

// ---------------------------------------------------------------------------- threads

// The body of a thread object.
class ThreadMainObject
{
public:
    virtual ~ThreadMainObject() = default;
    virtual void ThreadMain() = 0;
};

// A thread that runs a plain function with its argument, or the argument's ThreadMain() when the
// function is null. A thread is never killed from outside: terminate() asks its body to stop in the
// body's own way and waits for it.
class Thread
{
public:
    using EntryFunction = void (*)(void* argument);

    Thread(EntryFunction entry, void* argument);
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Does nothing while the thread runs; otherwise waits for an earlier run's end and starts a new
    // one. When the thread cannot be created (no thread or no memory for it), isRunning() stays false.
    void start();
    // Asks the body to stop (requestStop) and waits for it to end. Once the process is terminating,
    // the thread is left to finish on its own instead, without waiting.
    void terminate();
    // Set by start() before the thread begins and cleared by the thread itself when its body has
    // returned, so a short run never leaves it set.
    bool isRunning() const;

protected:
    // Asks the running body to return soon. Called by terminate() before it waits; the default asks
    // nothing, so the body must end by itself. A class that overrides this must call terminate() in
    // its own destructor, while the override still exists.
    virtual void requestStop();

private:
    // Shared with the running thread, so that the thread may clear it even after it was left to
    // finish on its own and this object is gone.
    struct RunState
    {
        std::atomic<bool> running{true};
    };
    static void startRoutine(EntryFunction entry, void* argument, std::shared_ptr<RunState> state);

    EntryFunction entry;
    void* argument;
    std::thread handle;
    std::shared_ptr<RunState> state;
};

// A thread whose body is the object's own ThreadMain().
class ThreadObject : public ThreadMainObject, public Thread
{
public:
    ThreadObject();
};

// ---------------------------------------------------------------------------- semaphore and pipe

// A counting semaphore starting at 0, counting up to 0x7FFFFFFF.
class Semaphore
{
public:
    Semaphore();
    virtual ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Waits without time-out until a count can be taken.
    void acquire();
    // Takes a count when one is there; never waits.
    bool tryAcquire();
    // Adds count; false (and nothing added) when that would pass the maximum.
    bool release(unsigned count = 1);

private:
    sem_t semaphore;
};

// An anonymous pipe whose reads wait for data. Creating it is expected to succeed: a failure is a
// fatal assertion, after which both ends are invalid and every transfer fails.
class BlockingPipe
{
public:
    BlockingPipe();
    virtual ~BlockingPipe();
    BlockingPipe(const BlockingPipe&) = delete;
    BlockingPipe& operator=(const BlockingPipe&) = delete;

    // Writes all bytes; false when the pipe fails.
    bool write(const void* data, unsigned size);
    // Waits until size bytes have arrived; false when the pipe fails or its write end is closed first.
    bool read(void* data, unsigned size);
    int readHandle() const { return readEnd; }
    int writeHandle() const { return writeEnd; }

private:
    int readEnd = -1;
    int writeEnd = -1;
};

// While it lives, a write of the calling thread to a pipe whose reader has gone fails with EPIPE like
// any other write fault, instead of raising the signal whose default action ends the process (and
// with it every open document). The signal is blocked for the thread alone; one that the writes
// raised meanwhile is taken back before the thread's mask is restored, one that was pending before is
// left pending. errno passes through unchanged.
class BrokenPipeSignalBlock
{
public:
    BrokenPipeSignalBlock();
    ~BrokenPipeSignalBlock();
    BrokenPipeSignalBlock(const BrokenPipeSignalBlock&) = delete;
    BrokenPipeSignalBlock& operator=(const BrokenPipeSignalBlock&) = delete;

private:
    sigset_t previousMask;
    bool pendingBefore;
};

// ---------------------------------------------------------------------------- libraries and errors

// A loaded shared library; unloaded on destruction.
class SharedLibrary
{
public:
    SharedLibrary() = default;
    virtual ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Loads the library by file name (searched as the dynamic linker does) or path, after unloading
    // one loaded before; false when it cannot be loaded.
    bool load(const char* name);
    void unload();
    bool isLoaded() const { return handle != nullptr; }
    // The address of an exported symbol, or null.
    void* symbol(const char* name) const;

private:
    void* handle = nullptr;
};

// Error codes of our own beside errno's, for refusals the system gives no code for: a save whose
// target is a device, a pipe or another file that is not a regular one, a save of data that nests
// deeper than its file format can hold, and a save of data its compressor refused for a reason other
// than memory (which is ENOMEM).
inline constexpr int notRegularFile = -1;
inline constexpr int nestedTooDeep = -2;
inline constexpr int compressionFailed = -3;

// The system's message for an error code (errno), such as "Permission denied", cut to 511
// characters; "not a regular file" for notRegularFile, "its parts nest deeper than its file format
// holds" for nestedTooDeep, "its data could not be compressed" for compressionFailed. The text lives
// in a buffer of the calling thread that its next call overwrites.
const char* errorText(int code);
// The same for the calling thread's last error code.
const char* lastErrorText();

// ---------------------------------------------------------------------------- clipboard

// The clipboard text handed out by getClipboardText: at most 255 code-page bytes and a NUL.
inline constexpr unsigned clipboardTextSize = 256;

// The window system's clipboard, installed by the platform layer, which converts between the
// system's code page and the window system's text. Both functions deal in code-page text.
struct ClipboardBackend
{
    // Puts the NUL-terminated text on the clipboard as plain text; false when it cannot.
    bool (*setText)(const char* text) = nullptr;
    // Fills text with the clipboard's plain text; false when there is none or it cannot be read.
    bool (*getText)(std::string& text) = nullptr;
};

// Installs the clipboard; a backend without functions (the default) means there is no clipboard.
void setClipboardBackend(const ClipboardBackend& backend);
// Puts the text on the clipboard; false when there is no clipboard or it refuses the text.
bool setClipboardText(const char* text);
// Copies the first 255 bytes of the clipboard's text (up to its first NUL) and a NUL into buffer;
// false, with buffer empty, when there is no clipboard or no text on it.
bool getClipboardText(char (&buffer)[clipboardTextSize]);

} // namespace System
