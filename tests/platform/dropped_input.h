// Shared by the tests of input that the layer drops for lack of memory: the reports it gives, recorded
// where nothing may raise, and the sweep of one piece of input with each of its allocations failing.
#pragma once

#include "platform/platform.h"
#include "support/allocation_failure.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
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

// Runs run(failing, mode) for the input's allocations one after the other, each failing alone, then each
// with every one after it failing too, until a run makes the input without a failure; run checks what its
// run left and answers whether the allocation failed.
inline void sweepBothWays(const std::function<bool(std::uint64_t, AllocationFailure::Failing)>& run)
{
    using AllocationFailure::Failing;
    for (const Failing mode : {Failing::One, Failing::FromThenOn}) {
        bool failed = true;
        for (std::uint64_t failing = 1; failed && failing < 200; ++failing) {
            SCOPED_TRACE("allocation " + std::to_string(failing) +
                         (mode == Failing::One ? " failing alone" : " failing from then on"));
            reports.clear();
            failed = run(failing, mode);
        }
        EXPECT_FALSE(failed) << "the input kept failing";
    }
}

} // namespace DroppedInput
