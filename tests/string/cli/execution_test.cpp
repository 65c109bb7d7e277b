// Command definition from declarations, and the running of statements and scripts.
#include "string/cli/interpretor.h"

#include "console_fixture.h"
#include "string/cli/help_text.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using Execution = ConsoleTest;
using Text = StringTemplate<char>;

// A declaration is a path with the command name at its end, followed by argument names. The name
// has '-' turned into '_', and each argument is put in angle brackets for the usage text. Two
// blanks in a row yield an empty argument, so "/Main/go-now  x" becomes "go_now <> <x>".
TEST_F(Execution, DeclarationsGiveNameAndUsage)
{
    interpretor.createFolder("Main");
    interpretor.createFolder("/Main/New");
    interpretor.focus = &interpretor.root;
    struct Case
    {
        const char* declaration;
        const char* folder;
        const char* name;
        const char* usage;
    } cases[] = {
        {"run", "/", "run", "run"},
        {"Main/New/make a b", "/Main/New", "make", "make <a> <b>"},
        {"/Main/go-now  x", "/Main", "go_now", "go_now <> <x>"},
    };
    for (const Case& test : cases) {
        CLI::Command* command = interpretor.defineCommand(test.declaration, [] {});
        ASSERT_NE(command, nullptr) << test.declaration;
        EXPECT_STREQ(command->name.c_str(), test.name);
        EXPECT_STREQ(command->usage.c_str(), test.usage);
        // A folder text of just "/" has its terminator at index 1 and stands for the root, which
        // is taken directly instead of being looked up.
        CLI::Folder* folder = test.folder[1] == 0 ? &interpretor.root : interpretor.lookupFolder(test.folder);
        EXPECT_EQ(folder->commands.find(test.name), command);
    }
    // Missing folders are not created on the way: the definition returns null and names the
    // folder. An empty declaration returns null as well.
    EXPECT_EQ(interpretor.defineCommand("Missing/x", [] {}), nullptr);
    EXPECT_STREQ(interpretor.errorText.c_str(), "Folder does not exist: 'Missing'");
    EXPECT_EQ(interpretor.defineCommand("", [] {}), nullptr);
    // Slashes inside an argument name are kept in the usage and are not taken for a path.
    EXPECT_STREQ(interpretor.globalCommands.find("help")->usage.c_str(), "help <command/variable/folder>");
}

// The requested completion kind is kept for the full form and for the form with one argument. With
// no argument, or with three, it is replaced by none.
TEST_F(Execution, CompletionKindsFollowTheForm)
{
    // The full form receives the command, the raw tokens and the tokenizer's configuration.
    auto full = [](CLI::Command*, const StringList&, const Tokenizer::Configuration&) {};
    EXPECT_EQ(interpretor.defineCommand("a", full, CLI::Completion::files)->completionKind,
              CLI::Completion::files);
    EXPECT_EQ(interpretor
                  .defineCommand(
                      "b", [](const Text&) {}, CLI::Completion::variables)
                  ->completionKind,
              CLI::Completion::variables);
    EXPECT_EQ(interpretor
                  .defineCommand(
                      "c", [] {}, CLI::Completion::variables)
                  ->completionKind,
              CLI::Completion::none);
    EXPECT_EQ(interpretor
                  .defineCommand(
                      "d", [](const Text&, const Text&, const Text&) {}, CLI::Completion::variables)
                  ->completionKind,
              CLI::Completion::none);
}

TEST_F(Execution, DefiningATakenNameKeepsTheFirstCommand)
{
    int first = 0;
    int second = 0;
    CLI::Command* command = interpretor.defineCommand("x", [&] { ++first; });
    // The second definition returns the existing command, and its handler and usage are dropped. A
    // non-null result therefore doesn't prove that the new handler was installed.
    EXPECT_EQ(interpretor.defineCommand("x a", [&] { ++second; }), command);
    EXPECT_STREQ(command->usage.c_str(), "x");
    EXPECT_TRUE(interpretor.execute("x"));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

TEST_F(Execution, DefinitionWithHelpTextDescribesTheCommand)
{
    interpretor.createFolder("Main");
    interpretor.focus = &interpretor.root;
    // This overload attaches the help text and takes the completion kind last.
    CLI::Command* run = interpretor.defineCommand(
        "Main/run file", "Runs a script.", [](const Text&) {}, CLI::Completion::files);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->completionKind, CLI::Completion::files);
    ASSERT_NE(CLI::findHelpText(run), nullptr);
    EXPECT_STREQ(CLI::findHelpText(run)->c_str(), "Runs a script.");
    // A taken name keeps its command and the help text it has.
    EXPECT_EQ(interpretor.defineCommand("Main/run", "Other help.", [] {}), run);
    EXPECT_STREQ(CLI::findHelpText(run)->c_str(), "Runs a script.");

    // Global commands have the same overload with a help text.
    CLI::Command* quit = interpretor.defineGlobalCommand("quit", "Ends the program.", [] {});
    ASSERT_NE(CLI::findHelpText(quit), nullptr);
    EXPECT_STREQ(CLI::findHelpText(quit)->c_str(), "Ends the program.");
    // Without a help text the search returns null, not an empty text, so callers have to check the
    // pointer.
    EXPECT_EQ(CLI::findHelpText(interpretor.defineCommand("bare", [] {})), nullptr);
}

