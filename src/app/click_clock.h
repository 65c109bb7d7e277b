// The clock that tells a double click from two clicks: the steady clock, unless a test has set it to
// a fixed time it then moves by hand.
#pragma once

#include <chrono>

namespace App {

class ClickClock
{
public:
    using Clock = std::chrono::steady_clock;

    // The steady clock's time, or the time a test set.
    static Clock::time_point now();
    // From now on now() answers time until release(); advance() moves it.
    static void set(Clock::time_point time);
    static void advance(Clock::duration step);
    // Back to the steady clock.
    static void release();
};

} // namespace App
