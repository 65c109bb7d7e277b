// A few requests on SDL's own X connection. The X headers come last, since their macros would rename the
// layer's types.
#include "platform/window_manager_frame.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace Platform {

std::optional<TWindowInfo> framedWindowInfo(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo system;
    SDL_VERSION(&system.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &system) || system.subsystem != SDL_SYSWM_X11)
        return std::nullopt;
    Display* display = system.info.x11.display;
    const ::Window client = system.info.x11.window;
    // An atom no client has made yet is on no window.
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", True);
    if (extents == None)
        return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* value = nullptr;
    std::optional<TBorders> frame;
    if (XGetWindowProperty(display, client, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count, &left,
                           &value) == Success &&
        type == XA_CARDINAL && format == 32 && count == 4) {
        // Stored as left, right, top, bottom; 32-bit items come as longs.
        const long* widths = reinterpret_cast<const long*>(value);
        frame = TBorders{int(widths[0]), int(widths[2]), int(widths[1]), int(widths[3])};
    }
    if (value)
        XFree(value);
    // SDL learns where the manager put the window only from the events it has not read yet.
    ::Window root = None, child = None;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!frame || !XGetGeometry(display, client, &root, &x, &y, &width, &height, &border, &depth) ||
        !XTranslateCoordinates(display, client, root, 0, 0, &x, &y, &child))
        return std::nullopt;
    const TRect inside{x, y, x + int(width), y + int(height)};
    return TWindowInfo{{inside.left - frame->left, inside.top - frame->top, inside.right + frame->right,
                        inside.bottom + frame->bottom},
                       inside,
                       frame};
#else
    (void)window;
    return std::nullopt;
#endif
}

} // namespace Platform