TEST_F(Execution, ShortFormsReceiveDequotedArguments)
{
    std::vector<std::string> seen;
    // The arguments are copied into seen, so the comparison at the end doesn't depend on their
    // lifetime after the handler returns.
    auto record = [&](std::initializer_list<const Text*> arguments) {
        for (const Text* argument : arguments)
            seen.emplace_back(argument->c_str());
    };
    interpretor.defineCommand("one", [&](const Text& a) { record({&a}); });
    interpretor.defineCommand("two", [&](const Text& a, const Text& b) { record({&a, &b}); });
    interpretor.defineCommand("three", [&](const Text& a, const Text& b, const Text& c) {
        record({&a, &b, &c});
    });
    std::vector<std::string> raw;
    // The full form gets the tokens untouched: the command name sits at index 0 and quotes stay
    // on. Repeated blanks add no empty token, unlike in a declaration.
    interpretor.defineCommand("full",
                              [&](CLI::Command*, const StringList& tokens, const Tokenizer::Configuration&) {
                                  for (const Text& token : tokens)
                                      raw.emplace_back(token.c_str());
                              });
    // Surplus arguments are dropped, so this adds "a b" and "c" but not "ignored".
    EXPECT_TRUE(interpretor.execute("two \"a b\" c ignored"));
    // A missing argument arrives as an empty text, and the handler still runs.
    EXPECT_TRUE(interpretor.execute("one"));
    // Either kind of quote is removed and the escaped one inside is kept, which gives x, it"s and
    // an empty third argument.
    EXPECT_TRUE(interpretor.execute("three 'x' \"it\\\"s\""));
    EXPECT_EQ(seen, (std::vector<std::string>{"a b", "c", "", "x", "it\"s", ""}));
    EXPECT_TRUE(interpretor.execute("full  'q r'  s"));
    EXPECT_EQ(raw, (std::vector<std::string>{"full", "'q r'", "s"}));
}

TEST_F(Execution, GlobalCommandsRunFromAnyFolder)
{
    interpretor.createFolder("x");
    interpretor.createFolder("/x/y");
    interpretor.focus = &interpretor.root;
    // The command is found through x/y; "set" itself works on the focus.
    EXPECT_TRUE(interpretor.execute("x/y/set a 5"));
    // The unqualified lookup searches the focus, the root here, which proves that the variable did
    // not land in x/y.
    EXPECT_NE(interpretor.lookupVariable("a"), nullptr);
    EXPECT_TRUE(interpretor.execute("set b 6"));
    EXPECT_NE(interpretor.lookupVariable("b"), nullptr);
}

TEST_F(Execution, StatementsFindVariablesAndCommands)
{
    interpretor.setInt("n", 3);
    // A variable's name on its own prints its value. With anything after it the statement needs a
    // command, so "n 4" is unknown and does not assign.
    EXPECT_EQ(console("n"), "n: 3\n");
    EXPECT_EQ(console("n 4"), "Command or Variable unknown: 'n'\n");
    // A lone slash and an empty line both count as success and print nothing.
    EXPECT_EQ(console("/"), "");
    EXPECT_EQ(console(""), "");
    EXPECT_EQ(console("nothing"), "Command or Variable unknown: 'nothing'\n");
    // The path is resolved before the command is looked for, so leaving the root fails even though
    // ls is global.
    EXPECT_EQ(console("../ls"), "Can't exit folder. Folder is root\n");
    // The definition stores this name as "a_b", but a statement's name is not converted, so typing
    // "a-b" finds nothing.
    interpretor.defineCommand("a-b", [] {});
    EXPECT_EQ(console("a-b"), "Command or Variable unknown: 'a-b'\n");
    // Failed statements must leave no command or folder marked as running either.
    EXPECT_EQ(interpretor.executingCommand, nullptr);
    EXPECT_EQ(interpretor.executingFolder, nullptr);
}

