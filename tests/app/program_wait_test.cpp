// The display tests' view of a program waiting for input: the poll lines of /proc that count as that
// wait, and the check before the first program test that says why, where /proc does not show it.
#include "app/program_wait.h"

#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using AppTesting::systemCallsUnseen;
using AppTesting::waitsInPollWithoutTimeout;

// A line of /proc/<pid>/task/<tid>/syscall: the call, its descriptors, count and third argument, the
// other arguments and the two pointers.
std::string callLine(long number, const std::string& count, const std::string& third)
{
    return std::to_string(number) + " 0x7ffc4a1b2c30 " + count + " " + third +
           " 0x0 0x8 0x0 0x7ffc4a1b2be8 0x7f3a1c2e4d5f";
}

TEST(ProgramWait, PollOfOneDescriptorWithoutTimeoutIsTheWaitForInput)
{
    const struct
    {
        std::string line;
        bool waits;
    } cases[] = {
#ifdef SYS_poll
        // The time-out -1 as a 32-bit int, and widened with its sign.
        {callLine(SYS_poll, "0x1", "0xffffffff"), true},
        {callLine(SYS_poll, "0x1", "0xffffffffffffffff"), true},
        {callLine(SYS_poll, "0x1", "0x3e8"), false},
        {callLine(SYS_poll, "0x1", "0x0"), false},
        {callLine(SYS_poll, "0x2", "0xffffffff"), false},
#endif
#ifdef SYS_ppoll
        // ppoll without a time-out, as the architectures without poll wait.
        {callLine(SYS_ppoll, "0x1", "0x0"), true},
        {callLine(SYS_ppoll, "0x1", "0x7ffc4a1b2c40"), false},
        {callLine(SYS_ppoll, "0x3", "0x0"), false},
#endif
        {callLine(SYS_read, "0x1", "0x0"), false},
        {"running", false},
        {"-1 0x7ffc4a1b2be8 0x7f3a1c2e4d5f", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(waitsInPollWithoutTimeout(c.line), c.waits) << c.line;
}

// Where this process may read its children's system calls (as the test run needs), a child waiting in
// poll() is seen waiting for input.
TEST(ProgramWait, AChildWaitingInPollIsSeen)
{
    EXPECT_EQ(systemCallsUnseen(), "");
}

// A system call file that cannot be read, or that shows no wait this code knows, is reported at once
// with the cause, not after the waits' minute.
TEST(ProgramWait, AnUnseenWaitIsReportedAtOnceWithItsCause)
{
    TemporaryFolder folder;
    const struct
    {
        std::string file;
        const char* cause;
    } cases[] = {
        {folder.path("missing"), "No such file or directory"},
        {folder.makeFolder("folder"), "Is a directory"},
        {folder.write("read", callLine(SYS_read, "0x1", "0x0") + "\n"), "do not know the wait for input"},
    };
    for (const auto& c : cases) {
        const auto begun = std::chrono::steady_clock::now();
        const std::string reason = systemCallsUnseen([&](pid_t) { return c.file; });
        EXPECT_NE(reason.find(c.file), std::string::npos) << reason;
        EXPECT_NE(reason.find(c.cause), std::string::npos) << reason;
        EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(30)) << reason;
    }
}

// Without the right to trace its children, the message names the setting or capability to change.
TEST(ProgramWait, ForbiddenReadingNamesWhatToChange)
{
    for (int error : {EACCES, EPERM}) {
        const std::string reason = AppTesting::systemCallsHiddenBecause("/proc/1/task/1/syscall", error);
        EXPECT_NE(reason.find("/proc/1/task/1/syscall"), std::string::npos) << reason;
        EXPECT_NE(reason.find("CAP_SYS_PTRACE"), std::string::npos) << reason;
    }
}

} // namespace
