// The shell's global commands, the interpreter's output, focus and variable callbacks, and the Tab
// completion of the console's input line.
#include "app/shell.h"

#include "engine/interface/application.h"
#include "engine/interface/console.h"
#include "general/exception.h"
#include "general/standard_streams.h"
#include "general/thread_system.h"
#include "string/cli/builtins.h"
#include "string/cli/help_text.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace App {

namespace {

// Every console line goes to standard output too. Once that fails (its reader gone, its disk full), the
// copy stops and the console says why, once; the editor goes on.
void copyToStandardOutput(const StringTemplate<char>& text)
{
    if (System::copyToStandardOutput(text.c_str()))
        return;
    if (const int failure = System::takeStandardOutputFailure())
        Engine::console().print(("Console lines are no longer copied to standard output (" +
                                 StringTemplate<char>(System::errorText(failure)) + ")")
                                    .c_str());
}

} // namespace

void consolePrint(const StringTemplate<char>& text)
{
    Engine::ConsoleWindow& console = Engine::console();
    console.print(text.c_str());
    console.needsRedraw = true;
    copyToStandardOutput(text);
}

void consolePrintBestEffort(const StringTemplate<char>& text) noexcept
{
    try {
        consolePrint(text);
    } catch (const std::bad_alloc&) {
    }
}

void consolePrintBestEffort(const char* text) noexcept
{
    try {
        consolePrint(text);
    } catch (const std::bad_alloc&) {
    }
}

void consolePrintAndUpdate(const StringTemplate<char>& text)
{
    copyToStandardOutput(text);
    Engine::console().printAndUpdate(text.c_str());
}

void consolePrintLines(const StringTemplate<char>& text)
{
    StringArray lines;
    explodeLines(text.c_str(), lines);
    for (unsigned i = 0; i < lines.count(); ++i)
        if (lines[i].length())
            consolePrint(lines[i]);
}

void consolePrintReason(int systemError, void (*print)(const StringTemplate<char>&))
{
    if (systemError != 0)
        print(System::errorText(systemError));
}

void consolePrintReason(const std::exception& fault, void (*print)(const StringTemplate<char>&))
{
    if (const auto* systemFault = dynamic_cast<const Except::Exception*>(&fault))
        consolePrintReason(systemFault->systemError(), print);
    else if (dynamic_cast<const std::bad_alloc*>(&fault))
        consolePrintReason(ENOMEM, print);
}

void consolePrintUnsyncedFolder(const StringTemplate<char>& path, int folderError,
                                void (*print)(const StringTemplate<char>&))
{
    if (folderError == 0)
        return;
    try {
        print("Saved '" + path + "', but its folder could not be synced: " + System::errorText(folderError));
    } catch (const std::bad_alloc&) {
        // The file is saved all the same: a warning that finds no memory changes nothing.
    }
}

void refreshPrompt()
{
    Engine::ConsoleWindow& console = Engine::console();
    console.prompt = CLI::interpretor().focus->shortPath();
    console.needsRedraw = true;
}

namespace {

std::uint64_t tellings = 0;

} // namespace

void refreshFocusPrompt()
{
    ++tellings;
    refreshPrompt();
    // By index and without a copy, so that a "cd" needs no memory: a draw leaves the registries as they
    // are (a document that runs out of memory there is unloaded only later).
    for (std::size_t i = 0; i < loadedResources.size(); ++i)
        loadedResources[i]->redrawForFocus();
}

void refreshFocusBestEffort() noexcept
{
    ++tellings;
    try {
        refreshPrompt();
    } catch (const std::bad_alloc&) {
        // The old prompt stays until the next refresh; the documents are told all the same.
    }
    for (std::size_t i = 0; i < loadedResources.size(); ++i) {
        try {
            loadedResources[i]->redrawForFocus();
        } catch (const std::bad_alloc&) {
            // The move is done: that document shows the focus where it was until its next draw.
        }
    }
}

std::uint64_t focusTellings() noexcept
{
    return tellings;
}

void refreshPromptAfterErase() noexcept
{
    Engine::ConsoleWindow& console = Engine::console();
    try {
        StringTemplate<char> prompt = CLI::interpretor().focus->shortPath();
        if (prompt == console.prompt)
            return;
        console.prompt = std::move(prompt);
        console.needsRedraw = true;
        console.renderNow();
    } catch (const std::bad_alloc&) {
        // The erase is done: an object's destructor erases its folder. The prompt is made again at the
        // next refresh, and the console drawn at its next draw.
    }
}

void printVariable(CLI::Variable* variable)
{
    consolePrint(variable->name + ": " + variable->toString());
}

