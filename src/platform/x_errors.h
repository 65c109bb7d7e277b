// Errors on the X connections of the process. Xlib's own handler ends the process at the first one, yet
// some cannot be avoided: a window another client owns (a window manager's frame, say) may be gone by the
// time a request names it, as when the manager ends.
#pragma once

namespace Platform {

// From now on an X error fails only the request that caused it, with a line on standard error; a lost
// connection to the X server still ends the process. Nothing on a window system other than X.
void survivesXErrors();

} // namespace Platform
