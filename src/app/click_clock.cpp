// The settable click clock: one process-wide time a test may pin.
#include "app/click_clock.h"

#include <optional>

namespace App {

namespace {
std::optional<ClickClock::Clock::time_point> pinned;
}

ClickClock::Clock::time_point ClickClock::now()
{
    return pinned ? *pinned : Clock::now();
}

void ClickClock::set(Clock::time_point time)
{
    pinned = time;
}

void ClickClock::advance(Clock::duration step)
{
    pinned = now() + step;
}

void ClickClock::release()
{
    pinned.reset();
}

} // namespace App
