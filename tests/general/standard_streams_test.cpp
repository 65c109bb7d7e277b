// The standard streams: a copy to standard output that fails stops for good and says why once, a report to
// a standard error that fails is lost, and neither ends the process, even without the start-up set-up;
// that set-up opens closed standard descriptors onto /dev/null. The copy's stop lasts for the process, so
// every case runs in a child process of its own.
#include "general/standard_streams.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Puts a pipe whose reader has gone at the descriptor.
void brokenPipeAt(int descriptor)
{
    int ends[2];
    if (pipe(ends) == 0) {
        close(ends[0]);
        dup2(ends[1], descriptor);
        close(ends[1]);
    }
}

void deviceAt(const char* device, int descriptor)
{
    const int opened = open(device, O_WRONLY);
    dup2(opened, descriptor);
    close(opened);
}

// What the child saw, written to the descriptor; it then ends at once, without the leak check of a normal
// exit.
[[noreturn]] void reportAndEnd(int descriptor, const std::string& seen)
{
    if (write(descriptor, seen.data(), seen.size()) < 0)
        _exit(2);
    _exit(0);
}

std::string fileText(const fs::path& path)
{
    std::string text(std::size_t(fs::file_size(path)), '\0');
    const int opened = open(path.c_str(), O_RDONLY);
    const bool read = opened >= 0 && ::read(opened, text.data(), text.size()) == ssize_t(text.size());
    close(opened);
    return read ? text : "<unreadable>";
}

// Each failing standard output: the line that fails answers false, the reason comes once, and a working
// output put in its place afterwards gets nothing.
TEST(StandardStreams, AFailingStandardOutputStopsTheCopyAndSaysWhyOnce)
{
    const struct
    {
        const char* name;
        void (*fail)();
        const char* reason;
    } cases[] = {
        {"reader gone", [] { brokenPipeAt(STDOUT_FILENO); }, "Broken pipe"},
        {"disk full", [] { deviceAt("/dev/full", STDOUT_FILENO); }, "No space left on device"},
        {"closed", [] { close(STDOUT_FILENO); }, "Bad file descriptor"},
    };
    const fs::path later = fs::temp_directory_path() / ("vestrel_streams_" + std::to_string(getpid()));
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EXIT(
            {
                std::string seen = System::copyToStandardOutput("first") ? "copied" : "refused";
                entry.fail();
                seen += System::copyToStandardOutput("second") ? " copied" : " refused";
                seen += std::string(", reason ") + std::strerror(System::takeStandardOutputFailure());
                seen += ", again " + std::to_string(System::takeStandardOutputFailure());
                const int working = open(later.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (working != STDOUT_FILENO) {
                    dup2(working, STDOUT_FILENO);
                    close(working);
                }
                seen += System::copyToStandardOutput("third") ? " copied" : " refused";
                seen += ", " + std::to_string(System::takeStandardOutputFailure());
                seen += ", written '" + fileText(later) + "'";
                reportAndEnd(STDERR_FILENO, seen);
            },
            testing::ExitedWithCode(0),
            testing::HasSubstr(std::string("copied refused, reason ") + entry.reason +
                               ", again 0 refused, 0, written ''"));
    }
    fs::remove(later);
}

// A report to a standard error whose reader has gone is lost without the signal that would end the
// process, and standard output goes on.
TEST(StandardStreams, AReportToAStandardErrorWhoseReaderHasGoneIsLost)
{
    EXPECT_EXIT(
        {
            const int report = dup(STDERR_FILENO);
            brokenPipeAt(STDERR_FILENO);
            System::writeToStandardError({"caption", ": ", "text"});
            deviceAt("/dev/null", STDOUT_FILENO);
            reportAndEnd(report, System::copyToStandardOutput("line") ? "alive, copied" : "alive, refused");
        },
        testing::ExitedWithCode(0), testing::HasSubstr("alive, copied"));
}

// Descriptors 0, 1 and 2 that were closed at start lead to /dev/null, those open stay where they led, and
// a file opened afterwards gets a descriptor of its own. A write to a pipe whose reader has gone then
// fails in any code of the process, not only in ours.
TEST(StandardStreams, TheStartUpOpensClosedStandardDescriptorsOntoTheNullDevice)
{
    const struct
    {
        const char* name;
        bool closed[3];
    } cases[] = {{"none closed", {false, false, false}},
                 {"output closed", {false, true, false}},
                 {"all closed", {true, true, true}},
                 {"input and error closed", {true, false, true}}};
    const fs::path kept = fs::temp_directory_path() / ("vestrel_kept_" + std::to_string(getpid()));
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EXIT(
            {
                const int report = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 10);
                for (int descriptor = 0; descriptor < 3; ++descriptor) {
                    const int keptFile = open(kept.c_str(), O_WRONLY | O_CREAT, 0600);
                    dup2(keptFile, descriptor);
                    close(keptFile);
                    if (entry.closed[descriptor])
                        close(descriptor);
                }
                System::secureStandardStreams();
                std::string seen;
                for (int descriptor = 0; descriptor < 3; ++descriptor) {
                    std::error_code failed;
                    const fs::path target =
                        fs::read_symlink("/proc/self/fd/" + std::to_string(descriptor), failed);
                    seen += target == "/dev/null" ? "null "
                            : target == kept      ? "kept "
                                                  : target.string() + " ";
                }
                const int opened = open("/dev/zero", O_RDONLY);
                seen += opened > 2 ? "later file apart, " : "later file at " + std::to_string(opened) + ", ";
                int ends[2];
                if (pipe(ends) == 0) {
                    close(ends[0]);
                    seen += write(ends[1], "x", 1) < 0 && errno == EPIPE ? "broken pipe fails" : "written";
                }
                reportAndEnd(report, seen);
            },
            testing::ExitedWithCode(0), testing::HasSubstr([&] {
                std::string expected;
                for (const bool closed : entry.closed)
                    expected += closed ? "null " : "kept ";
                return expected + "later file apart, broken pipe fails";
            }()));
    }
    fs::remove(kept);
}

} // namespace
