// The X servers the display tests draw on keep what their last client left: a server that resets when
// its last client goes drops a connection made meanwhile, so a test that closes every connection of its
// process and opens another (an editor run twice in one process) would fail now and then.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <unistd.h>

#include <string>

namespace {

// An atom lives until the server resets: one interned by the only client is there for the next.
TEST(TestServer, KeepsWhatItsLastClientLeft)
{
    const std::string name = "VESTREL_KEPT_" + std::to_string(::getpid());
    Display* first = XOpenDisplay(nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(XInternAtom(first, name.c_str(), False), 0u);
    XSync(first, False);
    XCloseDisplay(first);
    // A server that resets may refuse the connections made while it does.
    Display* next = nullptr;
    for (int attempt = 0; attempt < 10 && next == nullptr; ++attempt)
        next = XOpenDisplay(nullptr);
    ASSERT_NE(next, nullptr);
    EXPECT_NE(XInternAtom(next, name.c_str(), True), 0u) << "the server reset when its last client left";
    XCloseDisplay(next);
}

} // namespace
