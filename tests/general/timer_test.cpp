// The timer: a monotonic tick counter and the conversion of tick spans to seconds.
#include "general/timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

TEST(Timer, OneFrequencyOfTicksIsOneSecond)
{
    EXPECT_FLOAT_EQ(System::ticksToSeconds(System::timerState.frequency), 1.0f);
    EXPECT_FLOAT_EQ(System::ticksToSeconds(System::timerState.frequency / 1000), 0.001f);
    EXPECT_EQ(System::ticksToSeconds(0), 0.0f);
}

TEST(Timer, TicksNeverGoBackAndFollowTheClock)
{
    const int64_t start = System::ticks();
    EXPECT_GE(start, System::timerState.startCount);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int64_t end = System::ticks();
    EXPECT_GE(System::ticksToSeconds(end - start), 0.019f);
}
