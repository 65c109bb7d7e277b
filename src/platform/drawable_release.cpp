// GLX on SDL's own X connection. The X headers come last, since their macros would rename the layer's
// types.
#include "platform/drawable_release.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <GL/glx.h>
#endif

namespace Platform {

bool bindToNoDrawable(SDL_Window* window, void* context)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo system;
    SDL_VERSION(&system.version);
    // SDL's contexts are GLX contexts on X unless it was told to draw through EGL.
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &system) || system.subsystem != SDL_SYSWM_X11 ||
        SDL_GetHintBoolean(SDL_HINT_VIDEO_X11_FORCE_EGL, SDL_FALSE))
        return false;
    return glXMakeContextCurrent(system.info.x11.display, None, None, static_cast<GLXContext>(context)) ==
           True;
#else
    (void)window;
    (void)context;
    return false;
#endif
}

} // namespace Platform
