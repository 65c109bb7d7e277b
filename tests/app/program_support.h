// Shared by the display tests that run the built program under Xvfb: a temporary copy of data/ as
// its folder, starting it there with its standard output in "out.txt", waiting for output, typing
// console lines and moving and clicking with xdotool, finding windows, waiting for the program's exit,
// and the transcript with the folder masked.
#pragma once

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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace AppTesting {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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
        return child;
    }
    // Waits until the output holds the text; false after 60 seconds.
    bool waitFor(const std::string& text)
    {
        for (int i = 0; i < 600; ++i) {
            if (read(folder / "out.txt").find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    static int shell(const std::string& command) { return std::system(command.c_str()); }
    // The outer rectangle of the window whose name is the text, from xdotool.
    static TGeometry geometryOf(const std::string& name)
    {
        TGeometry geometry;
        FILE* pipe = ::popen(
            ("timeout 60 xdotool search --sync --name '^" + name + "$' getwindowgeometry --shell").c_str(),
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
        return geometry;
    }
    // Runs xdotool with the arguments, then gives the program time to handle what it did.
    static void xdotool(const std::string& arguments)
    {
        EXPECT_EQ(shell("timeout 60 xdotool " + arguments), 0) << arguments;
        std::this_thread::sleep_for(600ms);
    }
    // Takes the screen's rectangle as the picture of the name, in the folder and (kept for a look) in
    // the current folder, and returns how many colours it holds; -1 when it could not be taken.
    int screenshotColours(const TGeometry& area, const std::string& name)
    {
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
    // Types a line into the console window.
    static void type(const std::string& line)
    {
        EXPECT_EQ(shell("timeout 60 xdotool search --sync --name '^VestrelEdit$' windowfocus sleep 0.5 type "
                        "--delay 30 '" +
                        line + "'"),
                  0);
        EXPECT_EQ(shell("timeout 60 xdotool key Return"), 0);
    }
    // The exit code, or -1 after 60 seconds (the child is then killed).
    static int finish(pid_t child)
    {
        int status = 0;
        for (int i = 0; i < 600; ++i) {
            if (waitpid(child, &status, WNOHANG) == child)
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            std::this_thread::sleep_for(100ms);
        }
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
};

} // namespace AppTesting
