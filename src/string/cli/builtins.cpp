// The seven global commands the interpreter brings itself, their help texts and the printer of a
// variable named alone in a statement. Every output goes through the function the shell handed in.
#include "string/cli/builtins.h"

#include <new>

namespace CLI {

namespace {

// What defineBuiltins stored: only one set is ever installed.
struct BuiltinState
{
    // Not owned: only the address is kept, so the interpreter must outlive any command run after
    // defineBuiltins. Null until that first call, which target() allows for.
    Interpretor* interpretor = nullptr;
    // May be empty, in which case print() drops the text.
    OutputFunction output;
    FocusFunction focusChanged;
};

// The instance is built on the first call, so it can be used whatever order the program's other
// static objects are built in.
BuiltinState& state()
{
    static BuiltinState instance;
    return instance;
}

// The handlers receive only their typed arguments, so they find their interpreter here: the one
// stored by defineBuiltins or, before that, the global one.
Interpretor& target()
{
    BuiltinState& builtins = state();
    return builtins.interpretor != nullptr ? *builtins.interpretor : interpretor();
}

void print(const StringTemplate<char>& text)
{
    // Calling an empty std::function throws std::bad_function_call, so the test lets commands run
    // silently with no output installed.
    if (state().output)
        state().output(text);
}

const char* const listHelp =
    "Displays the content of the current folder.\n"
    "Commands are displayed with a leading asterisk (ie. '*command'), folders in brackets (ie. '[folder]'), "
    "and variables just plain (ie. 'variable').";
const char* const helpHelp = "Enter 'ls' or 'list' to list all available commands.\n"
                             "Additionally 'help <variable/command>' will query the respective help entry.";
const char* const setHelp =
    "Registers a new variable or updates the value of an existing one.\n"
    "Variables may be read-only preventing you from changing their value, others may execute arbitrary code "
    "upon modification.";
const char* const unsetHelp =
    "Unregisters a variable. Variables may be protected against this kind of operation.";
const char* const cdHelp =
    "Changes the active folder. Use 'cd <folder>' to change into a specific folder.\n"
    "Entering 'cd ..' will change into the respective parent folder and 'cd /' will change the active "
    "directory to the root folder. You may also specify an entire path (ie. 'cd "
    "../path0/subpath/../othersubpath'). The respective target folder(s) must exist for this operation to be "
    "successful.";
const char* const typeofHelp =
    "Queries the type and protection of a variable.\n"
    "Variable types may vary from primitive types like integers, booleans, strings, "
    "or floats to very complex ones.";

// One global command: its declaration, its help text, its handler and what its arguments complete to.
struct BuiltinRow
{
    // A name followed by argument names, split at blanks: 'set variable value' becomes the command
    // 'set' with the usage 'set <variable> <value>'.
    const char* declaration;
    const char* help;
    Command::Callable handler;
    Completion completion;
};

// Turns the protection bits into the end of the sentence that typeofCommand prints.
const char* protectionText(unsigned protection)
{
    if (protection == 0)
        return "may be modified and/or unset as required";
    // Both bits must be tested before the single one. A variable with both set also passes the
    // noUnset test and would be reported as modifiable.
    if ((protection & 3) == 3)
        return "fully protected (You may neither modify nor unset this variable)";
    if (protection & Protection::noUnset)
        return "may be modified but not unset";
    return "may be unset but not modified";
}

} // namespace

// A later call replaces all three stored values, so the handlers then work on the interpreter
// given last.
void defineBuiltins(Interpretor& interpretor, OutputFunction output, FocusFunction focusChanged)
{
    BuiltinState& builtins = state();
    builtins.interpretor = &interpretor;
    builtins.output = std::move(output);
    builtins.focusChanged = std::move(focusChanged);
    redefineBuiltins(interpretor);
}

// Leaves the stored state untouched, so a reset keeps the output and focus functions that are
// already installed.
void redefineBuiltins(Interpretor& interpretor)
{
    // Built on the first call and reused by later ones. 'ls' and 'list' are two separate commands
    // that share one handler and one text.
    static const BuiltinRow rows[] = {
        {"help command/variable/folder", helpHelp, Command::wrap(helpCommand), Completion::anything},
        {"ls", listHelp, Command::wrap(listCommand), Completion::none},
        {"list", listHelp, Command::wrap(listCommand), Completion::none},
        {"set variable value", setHelp, Command::wrap(setCommand), Completion::variables},
        {"unset variable", unsetHelp, Command::wrap(unsetCommand), Completion::variables},
        {"cd folder", cdHelp, Command::wrap(cdCommand), Completion::folders},
        {"typeof variable", typeofHelp, Command::wrap(typeofCommand), Completion::variables},
    };
    for (const BuiltinRow& row : rows)
        interpretor.defineGlobalCommand(row.declaration, row.help, row.handler, row.completion);
    // execute() calls this when a statement is a single token that names a variable.
    interpretor.variableQueryCallback = printVariable;
}

// The pointer is used untested: execute() calls this only with a variable it has found.
void printVariable(Variable* variable)
{
    print(variable->name + ": " + variable->toString());
}

void helpCommand(const StringTemplate<char>& argument)
{
    Interpretor& interpretor = target();
    // A bare 'help' is treated as 'help help' and so goes through the same look-ups as any other
    // name.
    const StringTemplate<char> name = argument.isEmpty() ? StringTemplate<char>("help") : argument;
    StringTemplate<char> text;
    // The order of the look-ups decides between equal names: a variable hides a command, and a
    // command hides a folder. Each branch only fills the text, which is printed once at the end.
    if (Variable* variable = interpretor.lookupVariable(name)) {
        if (const StringTemplate<char>* help = findHelpText(variable))
            text = variable->name + " (" + variable->type + "):\n" + *help;
        else // no closing quote after the type (intended)
            text =
                "No help definitions found for variable '" + variable->name + "' of type " + variable->type;
    } else if (Command* command = interpretor.lookupCommand(name)) {
        if (const StringTemplate<char>* help = findHelpText(command))
            text = command->usage + ":\n" + *help;
        else
            text = "No help definitions found for command '" + command->usage + "'";
    } else if (Folder* folder = interpretor.lookupFolder(name)) {
        if (const StringTemplate<char>* help = findHelpText(folder))
            text = folder->name + ":\n" + *help;
        else
            text = "No help definitions found for folder '" + folder->name + "'";
    } else {
        text = "Unable to find requested entry '" + name + "'";
    }
    print(text);
}

void listCommand()
{
    Interpretor& interpretor = target();
    // Open batches may have left sub-folders unsorted or merely marked for removal. Settling first
    // keeps removed folders out of the listing and puts the others in name order.
    interpretor.settleFolders();
    const Folder& focus = *interpretor.focus;
    print("-");
    for (const Variable* variable : focus.variables)
        print(" " + variable->name);
    if (focus.variables.count() > 0)
        print("-");
    for (const Command* command : focus.commands)
        print(" *" + command->usage);
    // The global commands are listed only at the root, the one folder without a parent, though
    // execute() falls back to them from any folder.
    if (focus.parent == nullptr) {
        for (const Command* command : interpretor.globalCommands)
            print(" *" + command->usage + " (global)");
    }
    if (focus.commands.count() > 0)
        print("-");
    const unsigned folders = focus.folders.count();
    // Up to five folders get a line each. From six on they go three to a line: seven folders give
    // lines of three, three and one.
    if (folders < 6) {
        for (const Folder* folder : focus.folders)
            print(" [" + folder->name + "]");
    } else {
        for (unsigned first = 0; first < folders; first += 3) {
            StringTemplate<char> line;
            // The first bound ends a last line that has fewer than three folders left.
            for (unsigned i = first; i < folders && i < first + 3; ++i)
                line += " [" + focus.folders.at(i)->name + "]";
            print(line);
        }
    }
    if (folders > 0)
        print("-");
}

// A path with a dot changes one component of a variable that must already exist. Any other path
// goes to assign() as a whole.
void setCommand(const StringTemplate<char>& path, const StringTemplate<char>& value)
{
    Interpretor& interpretor = target();
    // The position counts from one, and zero means there is no dot. For 'pos.x' it is 4, so the
    // variable path is the first three characters, 'pos', and the component is what follows the
    // dot, 'x'.
    const unsigned dot = path.indexOf('.');
    if (dot > 0) {
        const StringTemplate<char> variablePath = path.subString(0, dot - 1);
        const StringTemplate<char> component = path.subString(dot);
        Variable* variable = interpretor.lookupVariable(variablePath);
        if (variable == nullptr) {
            print("Unknown variable: '" + variablePath + "'. Variable must be set for component access");
            return;
        }
        // Write protection holds for components too, or 'set name.x value' would bypass it.
        if (variable->protection & Protection::noAssign) {
            print("Variable '" + variablePath + "' is write-protected");
            return;
        }
        if (variable->set(component, value))
            print(variable->name + " set to " + variable->toString());
        else
            print("Failed to update '" + path + "'");
        // A component path ends here whether or not it succeeded, so it never reaches assign().
        return;
    }
    // A null result means failure, with the reason left in errorText.
    if (Variable* variable = interpretor.assign(path, value)) {
        // The variable holds the value: without the memory to say so, the set is still done.
        try {
            print(variable->name + " set to " + variable->toString());
        } catch (const std::bad_alloc&) {
        }
    } else
        print(interpretor.errorText);
}

void unsetCommand(const StringTemplate<char>& path)
{
    Interpretor& interpretor = target();
    // Success prints nothing; only a failure is reported.
    if (!interpretor.unset(path))
        print(interpretor.errorText);
}

void cdCommand(const StringTemplate<char>& path)
{
    Interpretor& interpretor = target();
    // On failure the function returns before the callback, so the shell is told only about changes
    // that took place.
    if (!interpretor.changeFolder(path)) {
        print(interpretor.errorText);
        return;
    }
    if (state().focusChanged)
        state().focusChanged();
}

void typeofCommand(const StringTemplate<char>& path)
{
    Interpretor& interpretor = target();
    if (Variable* variable = interpretor.lookupVariable(path)) {
        StringTemplate<char> text = variable->name + " is of type " + variable->type;
        // The element count is shown only when it differs from one: a count of 3 appends '[3]' to
        // the type.
        if (variable->count != 1)
            text += "[" + StringTemplate<char>(variable->count) + "]";
        text += " and ";
        text += protectionText(variable->protection);
        print(text);
    } else if (interpretor.lookupFolder(path) != nullptr) {
        print("'" + path + "' is of type folder");
    } else {
        print("Undefined variable: '" + path + "'");
    }
}

} // namespace CLI
