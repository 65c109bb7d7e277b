// Shared by the display tests that run the built program under Xvfb: a temporary copy of data/ as
// its folder, starting it there with its standard output in "out.txt", typing console lines and
// moving and clicking with xdotool, finding windows, waiting for the program's exit, and the
// transcript with the folder masked. Every step waits for an effect it can observe, however slow the
// machine: a line of output, a file, the screen's pixels, or the program's repaint of a window corner
// that shows it has handled everything sent to it before.
#pragma once

#include "support/screen.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace AppTesting {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ScreenSupport::TPicture;

inline std::string read(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// The outer rectangle of an X window, in screen pixels.
struct TGeometry
{
    int x = 0, y = 0, width = 0, height = 0;
};

class ProgramTest : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("vestrel_startup_" + std::to_string(::getpid()) + "_" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::copy(VESTREL_DATA, folder, fs::copy_options::recursive);
    }
    // A program a failed test left running is ended, so that it never holds the test run open.
    void TearDown() override
    {
        int status = 0;
        if (started > 0 && waitpid(started, &status, WNOHANG) == 0) {
            kill(started, SIGKILL);
            waitpid(started, &status, 0);
        }
        fs::remove_all(folder);
    }

    void write(const std::string& name, const std::string& text) { std::ofstream(folder / name) << text; }

    // Starts the editor in the folder with the arguments; its standard output goes to "out.txt".
    pid_t start(const std::vector<std::string>& arguments)
    {
        std::vector<char*> argv;
        std::string program = VESTREL_EDITOR;
        argv.push_back(program.data());
        std::vector<std::string> copies = arguments;
        for (std::string& argument : copies)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        posix_spawn_file_actions_addopen(&actions, 1, (folder / "out.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t child = 0;
        ::setenv("VESTREL_NONINTERACTIVE", "1", 1);
        EXPECT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        started = child;
        runningProgram = child;
        return child;
    }
    // The longest any step waits for its effect: generous, so that a loaded machine only makes the
    // tests slower.
    static constexpr std::chrono::seconds patience{60};
    // Polls until the condition holds; false once the patience is spent.
    static bool waitUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    // The length of the output so far: a mark after which waitFor looks.
    std::size_t outputMark() { return read(folder / "out.txt").size(); }
    // Waits until the output holds the text after the first `after` bytes; false after 60 seconds.
    bool waitFor(const std::string& text, std::size_t after = 0)
    {
        return waitUntil([&] {
            const std::string output = read(folder / "out.txt");
            return output.size() > after && output.find(text, after) != std::string::npos;
        });
    }
    bool waitForFile(const fs::path& path)
    {
        return waitUntil([&] { return fs::exists(path); });
    }
    static int shell(const std::string& command) { return std::system(command.c_str()); }
    // The outer rectangle of the shown window whose name is the text, from xdotool, once the program
    // has painted it.
    static TGeometry geometryOf(const std::string& name)
    {
        TGeometry geometry;
        FILE* pipe = ::popen(("timeout 60 xdotool search --sync --onlyvisible --name '^" + name +
                              "$' getwindowgeometry --shell")
                                 .c_str(),
                             "r");
        if (!pipe)
            return geometry;
        char line[128];
        while (std::fgets(line, sizeof line, pipe)) {
            std::sscanf(line, "X=%d", &geometry.x);
            std::sscanf(line, "Y=%d", &geometry.y);
            std::sscanf(line, "WIDTH=%d", &geometry.width);
            std::sscanf(line, "HEIGHT=%d", &geometry.height);
        }
        ::pclose(pipe);
        EXPECT_TRUE(waitUntilPainted(name)) << name;
        return geometry;
    }
    // Waits until the program has painted what the shown window of the name shows now (see below).
    static bool waitUntilPainted(const std::string& name)
    {
        return ScreenSupport::waitForRepaint(name, "", patience);
    }
    // Waits until the program has handled everything the X server sent it so far: it paints again a
    // corner of the window under the pointer (or of the one with the focus, or of the console) that a
    // window of ours covered for a moment, and it handles that exposure after the events before it.
    // True at once when the program has ended.
    static bool waitUntilHandled()
    {
        return ScreenSupport::waitForRepaint("", "VestrelEdit", patience, [] { return !programRunning(); });
    }
    // Whether the last program started still runs (not yet ended, or ended but not yet waited for).
    static bool programRunning()
    {
        const std::string stat = read("/proc/" + std::to_string(runningProgram) + "/stat");
        const std::size_t close = stat.rfind(')');
        return runningProgram > 0 && close != std::string::npos && close + 2 < stat.size() &&
               stat[close + 2] != 'Z';
    }
    // The screen's rectangle as it shows now.
    static TPicture picture(const TGeometry& area)
    {
        return ScreenSupport::grab(area.x, area.y, area.width, area.height);
    }
    // Waits until the screen's rectangle shows what the condition asks for; false after 60 seconds.
    static bool waitForPicture(const TGeometry& area, const std::function<bool(const TPicture&)>& shows)
    {
        return waitUntil([&] { return shows(picture(area)); });
    }
    // Runs xdotool with the arguments and waits until the program has handled what it did. The editor
    // reads where the pointer is when it handles a button or a move, so the next move must wait for
    // that. A left press comes no sooner than the editor's double-click time (300 ms) after the last one
    // was seen handled, so that two presses never make a double click however late they are handled.
    static void xdotool(const std::string& arguments)
    {
        static std::chrono::steady_clock::time_point lastLeftPress;
        const bool press = pressesLeftButton(arguments);
        if (press)
            std::this_thread::sleep_until(lastLeftPress + 400ms);
        EXPECT_EQ(shell("timeout 60 xdotool " + arguments), 0) << arguments;
        EXPECT_TRUE(waitUntilHandled()) << arguments;
        if (press)
            lastLeftPress = std::chrono::steady_clock::now();
    }
    // Whether the xdotool arguments click or press the left button.
    static bool pressesLeftButton(const std::string& arguments)
    {
        std::istringstream words(arguments);
        std::string word;
        bool pressing = false;
        while (words >> word) {
            if (word == "click" || word == "mousedown") {
                pressing = true;
            } else if (pressing && word.rfind("--", 0) == 0) {
                // An option; all but --clearmodifiers take a value.
                if (word != "--clearmodifiers")
                    words >> word;
            } else {
                if (pressing && word == "1")
                    return true;
                pressing = false;
            }
        }
        return false;
    }
    // Takes the screen's rectangle, once the program has drawn all it was told, as the picture of the
    // name, in the folder and (kept for a look) in the current folder, and returns how many colours it
    // holds; -1 when it could not be taken.
    int screenshotColours(const TGeometry& area, const std::string& name)
    {
        EXPECT_TRUE(waitUntilHandled());
        const fs::path shot = folder / name;
        if (shell("import -window root -crop " + std::to_string(area.width) + "x" +
                  std::to_string(area.height) + "+" + std::to_string(area.x) + "+" + std::to_string(area.y) +
                  " '" + shot.string() + "'") != 0)
            return -1;
        shell("cp '" + shot.string() + "' '" + name + "'");
        FILE* colours = ::popen(("convert '" + shot.string() + "' -format %k info:").c_str(), "r");
        int distinct = -1;
        if (colours) {
            if (std::fscanf(colours, "%d", &distinct) != 1)
                distinct = -1;
            ::pclose(colours);
        }
        return distinct;
    }
    static std::string at(int x, int y) { return "mousemove " + std::to_string(x) + " " + std::to_string(y); }
    // Types a line into the console window and waits until the program has handled it.
    static void type(const std::string& line)
    {
        // "type" takes every argument after it as text, so Return is a call of its own.
        EXPECT_EQ(shell("timeout 60 xdotool search --sync --onlyvisible --name '^VestrelEdit$' windowfocus "
                        "--sync type --delay 30 '" +
                        line + "'"),
                  0)
            << line;
        EXPECT_EQ(shell("timeout 60 xdotool key Return"), 0) << line;
        EXPECT_TRUE(waitUntilHandled()) << line;
    }
    // Types a line into the console window and waits until the output it adds holds the text.
    bool typeAndWaitFor(const std::string& line, const std::string& text)
    {
        const std::size_t mark = outputMark();
        type(line);
        return waitFor(text, mark);
    }
    // The exit code, or -1 after 60 seconds (the child is then killed).
    static int finish(pid_t child)
    {
        int status = 0;
        if (waitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }))
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return -1;
    }
    // The output with the folder written as "<data>", without the GL driver's memory-information lines.
    std::string transcript()
    {
        std::string text = read(folder / "out.txt");
        for (std::size_t at; (at = text.find("VRAM info available")) != std::string::npos;) {
            const std::size_t begin = text.rfind('\n', at);
            const std::size_t end = text.find('\n', at);
            text.erase(begin == std::string::npos ? 0 : begin + 1,
                       end - (begin == std::string::npos ? 0 : begin + 1) + 1);
        }
        const std::string path = fs::canonical(folder).string();
        for (std::size_t at; (at = text.find(path)) != std::string::npos;)
            text.replace(at, path.size(), "<data>");
        return text;
    }

    fs::path folder;
    pid_t started = 0;
    // The last program started, for the waits that must not outlast it.
    static inline pid_t runningProgram = 0;
};

} // namespace AppTesting
