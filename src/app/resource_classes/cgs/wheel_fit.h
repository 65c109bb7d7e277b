// The cylinder "makeWheel" fits to a tyre's points: the coordinate axis of least cylinder volume, then
// a greedy search that tilts the axis while the volume shrinks.
#pragma once

#include <cstddef>

namespace App::WheelFit {

// Points as three coordinate sequences: point i has the coordinates at x, y and z advanced by i times the
// stride in bytes (one stride for interleaved vertices, three arrays of stride 4 for separate ones).
struct TPoints
{
    const float* x;
    const float* y;
    const float* z;
    std::size_t stride;
    unsigned count;
};

struct TCylinder
{
    // 0, 1 or 2: the coordinate axis the search started from.
    unsigned principal = 0;
    float axis[3] = {};
    // The largest squared distance of a point from the axis through the centre.
    float squaredRadius = 0;
    // The extent of the points along the axis (their positions along it counted from 0 at the centre).
    float width = 0;
};

// The cylinder about the centre. The reductions over the points run in parallel; maxima and minima do
// not depend on their order, so any number of threads gives the same bits.
TCylinder fit(const TPoints& points, const float (&centre)[3]);

} // namespace App::WheelFit