TEST_F(Execution, ALeadingBlankKeepsAPathAbsolute)
{
    interpretor.createFolder("/tools");
    int runs = 0;
    interpretor.defineCommand("/tools/run", [&runs] { ++runs; });
    // This moves the focus away from the root. If the leading blank hid the slash, the path would
    // be searched for below /doc and fail.
    interpretor.createFolder("/doc");
    EXPECT_EQ(console("  /tools/run"), "");
    EXPECT_EQ(console("\t/tools/run"), "");
    EXPECT_EQ(runs, 2);
}

TEST_F(Execution, HandlersSeeTheirFolder)
{
    CLI::Folder* document = interpretor.createFolder("doc");
    // The focus is deliberately not the command's folder, so the handler can only see doc through
    // executingFolder.
    interpretor.focus = &interpretor.root;
    CLI::Folder* seenFolder = nullptr;
    CLI::Command* seenCommand = nullptr;
    CLI::Command* command = interpretor.defineCommand("doc/save", [&] {
        seenFolder = interpretor.executingFolder;
        seenCommand = interpretor.executingCommand;
    });
    EXPECT_TRUE(interpretor.execute("doc/save"));
    EXPECT_EQ(seenFolder, document);
    EXPECT_EQ(seenCommand, command);
    // The pointer is valid only while the handler runs; code that needs the folder later has to
    // keep its own copy, as this test does.
    EXPECT_EQ(interpretor.executingFolder, nullptr);
}

TEST_F(Execution, InterpretStopsAtTheFirstFailure)
{
    int runs = 0;
    interpretor.defineCommand("count", [&] { ++runs; });
    // The first line runs, the second fails, and the third is never reached, so the counter stops
    // at 1.
    EXPECT_FALSE(interpretor.interpret("count\nmissing\ncount"));
    EXPECT_EQ(runs, 1);
    // Blank lines and blanks or tabs around a statement are skipped; the two statements raise the
    // counter from 1 to 3.
    EXPECT_TRUE(interpretor.interpret("  count  \n\n\tcount\n"));
    EXPECT_EQ(runs, 3);
    EXPECT_TRUE(interpretor.interpret(""));
}

TEST_F(Execution, AQuotedLineFeedStaysInItsStatement)
{
    // The script is split at line feeds outside quotes only. A cut inside the quotes would break
    // the first statement and leave its tail, 'lines"', as an unknown command.
    ASSERT_TRUE(interpretor.interpret("set text \"two\nlines\"\nset after 1"));
    EXPECT_STREQ(interpretor.lookupVariable("text")->toString().c_str(), "'two\nlines'");
    EXPECT_NE(interpretor.lookupVariable("after"), nullptr);
}

// A document's "unload" removes the folder its own command lives in; the command finishes safely and
// the folder is gone afterwards.
TEST_F(Execution, ACommandMayRemoveItsOwnFolder)
{
    interpretor.createFolder("doc");
    interpretor.focus = &interpretor.root;
    bool finished = false;
    interpretor.defineCommand("doc/unload",
                              [&](CLI::Command* command, const StringList&, const Tokenizer::Configuration&) {
                                  EXPECT_TRUE(interpretor.removeFolder("/doc"));
                                  // Removing the folder clears this pointer at once, so the rest
                                  // of the handler can't reach a folder that is gone.
                                  EXPECT_EQ(interpretor.executingFolder, nullptr);
                                  // The command must outlive its folder until the handler returns,
                                  // or this read would touch freed memory.
                                  EXPECT_STREQ(command->name.c_str(), "unload");
                                  finished = true;
                              });
    // The "ls" shows that the script goes on after the statement that removed its own command.
    EXPECT_TRUE(interpretor.interpret("doc/unload\nls"));
    EXPECT_TRUE(finished);
    EXPECT_EQ(interpretor.lookupFolder("doc"), nullptr);
    EXPECT_EQ(interpretor.focus, &interpretor.root);

    CLI::Folder* other = interpretor.createFolder("other");
    // Creating "other" moved the focus there, so "drop" is defined inside the folder it erases. It
    // goes through Folder::erase rather than removeFolder, and that route must also let the
    // running command finish.
    interpretor.defineCommand("drop", [&] { CLI::Folder::erase(other); });
    EXPECT_TRUE(interpretor.execute("drop"));
    EXPECT_EQ(interpretor.lookupFolder("/other"), nullptr);
}

