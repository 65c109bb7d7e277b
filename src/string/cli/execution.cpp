// Command definition from declarations ('name argument argument') and the running of console text:
// statements are split into tokens, the first token names a variable or a command, and the command
// runs with the tokens.
#include "string/cli/interpretor.h"

#include "string/cli/help_text.h"

#include <cstring>
#include <memory>

namespace CLI {

Interpretor::ExecutionScope::ExecutionScope(Interpretor& interpretor)
    : outer(interpretor.runningStatements), savedCommand(interpretor.executingCommand),
      savedFolder(interpretor.executingFolder), interpretor(interpretor)
{
    interpretor.runningStatements = this;
    ++interpretor.executeDepth;
}

Interpretor::ExecutionScope::~ExecutionScope()
{
    interpretor.executingCommand = savedCommand;
    interpretor.executingFolder = savedFolder;
    interpretor.runningStatements = outer;
    if (--interpretor.executeDepth == 0)
        interpretor.deleteRetiredFolders();
}

Command* Interpretor::installCommand(NamedList<Command>& list, const StringTemplate<char>& declaration,
                                     Command::Callable callable, Completion completionKind, const char* help)
{
    StringList words(declaration);
    if (words.count() == 0)
        return nullptr;
    StringTemplate<char>& name = words[0];
    sanitizeName(name);
    if (Command* existing = list.find(name))
        return existing;
    StringTemplate<char> usage = name;
    // Two blanks in a row give an empty argument name '<>' (intended).
    if (words.count() > 1)
        usage += " <" + words.fuse("> <", 1) + ">";
    auto command = std::make_unique<Command>(name, usage, std::move(callable), completionKind);
    // The help text first: whatever fails for lack of memory, the command is then either in the list
    // with its text or gone with it.
    if (help != nullptr)
        setHelpText(command.get(), help);
    list.insert(command.get());
    return command.release();
}

bool Interpretor::execute(const char* statement)
{
    // The tokens are the statement's own: a command that runs further statements keeps its arguments.
    StringList tokens;
    Tokenizer::tokenize(statement, static_cast<unsigned>(std::strlen(statement)), tokens,
                        argumentConfiguration);
    if (tokens.count() == 0)
        return true;
    if (tokenizePath(tokens[0]) == 0)
        return true;
    // Matched as typed: the name rule is not applied, so a typed name with a blank or '-' finds nothing.
    const StringTemplate<char> name = pathTokens.last();

    ExecutionScope scope(*this);
    // The first token, not the statement, says whether the path is absolute: blanks may lead the line.
    executingFolder = resolveFolder(tokens[0].c_str()[0] == '/');
    if (executingFolder == nullptr)
        return false;
    if (tokens.count() == 1) {
        if (Variable* variable = executingFolder->variables.find(name)) {
            if (variableQueryCallback != nullptr)
                variableQueryCallback(variable);
            return true;
        }
    }
    executingCommand = executingFolder->commands.find(name);
    if (executingCommand == nullptr)
        executingCommand = globalCommands.find(name);
    if (executingCommand == nullptr) {
        executingFolder = nullptr;
        errorText = "Command or Variable unknown: '" + name + "'";
        return false;
    }
    executingCommand->execute(tokens, argumentConfiguration);
    return true;
}

bool Interpretor::interpret(const char* text)
{
    if (interpretDepth >= maxInterpretDepth) {
        errorText = "Scripts nested deeper than 64 levels: stopped";
        return false;
    }
    struct DepthScope
    {
        unsigned& depth;
        explicit DepthScope(unsigned& depth) : depth(depth) { ++depth; }
        ~DepthScope() { --depth; }
    } depthScope(interpretDepth);

    // Quotes left open are ignored: the statements found run as they are.
    StringList statements;
    Tokenizer::tokenize(text, static_cast<unsigned>(std::strlen(text)), statements, statementConfiguration);
    for (const StringTemplate<char>& statement : statements) {
        if (!execute(statement))
            return false;
    }
    return true;
}

} // namespace CLI
