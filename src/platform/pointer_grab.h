// Tells apart the X events of SDL's pointer capture. Kept apart from the backend because the X headers
// define names (None, Window) that the layer's own types use.
#pragma once

struct SDL_SysWMmsg;

namespace Platform {

// Whether the window system's event is the pointer entering a window only because a pointer grab began or
// ended: SDL's capture of a click gives the pointer to the window with the keyboard, which need not be the
// window clicked, and SDL reports the entry as a move of the pointer (into that window, and back into the
// clicked one), though the pointer has not moved. False on a window system other than X.
bool entersThroughGrab(const SDL_SysWMmsg& message);

} // namespace Platform
