// The command tree: the focus and its stack, the walk of paths, folder creation and removal, the path
// texts and the help-text table.
#include "string/cli/interpretor.h"

#include "console_fixture.h"

#include <gtest/gtest.h>

using CLI::Folder;

// Tests the command tree through one shared interpreter, the same object that CLI::interpretor()
// returns. A typical test builds the chain /a/b/c/d, places the focus by assigning it directly,
// then checks returned pointers, the focus and errorText after each call. Relative paths start at
// the focus, and creating a folder moves the focus into it, so the tests use absolute paths or set
// the focus again before a relative lookup. Tables of cases share one tree unless a case changes
// it, as removal does.
class Interpretor : public ConsoleTest
{
protected:
    // The folders a/b/c/d below the root; the focus returns to the root.
    void makeChain()
    {
        interpretor.createFolder("/a");
        interpretor.createFolder("/a/b");
        interpretor.createFolder("/a/b/c");
        interpretor.createFolder("/a/b/c/d");
        interpretor.focus = &interpretor.root;
    }
    // Returns null when the path does not resolve, and also for "/", so the root has to be reached
    // as &interpretor.root. A failed lookup also writes errorText, so check a message before
    // calling this again.
    Folder* folder(const char* path) { return interpretor.lookupFolder(path); }
};

TEST_F(Interpretor, StartsAtTheRootWithOnlyTheBuiltins)
{
    EXPECT_EQ(interpretor.focus, &interpretor.root);
    EXPECT_FALSE(interpretor.focusParent());
    EXPECT_TRUE(interpretor.focus_stack.isEmpty());
    // The exact number of builtins: adding or removing a global command means changing it here.
    EXPECT_EQ(interpretor.globalCommands.count(), 7u);
    EXPECT_EQ(interpretor.root.folders.count(), 0u);
    EXPECT_EQ(&CLI::interpretor(), &interpretor);
}

TEST_F(Interpretor, FocusStackSavesAndRestores)
{
    makeChain();
    Folder* b = folder("/a/b");
    // A null push saves the current focus without moving it. The stack then holds root twice after
    // the push of b, which is why two pops follow and both give the root.
    interpretor.pushFocus(nullptr);
    EXPECT_EQ(interpretor.focus, &interpretor.root);
    interpretor.pushFocus(b);
    EXPECT_EQ(interpretor.focus, b);
    // Moving to the parent changes only the focus; the saved entries stay, so the next pop still
    // restores the root.
    EXPECT_TRUE(interpretor.focusParent());
    EXPECT_EQ(interpretor.focus, folder("/a"));
    interpretor.popFocus();
    EXPECT_EQ(interpretor.focus, &interpretor.root);
    interpretor.popFocus();
    EXPECT_EQ(interpretor.focus, &interpretor.root);
}

TEST_F(Interpretor, PoppingAnEmptyFocusStackIsFatal)
{
    // The death test runs the statement in a child process and matches its error output as a
    // regular expression, hence the escaped parentheses. Rewording the asserted condition in
    // popFocus breaks this match.
    EXPECT_DEATH(interpretor.popFocus(), "focus_stack.isNotEmpty\\(\\)\\] evaluates to false");
}

TEST_F(Interpretor, PathsResolveFromTheFocus)
{
    makeChain();
    Folder* a = folder("/a");
    Folder* b = folder("/a/b");
    interpretor.focus = b;
    // All paths are resolved with the focus on /a/b. "~" climbs to the top-level folder, not just
    // one level: "c/d/~" gives /a, where ".." would give /a/b/c. Spaces around a segment are
    // ignored, and so is the empty segment in "c//d".
    struct Case
    {
        const char* path;
        Folder* expected;
    } cases[] = {
        {"..", a},
        {"~", a},
        {"-", a},
        {".", b},
        {"c", folder("/a/b/c")},
        {"/a", a},
        {"/", nullptr},
        {"./c/../c/d", folder("/a/b/c/d")},
        {" c / d ", folder("/a/b/c/d")},
        {"c//d", folder("/a/b/c/d")},
        {"c/d/~", a},
        {"missing", nullptr},
    };
    for (const Case& test : cases) {
        interpretor.focus = b;
        EXPECT_EQ(interpretor.lookupFolder(test.path), test.expected) << test.path;
    }
    // From a top-level folder "~" stays where it is instead of climbing to the root.
    interpretor.focus = a;
    EXPECT_EQ(folder("~"), a);
}

