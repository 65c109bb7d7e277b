// The built program on an X server of the test's own, which it loses while the trailer is shown: the
// server ends (the user logs out, an ssh -X link drops), or another client has the editor's connection
// closed (as xkill does). The editor ends at once with status 1 and a line naming the display, where it
// used to wait for the dead server for ever.
#include "own_server.h"

#include <functional>
#include <string>

namespace {

using AppTesting::read;

class LostDisplayTest : public AppTesting::OwnServerTest
{
protected:
    // The editor's standard output and error, both in "out.txt".
    static void outputAndErrors(posix_spawn_file_actions_t& actions, const std::string& file)
    {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    // Has the server close the connection of the client that made the window, as xkill does.
    static void killClientOf(unsigned long window)
    {
        ASSERT_NE(window, 0u);
        Display* x = XOpenDisplay(nullptr);
        ASSERT_TRUE(x);
        XKillClient(x, window);
        XSync(x, False);
        XCloseDisplay(x);
    }
};

TEST_F(LostDisplayTest, TheEditorEndsAtOnceWithALineNamingTheDisplay)
{
    const struct
    {
        const char* way;
        std::function<void()> lose;
    } cases[] = {
        // The server stays for the next case.
        {"another client kills the trailer's window", [] { killClientOf(windowOf("trailer")); }},
        {"the server ends",
         [this] {
             ScreenSupport::disconnect();
             end(server);
         }},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.way);
        const std::string display = std::getenv("DISPLAY");
        const pid_t child = start({"samples/trailer.cgs"},
                                  [&](auto& actions) { outputAndErrors(actions, folder / "out.txt"); });
        ASSERT_TRUE(waitFor("'trailer' loaded")) << read(folder / "out.txt");
        ASSERT_GT(geometryOf("trailer").width, 0);
        entry.lose();
        EXPECT_EQ(finish(child), 1);
        EXPECT_NE(read(folder / "out.txt")
                      .find("\nLost the connection to the X display " + display +
                            " (its server ended or closed it): the editor ends without saving\n"),
                  std::string::npos)
            << read(folder / "out.txt");
    }
}

} // namespace
