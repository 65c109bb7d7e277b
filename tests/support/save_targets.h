// Save targets outside the common case: a named pipe that no process reads, which must never hold a
// save, and a folder that cannot be opened to sync it once the saved file is in place.
#pragma once

#include "general/replacement_file.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string>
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
