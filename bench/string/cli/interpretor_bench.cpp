// The console's throughput: interpret of a 10,000-line script of assignments and look-ups, the
// baseline for later console work (no outside counterpart exists).
#include "string/cli/builtins.h"
#include "string/cli/interpretor.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr unsigned scriptLines = 10000;

// Assignments of every kind, component assignments, variables named alone, typeof and paths through
// folders, over 100 variables in a document-like folder.
std::string makeScript()
{
    std::string script;
    for (unsigned line = 0; line < scriptLines; ++line) {
        // Every block of eight lines first assigns the names it then reads.
        const unsigned block = line / 8;
        const std::string name = "value" + std::to_string(block % 100);
        const std::string field = std::to_string(block % 50);
        switch (line % 8) {
        case 0:
            script += "set " + name + " " + std::to_string(line);
            break;
        case 1:
            script += "set /doc/f" + field + " 2.5";
            break;
        case 2:
            script += "set /doc/v" + field + " (1;2;3)";
            break;
        case 3:
            script += "set /doc/v" + field + ".y 7";
            break;
        case 4:
            script += name;
            break;
        case 5:
            script += "typeof " + name;
            break;
        case 6:
            script += "/doc/sub/../f" + field;
            break;
        default:
            script += "set title \"a quoted text\"";
            break;
        }
        script += "\n";
    }
    return script;
}

void InterpretScript(benchmark::State& state)
{
    CLI::Interpretor& interpretor = CLI::interpretor();
    interpretor.reset();
    std::size_t printed = 0;
    CLI::defineBuiltins(
        interpretor, [&](const StringTemplate<char>& text) { printed += text.length(); }, nullptr);
    interpretor.createFolder("/doc");
    interpretor.createFolder("/doc/sub");
    interpretor.focus = &interpretor.root;
    const std::string script = makeScript();
    for (auto _ : state) {
        if (!interpretor.interpret(script.c_str()))
            state.SkipWithError(interpretor.errorText.c_str());
        benchmark::DoNotOptimize(printed);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * scriptLines);
    state.counters["statements_per_second"] =
        benchmark::Counter(static_cast<double>(scriptLines), benchmark::Counter::kIsIterationInvariantRate);
    CLI::defineBuiltins(interpretor, nullptr, nullptr);
    interpretor.reset();
}

} // namespace

BENCHMARK(InterpretScript)->Unit(benchmark::kMillisecond);
