// The console's copy of its lines on standard output: once a write there fails, whether a console line's or
// another writer's, the console says so in one line and goes on without the copy. The copy's stop lasts for
// the process, so each case runs in a child process of its own.
#include "shell_support.h"

#include "general/standard_streams.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace {

class StandardOutputCopy : public AppTesting::ShellTest
{
};

TEST_F(StandardOutputCopy, TheConsoleSaysOnceThatItsLinesAreNoLongerCopied)
{
    const struct
    {
        const char* name;
        // What runs once standard output's reader has gone.
        void (*print)();
    } cases[] = {
        {"console lines",
         [] {
             App::consolePrint("two");
             App::consolePrintAndUpdate("three");
             App::consolePrint("four");
         }},
        {"another writer first",
         [] {
             System::copyToStandardOutput("not a console line");
             App::consolePrint("two");
             App::consolePrintAndUpdate("three");
             App::consolePrint("four");
         }},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EXIT(
            {
                App::consolePrint("one");
                int ends[2];
                if (pipe(ends) == 0) {
                    close(ends[0]);
                    dup2(ends[1], STDOUT_FILENO);
                    close(ends[1]);
                }
                entry.print();
                std::string seen;
                for (const std::string& line : printed())
                    seen += line + "\n";
                if (::write(STDERR_FILENO, seen.data(), seen.size()) < 0)
                    _exit(2);
                // At once, without the leak check of a normal exit.
                _exit(0);
            },
            testing::ExitedWithCode(0),
            testing::HasSubstr(
                "one\ntwo\nConsole lines are no longer copied to standard output (Broken pipe)\n"
                "three\nfour\n"));
    }
}

} // namespace
