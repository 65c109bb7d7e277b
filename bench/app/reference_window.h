// What the start-up benchmark's reference programs share: one window with the console's pixel format,
// opened through the platform layer with its context current, and the end of a start: one clear and
// swap, "ready" on standard output, then waiting to be ended.
#pragma once

#include "platform/platform.h"

#include <GL/gl.h>

#include <cstdio>

#include <unistd.h>

// The window, or None when any step fails. The console asks for the layer's default request: 24
// colour, 16 depth and 4 stencil bits.
inline Platform::WindowHandle openBareWindow()
{
    if (!Platform::registerClass("bare", Platform::defaultProcedure))
        return Platform::WindowHandle::None;
    const Platform::WindowHandle window =
        Platform::createWindow("bare", "bare", {100, 100, 600, 700}, Platform::Frame::Resizable);
    if (window == Platform::WindowHandle::None || !Platform::showWindow(window) ||
        !Platform::setPixelFormat(window, Platform::TDisplayDescriptor{}))
        return Platform::WindowHandle::None;
    const Platform::ContextHandle context = Platform::createContext(window);
    if (context == Platform::ContextHandle::None || !Platform::makeCurrent(window, context))
        return Platform::WindowHandle::None;
    return window;
}

inline int swapOnceAndWait(Platform::WindowHandle window)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    Platform::swapBuffers(window);
    std::puts("ready");
    std::fflush(stdout);
    ::pause();
    return 0;
}
