// The data-parallel for-each over oneTBB: the range is cut into chunks that the calling thread and
// oneTBB's workers take one by one from a shared counter, so that a chunk never runs twice nor is lost,
// whatever becomes of oneTBB's own tasks. oneTBB starts its workers when a loop first wants them and
// cannot report a worker it failed to start: on the calling thread it throws, and on a worker of its
// own, which wakes further workers, it ends the process. So the editor starts them at start-up
// (startParallelWorkers), the loops then keep to the workers that came, and once a start has failed the
// loops run on the calling thread alone.
#include "general/parallel_for.h"

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <optional>

namespace System {

namespace {

// Set once oneTBB could not start a worker: its pool is left alone from then on.
std::atomic<bool> workersUnavailable{false};

// How long the start waits for oneTBB's workers. On a loaded machine a worker may take seconds to come,
// and none comes while other threads' loops keep them all busy.
constexpr std::chrono::seconds workerWait{1};

// Once the start found fewer workers than the loops could use, the loops' threads: the calling thread
// and the workers that came, so that the loops ask oneTBB for no more workers than it started.
std::optional<tbb::global_control> startedWorkersLimit;

// The threads that come to the start's loop before its deadline, counted. Each waits, without spinning,
// until all have come or the deadline has passed; one that comes after that returns at once, uncounted.
class WorkerRollCall
{
public:
    WorkerRollCall(unsigned expected, std::chrono::steady_clock::time_point deadline)
        : expected(expected), deadline(deadline)
    {
    }

    void answer()
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (closed)
            return;
        if (++count == expected || !allCame.wait_until(lock, deadline, [this] { return closed; })) {
            closed = true;
            allCame.notify_all();
        }
    }
    // The threads that answered before the call closed, the calling thread among them.
    unsigned answered()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return count;
    }

private:
    const unsigned expected;
    const std::chrono::steady_clock::time_point deadline;
    std::mutex mutex;
    std::condition_variable allCame;
    unsigned count = 0;
    bool closed = false;
};

// The threads that may work on a loop: the calling thread and oneTBB's workers, within the limit.
unsigned loopThreads()
{
    const std::size_t limit = tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
    const int arena = tbb::this_task_arena::max_concurrency();
    return unsigned(std::max<std::size_t>(1, std::min<std::size_t>(limit, std::size_t(std::max(arena, 1)))));
}

// A loop cut into chunks that threads claim from a shared counter. The first exception of a chunk
// stops the claiming and is kept for the calling thread.
class ChunkedLoop
{
public:
    ChunkedLoop(unsigned begin, unsigned end, unsigned threads, RangeFunction function, void* context)
        : begin(begin), end(end), function(function), context(context)
    {
        // Some chunks per thread, so that threads that get there late still find work.
        constexpr unsigned chunksPerThread = 16;
        const unsigned count = end - begin;
        length = std::max(1u, count / (threads * chunksPerThread));
        chunks = (count - 1) / length + 1;
    }

    // Runs chunks until none is left or one has failed.
    void work() noexcept
    {
        for (;;) {
            if (stopped.load(std::memory_order_relaxed))
                return;
            const unsigned chunk = next.fetch_add(1, std::memory_order_relaxed);
            if (chunk >= chunks)
                return;
            const unsigned first = begin + chunk * length;
            const unsigned last = chunk + 1 == chunks ? end : first + length;
            try {
                function(context, first, last);
            } catch (...) {
                if (!stopped.exchange(true))
                    failure = std::current_exception();
                return;
            }
        }
    }
    // Throws the exception of the chunk that failed, if one did.
    void rethrowFailure() const
    {
        if (failure)
            std::rethrow_exception(failure);
    }

    unsigned chunks = 0;

private:
    const unsigned begin;
    const unsigned end;
    const RangeFunction function;
    void* const context;
    unsigned length = 1;
    std::atomic<unsigned> next{0};
    std::atomic<bool> stopped{false};
    std::exception_ptr failure;
};

// Runs the body on the calling thread and, as oneTBB lets them, on up to threads - 1 workers, once on
// each. An exception of oneTBB itself (a worker it could not start) is thrown after the body calls that
// began have returned.
template <typename Body> void onLoopThreads(unsigned threads, Body&& body)
{
    tbb::parallel_for(
        tbb::blocked_range<unsigned>(0, threads, 1), [&](const tbb::blocked_range<unsigned>&) { body(); },
        tbb::simple_partitioner());
}

} // namespace

void parallelForRanges(unsigned begin, unsigned end, RangeFunction function, void* context)
{
    if (begin >= end)
        return;
    const unsigned threads = workersUnavailable.load() ? 1 : loopThreads();
    ChunkedLoop loop(begin, end, threads, function, context);
    if (threads > 1 && loop.chunks > 1) {
        try {
            onLoopThreads(threads, [&loop] { loop.work(); });
        } catch (const std::bad_alloc&) {
            // oneTBB could not make its tasks this time: the chunks left run here.
        } catch (...) {
            // A worker could not be started.
            workersUnavailable.store(true);
        }
    }
    // Whatever oneTBB's tasks left undone: nothing after a complete loop or a failed chunk.
    loop.work();
    loop.rethrowFailure();
}

void startParallelWorkers()
{
    if (workersUnavailable.load())
        return;
    const unsigned threads = loopThreads();
    if (threads < 2)
        return;
    // Each thread stays in its call until all have come or the wait is over, so every worker has to be
    // started to be counted.
    WorkerRollCall rollCall(threads, std::chrono::steady_clock::now() + workerWait);
    try {
        onLoopThreads(threads, [&rollCall] { rollCall.answer(); });
        if (const unsigned came = rollCall.answered(); came < threads)
            startedWorkersLimit.emplace(tbb::global_control::max_allowed_parallelism, came);
    } catch (...) {
        workersUnavailable.store(true);
    }
}

struct ParallelismLimit::Control
{
    explicit Control(unsigned threads)
        : limit(tbb::global_control::max_allowed_parallelism, std::max(threads, 1u))
    {
    }
    tbb::global_control limit;
};

ParallelismLimit::ParallelismLimit(unsigned threads) : control(std::make_unique<Control>(threads)) {}

ParallelismLimit::~ParallelismLimit() = default;

} // namespace System
