// The timer over the monotonic clock. Its nanosecond readings agree between processors, so a
// reading needs no pinning to one processor.
#include "general/timer.h"

#include "general/assertion.h"

#include <time.h>

namespace System {

namespace {

constexpr int64_t nanosecondsPerSecond = 1000000000;

bool readCounter(int64_t& count)
{
    timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return false;
    count = static_cast<int64_t>(now.tv_sec) * nanosecondsPerSecond + now.tv_nsec;
    return true;
}

} // namespace

constinit TimerState timerState{nanosecondsPerSecond, 1.0f / nanosecondsPerSecond, 0};

void initTimer()
{
    timerState.frequency = nanosecondsPerSecond;
    if (readCounter(timerState.startCount)) {
        timerState.inverseFrequency = 1.0f / static_cast<float>(timerState.frequency);
        return;
    }
    timerState.inverseFrequency = 0.0f;
    showMessageBox("timer-error", "not available");
}

namespace {
const bool timerInitialised = (initTimer(), true);
} // namespace

int64_t ticks()
{
    int64_t count = 0;
    readCounter(count);
    return count;
}

float ticksToSeconds(int64_t tickCount)
{
    return static_cast<float>(static_cast<uint64_t>(tickCount)) * timerState.inverseFrequency;
}

} // namespace System
