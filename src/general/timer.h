// The high-resolution timer: a monotonic counter in ticks, and the conversion of tick spans to
// seconds. Elapsed times printed by the system and the frame timing come from it.
#pragma once

#include <cstdint>

namespace System {

struct TimerState
{
    int64_t frequency;      // ticks per second
    float inverseFrequency; // seconds per tick; 0 when the counter cannot be read
    int64_t startCount;     // the counter at start-up
};

// Constant-initialised for the monotonic clock, so conversions are right even for code that runs
// during static initialisation; initTimer takes the start count and checks the counter.
extern constinit TimerState timerState;

// Fills the timer state; called once during static initialisation. A counter that cannot be read
// shows "not available" captioned "timer-error", and every later conversion gives 0 seconds.
void initTimer();
// The current counter value.
int64_t ticks();
// A tick count, taken as an unsigned 64-bit number, in seconds. Callers measure a span as the
// difference of two ticks() readings.
float ticksToSeconds(int64_t tickCount);

} // namespace System
