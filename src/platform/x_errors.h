// Errors on the X connections of the process. Xlib's own handler ends the process at the first one, yet
// some cannot be avoided: a window another client owns (a window manager's frame, say) may be gone by the
// time a request names it, as when the manager ends. A connection that is lost (the server ended, or
// another client had it killed) cannot be survived, but Xlib's way of ending, exit, runs the teardown of
// every window, which waits for the dead server for ever.
#pragma once

namespace Platform {

// From now on an X error fails only the request that caused it, with a line on standard error; a lost
// connection to the X server ends the process at once with status 1 and a line naming the display,
// running nothing that is registered to run at exit. Nothing on a window system other than X.
void survivesXErrors();

} // namespace Platform
