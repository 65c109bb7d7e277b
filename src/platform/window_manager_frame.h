// What the X server says of one of SDL's windows once a window manager has framed it. Kept apart from the
// backend because the X headers define names (None, Window) that the layer's own types use.
#pragma once

#include "platform/platform.h"

#include <optional>

struct SDL_Window;

namespace Platform {

// The window's rectangles as the X server has them now, with the frame widths the window manager announced
// for it (_NET_FRAME_EXTENTS; zero widths for a window it leaves undecorated). None while the manager has
// not framed the window, without a window manager, or on a window system other than X.
std::optional<TWindowInfo> framedWindowInfo(SDL_Window* window);

} // namespace Platform
