// The built-in console commands and their exact texts, and a whole console session compared with its
// transcript.
#include "string/cli/builtins.h"

#include "console_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using Builtins = ConsoleTest;

TEST_F(Builtins, HelpFindsVariablesCommandsAndFolders)
{
    // These two variables are set before any folder is created, while the focus is still the root.
    interpretor.setInt("n", 1);
    CLI::Variable* documented = interpretor.setInt("d", 1);
    CLI::setHelpText(documented, "A documented number.");
    interpretor.createFolder("plain");
    // The path is absolute because creating "plain" moved the focus there; a relative name would
    // nest this folder inside it.
    CLI::Folder* described = interpretor.createFolder("/described");
    CLI::setHelpText(described, "Holds things.");
    // The names in the table are relative, so the focus has to be back at the root before the
    // lines run.
    interpretor.focus = &interpretor.root;
    interpretor.defineCommand("bare x", [] {});
    struct Case
    {
        const char* line;
        const char* output;
    } cases[] = {
        {"help", "help <command/variable/folder>:\nEnter 'ls' or 'list' to list all available commands.\n"
                 "Additionally 'help <variable/command>' will query the respective help entry.\n"},
        {"help ls",
         "ls:\nDisplays the content of the current folder.\nCommands are displayed with a leading "
         "asterisk (ie. '*command'), folders in brackets (ie. '[folder]'), and variables just plain "
         "(ie. 'variable').\n"},
        {"help n", "No help definitions found for variable 'n' of type Integer\n"},
        {"help d", "d (Integer):\nA documented number.\n"},
        {"help bare", "No help definitions found for command 'bare <x>'\n"},
        {"help plain", "No help definitions found for folder 'plain'\n"},
        {"help described", "described:\nHolds things.\n"},
        {"help nothing", "Unable to find requested entry 'nothing'\n"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(console(test.line), test.output) << test.line;
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the text begins with this heading; the rest of the entry is left unchecked.
    EXPECT_EQ(console("help set").rfind("set <variable> <value>:\n", 0), 0u);
}

// Five folders are listed one to a line and seven in rows of three, here 3 + 3 + 1. The global
// commands appear in the listing of the root but not in those of the other folders.
TEST_F(Builtins, ListShowsFoldersOneByOneOrInThrees)
{
    EXPECT_EQ(console("ls"), "-\n *cd <folder> (global)\n *help <command/variable/folder> (global)\n"
                             " *list (global)\n *ls (global)\n *set <variable> <value> (global)\n"
                             " *typeof <variable> (global)\n *unset <variable> (global)\n");
    CLI::Folder* empty = interpretor.createFolder("empty");
    // The new folder has the focus, so the next "list" shows an empty folder: a single dash line.
    EXPECT_EQ(interpretor.focus, empty);
    EXPECT_EQ(console("list"), "-\n");

    interpretor.createFolder("/five");
    // Each creation moves the focus into the new folder, so the siblings need full paths, and the
    // focus is set back to their parent before listing.
    for (const char* name : {"a", "b", "c", "d", "e"})
        interpretor.createFolder(StringTemplate<char>("/five/") + name);
    interpretor.changeFolder("/five");
    EXPECT_EQ(console("ls"), "-\n [a]\n [b]\n [c]\n [d]\n [e]\n-\n");

    interpretor.createFolder("/seven");
    for (const char* name : {"a", "b", "c", "d", "e", "f", "g"})
        interpretor.createFolder(StringTemplate<char>("/seven/") + name);
    interpretor.changeFolder("/seven");
    interpretor.assign("x", "1");
    interpretor.defineCommand("go now", [] {});
    // Variables come first, then commands, then folders, with a dash line between the groups and
    // one at the end.
    EXPECT_EQ(console("ls"), "-\n x\n-\n *go <now>\n-\n [a] [b] [c]\n [d] [e] [f]\n [g]\n-\n");
}

TEST_F(Builtins, SetReportsTheNewValueOrTheFailure)
{
    // The first set creates n as an Integer, which is why "abc" fails on the next line; the vector
    // lines likewise build on each other.
    EXPECT_EQ(console("set n 5"), "n set to 5\n");
    EXPECT_EQ(console("set n abc"), "Assigment failed\n");
    EXPECT_EQ(console("set v 1,2,3"), "v set to (1, 2, 3)\n");
    EXPECT_EQ(console("set v.x 9"), "v set to (9, 2, 3)\n");
    // The letter q leaves the vector as it was and the current value is printed. The letter w
    // stands for a fourth component, which a vector of three lacks, so that line fails.
    EXPECT_EQ(console("set v.q 9"), "v set to (9, 2, 3)\n");
    EXPECT_EQ(console("set v.w 9"), "Failed to update 'v.w'\n");
    EXPECT_EQ(console("set w.x 2"), "Unknown variable: 'w'. Variable must be set for component access\n");
    // The name is cut at its first dot. In "../n" nothing stands before that dot, so the variable
    // looked for has an empty name.
    EXPECT_EQ(console("set ../n 2"), "Unknown variable: ''. Variable must be set for component access\n");
    EXPECT_EQ(console("set ls 1"), "The requested variable name ('ls') is already assigned to a command\n");
}

// 'set name.x value' must not change a write-protected variable through a component.
TEST_F(Builtins, ComponentSetRespectsWriteProtection)
{
    CLI::Variable* locked = interpretor.setString("locked", "kept", CLI::Protection::noAssign, false);
    auto vector = std::make_unique<CLI::VectorVariable<3>>("fixed");
    // The protection is set on the object before it enters the tree, and both flags are combined
    // so that neither assignment nor unset is allowed.
    vector->protection = CLI::Protection::noAssign | CLI::Protection::noUnset;
    CLI::Variable* fixed = interpretor.defineVariable(&interpretor.root, vector.release());
    // A string has no components, yet the answer names the write protection, so that check comes
    // before any look at the component.
    EXPECT_EQ(console("set locked.x changed"), "Variable 'locked' is write-protected\n");
    EXPECT_EQ(console("set fixed.y 4"), "Variable 'fixed' is write-protected\n");
    EXPECT_EQ(console("set locked changed"), "Variable 'locked' is write-protected\n");
    // The values are read back as well, because an error message alone would not prove that
    // nothing was written.
    EXPECT_STREQ(locked->toString().c_str(), "'kept'");
    EXPECT_STREQ(fixed->toString().c_str(), "(0, 0, 0)");
}

TEST_F(Builtins, TypeofNamesTypeAndProtection)
{
    interpretor.setInt("i", 1);
    interpretor.assign("v", "1,2,3");
    // The protection values work as bits: 2 forbids modifying, 1 forbids unsetting, and 3 forbids
    // both. Together with i (1, from setInt) and v (0, from assign) the table covers all four
    // wordings.
    interpretor.setString("w", "", 2, false);
    interpretor.setString("f", "", 3, false);
    interpretor.createFolder("folder");
    // Creating the folder moved the focus into it; from there the relative names below would not
    // be found.
    interpretor.focus = &interpretor.root;
    struct Case
    {
        const char* line;
        const char* output;
    } cases[] = {
        {"typeof i", "i is of type Integer and may be modified but not unset\n"},
        {"typeof v", "v is of type FloatVector[3] and may be modified and/or unset as required\n"},
        {"typeof w", "w is of type String and may be unset but not modified\n"},
        {"typeof f",
         "f is of type String and fully protected (You may neither modify nor unset this variable)\n"},
        {"typeof folder", "'folder' is of type folder\n"},
        {"typeof nothing", "Undefined variable: 'nothing'\n"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(console(test.line), test.output) << test.line;
}

TEST_F(Builtins, CdMovesTheFocusAndAsksForANewPrompt)
{
    CLI::Folder* folder = interpretor.createFolder("folder");
    interpretor.focus = &interpretor.root;
    EXPECT_EQ(console("cd missing"), "Folder does not exist: 'missing'\n");
    // The callback that asks for a new prompt must not run for a failed cd, so the counter stays 0
    // until the one successful move below.
    EXPECT_EQ(focusChanges, 0);
    EXPECT_EQ(console("cd .."), "Can't exit folder. Folder is root\n");
    EXPECT_EQ(console("cd folder"), "");
    EXPECT_EQ(interpretor.focus, folder);
    EXPECT_EQ(focusChanges, 1);
}

TEST_F(Builtins, UnsetPrintsOnlyFailures)
{
    interpretor.setInt("kept", 1);
    interpretor.assign("free", "1");
    EXPECT_EQ(console("unset kept"), "Variable 'kept' is protected\n");
    EXPECT_EQ(console("unset free"), "");
    EXPECT_EQ(console("unset free"), "Variable not defined: 'free'\n");
}

// The steps before the reset disturb the state that the checks look at: the focus and the folder
// tree, the focus stack, and the global commands.
TEST_F(Builtins, ResetReturnsToTheStartState)
{
    interpretor.createFolder("a");
    interpretor.pushFocus(nullptr);
    interpretor.defineGlobalCommand("extra", [] {});
    interpretor.reset();
    EXPECT_EQ(interpretor.focus, &interpretor.root);
    EXPECT_TRUE(interpretor.focus_stack.isEmpty());
    EXPECT_EQ(interpretor.root.folders.count(), 0u);
    // Seven is the number of built-ins: cd, help, list, ls, set, typeof and unset. A count of
    // eight would mean that "extra" survived.
    EXPECT_EQ(interpretor.globalCommands.count(), 7u);
    EXPECT_EQ(interpretor.variableQueryCallback, &CLI::printVariable);
    // The help texts of the built-ins must be there after a reset too, not just the commands.
    EXPECT_NE(CLI::findHelpText(interpretor.globalCommands.find("help")), nullptr);
}

// One console session: every line with what it printed, compared with the recorded transcript.
TEST_F(Builtins, ConsoleSessionMatchesTheTranscript)
{
    // The lines share one state and depend on their order: "count" has to exist before "set count
    // abc" can fail, and the second "unset count" must find it gone. A line added, removed or
    // moved changes the transcript that has to match.
    const char* const lines[] = {
        "help",
        "ls",
        "set count 5",
        "set ratio 2.5",
        "set position (1;2;3)",
        "set color 1,0.5,0.25,1",
        "set title \"Big Track\"",
        "set count abc",
        "set position.z 7",
        "set color.rgb 0.5",
        "set missing.x 1",
        "typeof count",
        "typeof position",
        "typeof color",
        "typeof title",
        "typeof nothing",
        "count",
        "set note \"two\nlines\"",
        "note",
        "unset count",
        "unset count",
        "/map/build",
        "cd map",
        "ls",
        "set name Other",
        "set name.x Other",
        "typeof name",
        "unset name",
        "typeof visible",
        "cd level1/level2",
        "typeof ~",
        "cd ..",
        "cd ~",
        "cd -",
        "cd ../many",
        "ls",
        "set protected 1",
        "unset protected",
        "cd /",
        "cd ..",
        "ls",
    };
    // The tree a document would have built.
    interpretor.createFolder("/map");
    interpretor.createFolder("/map/level1");
    interpretor.createFolder("/map/level1/level2");
    // The handler writes into the fixture's output list, so its text shows up in the transcript
    // like that of a built-in. The command takes one argument; the session runs it without one, so
    // the target arrives empty.
    interpretor.defineCommand("/map/build target", [this](const StringTemplate<char>& target) {
        output.emplace_back(("building '" + target + "'").c_str());
    });
    interpretor.setBool("/map/visible", true);
    // Both flags are set so that the session meets a refusal for a plain set, a component set and
    // an unset of the same variable.
    interpretor.setString("/map/name", "Map", CLI::Protection::noAssign | CLI::Protection::noUnset, false);
    interpretor.createFolder("/many");
    for (const char* name : {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta"})
        interpretor.createFolder(StringTemplate<char>("/many/") + name);
    interpretor.setInt("/many/protected", 3);
    interpretor.focus = &interpretor.root;

    std::string transcript;
    for (const char* line : lines) {
        // Every line is recorded as the typed text, what it printed, and the short path of the
        // focus afterwards. The path makes a silent cd visible.
        transcript += std::string("> ") + line + "\n";
        transcript += console(line);
        transcript += "[" + std::string(interpretor.focus->shortPath().c_str()) + "]\n";
    }
    // Binary mode keeps the line ends of the recorded file as they are, so the comparison is byte
    // for byte on every platform.
    std::ifstream file(VESTREL_FIXTURES "/string/cli/console_transcript.txt", std::ios::binary);
    ASSERT_TRUE(file.is_open());
    std::stringstream expected;
    expected << file.rdbuf();
    EXPECT_EQ(transcript, expected.str());
}
