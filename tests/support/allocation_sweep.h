// The sweep that fails one allocation of a call after another, for every allocation the call makes,
// and checks what each run left. For the programs that link tests/support/allocation_failure.cpp.
#pragma once

#include "support/allocation_failure.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace AllocationSweep {

// A sweep runs in this many stripes, each a test of its own, so that the shards of a program share them
// out; a sweep whose test costs more to set up than to sweep runs in one.
inline constexpr unsigned stripes = 4;

// Which of how many stripes a test sweeps.
struct TStripe
{
    unsigned index = 0;
    unsigned count = 1;
};

// How much of a call a sweep fails: every allocation up to the bound, then one in stride, for a call of
// more allocations than a sweep of every one has time for.
struct TReach
{
    std::uint64_t every = UINT64_MAX;
    std::uint64_t stride = 1;
};

// Whether the sweeps go their full reach, every allocation of each call failing in turn whatever reach a
// test gives them: VESTREL_FULL_SWEEPS=1, set by scripts/deep_sweeps.sh for a deeper run by hand than the
// suite's (some full sweeps take hours under the sanitizers).
inline bool fullReach()
{
    const char* setting = std::getenv("VESTREL_FULL_SWEEPS");
    return setting != nullptr && std::string_view(setting) == "1";
}

// The allocations that the last call through failingAt made.
inline std::uint64_t lastCount = 0;

// Runs the call with the allocation numbered failing made to fail (0: none), alone or with every one
// after it, counting those the counting names; whether it failed.
inline bool failingAt(std::uint64_t failing, const std::function<void()>& call,
                      AllocationFailure::Counting counting = AllocationFailure::Counting::All,
                      AllocationFailure::Failing failingMode = AllocationFailure::Failing::One)
{
    AllocationFailure::arm(failing, counting, failingMode);
    call();
    lastCount = AllocationFailure::disarm();
    return AllocationFailure::failed();
}

// Runs the call as failingAt does, and keeps the text of any exception that escapes it in escaped: what
// would have ended the program.
inline bool failingAtCatching(std::uint64_t failing, const std::function<void()>& call, std::string& escaped,
                              AllocationFailure::Counting counting = AllocationFailure::Counting::All,
                              AllocationFailure::Failing failingMode = AllocationFailure::Failing::One)
{
    return failingAt(
        failing,
        [&] {
            try {
                call();
            } catch (const std::exception& exception) {
                escaped = exception.what();
            }
        },
        counting, failingMode);
}

// Sweeps check(failing), which runs a call through failingAt, checks what it left and returns whether
// the allocation failed: check(0) counts the call's allocations, then the stripe fails its share of them
// (stripe k of n the allocations k + 1, k + 1 + n, ... up to the reach's bound, then every stride-th of
// those), until a call makes fewer allocations than the number it was to fail, which it then made without
// a failure. The stripes together fail every one within the bound, and one in stride beyond it. A call
// of no more than few allocations is taken for one that does not reach what it should.
inline void sweep(const std::function<bool(std::uint64_t)>& check, TStripe stripe = {}, TReach reach = {},
                  std::uint64_t few = 10)
{
    ASSERT_FALSE(check(0));
    const std::uint64_t made = lastCount;
    ASSERT_GT(made, few);
    if (fullReach())
        reach = {};
    bool completed = false;
    for (std::uint64_t failing = 1 + stripe.index; failing <= 2 * made;
         failing += failing < reach.every ? stripe.count : stripe.count * reach.stride) {
        SCOPED_TRACE("allocation " + std::to_string(failing) + " of " + std::to_string(made));
        completed = !check(failing);
        if (completed || testing::Test::HasFailure())
            break;
    }
    EXPECT_TRUE(completed || testing::Test::HasFailure()) << "the call kept failing";
}

// Sweeps check(failing, mode) both ways, in one stripe: each allocation failing alone, as far as the
// first reach, then with every allocation after it failing too until the call returns, as far as the
// second. A call of no more than few allocations is taken for one that does not reach what it should.
inline void sweepBothWays(const std::function<bool(std::uint64_t, AllocationFailure::Failing)>& check,
                          TReach alone, TReach lasting, std::uint64_t few = 10)
{
    using AllocationFailure::Failing;
    for (const Failing mode : {Failing::One, Failing::FromThenOn}) {
        SCOPED_TRACE(mode == Failing::One ? "one allocation failing" : "every allocation failing from it on");
        sweep([&](std::uint64_t failing) { return check(failing, mode); }, {},
              mode == Failing::One ? alone : lasting, few);
    }
}

inline void sweepBothWays(const std::function<bool(std::uint64_t, AllocationFailure::Failing)>& check,
                          TReach reach = {}, std::uint64_t few = 10)
{
    sweepBothWays(check, reach, reach, few);
}

} // namespace AllocationSweep
