// Shared by the display tests that run the built program under Xvfb: a temporary copy of data/ as
// its folder, starting it there with its standard output in "out.txt" (its memory limited where a test
// asks), typing console lines and moving and clicking with xdotool, finding windows, waiting for the
// program's exit, pictures of the screen against what a window draws when asked to paint again, and the
// transcript with the folder masked. Every step waits for an effect it can observe, however slow the
// machine: a line of output, a file, a window shown, or the program's main thread waiting for input
// again once everything sent to it has arrived.
#pragma once

#include "app/program_wait.h"
#include "support/child_test.h"
#include "support/screen.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

inline std::string read(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// While it lives, the processes started get an allocator that refuses every allocation above 32 MiB
// when the tests run under AddressSanitizer. AddressSanitizer reserves terabytes of shadow memory, so
// that no address-space limit (limitAddressSpace) can work under it; malloc and realloc then answer
// null (operator new would end the process there).
class TChildAllocationLimit
{
public:
    TChildAllocationLimit()
    {
#if defined(__SANITIZE_ADDRESS__)
        const char* inherited = std::getenv("ASAN_OPTIONS");
        had = inherited != nullptr;
        kept = had ? inherited : "";
        ::setenv("ASAN_OPTIONS",
                 ((kept.empty() ? "" : kept + ":") + "allocator_may_return_null=1:max_allocation_size_mb=32")
                     .c_str(),
                 1);
#endif
    }
    ~TChildAllocationLimit()
    {
#if defined(__SANITIZE_ADDRESS__)
        if (had)
            ::setenv("ASAN_OPTIONS", kept.c_str(), 1);
        else
            ::unsetenv("ASAN_OPTIONS");
#endif
    }
    TChildAllocationLimit(const TChildAllocationLimit&) = delete;
    TChildAllocationLimit& operator=(const TChildAllocationLimit&) = delete;

private:
    [[maybe_unused]] bool had = false;
    [[maybe_unused]] std::string kept;
};

// From now on the process's address space may grow by the headroom past what it holds now; nothing
// under AddressSanitizer, where the allocation limit of TChildAllocationLimit stands for it.
inline void limitAddressSpace([[maybe_unused]] pid_t process, [[maybe_unused]] unsigned long long headroom)
{
#if !defined(__SANITIZE_ADDRESS__)
    ChildTest::limitAddressSpace(process, headroom);
#endif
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
        // The waits below read the program's system calls in /proc: where they cannot, every program
        // test fails at once with the reason rather than spend each wait in vain.
        static const std::string unseen = systemCallsUnseen();
        ASSERT_TRUE(unseen.empty()) << unseen;
    }
    // A program a failed test left running is ended, so that it never holds the test run open; a
    // failed test shows what the program printed.
    void TearDown() override
    {
        if (HasFailure())
            std::printf("The program's output:\n%s\n", read(folder / "out.txt").c_str());
        int status = 0;
        if (started > 0 && waitpid(started, &status, WNOHANG) == 0) {
            kill(started, SIGKILL);
            waitpid(started, &status, 0);
        }
        fs::remove_all(folder);
    }

    void write(const std::string& name, const std::string& text) { std::ofstream(folder / name) << text; }

    // Starts the editor in the folder with the arguments; its standard output goes to "out.txt", or where
    // the file actions that `streams` adds lay the standard descriptors.
    pid_t start(const std::vector<std::string>& arguments,
                const std::function<void(posix_spawn_file_actions_t&)>& streams = nullptr)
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
        if (streams)
            streams(actions);
        else
            posix_spawn_file_actions_addopen(&actions, 1, (folder / "out.txt").c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t child = 0;
        ::setenv("VESTREL_NONINTERACTIVE", "1", 1);
        EXPECT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        started = child;
        runningProgram = child;
        waitUnseen.clear();
        return child;
    }
    // Starts the editor as start() does, under the allocation limit of TChildAllocationLimit, so that
    // limitAddressSpace can later keep it from getting memory where that limit does not hold.
    pid_t startLimitable(const std::vector<std::string>& arguments)
    {
        const TChildAllocationLimit limit;
        return start(arguments);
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
    // has drawn it.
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
        EXPECT_TRUE(waitUntilShown(geometry)) << name;
        return geometry;
    }
    // Waits until the program has handled everything the X server made for it so far, and drawn what
    // follows: once the server has written all of it out, the program's main thread waits in SDL for
    // the X connection again. True at once when the program has ended.
    static bool waitUntilHandled()
    {
        ScreenSupport::sync();
        const bool reported = !waitUnseen.empty();
        const bool handled =
            waitUntil([] { return programIdle() || !programRunning() || !waitUnseen.empty(); });
        if (waitUnseen.empty())
            return handled;
        if (!reported)
            ADD_FAILURE() << waitUnseen;
        return false;
    }
    // waitUntilHandled, then the program paints the rectangle again, so that the screen shows there
    // what the program draws now.
    static bool waitUntilShown(const TGeometry& area)
    {
        return waitUntilHandled() &&
               (ScreenSupport::waitForRepaint(area.x, area.y, area.width, area.height, patience) ||
                !programRunning()) &&
               waitUntilHandled();
    }
    // Whether the last program started still runs (not yet ended, or ended but not yet waited for).
    static bool programRunning()
    {
        const std::string stat = read("/proc/" + std::to_string(runningProgram) + "/stat");
        const std::size_t close = stat.rfind(')');
        return runningProgram > 0 && close != std::string::npos && close + 2 < stat.size() &&
               stat[close + 2] != 'Z';
    }
    // Whether the last program's main thread waits in SDL for the X connection: blocked in a poll of
    // one descriptor without a time-out that SDL called. Xlib waits for a server's reply the same way
    // in the middle of the program's work, so the caller is told by the first return address on the
    // stack that lies in a library other than the C library and the sanitizers' run-time (where it
    // cannot be read, the poll alone decides).
    // That relies on SDL being the shared library libSDL2 (a file whose name begins with "libSDL2", as
    // Debian's libsdl2-2.0-0 installs it) whose own code calls poll: an SDL linked into the program, or
    // SDL 2's interface served by another SDL library (libSDL3 under a compatibility layer), would
    // never look idle. Where the program maps no libSDL2, or the poll comes from another SDL library,
    // waitUnseen says so, and the waits end at once with that message.
    static bool programIdle()
    {
        const std::string file = systemCallFile(runningProgram);
        std::string blocked;
        if (!readSystemCall(file, blocked).empty() || !waitsInPollWithoutTimeout(blocked))
            return false;
        const std::string task = "/proc/" + std::to_string(runningProgram);
        const std::string caller = callerLibrary(task, stackPointerOf(blocked));
        if (!caller.empty() && caller.rfind("libSDL2", 0) != 0) {
            waitUnseen = sdlWaitUnseen(task, caller);
            return false;
        }
        // The stack was read from a task that still waits where it did.
        std::string again;
        return readSystemCall(file, again).empty() && again == blocked;
    }
    // Why the program's wait for input cannot be told from Xlib's, when the idle-looking poll came from
    // the library named and not from libSDL2; empty when the call is Xlib's.
    static std::string sdlWaitUnseen(const std::string& task, const std::string& caller)
    {
        const std::string what = "The program tests see that the editor waits for input by the library that "
                                 "calls poll(), which must be the shared library libSDL2, but ";
        const std::string change = ": link the editor with the shared libSDL2 (Debian's libsdl2-dev), or "
                                   "teach ProgramTest::programIdle (tests/app/program_support.h) the library "
                                   "in which SDL now waits.";
        if (caller.rfind("libSDL", 0) == 0)
            return what + "it is " + caller + change;
        for (const TCode& range : codeOf(task))
            if (fileName(range.file).rfind("libSDL2", 0) == 0)
                return "";
        return what + "the editor (" + std::to_string(runningProgram) + ") has no libSDL2 loaded" + change;
    }
    // A range of executable memory of a process and the file mapped there.
    struct TCode
    {
        unsigned long long begin, end;
        std::string file;
    };
    static std::vector<TCode> codeOf(const std::string& task)
    {
        std::vector<TCode> code;
        std::istringstream maps(read(task + "/maps"));
        for (std::string line; std::getline(maps, line);) {
            std::istringstream fields(line);
            std::string range, permissions, offset, device, inode, file;
            fields >> range >> permissions >> offset >> device >> inode >> file;
            if (permissions.find('x') == std::string::npos)
                continue;
            const std::size_t dash = range.find('-');
            code.push_back({std::strtoull(range.substr(0, dash).c_str(), nullptr, 16),
                            std::strtoull(range.substr(dash + 1).c_str(), nullptr, 16), file});
        }
        return code;
    }
    static std::string fileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }
    // The file of the first return address above the stack pointer of the stopped task that lies in a
    // library other than the C library and the sanitizers' run-time; empty when the memory cannot be
    // read.
    static std::string callerLibrary(const std::string& task, unsigned long long stackPointer)
    {
        const std::vector<TCode> code = codeOf(task);
        const int memory = ::open((task + "/mem").c_str(), O_RDONLY);
        if (memory < 0)
            return "";
        unsigned long long words[128] = {};
        const ssize_t got = ::pread(memory, words, sizeof words, off_t(stackPointer));
        ::close(memory);
        for (ssize_t i = 0; i < got / ssize_t(sizeof words[0]); ++i)
            for (const TCode& range : code)
                if (words[i] >= range.begin && words[i] < range.end) {
                    const std::string name = fileName(range.file);
                    const bool runtime = name.rfind("libc.", 0) == 0 || name.rfind("libasan", 0) == 0 ||
                                         name.rfind("libubsan", 0) == 0 || name.rfind("libtsan", 0) == 0;
                    if (!runtime)
                        return name;
                }
        return "";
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
    // The number of pixels in which the pictures differ; all of them when their sizes do.
    static std::size_t differingPixels(const ScreenSupport::TPicture& first,
                                       const ScreenSupport::TPicture& second)
    {
        if (first.width != second.width || first.height != second.height)
            return std::size_t(std::max(first.width * first.height, second.width * second.height));
        std::size_t count = 0;
        for (std::size_t i = 0; i + 2 < first.rgb.size(); i += 3)
            count += first.rgb[i] != second.rgb[i] || first.rgb[i + 1] != second.rgb[i + 1] ||
                     first.rgb[i + 2] != second.rgb[i + 2];
        return count;
    }
    // The pixels in which what the area showed differs from what the program draws there when asked
    // to paint it again: a window that shows what it no longer draws was not drawn after a change.
    static std::size_t drawnAgain(const TGeometry& area, const ScreenSupport::TPicture& shown)
    {
        EXPECT_TRUE(waitUntilShown(area));
        return differingPixels(shown, ScreenSupport::grab(area.x, area.y, area.width, area.height));
    }
    // Takes the screen's rectangle, once the program has drawn all it was told, as the picture of the
    // name, in the folder and (kept for a look) in the current folder, and returns how many colours it
    // holds; -1 when it could not be taken.
    int screenshotColours(const TGeometry& area, const std::string& name)
    {
        EXPECT_TRUE(waitUntilShown(area));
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
    // Moves the pointer to the place (an at() text) so that the program handles a move there, with
    // the buttons as they are. xdotool warps the pointer, and the program reads the pointer where SDL
    // last looked for it; SDL looks again only after a button event. So a horizontal scroll there (which
    // changes nothing in the editor) makes SDL take the place, and a move by one pixel and back reaches
    // the program with that place and leaves the pointer there.
    static void moveTo(const std::string& place)
    {
        std::istringstream words(place);
        std::string command;
        int x = 0, y = 0;
        words >> command >> x >> y;
        xdotool(place + " click 6");
        xdotool(at(x + 1, y));
        xdotool(place);
    }
    // Gives the shown window of the name the keyboard and waits until the program has taken it. A
    // window the program makes takes the focus itself, so a focus taken away meanwhile is given again.
    static void focus(const std::string& name)
    {
        for (int attempt = 0; attempt < 10; ++attempt) {
            shell("timeout 60 xdotool search --sync --onlyvisible --name '^" + name + "$' windowfocus");
            EXPECT_TRUE(waitUntilHandled()) << name;
            if (ScreenSupport::focusedWindow() == name)
                return;
        }
        ADD_FAILURE() << "The keyboard focus does not stay with " << name;
    }
    // Types a line into the console window and presses Return, without waiting for the program to
    // handle it: for a line whose long handling is waited for step by step, by what each step prints.
    static void enter(const std::string& line)
    {
        focus("VestrelEdit");
        // "type" takes every argument after it as text, so Return is a call of its own.
        EXPECT_EQ(shell("timeout 60 xdotool type --delay 30 '" + line + "'"), 0) << line;
        EXPECT_EQ(shell("timeout 60 xdotool key Return"), 0) << line;
    }
    // Types a line into the console window and waits until the program has handled it.
    static void type(const std::string& line)
    {
        enter(line);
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
    // Why the waits cannot see the last program wait for input; empty while they can.
    static inline std::string waitUnseen;
};

} // namespace AppTesting
