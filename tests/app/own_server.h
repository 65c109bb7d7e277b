// Shared by the program tests that run the editor on an X server of their own, which they may end or give
// a window manager without any other display test meeting it: Xvfb on a display number that no other
// server holds, the DISPLAY of everything the test starts from then on, and the programs started beside
// the editor with their output in a file of the test's folder.
#pragma once

#include "app/menu_support.h"

#include <X11/Xlib.h>

#include <poll.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace AppTesting {

class OwnServerTest : public MenuProgramTest
{
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        if (const char* display = std::getenv("DISPLAY"))
            sharedDisplay = display;
        ASSERT_TRUE(startServer()) << read(folder / "server.log");
    }
    void TearDown() override
    {
        ProgramTest::TearDown();
        ScreenSupport::disconnect();
        end(server);
        if (sharedDisplay.empty())
            ::unsetenv("DISPLAY");
        else
            ::setenv("DISPLAY", sharedDisplay.c_str(), 1);
    }

    // Starts a program with its standard output and error in the file of the folder.
    pid_t spawn(std::vector<std::string> arguments, const std::string& log)
    {
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (folder / log).c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        pid_t child = 0;
        if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            child = 0;
        posix_spawn_file_actions_destroy(&actions);
        return child;
    }
    static void end(pid_t& child)
    {
        if (child > 0) {
            kill(child, SIGTERM);
            waitpid(child, nullptr, 0);
        }
        child = 0;
    }
    // Xvfb on a display number that no other server holds, which it names once it takes connections; the
    // display for everything the test starts from then on. It never resets, which would drop a client
    // that connects just as the last one leaves (each xdotool is a client of its own).
    bool startServer()
    {
        // The server inherits the write end alone.
        int ends[2];
        if (pipe(ends) != 0)
            return false;
        fcntl(ends[0], F_SETFD, FD_CLOEXEC);
        server = spawn({"Xvfb", "-displayfd", std::to_string(ends[1]), "-screen", "0", "1280x1024x24",
                        "-nolisten", "tcp", "-noreset"},
                       "server.log");
        close(ends[1]);
        std::string number;
        while (server > 0 && number.find('\n') == std::string::npos) {
            pollfd wait{ends[0], POLLIN, 0};
            char bytes[16];
            const ssize_t got = poll(&wait, 1, int(std::chrono::milliseconds(patience).count())) == 1
                                    ? ::read(ends[0], bytes, sizeof bytes)
                                    : 0;
            if (got <= 0)
                break;
            number.append(bytes, std::size_t(got));
        }
        close(ends[0]);
        if (number.find('\n') == std::string::npos)
            return false;
        ScreenSupport::disconnect();
        ::setenv("DISPLAY", (":" + number.substr(0, number.find('\n'))).c_str(), 1);
        return true;
    }
    // The X window shown under the name; 0 when there is none.
    static unsigned long windowOf(const std::string& name)
    {
        FILE* search =
            ::popen(("timeout 60 xdotool search --onlyvisible --name '^" + name + "$'").c_str(), "r");
        unsigned long window = 0;
        if (search) {
            if (std::fscanf(search, "%lu", &window) != 1)
                window = 0;
            ::pclose(search);
        }
        return window;
    }

    std::string sharedDisplay;
    pid_t server = 0;
};

} // namespace AppTesting
