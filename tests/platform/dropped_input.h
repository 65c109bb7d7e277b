// Shared by the tests of input that the layer drops for lack of memory: the reports it gives, recorded
// where nothing may raise, and the sweep of one piece of input with each of its allocations failing.
#pragma once

#include "platform/platform.h"
#include "support/allocation_failure.h"
#include "support/allocation_sweep.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace DroppedInput {

// The reports since the recorder was made, each as the window and the message.
inline std::vector<Platform::TMessage> reports;

inline void record(Platform::WindowHandle window, std::uint32_t message) noexcept
{
    reports.push_back({window, message, 0, 0});
}

// Hears the layer's reports while it lives.
class Recorder
{
public:
    Recorder()
    {
        // Room made first: the reports are heard where nothing may raise.
        reports.clear();
        reports.reserve(64);
        Platform::setDroppedInputCall(record);
    }
    ~Recorder() { Platform::setDroppedInputCall(nullptr); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
};

// Sweeps run(failing, mode) both ways (AllocationSweep::sweepBothWays), the reports cleared before each
// run. The run arms the failure itself, after what it sets up, and leaves in AllocationSweep::lastCount
// the count disarm gave; it checks what its run left and answers whether the allocation failed. An input
// may make a single allocation.
inline void sweepBothWays(const std::function<bool(std::uint64_t, AllocationFailure::Failing)>& run)
{
    AllocationSweep::sweepBothWays(
        [&](std::uint64_t failing, AllocationFailure::Failing mode) {
            reports.clear();
            return run(failing, mode);
        },
        {}, 0);
}

} // namespace DroppedInput
