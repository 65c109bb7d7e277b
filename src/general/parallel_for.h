// The platform's data-parallel for-each: an index range is cut into chunks that run on a shared set
// of worker threads while the calling thread takes part and waits for the whole loop. Image
// operations, OBJ import, relaxation, graph meshes and track bending run their loops on it.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace System {

// The untyped form behind parallelFor: calls function(context, begin, end) for chunks that together
// cover [begin, end) exactly once. An exception thrown by a chunk cancels the chunks not yet begun
// and is thrown again on the calling thread. Workers that cannot be started leave the chunks to the
// calling thread.
using RangeFunction = void (*)(void* context, unsigned begin, unsigned end);
void parallelForRanges(unsigned begin, unsigned end, RangeFunction function, void* context);

// Starts every worker that the loops may use, now, so that no loop has to start one later: a start that
// fails then has no loop to fail. The editor calls it at start-up. It waits at most a second for the
// workers (on a loaded machine, or while other threads' loops hold them, some come later or not at all);
// the loops of the process then run with the workers that came. Once a worker could not be started, here
// or in a loop, the loops of the process run on the calling thread alone.
void startParallelWorkers();

// Calls body(chunkBegin, chunkEnd) for chunks that together cover [begin, end) exactly once, on
// several threads at a time. Nothing happens when begin >= end.
template <typename Body> void parallelForRange(unsigned begin, unsigned end, Body&& body)
{
    using BodyType = std::remove_reference_t<Body>;
    parallelForRanges(
        begin, end,
        [](void* context, unsigned chunkBegin, unsigned chunkEnd) {
            (*static_cast<BodyType*>(context))(chunkBegin, chunkEnd);
        },
        const_cast<void*>(static_cast<const void*>(std::addressof(body))));
}

// Calls body(index) once for every index of [begin, end), on several threads at a time.
template <typename Body> void parallelFor(unsigned begin, unsigned end, Body&& body)
{
    parallelForRange(begin, end, [&body](unsigned chunkBegin, unsigned chunkEnd) {
        for (unsigned index = chunkBegin; index < chunkEnd; ++index)
            body(index);
    });
}

// Limits the threads of every parallelFor in the process while it lives (the smallest limit alive
// holds); a limit of 1 runs the loops on the calling thread alone. For reproducing a run and for
// measuring against a serial loop.
class ParallelismLimit
{
public:
    explicit ParallelismLimit(unsigned threads);
    ~ParallelismLimit();
    ParallelismLimit(const ParallelismLimit&) = delete;
    ParallelismLimit& operator=(const ParallelismLimit&) = delete;

private:
    struct Control;
    std::unique_ptr<Control> control;
};

} // namespace System