namespace {

// The FocusMoves alive, whether the focus moved meanwhile, and the window whose input the outermost one
// holds the moves of.
int focusMovesHeld = 0;
bool focusMoved = false;
const Engine::Window* focusInput = nullptr;

// The window of the outermost FocusMoves is forgotten when the moves are shown, however that ends.
struct ForgetFocusInput
{
    ~ForgetFocusInput() { focusInput = nullptr; }
};

} // namespace

void refreshFocusDisplay()
{
    if (focusMovesHeld > 0) {
        focusMoved = true;
        return;
    }
    ++tellings;
    refreshPrompt();
    // A copy: a document may change the registries while it is told.
    const std::vector<Resource*> told = loadedResources;
    for (Resource* resource : told)
        resource->onFocusChanged();
    Engine::console().renderNow();
}

FocusMoves::FocusMoves(const Engine::Window& input) noexcept
{
    if (focusMovesHeld++ == 0)
        focusInput = &input;
}

FocusMoves::~FocusMoves()
{
    if (!held || --focusMovesHeld > 0)
        return;
    // The input failed, so its handling draws no window: every document told draws at once.
    focusInput = nullptr;
    if (!std::exchange(focusMoved, false))
        return;
    refreshFocusBestEffort();
    try {
        Platform::invalidateWindow(Engine::console().handle);
    } catch (const std::bad_alloc&) {
    }
}

void FocusMoves::show()
{
    held = false;
    if (--focusMovesHeld > 0)
        return;
    const ForgetFocusInput forget;
    if (!std::exchange(focusMoved, false))
        return;
    try {
        refreshFocusDisplay();
    } catch (const std::bad_alloc&) {
        // The documents it had no memory to tell are told without it; the input fails as ever.
        refreshFocusBestEffort();
        throw;
    }
}

bool drawnAfterFocusInput(const Engine::Window& window) noexcept
{
    return focusInput == &window;
}

void printCandidates(const StringList& candidates)
{
    constexpr unsigned shown = 5;
    if (candidates.count() < 2)
        return;
    for (unsigned i = 0; i < candidates.count() && i < shown; ++i)
        consolePrint(candidates[i]);
    if (candidates.count() > shown)
        consolePrint("(...)");
    consolePrint("--");
}

void quitCall()
{
    consolePrint("bye");
    Engine::application().quitRequested = true;
}

void clearConsoleCall()
{
    Engine::console().clear();
}

namespace {

// Looks both folders up; prints what is wrong and returns false.
bool lookupFolders(const StringTemplate<char>& origin, const StringTemplate<char>& destination,
                   CLI::Folder*& from, CLI::Folder*& to)
{
    CLI::Interpretor& cli = CLI::interpretor();
    if (!origin.length()) {
        consolePrint("Origin not specified");
        return false;
    }
    if (!destination.length()) {
        consolePrint("Destination not specified");
        return false;
    }
    from = cli.lookupFolder(origin);
    if (!from) {
        consolePrint("Origin '" + origin + "' invalid (" + cli.errorText + ")");
        return false;
    }
    to = cli.lookupFolder(destination);
    if (!to) {
        consolePrint("Destination '" + destination + "' invalid (" + cli.errorText + ")");
        return false;
    }
    return true;
}

// Assigns every variable of from to to; with move, each variable set is then removed from from. The
// variables are walked in a snapshot of their names, since both folders may change on the way.
void transferVariables(const StringTemplate<char>& origin, const StringTemplate<char>& destination, bool move)
{
    CLI::Interpretor& cli = CLI::interpretor();
    CLI::Folder* from = nullptr;
    CLI::Folder* to = nullptr;
    if (!lookupFolders(origin, destination, from, to))
        return;
    if (move && from == to) {
        consolePrint("Origin and destination are the same folder");
        return;
    }
    std::vector<StringTemplate<char>> names;
    for (unsigned i = 0; i < from->variables.count(); ++i)
        names.push_back(from->variables.at(i)->name);
    const StringTemplate<char> toPath = "/" + to->path();
    const StringTemplate<char> fromPath = "/" + from->path();
    for (const StringTemplate<char>& name : names) {
        CLI::Variable* variable = from->variables.find(name);
        if (!variable)
            continue;
        const StringTemplate<char> target = toPath + (to->parent ? "/" : "") + name;
        // The text form as "set" would receive it: a string's quotes go, or each copy would add a pair.
        if (!cli.assign(target, Tokenizer::dequote(variable->toString(), cli.argumentConfiguration))) {
            consolePrint("Failed to set '" + target + "'");
            continue;
        }
        if (move && !cli.eraseVariable(variable, from))
            consolePrint("Failed to unset '" + fromPath + (from->parent ? "/" : "") + name + "' (" +
                         cli.errorText + ")");
    }
}

} // namespace

