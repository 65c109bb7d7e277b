// What the tests that drive a program under an X server read from the server itself: the pixels of a
// screen rectangle, the window with the keyboard focus, the round trips after which every event the
// server made is written to its clients, and a fresh paint of a rectangle.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace ScreenSupport {

// A picture of a screen rectangle: red, green and blue bytes per pixel, the top row first.
struct TPicture
{
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;

    bool empty() const { return width == 0 || height == 0; }
};

// The rectangle as the screen shows it now, clipped to the screen; empty without a display.
TPicture grab(int x, int y, int width, int height);

// Closes the connection to the X server; the next call opens one to the server DISPLAY names then. A test
// that runs a server of its own disconnects before it points DISPLAY there and before the server ends.
void disconnect();

// The name of the window that has the keyboard focus, or of the nearest window above it that has one (a
// program's window inside a window manager's frame); empty when none has.
std::string focusedWindow();

// Returns once the server has written to its clients every event that the requests of other clients
// made before caused (synthetic input is turned into events at the server's next turn, and written
// out at the end of a turn): two round trips.
void sync();

// Covers a small square inside the rectangle (in its corner farthest from the pointer, so that no
// crossing event arises) with a window of ours for a moment and waits until the window below paints
// over it: its owner draws again what it shows now. Program windows have no background, so the square
// keeps our colour until then. Only a program that has nothing else to draw gives that meaning to the
// paint. False when the square does not lie on the screen, or when nothing paints within the bound.
bool waitForRepaint(int x, int y, int width, int height, std::chrono::milliseconds bound);

} // namespace ScreenSupport
