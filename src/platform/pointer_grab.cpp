// The crossings of X pointer grabs. The X headers come last, since their macros would rename the layer's
// types.
#include "platform/pointer_grab.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace Platform {

bool entersThroughGrab(const SDL_SysWMmsg& message)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    if (message.subsystem != SDL_SYSWM_X11 || message.msg.x11.event.type != EnterNotify)
        return false;
    const int mode = message.msg.x11.event.xcrossing.mode;
    return mode == NotifyGrab || mode == NotifyUngrab;
#else
    (void)message;
    return false;
#endif
}

} // namespace Platform
