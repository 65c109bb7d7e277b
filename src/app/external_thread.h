// The worker that runs the external program of "Export and Run": one command line at a time, in the
// folder named by the program's own path, while the GUI thread goes on.
#pragma once

#include "general/thread_system.h"
#include "string/str_class.h"
#include "string/string_list.h"

#include <atomic>
#include <functional>
#include <vector>

namespace App {

class ExternalThread : public System::ThreadObject
{
public:
    ExternalThread() = default;
    // Stops waiting for a running program, which runs on.
    ~ExternalThread() override;

    // False while a program runs; otherwise splits the configured command by the console's quoting
    // rules, hands it to a new worker (after the previous one has ended) and returns true.
    bool start();
    void ThreadMain() override;

    bool isBusy() const { return busy; }
    // The failures reported since the last call, oldest first; any thread.
    std::vector<StringTemplate<char>> takeReports();

    // The command line from the configuration ("map/run"); empty when none is set.
    StringTemplate<char> configuredCommand;
    // Called on the worker after a report was queued, so that the GUI thread wakes to take it.
    std::function<void()> onReport;

protected:
    void requestStop() override { stopping = true; }

private:
    void report(const StringTemplate<char>& text);

    std::atomic<bool> busy{false};
    std::atomic<bool> stopping{false};
    std::atomic<bool> entered{false};
    StringList arguments; // written by start() before the worker exists, then read by it only
    System::Mutex reportLock;
    std::vector<StringTemplate<char>> reports;
};

} // namespace App