void copyFolderCall(const StringTemplate<char>& origin, const StringTemplate<char>& destination)
{
    transferVariables(origin, destination, false);
}

void moveFolderCall(const StringTemplate<char>& origin, const StringTemplate<char>& destination)
{
    transferVariables(origin, destination, true);
}

namespace {

// The file candidates of a partial file argument: folders with "/", files whose extension loads.
StringTemplate<char> completeFile(const StringTemplate<char>& token, StringList& candidates)
{
    std::string text(token.c_str());
    const std::size_t split = text.find_last_of("/\\");
    const std::filesystem::path folder = split == std::string::npos ? std::filesystem::path(".")
                                         : split == 0               ? std::filesystem::path("/")
                                                      : std::filesystem::path(text.substr(0, split));
    const std::string prefix = split == std::string::npos ? text : text.substr(split + 1);
    if (prefix.empty())
        return {};
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return {};
    for (const std::filesystem::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.' || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        if (entry.is_directory(error)) {
            candidates.add((name + "/").c_str());
            continue;
        }
        const std::size_t dot = name.find_last_of('.');
        ResourceClass* resourceClass = nullptr;
        if (classByExtension.query(dot == std::string::npos ? name.c_str() : name.c_str() + dot + 1,
                                   resourceClass))
            candidates.add(name.c_str());
    }
    const unsigned common = candidates.commonPrefixLength();
    if (common == 0)
        return {};
    StringTemplate<char> completion(common, candidates[0].c_str());
    if (split != std::string::npos)
        completion = StringTemplate<char>(text.substr(0, split).c_str()) + "/" + completion;
    if (std::strchr(completion.c_str(), ' '))
        completion = "\"" + completion + "\"";
    return completion;
}

} // namespace

void completeInput()
{
    CLI::Interpretor& cli = CLI::interpretor();
    Engine::ConsoleWindow& console = Engine::console();
    StringList tokens;
    Tokenizer::tokenize(console.keyboard.text, console.keyboard.textLength, tokens,
                        cli.argumentConfiguration);
    if (tokens.count() == 0)
        return;
    StringList candidates;
    if (tokens.count() == 1) {
        const StringTemplate<char> completion = cli.completeCommand(tokens[0], candidates);
        if (completion.length()) {
            printCandidates(candidates);
            console.setInputLine(completion.c_str());
        }
        return;
    }
    CLI::Command* command = cli.lookupCommand(tokens[0]);
    if (!command || command->completionKind == CLI::Completion::none)
        return;
    const StringTemplate<char> head = tokens.fuse(" ", 0, tokens.count() - 1) + " ";
    const StringTemplate<char>& last = tokens.last();
    StringTemplate<char> completion;
    switch (command->completionKind) {
    case CLI::Completion::folders:
        completion = cli.completeFolder(last, candidates);
        break;
    case CLI::Completion::variables:
        completion = cli.completeVariable(last, candidates);
        break;
    case CLI::Completion::files:
        completion = completeFile(last, candidates);
        break;
    default:
        completion = cli.completeCommand(last, candidates);
        break;
    }
    if (!completion.length())
        return;
    printCandidates(candidates);
    console.setInputLine((head + completion).c_str());
}

void defineShellCommands()
{
    CLI::Interpretor& cli = CLI::interpretor();
    CLI::defineBuiltins(cli, consolePrint, refreshFocusPrompt);
    cli.defineGlobalCommand("copy folder_from folder_to", copyFolderCall, CLI::Completion::folders);
    cli.defineGlobalCommand("cp folder_from folder_to", copyFolderCall, CLI::Completion::folders);
    cli.defineGlobalCommand("move folder_from folder_to", moveFolderCall, CLI::Completion::folders);
    cli.defineGlobalCommand("mv folder_from folder_to", moveFolderCall, CLI::Completion::folders);
    cli.defineGlobalCommand("quit", quitCall);
    cli.defineGlobalCommand("exit", quitCall);
    cli.defineGlobalCommand("clear", clearConsoleCall);
    CLI::Command* load = cli.defineCommand("/load file", loadResource, CLI::Completion::files);
    CLI::setHelpText(
        load, "Loads the specified resource into VestrelEdit. The type of resource will be determined by "
              "the extension of the specified file name.\nStandard resources will be loaded in order to "
              "display, edit, and/or save them.\n*.script files will be executed directly.");
    cli.variableQueryCallback = printVariable;
    // A window event that ran out of memory may leave a document's change to be completed before
    // anything draws it.
    Engine::application().afterLackOfMemory = completePendingChanges;
}

} // namespace App
