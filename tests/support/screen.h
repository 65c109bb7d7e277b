// What the tests that drive a program under an X server read from the server itself: the pixels of a
// screen rectangle, and the sign that a window's owner has handled every event the server sent it so
// far (it paints a corner of the window again that a window of ours covered for a moment).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ScreenSupport {

// A picture of a screen rectangle: red, green and blue bytes per pixel, the top row first.
struct TPicture
{
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;

    bool empty() const { return width == 0 || height == 0; }
    std::array<int, 3> at(int x, int y) const;
    // How many distinct colours it holds.
    int colours() const;
    bool operator==(const TPicture&) const = default;
};

// The rectangle as the screen shows it now, clipped to the screen; empty without a display.
TPicture grab(int x, int y, int width, int height);

// Covers a small square of a top-level window with a window of ours, removes it again and waits until
// the window's owner has painted over the square, so that every event the server sent the owner before
// has been handled (a program handles an exposure after the events that came before it). The window
// is the named one, or with an empty name the one under the pointer, else the one with the keyboard
// focus, else the one named `fallback`. False when there is no such window on the screen, or when the
// owner has not painted within the bound; true at once when `over` holds (its owner has ended).
bool waitForRepaint(
    const std::string& name, const std::string& fallback, std::chrono::milliseconds bound,
    const std::function<bool()>& over = [] { return false; });

} // namespace ScreenSupport
