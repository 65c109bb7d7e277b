// The console on arbitrary text: the one interpreter, reset to its start state before every input,
// interprets the text as a script. Besides the built-ins, a few commands reach the parts of the tree a
// document reaches: folders made and removed while statements run, commands defined from the console,
// and scripts that run scripts.
#include "string/cli/builtins.h"
#include "string/cli/interpretor.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void defineFuzzCommands(CLI::Interpretor& interpretor)
{
    using Text = StringTemplate<char>;
    interpretor.defineGlobalCommand("mkdir folder",
                                    [&interpretor](const Text& path) { interpretor.createFolder(path); });
    interpretor.defineGlobalCommand("rmdir folder",
                                    [&interpretor](const Text& path) { interpretor.removeFolder(path); });
    interpretor.defineGlobalCommand("run script",
                                    [&interpretor](const Text& script) { interpretor.interpret(script); });
    interpretor.defineGlobalCommand("def command", [&interpretor](const Text& path) {
        interpretor.defineCommand(path + " first second", [](const Text&, const Text&) {});
    });
    interpretor.defineGlobalCommand("push folder", [&interpretor](const Text& path) {
        interpretor.pushFocus(interpretor.lookupFolder(path));
    });
    interpretor.defineGlobalCommand("pop", [&interpretor] {
        if (interpretor.focus_stack.count() > 0)
            interpretor.popFocus();
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CLI::Interpretor& interpretor = CLI::interpretor();
    static const bool installed = [&interpretor] {
        CLI::defineBuiltins(
            interpretor, [](const StringTemplate<char>&) {}, [] {});
        return true;
    }();
    (void)installed;
    interpretor.reset();
    defineFuzzCommands(interpretor);

    const std::string script(reinterpret_cast<const char*>(data), size);
    interpretor.interpret(script.c_str());
    StringList candidates;
    interpretor.completeCommand(script.c_str(), candidates);
    interpretor.completeVariable(script.c_str(), candidates);
    interpretor.completeFolder(script.c_str(), candidates);
    return 0;
}
