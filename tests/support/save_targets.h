// Save targets outside the common case: a named pipe that no process reads, which must never hold a
// save, a named pipe read slowly or left by its reader, and a folder that cannot be opened to sync it
// once the saved file is in place.
#pragma once

#include "general/replacement_file.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace SaveTargets {

// Runs the step, which may open the named pipe for writing. When the step has not returned after a
// long wait, a reader opens the pipe and reads whatever comes until the step returns, so that a step
// that waits for a reader ends instead of hanging the test. Whether the step returned without one.
inline bool returnsWithoutAReader(const std::string& pipe, const std::function<void()>& step)
{
    std::mutex mutex;
    std::condition_variable returned;
    bool done = false;
    bool released = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (returned.wait_for(lock, std::chrono::seconds(30), [&] { return done; }))
            return;
        released = true;
        // Opening to read never waits, and lets a writer waiting in its open go on; what it writes is
        // read as it comes, so that it never fills the pipe.
        const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        char buffer[4096];
        while (!returned.wait_for(lock, std::chrono::milliseconds(10), [&] { return done; }))
            while (reader >= 0 && read(reader, buffer, sizeof buffer) > 0) {
            }
        if (reader >= 0)
            close(reader);
    });
    step();
    {
        const std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    returned.notify_one();
    watchdog.join();
    return !released;
}

// How the reader of readWhile reads.
enum class Reader
{
    // Reads nothing until the pipe is full, so that the writer must wait for room, then everything.
    waitsUntilThePipeIsFull,
    // Takes one byte as soon as there is one and closes the pipe, while the writer still writes.
    leavesAfterOneByte,
};

// Opens the named pipe to read, runs the step, which opens it, writes to it and closes it, and returns
// what the reader read. Whatever the step does, the reader ends once the step has returned, and after
// 30 s it reads even when the pipe never became full or never held a byte, so that a step that waits
// on the pipe ends instead of hanging the test.
inline std::string readWhile(const std::string& pipe, Reader reader, const std::function<void()>& step)
{
    const int descriptor = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return "the pipe could not be opened to read";
    const int capacity = fcntl(descriptor, F_GETPIPE_SZ);
    std::mutex mutex;
    std::condition_variable returned;
    bool done = false;
    std::string read;
    std::thread reading([&] {
        const auto held = [&] {
            int count = 0;
            return ioctl(descriptor, FIONREAD, &count) == 0 ? count : 0;
        };
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::unique_lock<std::mutex> lock(mutex);
        const auto ready = [&] {
            return done || (reader == Reader::leavesAfterOneByte ? held() > 0 : held() >= capacity);
        };
        while (!returned.wait_for(lock, std::chrono::milliseconds(5), ready) &&
               std::chrono::steady_clock::now() < until) {
        }
        char buffer[4096];
        if (reader == Reader::leavesAfterOneByte) {
            if (::read(descriptor, buffer, 1) == 1)
                read.assign(buffer, 1);
            close(descriptor);
            return;
        }
        // Until the pipe is empty after the step returned (and closed its end).
        for (;;) {
            const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
            if (count > 0)
                read.append(buffer, std::size_t(count));
            else if (done)
                break;
            else
                returned.wait_for(lock, std::chrono::milliseconds(5));
        }
        close(descriptor);
    });
    const auto finish = [&] {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        returned.notify_one();
        reading.join();
    };
    // A fault that leaves the step ends the reader first, and fails the test that raised it.
    try {
        step();
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return read;
}

// While it lives, every save finds that the folder of its target cannot be opened to sync it, as a
// folder the user may write but not list (mode 0333) gives EACCES; tests may run as root, which
// permissions do not stop.
class UnopenableFolders
{
public:
    UnopenableFolders()
    {
        System::ReplacementFile::openFolder = [](const char*) {
            errno = EACCES;
            return -1;
        };
    }
    UnopenableFolders(const UnopenableFolders&) = delete;
    UnopenableFolders& operator=(const UnopenableFolders&) = delete;
    ~UnopenableFolders() { System::ReplacementFile::openFolder = previous; }

private:
    int (*previous)(const char*) = System::ReplacementFile::openFolder;
};

} // namespace SaveTargets
