// Script lines through the shell (runScriptFile: file reading, the "=" rewrite, console printing)
// against the same statements handed to the interpreter at once. The console is not created, so
// printing appends rows without drawing; standard output goes to /dev/null.
#include "app/shell.h"
#include "compare.h"
#include "engine/interface/console.h"
#include "platform/core_services.h"
#include "platform/fake_backend.h"
#include "platform/platform.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

constexpr int lineCount = 10000;

void scriptAgainstInterpreter(benchmark::State& state)
{
    Platform::useBackend(std::make_unique<Platform::FakeBackend>(5000));
    Platform::installCoreServices();
    App::defineShellCommands();
    const std::string path = (std::filesystem::temp_directory_path() / "vestrel_bench.script").string();
    std::ostringstream statementText;
    {
        std::ofstream script(path);
        for (int i = 0; i < lineCount; ++i) {
            if (i % 2) {
                script << 'v' << i % 100 << " = value " << i << "\n";
                statementText << "set v" << i % 100 << " \"value " << i << "\"\n";
            } else {
                script << "set v" << i % 100 << ' ' << i << "\n";
                statementText << "set v" << i % 100 << ' ' << i << "\n";
            }
        }
    }
    const std::string statements = statementText.str();
    // The shell also writes every console line to standard output, which the report needs.
    std::fflush(stdout);
    const int output = ::dup(1);
    std::freopen("/dev/null", "w", stdout);
    CLI::Interpretor& cli = CLI::interpretor();
    compareRunsSideBySide(
        state,
        [&] {
            App::runScriptFile(path.c_str());
            Engine::console().history.clear();
        },
        [&] {
            cli.interpret(statements.c_str());
            Engine::console().history.clear();
        },
        lineCount);
    std::fflush(stdout);
    ::dup2(output, 1);
    ::close(output);
    std::filesystem::remove(path);
    Platform::shutdown();
}

BENCHMARK(scriptAgainstInterpreter)->Unit(benchmark::kMillisecond);

} // namespace
