// The image operations run one loop index per row (or row pair) on the data-parallel for-each; each
// index writes only its own row of the destination, so nothing is locked. The calling thread waits.
#pragma once

#include <tbb/parallel_for.h>

namespace ImageParallel {

// FIXME: hand the loop to the system's data-parallel for-each once it is part of the core library;
// until then oneTBB runs it directly.
template <typename Body> void forEachRow(unsigned count, const Body& body)
{
    tbb::parallel_for(0u, count, body);
}

} // namespace ImageParallel
