// The data-parallel for-each over oneTBB's parallel_for, which lets the calling thread work on the
// loop and rethrows a chunk's exception on it.
#include "general/parallel_for.h"

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <algorithm>

namespace System {

void parallelForRanges(unsigned begin, unsigned end, RangeFunction function, void* context)
{
    if (begin >= end)
        return;
    tbb::parallel_for(
        tbb::blocked_range<unsigned>(begin, end),
        [&](const tbb::blocked_range<unsigned>& chunk) { function(context, chunk.begin(), chunk.end()); });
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
