// An X error on any connection of the editor fails only its request once the layer has opened its windows:
// a window another client destroys (a window manager's frame when the manager ends) may be named by a
// request already on its way, and Xlib's own handler would end the editor and its documents there.
#include "platform/platform.h"
#include "platform/sdl_backend.h"

#include <gtest/gtest.h>

// Last: their macros (None, Window) would rename the layer's names.
#include <X11/Xlib.h>

namespace {

TEST(XErrors, ARequestNamingAWindowAnotherClientDestroyedFailsAlone)
{
    Platform::useBackend(Platform::makeSdlBackend());
    Platform::registerClass("test", Platform::defaultProcedure);
    const Platform::WindowHandle window =
        Platform::createWindow("test", "x errors", {20, 20, 84, 84}, Platform::Frame::Resizable);
    ASSERT_TRUE(Platform::showWindow(window));
    ASSERT_TRUE(Platform::setPixelFormat(window, {}));

    Display* other = XOpenDisplay(nullptr);
    ASSERT_TRUE(other);
    const ::Window gone = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 8, 8, 0, 0, 0);
    XDestroyWindow(other, gone);
    XCloseDisplay(other);

    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    testing::internal::CaptureStderr();
    int x = 0, y = 0;
    ::Window child = 0;
    EXPECT_FALSE(XTranslateCoordinates(display, gone, DefaultRootWindow(display), 0, 0, &x, &y, &child));
    const std::string said = testing::internal::GetCapturedStderr();
    XCloseDisplay(display);
    EXPECT_NE(said.find("X error (ignored): BadWindow"), std::string::npos) << said;

    Platform::destroyWindow(window);
    Platform::shutdown();
}

} // namespace
