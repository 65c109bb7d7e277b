// Kept apart from the backend because the X headers define names (None, Window) that the layer's own
// types use.
#include "platform/x_errors.h"

#include <SDL.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#endif

namespace Platform {

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

// Xlib calls this with the connection's lock held: it may make no request of the server.
int reportError(Display* display, XErrorEvent* error)
{
    char text[160] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "X error (ignored): %s, request %d.%d, resource 0x%lx\n", text,
                 int(error->request_code), int(error->minor_code), error->resourceid);
    return 0;
}

// Xlib ends the process when this returns. Nothing may run at exit: the windows' and SDL's teardown would
// wait for replies that never come, and the documents cannot be saved without a display anyway.
int endOnLostConnection(Display* display)
{
    std::fprintf(stderr,
                 "Lost the connection to the X display %s (its server ended or closed it): the editor ends "
                 "without saving\n",
                 DisplayString(display));
    _exit(1);
}

} // namespace

void survivesXErrors()
{
    XSetErrorHandler(reportError);
    XSetIOErrorHandler(endOnLostConnection);
}

#else

void survivesXErrors() {}

#endif

} // namespace Platform
