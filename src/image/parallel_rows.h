// The image operations run one loop index per row (or row pair) on the system's data-parallel
// for-each; each index writes only its own row of the destination, so nothing is locked. The calling
// thread waits for the whole loop.
#pragma once

#include "general/parallel_for.h"

namespace ImageParallel {

template <typename Body> void forEachRow(unsigned count, const Body& body)
{
    System::parallelFor(0u, count, body);
}

} // namespace ImageParallel
