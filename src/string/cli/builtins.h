// The interpreter's own console vocabulary: "help", "ls", "list", "set", "unset", "cd" and "typeof",
// with their help texts and the printer of a variable named alone in a statement. They print only
// through the output function the editor shell hands in.
#pragma once

#include "string/cli/interpretor.h"

#include <functional>

namespace CLI {

// Shows one console entry, which may hold line breaks.
using OutputFunction = std::function<void(const StringTemplate<char>&)>;
// Called after "cd" changed the focus (the shell refreshes its prompt).
using FocusFunction = std::function<void()>;

// Stores the interpreter and the two functions and defines the seven global commands with their help
// texts; sets the interpreter's variableQueryCallback to printVariable.
void defineBuiltins(Interpretor& interpretor, OutputFunction output, FocusFunction focusChanged);

// Defines the built-ins again with the functions installed last (the interpreter's reset).
void redefineBuiltins(Interpretor& interpretor);

// name + ": " + the value.
void printVariable(Variable* variable);

void helpCommand(const StringTemplate<char>& argument);
void listCommand();
void setCommand(const StringTemplate<char>& path, const StringTemplate<char>& value);
void unsetCommand(const StringTemplate<char>& path);
void cdCommand(const StringTemplate<char>& path);
void typeofCommand(const StringTemplate<char>& path);

} // namespace CLI
