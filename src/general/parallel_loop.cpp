// The worker pool: workers take chunks by an atomic job counter, so no lock is taken per chunk.
#include "general/parallel_loop.h"

#include "general/system.h"

#include <pthread.h>
#include <sched.h>

#include <cstdlib>

namespace System {

unsigned workerCountFromText(const char* text)
{
    constexpr unsigned maximum = 256;
    if (text == nullptr || *text == 0)
        return 1;
    unsigned value = 0;
    for (const char* c = text; *c != 0; ++c) {
        if (*c < '0' || *c > '9')
            return 1;
        value = value * 10 + static_cast<unsigned>(*c - '0');
        if (value > maximum)
            value = maximum + 1;
    }
    return value > maximum ? maximum : value;
}

ParallelLoop parallelLoop;

ParallelLoop::ParallelLoop() : ParallelLoop(workerCountFromText(std::getenv("NUMBER_OF_PROCESSORS"))) {}

ParallelLoop::ParallelLoop(unsigned workerCount)
{
    workers.reserve(workerCount);
    for (unsigned i = 0; i < workerCount; ++i) {
        workers.push_back(std::make_unique<Worker>(*this, i));
        workers.back()->start();
        // A worker whose thread failed to start is never waited for.
        if (workers.back()->isRunning())
            ++startedWorkers;
        else
            workers.pop_back();
    }
}

ParallelLoop::~ParallelLoop()
{
    jobCount = 0;
    jobCounter.store(1);
    jobSemaphore.release(startedWorkers);
    // Every worker that started signals once on its way out, whichever way it leaves.
    for (unsigned i = 0; i < startedWorkers; ++i)
        exitSemaphore.acquire();
    workers.clear();
}

void ParallelLoop::pinWorker()
{
    unsigned processor;
    {
        MutexLock lock(processorMutex);
        processor = nextProcessor++;
    }
    cpu_set_t processors;
    CPU_ZERO(&processors);
    CPU_SET(processor & 31, &processors);
    // A processor that does not exist or is not ours leaves the worker unpinned.
    pthread_setaffinity_np(pthread_self(), sizeof processors, &processors);
}

void ParallelLoop::Worker::ThreadMain()
{
    if (loop.pinToProcessor)
        loop.pinWorker();
    for (;;) {
        if (terminating.load())
            break;
        loop.jobSemaphore.acquire();
        const uint32_t job = loop.jobCounter.fetch_add(1) + 1;
        if (job > loop.jobCount)
            break;
        const unsigned begin = (job - 1) * chunkLength;
        const unsigned length = job == loop.jobCount ? loop.lastChunkLength : chunkLength;
        loop.body->run(begin, begin + length, index);
        if (loop.unfinishedJobs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            // The value carries no meaning; its arrival does.
            const uint32_t terminalSymbol = 0;
            loop.completionPipe.write(&terminalSymbol, sizeof terminalSymbol);
        }
    }
    loop.exitSemaphore.release();
}

void ParallelLoop::run(unsigned count, Body& loopBody)
{
    if (count == 0)
        return;
    const unsigned jobs = (count - 1) / chunkLength + 1;
    const unsigned lastLength = count - (jobs - 1) * chunkLength;
    if (startedWorkers == 0) {
        for (unsigned job = 0; job < jobs; ++job)
            loopBody.run(job * chunkLength, job * chunkLength + (job + 1 == jobs ? lastLength : chunkLength),
                         0);
        return;
    }
    MutexLock lock(runMutex);
    body = &loopBody;
    jobCount = jobs;
    lastChunkLength = lastLength;
    jobCounter.store(0);
    unfinishedJobs.store(jobs);
    // The worker that finishes the last chunk signals the pipe.
    jobSemaphore.release(jobs);
    uint32_t terminalSymbol;
    completionPipe.read(&terminalSymbol, sizeof terminalSymbol);
    body = nullptr;
}

} // namespace System