TEST_F(Interpretor, FailedStepsExplainThemselves)
{
    makeChain();
    // The focus is the root here, so both upward steps fail. For "a/nope/x" the message names the
    // first segment that does not resolve, not the last one.
    struct Case
    {
        const char* path;
        const char* error;
    } cases[] = {
        {"..", "Can't exit folder. Folder is root"},
        {"~", "Can't exit folder. Folder is root"},
        {"a/nope/x", "Folder does not exist: 'nope'"},
        {"", "No segments given in ''"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(interpretor.lookupFolder(test.path), nullptr) << test.path;
        EXPECT_STREQ(interpretor.errorText.c_str(), test.error);
    }
    // An empty path fails here even with taken names allowed, and with another text than
    // lookupFolder gives for it.
    EXPECT_FALSE(interpretor.lookupPath("", true));
    EXPECT_STREQ(interpretor.errorText.c_str(), "Path empty");
    EXPECT_FALSE(interpretor.lookupPath("../x", true));
    EXPECT_STREQ(interpretor.errorText.c_str(), "Unable to resolve parent folder");
}

TEST_F(Interpretor, LookupPathSanitizesTheNameAndRefusesTakenNames)
{
    // With false as second argument the last segment is meant for a new object: it is sanitized,
    // and a name already used by a variable or command is refused. With true, as further down, an
    // existing name is accepted and the lookup record is filled with what was found.
    ASSERT_TRUE(interpretor.lookupPath("my var-1", false));
    EXPECT_STREQ(interpretor.pathTokens.last().c_str(), "my_var_1");
    interpretor.setInt("count", 1);
    interpretor.defineCommand("run", [] {});
    EXPECT_FALSE(interpretor.lookupPath("count", false));
    EXPECT_STREQ(interpretor.errorText.c_str(), "Variable 'count' already defined");
    EXPECT_FALSE(interpretor.lookupPath("run", false));
    EXPECT_STREQ(interpretor.errorText.c_str(), "Command 'run' already defined");
    ASSERT_TRUE(interpretor.lookupPath("count", true));
    EXPECT_NE(interpretor.lookup.variable, nullptr);
    EXPECT_EQ(interpretor.lookup.folder, &interpretor.root);
}

TEST_F(Interpretor, ANameMayBeAVariableACommandAndAFolderAtOnce)
{
    interpretor.setInt("x", 1);
    interpretor.defineCommand("x", [] {});
    ASSERT_NE(interpretor.createFolder("x"), nullptr);
    // createFolder left the focus inside the new x, which is empty, so the relative lookups below
    // would miss all three.
    interpretor.focus = &interpretor.root;
    EXPECT_NE(interpretor.lookupVariable("x"), nullptr);
    EXPECT_NE(interpretor.lookupCommand("x"), nullptr);
    EXPECT_NE(interpretor.lookupFolder("x"), nullptr);
}

TEST_F(Interpretor, GlobalCommandsAreFoundOnlyByASingleSegment)
{
    makeChain();
    interpretor.focus = folder("/a/b");
    EXPECT_EQ(interpretor.lookupCommand("ls"), interpretor.globalCommands.find("ls"));
    // A path with a folder in it does not fall back to the builtins, even though c exists below
    // the focus.
    EXPECT_EQ(interpretor.lookupCommand("c/ls"), nullptr);
    EXPECT_EQ(interpretor.lookupCommand(""), nullptr);
}

TEST_F(Interpretor, CreateFolderMovesTheFocusUnlessTheNameIsTaken)
{
    Folder* created = interpretor.createFolder("doc");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(interpretor.focus, created);
    EXPECT_EQ(created->parent, &interpretor.root);
    interpretor.focus = &interpretor.root;
    EXPECT_EQ(interpretor.createFolder("doc"), nullptr);
    EXPECT_EQ(interpretor.focus, &interpretor.root);
    // Missing folders on the way are not created; the call returns null.
    EXPECT_EQ(interpretor.createFolder("missing/doc"), nullptr);
}

TEST_F(Interpretor, RemovingAFolderMovesAFocusInsideItToItsParent)
{
    struct Case
    {
        const char* focus;
        const char* removed;
        const char* expectedFocus;
        bool removes;
    } cases[] = {
        {"/a/b/c/d", "/a/b", "/a", true},
        {"/a/b/c/d", "/a/x", "/a", false}, // a missing name still moves the focus (intended)
        {"/a/b/c", "/a/b/c/d", "/a/b/c", true},
        {"/a/b", "/a/b/c", "/a/b", true},
    };
    for (const Case& test : cases) {
        interpretor.reset();
        makeChain();
        // x2 begins with the name removed in the second case, so a lookup that accepted a prefix
        // would wrongly report a removal.
        interpretor.createFolder("/a/x2");
        interpretor.focus = folder(test.focus);
        EXPECT_EQ(interpretor.removeFolder(test.removed), test.removes) << test.removed;
        EXPECT_EQ(interpretor.focus, folder(test.expectedFocus)) << test.removed;
    }
}

TEST_F(Interpretor, FolderEraseDeletesTheSubtree)
{
    makeChain();
    // Erasing null is allowed and does nothing.
    Folder::erase(nullptr);
    Folder* b = folder("/a/b");
    interpretor.focus = folder("/a/b/c/d");
    Folder::erase(b);
    EXPECT_EQ(interpretor.focus, folder("/a"));
    EXPECT_EQ(folder("/a")->folders.count(), 0u);
    EXPECT_EQ(folder("/a/b"), nullptr);
}

// A removed folder leaves no saved focus pointing at it.
TEST_F(Interpretor, RemovingAFolderRepairsTheFocusStack)
{
    makeChain();
    interpretor.pushFocus(folder("/a/b/c/d"));
    interpretor.pushFocus(folder("/a/b"));
    interpretor.pushFocus(folder("/a"));
    ASSERT_TRUE(interpretor.removeFolder("/a/b"));
    // The stack held root, d and b, with the focus on /a. Removal redirects the entries for d and
    // b to /a instead of dropping them, so three pushes still match three pops: /a, /a, root.
    interpretor.popFocus();
    EXPECT_EQ(interpretor.focus, folder("/a"));
    interpretor.popFocus();
    EXPECT_EQ(interpretor.focus, folder("/a"));
    interpretor.popFocus();
    EXPECT_EQ(interpretor.focus, &interpretor.root);
}

TEST_F(Interpretor, ChangeFolderFollowsThePath)
{
    makeChain();
    EXPECT_TRUE(interpretor.changeFolder("a/b"));
    EXPECT_EQ(interpretor.focus, folder("/a/b"));
    // An empty path succeeds and keeps the focus, and "/" below reaches the root, although
    // lookupFolder returns null for both.
    EXPECT_TRUE(interpretor.changeFolder(""));
    EXPECT_EQ(interpretor.focus, folder("/a/b"));
    EXPECT_FALSE(interpretor.changeFolder("nope"));
    EXPECT_STREQ(interpretor.errorText.c_str(), "Folder does not exist: 'nope'");
    EXPECT_EQ(interpretor.focus, folder("/a/b"));
    EXPECT_TRUE(interpretor.changeFolder("/"));
    EXPECT_EQ(interpretor.focus, &interpretor.root);
}

TEST_F(Interpretor, PathTextsNeverStartWithASlash)
{
    makeChain();
    // The short path keeps the last three names: a/b/c is shown whole, while a/b/c/d loses its
    // first name to "(...)".
    struct Case
    {
        const char* folder;
        const char* path;
        const char* shortPath;
    } cases[] = {
        {"/", "", ""},
        {"/a", "a", "a"},
        {"/a/b/c", "a/b/c", "a/b/c"},
        {"/a/b/c/d", "a/b/c/d", "(...)/b/c/d"},
    };
    for (const Case& test : cases) {
        // Only "/" has its terminator at index 1; it needs the root's address because folder("/")
        // returns null.
        const Folder* target = test.folder[1] == 0 ? &interpretor.root : folder(test.folder);
        ASSERT_NE(target, nullptr);
        EXPECT_STREQ(target->path().c_str(), test.path);
        EXPECT_STREQ(target->shortPath().c_str(), test.shortPath);
    }
}

TEST(SanitizeName, ReplacesEverythingButLettersDigitsAndUnderscores)
{
    // Each byte outside the allowed set becomes one underscore, so the length stays nine: the dot
    // and the non-ASCII byte give the two at the end.
    StringTemplate<char> name("a b-c_9.\xE4");
    CLI::sanitizeName(name);
    EXPECT_STREQ(name.c_str(), "a_b_c_9__");
}

// An object's help text goes with it, so a new object at the same address starts without one.
TEST_F(Interpretor, HelpTextsLeaveWithTheirObjects)
{
    makeChain();
    Folder* c = folder("/a/b/c");
    CLI::Variable* variable = interpretor.setInt("/a/b/c/n", 1);
    CLI::Command* command = interpretor.defineCommand("/a/b/c/run", [] {});
    CLI::setHelpText(c, "folder help");
    CLI::setHelpText(variable, "variable help");
    CLI::setHelpText(command, "command help");
    // Counted after the three texts are set, so the removal has to give back exactly the folder's,
    // the variable's and the command's.
    const unsigned before = CLI::helpTexts().count();
    ASSERT_NE(CLI::findHelpText(variable), nullptr);
    ASSERT_TRUE(interpretor.removeFolder("/a/b/c"));
    EXPECT_EQ(CLI::helpTexts().count(), before - 3);
    // c and variable now point to deleted objects and serve only as keys for the search; they must
    // not be dereferenced.
    EXPECT_EQ(CLI::findHelpText(c), nullptr);
    EXPECT_EQ(CLI::findHelpText(variable), nullptr);
    // A command holds its text itself: a new one starts without any.
    EXPECT_EQ(CLI::findHelpText(interpretor.defineCommand("/a/b/again", [] {})), nullptr);

    CLI::Variable* unset = interpretor.assign("temporary", "1");
    CLI::setHelpText(unset, "gone soon");
    ASSERT_TRUE(interpretor.unset("temporary"));
    // Unsetting a single variable drops its text too, without any folder being removed.
    EXPECT_EQ(CLI::findHelpText(unset), nullptr);
}
