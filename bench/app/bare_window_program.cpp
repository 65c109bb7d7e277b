// The reference of the start-up benchmark: a program that opens one window with the console's pixel
// format through the platform layer, clears and swaps it once, prints "ready" and waits to be ended.
#include "platform/platform.h"

#include <GL/gl.h>

#include <cstdio>

#include <unistd.h>

int main()
{
    if (!Platform::registerClass("bare", Platform::defaultProcedure))
        return 1;
    const Platform::WindowHandle window =
        Platform::createWindow("bare", "bare", {100, 100, 600, 700}, Platform::Frame::Resizable);
    // The console asks for the layer's default request: 24 colour, 16 depth and 4 stencil bits.
    if (window == Platform::WindowHandle::None || !Platform::showWindow(window) ||
        !Platform::setPixelFormat(window, Platform::TDisplayDescriptor{}))
        return 1;
    const Platform::ContextHandle context = Platform::createContext(window);
    if (context == Platform::ContextHandle::None || !Platform::makeCurrent(window, context))
        return 1;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    Platform::swapBuffers(window);
    std::puts("ready");
    std::fflush(stdout);
    ::pause();
    return 0;
}
