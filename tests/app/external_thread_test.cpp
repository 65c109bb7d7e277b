// The external program worker with real children: its folder, its arguments, its failures, the busy
// mark, and a stop that leaves a running child alone.
#include "app/external_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ExternalThreadTest : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("vestrel_external_" + std::to_string(::getpid()) + "_" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "sub folder");
        writeScript(
            folder / "sub folder" / "tool.sh",
            "pwd > out.txt\nfor a in \"$@\"; do echo \"[$a]\" >> out.txt; done\nexit ${EXIT_CODE:-0}\n");
        ours = fs::current_path();
    }
    void TearDown() override
    {
        EXPECT_EQ(fs::current_path(), ours);
        fs::remove_all(folder);
    }

    static void writeScript(const fs::path& path, const std::string& body)
    {
        std::ofstream(path) << "#!/bin/sh\n" << body;
        fs::permissions(path, fs::perms::owner_all);
    }
    static std::string read(const fs::path& path)
    {
        std::ifstream stream(path);
        std::stringstream text;
        text << stream.rdbuf();
        return text.str();
    }
    // Waits until the condition holds; false after a minute.
    static bool waitUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 6000 && !done(); ++i)
            std::this_thread::sleep_for(10ms);
        return done();
    }
    // Waits until the worker is done; false after a minute.
    static bool waitIdle(const App::ExternalThread& worker)
    {
        return waitUntil([&] { return !worker.isBusy(); });
    }
    // A script that writes "started", waits until the file "gate" exists (a minute at most), and then
    // does what the body says.
    static void writeGatedScript(const fs::path& path, const std::string& body)
    {
        writeScript(path,
                    "touch started\ni=0\nwhile [ ! -e gate ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); "
                    "done\n" +
                        body);
    }
    static std::string reports(App::ExternalThread& worker)
    {
        std::string text;
        for (const StringTemplate<char>& line : worker.takeReports())
            text += std::string(line.c_str()) + "\n";
        return text;
    }

    fs::path folder;
    fs::path ours;
};

TEST_F(ExternalThreadTest, RunsInItsFolderWithQuotedArgumentsWhileOursStays)
{
    App::ExternalThread worker;
    worker.configuredCommand = ("\"" + (folder / "sub folder" / "tool.sh").string() +
                                "\" 'two words' data/maps/x.map \"a\\'b\" plain")
                                   .c_str();
    ASSERT_TRUE(worker.start());
    ASSERT_TRUE(waitIdle(worker));
    EXPECT_EQ(read(folder / "sub folder" / "out.txt"),
              (folder / "sub folder").string() + "\n[two words]\n[data/maps/x.map]\n[a'b]\n[plain]\n");
    EXPECT_EQ(reports(worker), "");
}

TEST_F(ExternalThreadTest, FailuresAreReportedAndClearBusy)
{
    struct Case
    {
        std::string command;
        std::string report;
    };
    const Case cases[] = {
        {(folder / "nothere").string(),
         "External program 'nothere' could not be started: No such file or directory\n"},
        {"missing_folder_of_vestrel/tool", "External program 'tool' could not be started: folder "
                                           "'missing_folder_of_vestrel' not found\n"},
        {"vestrel_no_such_program_anywhere",
         "External program 'vestrel_no_such_program_anywhere' could not be "
         "started: No such file or directory\n"},
        {"sh -c 'exit 3'", "External program 'sh' ended with status 3\n"},
        {"sh -c 'kill -9 $$'", "External program 'sh' ended with status 137\n"},
        {"true", ""},
    };
    App::ExternalThread worker;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.command);
        worker.configuredCommand = row.command.c_str();
        ASSERT_TRUE(worker.start());
        ASSERT_TRUE(waitIdle(worker));
        // The report is queued before busy clears.
        EXPECT_EQ(reports(worker), row.report);
    }
}

// The editor ignores the signal of a pipe whose reader has gone, so that its own output never ends it;
// the program it starts still ends on that signal as any program does.
TEST_F(ExternalThreadTest, TheProgramEndsOnABrokenPipeThoughTheEditorIgnoresIt)
{
    struct sigaction ignored = {}, previous = {};
    ignored.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGPIPE, &ignored, &previous), 0);
    App::ExternalThread worker;
    worker.configuredCommand = "sh -c 'kill -PIPE $$'";
    const bool started = worker.start();
    const bool ended = started && waitIdle(worker);
    sigaction(SIGPIPE, &previous, nullptr);
    ASSERT_TRUE(ended);
    EXPECT_EQ(reports(worker), "External program 'sh' ended with status 141\n");
}

TEST_F(ExternalThreadTest, SecondStartIsRefusedWhileOneRuns)
{
    App::ExternalThread worker;
    writeGatedScript(folder / "slow.sh", "echo done > first.txt\n");
    worker.configuredCommand = (folder / "slow.sh").string().c_str();
    ASSERT_TRUE(worker.start());
    worker.configuredCommand = "sh -c 'exit 5'";
    EXPECT_FALSE(worker.start());
    EXPECT_TRUE(worker.isBusy());
    std::ofstream(folder / "gate").close();
    ASSERT_TRUE(waitIdle(worker));
    EXPECT_EQ(read(folder / "first.txt"), "done\n");
    EXPECT_EQ(reports(worker), "");
}

TEST_F(ExternalThreadTest, VeryShortRunsNeverLeaveBusySet)
{
    App::ExternalThread worker;
    worker.configuredCommand = "true";
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(worker.start()) << i;
        // No wait in between on purpose for half of them: start then joins the ending worker.
        if (i % 2)
            ASSERT_TRUE(waitIdle(worker)) << i;
        else
            while (worker.isBusy())
                std::this_thread::yield();
    }
    EXPECT_FALSE(worker.isBusy());
}

// The child waits for a gate that opens only after the worker is gone: a stop that waited for the
// child would find the mark written.
TEST_F(ExternalThreadTest, StopReturnsWhileTheChildRunsOn)
{
    const fs::path mark = folder / "late.txt";
    {
        App::ExternalThread worker;
        writeGatedScript(folder / "late.sh", "echo late > late.txt\n");
        worker.configuredCommand = (folder / "late.sh").string().c_str();
        ASSERT_TRUE(worker.start());
        ASSERT_TRUE(waitUntil([&] { return fs::exists(folder / "started"); }));
    }
    EXPECT_FALSE(fs::exists(mark));
    std::ofstream(folder / "gate").close();
    EXPECT_TRUE(waitUntil([&] { return fs::exists(mark) && read(mark) == "late\n"; })) << read(mark);
}

} // namespace
