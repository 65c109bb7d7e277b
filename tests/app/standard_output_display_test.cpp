// The built program under Xvfb with standard streams that fail or are missing: standard output a pipe
// whose reader leaves after three lines, or closed at start (alone or with standard input and error). The
// editor loads, edits and saves as asked, and quits with exit code 0.
#include "program_support.h"

#include "geometry/cgs_file.h"

#include <poll.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using AppTesting::read;

class StandardOutputTest : public AppTesting::ProgramTest
{
protected:
    // Reads from the descriptor until it has given the number of lines; false when it ends first or gives
    // nothing for a whole patience.
    static bool readLines(int descriptor, int count, std::string& text)
    {
        while (std::count(text.begin(), text.end(), '\n') < count) {
            pollfd wait{descriptor, POLLIN, 0};
            char bytes[256];
            if (poll(&wait, 1, int(std::chrono::milliseconds(patience).count())) != 1)
                return false;
            const ssize_t got = ::read(descriptor, bytes, sizeof bytes);
            if (got <= 0)
                return false;
            text.append(bytes, std::size_t(got));
        }
        return true;
    }
    // A script that loads the sample buggy, makes its paint red, saves it as "saved.cgs" and adds the last
    // line.
    void writeEditScript(const std::string& last)
    {
        write("edit.script",
              "/load samples/buggy.cgs\n/buggy/materials/paint/diffuse = 1,0,0\n/buggy/saveAs saved\n" +
                  last);
    }
    // Whether "saved.cgs" holds the sample buggy with its paint red, and nothing else.
    void expectSavedRedBuggy()
    {
        CGS::Geometry<CGS::StdDef> sample;
        ASSERT_TRUE(sample.loadFromFile((folder / "samples/buggy.cgs").c_str()));
        sample.material_field[0].info.diffuse = {1, 0, 0, sample.material_field[0].info.diffuse.w};
        ASSERT_TRUE(sample.saveToFile((folder / "expected.cgs").c_str()));
        EXPECT_TRUE(read(folder / "expected.cgs") == read(folder / "saved.cgs"));
    }
};

// As "vestreledit first.script | head -3" leaves it: every line after the third meets a pipe without a
// reader.
TEST_F(StandardOutputTest, AReaderThatLeavesAfterThreeLinesEndsNothing)
{
    writeEditScript("quit\n");
    write("first.script", "");
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const pid_t child = start({"first.script"}, [&](posix_spawn_file_actions_t& actions) {
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    });
    close(ends[1]);
    std::string head;
    const bool read = readLines(ends[0], 3, head);
    close(ends[0]);
    ASSERT_TRUE(read) << head;
    type("/load edit.script");
    EXPECT_EQ(finish(child), 0);
    expectSavedRedBuggy();
}

// With standard output closed, or all three standard descriptors, each closed one leads to /dev/null while
// the editor runs, so that no file it opens takes its place; it loads, edits, saves and quits as ever.
TEST_F(StandardOutputTest, ClosedStandardDescriptorsLeadToTheNullDevice)
{
    const struct
    {
        const char* name;
        std::vector<int> closed;
    } cases[] = {{"output", {STDOUT_FILENO}},
                 {"input, output and error", {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}}};
    writeEditScript("");
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        fs::remove(folder / "saved.cgs");
        const pid_t child = start({"edit.script"}, [&](posix_spawn_file_actions_t& actions) {
            for (const int descriptor : entry.closed)
                posix_spawn_file_actions_addclose(&actions, descriptor);
        });
        EXPECT_TRUE(waitForFile(folder / "saved.cgs"));
        for (const int descriptor : entry.closed) {
            std::error_code failed;
            EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(child) + "/fd/" + std::to_string(descriptor),
                                       failed)
                          .string(),
                      "/dev/null")
                << descriptor;
        }
        type("quit");
        EXPECT_EQ(finish(child), 0);
        expectSavedRedBuggy();
    }
}

} // namespace
