// The process-wide pool of worker threads, one per processor, each pinned to its own processor.
// The pool can cut an index range into chunks of 64 and run a loop body on them; the system's own
// data-parallel loops use parallelFor (general/parallel_for.h) instead, so the workers wait idle.
#pragma once

#include "general/thread_system.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace System {

// The worker count for a value of NUMBER_OF_PROCESSORS: its decimal value, at most 256 (0 gives no
// workers); unset, empty or anything but digits gives one worker.
unsigned workerCountFromText(const char* text);

// What the workers share: the semaphores they wait on, the job counters and the completion pipe.
class ParallelLoopBase
{
public:
    virtual ~ParallelLoopBase() = default;

protected:
    ParallelLoopBase() = default;

    Semaphore jobSemaphore;
    Semaphore exitSemaphore;
    // Serialises the choice of processors.
    Mutex processorMutex;
    std::atomic<uint32_t> jobCounter{0};
    // The chunks of the running loop not yet done. Each worker counts its chunk off with
    // acquire-release, so the one that takes it to zero has every other chunk's work (and every
    // worker's reads of the loop's data) ordered before its write to the pipe.
    std::atomic<uint32_t> unfinishedJobs{0};
    unsigned nextProcessor = 0;
    unsigned jobCount = 0;
    unsigned lastChunkLength = 0;
    bool pinToProcessor = true;
    // The worker that finishes a loop's last chunk writes a symbol here.
    BlockingPipe completionPipe;
};

class ParallelLoop : public ParallelLoopBase
{
public:
    // A loop body: runs the indices [begin, end) on the worker with the given index.
    class Body
    {
    public:
        virtual ~Body() = default;
        virtual void run(unsigned begin, unsigned end, unsigned worker) = 0;
    };

    class Worker : public ThreadObject
    {
    public:
        Worker(ParallelLoop& loop, unsigned index) : loop(loop), index(index) {}
        void ThreadMain() override;

    private:
        ParallelLoop& loop;
        unsigned index;
    };

    // One worker per processor as NUMBER_OF_PROCESSORS gives it.
    ParallelLoop();
    explicit ParallelLoop(unsigned workerCount);
    // Releases every worker that started and waits for each to leave.
    ~ParallelLoop() override;

    // The workers whose threads started.
    unsigned workerCount() const { return startedWorkers; }
    // Runs the body over [0, count) in chunks of chunkLength, on the workers, and returns when every
    // chunk is done; without workers the calling thread runs them. One loop runs at a time, and a
    // body must not run a loop on the same pool.
    void run(unsigned count, Body& body);

    static constexpr unsigned chunkLength = 64;

private:
    // Takes the next processor number and pins the calling worker to it.
    void pinWorker();

    Body* body = nullptr;
    std::vector<std::unique_ptr<Worker>> workers;
    unsigned startedWorkers = 0;
    Mutex runMutex;
};

// The process-wide pool, built during static initialisation and released at exit.
extern ParallelLoop parallelLoop;

} // namespace System
