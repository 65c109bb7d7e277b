// Has GLX let go of the buffers it keeps for a context's last window. Kept apart from the backend because
// the X headers define names (None, Window) that the layer's own types use.
#pragma once

struct SDL_Window;

namespace Platform {

// Makes the context current on no drawable, on the X connection of SDL's window: GLX lets go of what it
// kept for the window the context was last bound to, and once no context keeps the window's buffers
// they go, so that the next binding takes new ones at the window's size then. A null context leaves none
// current. False on a window system other than X, where SDL draws through EGL, or when the driver refused.
bool bindToNoDrawable(SDL_Window* window, void* context);

} // namespace Platform
