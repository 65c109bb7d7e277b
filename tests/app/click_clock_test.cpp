// The click clock: a set time stands still until advanced, and release returns to the steady clock.
#include "app/click_clock.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using App::ClickClock;

TEST(ClickClock, SetTimeStandsUntilAdvanced)
{
    // Ten seconds ahead of the real clock, so a read that ignored the set time could not match.
    const ClickClock::Clock::time_point start = ClickClock::Clock::now() + 10s;
    ClickClock::set(start);
    EXPECT_EQ(ClickClock::now(), start);
    EXPECT_EQ(ClickClock::now(), start);
    ClickClock::advance(300ms);
    EXPECT_EQ(ClickClock::now(), start + 300ms);
    // The set time is shared by the whole process and would otherwise carry over into later tests.
    ClickClock::release();
}

TEST(ClickClock, ReleaseFollowsTheSteadyClock)
{
    // Pins the clock at its epoch, so a release without effect would read earlier than before.
    ClickClock::set(ClickClock::Clock::time_point{});
    ClickClock::release();
    const ClickClock::Clock::time_point before = ClickClock::Clock::now();
    const ClickClock::Clock::time_point read = ClickClock::now();
    EXPECT_GE(read, before);
    EXPECT_LE(read, ClickClock::Clock::now());
}

TEST(ClickClock, AdvanceWithoutSetPinsFromTheSteadyClock)
{
    const ClickClock::Clock::time_point before = ClickClock::Clock::now();
    ClickClock::advance(1s);
    const ClickClock::Clock::time_point pinned = ClickClock::now();
    EXPECT_GE(pinned, before + 1s);
    // A second equal read shows that advance stopped the clock.
    EXPECT_EQ(ClickClock::now(), pinned);
    ClickClock::release();
}

} // namespace
