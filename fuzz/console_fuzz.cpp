// The console on arbitrary text: the one interpreter, reset to its start state before every input,
// interprets the text as a script. Besides the built-ins, a few commands reach the parts of the tree a
// document reaches: folders made and removed while statements run, commands defined from the console,
// scripts that run scripts, and batches of folder changes opened on any folder and ended in any order.
#include "string/cli/builtins.h"
#include "string/cli/interpretor.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// The batches the input opened, oldest first; all end with the input.
std::vector<std::unique_ptr<CLI::FolderBatch>> openBatches;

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
    interpretor.defineGlobalCommand("batch folder", [&interpretor](const Text& path) {
        openBatches.push_back(std::make_unique<CLI::FolderBatch>(interpretor.lookupFolder(path)));
    });
    interpretor.defineGlobalCommand("endfirst", [] {
        if (!openBatches.empty())
            openBatches.erase(openBatches.begin());
    });
    interpretor.defineGlobalCommand("endlast", [] {
        if (!openBatches.empty())
            openBatches.pop_back();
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
    openBatches.clear();
    return 0;
}