// A script run from inside a command leaves the command's own arguments alone.
TEST_F(Execution, NestedRunsKeepTheCallersArguments)
{
    // Both texts are copies, so what is read before the nested script can't change along with the
    // token list.
    std::string before;
    std::string after;
    interpretor.defineCommand("script",
                              [&](CLI::Command*, const StringList& tokens, const Tokenizer::Configuration&) {
                                  before = tokens.get(1).c_str();
                                  // Five statements of three tokens each would overwrite the
                                  // caller's tokens if runs shared one token buffer.
                                  interpretor.interpret("set a 1\nset b 2\nset c 3\nset d 4\nset e 5");
                                  after = tokens.get(1).c_str();
                              });
    EXPECT_TRUE(interpretor.execute("script first-argument"));
    EXPECT_EQ(before, "first-argument");
    EXPECT_EQ(after, "first-argument");
}

TEST_F(Execution, NestedRunsRestoreTheCallersFolder)
{
    CLI::Folder* document = interpretor.createFolder("doc");
    interpretor.focus = &interpretor.root;
    CLI::Folder* afterNested = nullptr;
    // The nested statement sets the executing folder for itself and must put back the caller's
    // when it ends. Merely clearing it would leave the rest of this handler without its folder.
    interpretor.defineCommand("doc/run", [&] {
        interpretor.execute("ls");
        afterNested = interpretor.executingFolder;
    });
    EXPECT_TRUE(interpretor.execute("doc/run"));
    EXPECT_EQ(afterNested, document);
}

// A script that runs itself stops with an error instead of exhausting the stack.
TEST_F(Execution, InterpretNestingIsLimited)
{
    // The first number counts handlers active at this moment, the second the highest count
    // reached.
    unsigned depth = 0;
    unsigned deepest = 0;
    bool failed = false;
    interpretor.defineCommand("recurse", [&] {
        ++depth;
        deepest = std::max(deepest, depth);
        // Up to the limit each nested script starts another handler. The 64th handler asks for a
        // 65th level, is refused, and records the failure.
        if (!interpretor.interpret("recurse"))
            failed = true;
        --depth;
    });
    // The outermost script still succeeds, because every handler returns normally even when its
    // nested script was refused. The failure shows only in the flag and in errorText.
    EXPECT_TRUE(interpretor.interpret("recurse"));
    EXPECT_TRUE(failed);
    EXPECT_EQ(deepest, CLI::Interpretor::maxInterpretDepth);
    EXPECT_STREQ(interpretor.errorText.c_str(), "Scripts nested deeper than 64 levels: stopped");
    // The nesting level has to be back at zero after the refusal, or later scripts would be
    // refused as well.
    EXPECT_TRUE(interpretor.interpret("set works 1"));
}

TEST_F(Execution, AThrowingCommandLeavesNoExecutingState)
{
    interpretor.createFolder("doc");
    interpretor.focus = &interpretor.root;
    interpretor.defineCommand("doc/fail", [] { throw std::runtime_error("broken"); });
    // The exception passes through to the caller instead of becoming a false result, so the
    // executing pointers have to be cleared while the stack unwinds.
    EXPECT_THROW(interpretor.execute("doc/fail"), std::runtime_error);
    EXPECT_EQ(interpretor.executingCommand, nullptr);
    EXPECT_EQ(interpretor.executingFolder, nullptr);
    // The same must hold through interpret, here after a first statement that succeeded.
    EXPECT_THROW(interpretor.interpret("ls\ndoc/fail"), std::runtime_error);
    EXPECT_EQ(interpretor.executingFolder, nullptr);
    // A further script shows that the exception left the interpreter usable.
    EXPECT_TRUE(interpretor.interpret("set after 1"));
}

TEST_F(Execution, AnEmptyCallableThrowsBadFunctionCall)
{
    CLI::Command::Callable empty;
    // An empty callable is accepted at definition; the error comes only when the command runs.
    interpretor.defineCommand("empty", empty);
    EXPECT_THROW(interpretor.execute("empty"), std::bad_function_call);
}
