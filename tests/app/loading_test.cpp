// The roads into the editor, in process with the fake backend and a test document class: "/load",
// drops, "Main/New/", "unload", path changes, names, console lines and scripts.
#include "app/allocation_sweep.h"
#include "shell_support.h"
#include "support/allocation_failure.h"

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iterator>

namespace {

using AppTesting::ShellTest;
using Lines = std::vector<std::string>;

// The rows run in order against one shared state: a later row may rely on a document loaded, or a
// focus left, by an earlier one. Reordering them changes the expected lines.
TEST_F(ShellTest, LoadRoadsPrintAndRegisterAsExpected)
{
    write("a.tst");
    write("b.TST");
    write("fail.tst");
    write("throw.tst");
    write("wander.tst");
    write("halfway.tst");
    write("c.xyz");
    write("noextension");
    write("sub/d.two");
    // Together with the pipe below, this shows that a supported extension on an existing path is
    // not enough: neither a folder nor a pipe counts as a file to load.
    std::filesystem::create_directories(folder / "folder.tst");
    // The link resolves to its target, so loading it after a.tst reports the target's path as
    // already loaded instead of making a second document.
    std::filesystem::create_symlink(folder / "a.tst", folder / "link.tst");
    ::mkfifo((folder / "pipe.tst").c_str(), 0600);
    // In the expected lines "<dir>" stands for the test's own folder. The focus is the one after
    // the load; a load that fails before making a document keeps the earlier one, which is why
    // "/d" repeats.
    struct Case
    {
        const char* argument;
        Lines lines;
        const char* focus;
    };
    // The console's rows drop leading blanks; standard output keeps them.
    const Case cases[] = {
        {"a.tst",
         {"Now processing input '<dir>/a.tst'", "Test Document 'a' loaded from '<dir>/a.tst'"},
         "/a"},
        {"a.tst", {"'<dir>/a.tst' already loaded."}, "/a"},
        {"./sub/../a.tst", {"'<dir>/a.tst' already loaded."}, "/a"},
        {"link.tst", {"'<dir>/a.tst' already loaded."}, "/a"},
        {"b.TST",
         {"Now processing input '<dir>/b.TST'", "Test Document 'b' loaded from '<dir>/b.TST'"},
         "/b"},
        {"sub\\d.two",
         {"Now processing input '<dir>/sub/d.two'", "Test Document 'd' loaded from '<dir>/sub/d.two'"},
         "/d"},
        {"fail.tst",
         {"Now processing input '<dir>/fail.tst'", "Failed to load resource: 'broken file'"},
         "/d"},
        {"throw.tst",
         {"Now processing input '<dir>/throw.tst'", "Failed to load resource: 'thrown text'"},
         "/d"},
        {"missing.tst", {"File not found: 'missing.tst'"}, "/d"},
        {"folder.tst", {"File not found: 'folder.tst'"}, "/d"},
        {"pipe.tst", {"File not found: 'pipe.tst'"}, "/d"},
        {"c.xyz",
         {"Now processing input '<dir>/c.xyz'", "Unsupported file extension: 'xyz'",
          "Supported resource types are:", "Test Document (tst, two)", "Test Document (tst, two)"},
         "/d"},
        {"noextension",
         {"Now processing input '<dir>/noextension'", "Unsupported file extension: ''",
          "Supported resource types are:", "Test Document (tst, two)", "Test Document (tst, two)"},
         "/d"},
        // Its objects remove their folders before what is left of the document's folder goes.
        {"halfway.tst",
         {"Now processing input '<dir>/halfway.tst'",
          "Test Document 'halfway' loaded from '<dir>/halfway.tst'", "tree broken halfway"},
         "/"},
        {"wander.tst",
         {"Now processing input '<dir>/wander.tst'", "Test Document 'wander' loaded from '<dir>/wander.tst'",
          "Focus invalid"},
         "/"},
    };
    // Each load is checked on its printed lines, its focus and the prompt before the next starts,
    // because the next row builds on that state.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.argument);
        App::loadResource(row.argument);
        EXPECT_EQ(printed(), row.lines);
        EXPECT_EQ(focusPath(), row.focus);
        // The prompt shows where the load left the focus, a document refused halfway included.
        EXPECT_STREQ(Engine::console().prompt.c_str(), CLI::interpretor().focus->shortPath().c_str());
    }
    ASSERT_NE(document("a"), nullptr);
    // One show for the first load and one for each of the three repeats: "a.tst", "./sub/../a.tst"
    // and "link.tst".
    EXPECT_EQ(document("a")->shows, Lines({"this", "this", "this", "this"}));
    // Only a, b and d remain. The halfway and wander files print a "loaded" line too, but are gone
    // again by the end of their load.
    EXPECT_EQ(App::loadedResources.size(), 3u);
    EXPECT_EQ(App::resourceByName.count(), 3u);
    // The failing, the throwing and the wandering file left nothing behind.
    EXPECT_EQ(CLI::interpretor().root.folders.find("throw"), nullptr);
    EXPECT_EQ(CLI::interpretor().root.folders.find("fail"), nullptr);
    EXPECT_EQ(CLI::interpretor().root.folders.find("wander"), nullptr);
    EXPECT_EQ(CLI::interpretor().root.folders.find("halfway"), nullptr);
    CLI::Variable* file = CLI::interpretor().lookupVariable("/a/file");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->protection, 3u);
    // A string variable's text includes its single quotes, so they belong to the expected value.
    EXPECT_STREQ(CLI::interpretor().lookupVariable("/a/class")->toString().c_str(), "'Test Document'");
}

// A document's name is its file name without the extension, plus a number where the root already
// has a folder of that name, whoever made that folder. The number is appended, not counted up: a
// second "v2" becomes "v20", not "v3".
TEST_F(ShellTest, NamesTakeSuffixesAndAvoidOtherRootFolders)
{
    CLI::interpretor().createFolder("/extensions");
    // Equal file names in different folders are needed to force a name clash; the same path twice
    // would only be reported as already loaded.
    const std::string files[] = {write("1/base.tst"),     write("2/base.tst"), write("3/base.tst"),
                                 write("extensions.tst"), write("4/v2.tst"),   write("5/v2.tst")};
    for (const std::string& file : files)
        App::loadResource(file.c_str());
    for (const char* name : {"base", "base0", "base1", "extensions0", "v2", "v20"})
        EXPECT_NE(document(name), nullptr) << name;
}

// The lowest free name is taken, not the next after the last one given. After base to base2,
// unloading base0 frees it for file 5, while file 6 gets base3. With base and base1 unloaded,
// files 7 and 8 take those, and file 9 gets base4.
TEST_F(ShellTest, UnloadedNamesAreGivenOutAgain)
{
    struct Step
    {
        const char* line;   // typed at the console, or null to load the file
        const char* file;   // the file loaded
        const char* result; // the loaded document's name
    } steps[] = {
        {nullptr, "1/base.tst", "base"},     {nullptr, "2/base.tst", "base0"},
        {nullptr, "3/base.tst", "base1"},    {nullptr, "4/base.tst", "base2"},
        {"/base0/unload", nullptr, nullptr}, {nullptr, "5/base.tst", "base0"},
        {nullptr, "6/base.tst", "base3"},    {"/base/unload", nullptr, nullptr},
        {"/base1/unload", nullptr, nullptr}, {nullptr, "7/base.tst", "base"},
        {nullptr, "8/base.tst", "base1"},    {nullptr, "9/base.tst", "base4"},
    };
    for (const Step& step : steps) {
        if (step.line) {
            App::executeLine(step.line);
            continue;
        }
        App::loadResource(write(step.file).c_str());
        AppTesting::TestResource* loaded = document(step.result);
        ASSERT_NE(loaded, nullptr) << step.file;
        // Checking the path shows that the name belongs to the file just loaded and not to an
        // older document: the second "base0" must be 5/base.tst, not 2/base.tst.
        EXPECT_EQ(std::string(loaded->fileName.c_str()), (folder / step.file).string());
    }
}

// Dropping several files at once handles each on its own: a missing, unsupported or broken file
// prints its line and the rest go on. Unlike a single load, it neither shows the documents nor
// moves the focus.
TEST_F(ShellTest, SeveralDroppedFilesRegisterWithoutShowingAndKeepTheFocus)
{
    const std::string a = write("a.tst");
    const std::string b = write("b.tst");
    write("c.xyz");
    App::loadResource(a.c_str());
    CLI::interpretor().changeFolder("/");
    // Reading the printed lines also uses them up, so this call drops those of the first load
    // before the drop is compared.
    printed();
    StringArray files;
    explode("a.tst,b.tst,missing.tst,c.xyz,fail.tst", ',', files);
    write("fail.tst");
    App::loadDroppedFiles(files);
    // For a file already loaded, a drop prints the processing line first and adds the document's
    // name, where a single load prints just one line without the name.
    EXPECT_EQ(printed(),
              Lines({"Now processing input '<dir>/a.tst'", "'<dir>/a.tst' already loaded as 'a'.",
                     "Now processing input '<dir>/b.tst'", "Test Document 'b' loaded from '<dir>/b.tst'",
                     "File not found: 'missing.tst'", "Now processing input '<dir>/c.xyz'",
                     "Unsupported file extension: 'xyz'", "Now processing input '<dir>/fail.tst'",
                     "Failed to load resource: 'broken file'"}));
    EXPECT_EQ(focusPath(), "/");
    ASSERT_NE(document("b"), nullptr);
    EXPECT_TRUE(document("b")->shows.empty());
    // This one show comes from the single load at the start; the drop added none.
    EXPECT_EQ(document("a")->shows.size(), 1u);
    EXPECT_TRUE(Engine::console().showInputLine);
    EXPECT_EQ(App::loadedResources.size(), 2u);
}

// A new document sits among the unnamed ones until it gets a file path, and then moves to the
// loaded ones. The counts at each step follow that move.
TEST_F(ShellTest, NewDocumentsAreUnnamedUntilSavedUnderAFreePath)
{
    Engine::MenuEntry entry;
    // The entry's type tag is what makes its attachment usable: the entry at the end carries the
    // same attachment without the tag, and creates nothing.
    entry.attachmentType = &App::resourceClassTag;
    entry.attachment = &documents;
    App::createNewCall(&entry);
    App::createNewCall(&entry);
    EXPECT_EQ(printed(), Lines({"Test Document 'new_test' created", "Test Document 'new_test0' created"}));
    EXPECT_EQ(focusPath(), "/new_test0");
    EXPECT_EQ(App::unnamedResources.size(), 2u);
    EXPECT_TRUE(App::loadedResources.empty());
    // Shown once, on its own creation; creating the second document did not show it again.
    EXPECT_EQ(document("new_test")->shows, Lines({"this"}));

    const std::string a = write("a.tst");
    App::loadResource(a.c_str());
    AppTesting::TestResource* fresh = document("new_test");
    EXPECT_THROW(fresh->setFileName(a.c_str()), Except::Program::UniquenessViolation);
    // The refused path changed nothing: both new documents are still unnamed, and the one
    // registered path is that of a.tst.
    EXPECT_EQ(App::unnamedResources.size(), 2u);
    EXPECT_EQ(App::resourceByFile.count(), 1u);
    const std::string saved = (folder / "saved.tst").string();
    fresh->setFileName(saved.c_str());
    // A successful save moves one document across: unnamed goes from 2 to 1, and registered paths
    // and loaded documents from 1 to 2.
    EXPECT_EQ(App::unnamedResources.size(), 1u);
    EXPECT_EQ(App::resourceByFile.count(), 2u);
    EXPECT_EQ(App::loadedResources.size(), 2u);
    // Saving changes the file but not the folder: the document is still found under /new_test
    // although its file is now saved.tst.
    EXPECT_EQ(std::string(CLI::interpretor().lookupVariable("/new_test/file")->toString().c_str()),
              "'" + saved + "'");
    // Saved documents are told of focus moves; unnamed ones are not.
    App::refreshFocusDisplay();
    EXPECT_EQ(fresh->focusChanges, 1u);
    EXPECT_EQ(document("new_test0")->focusChanges, 0u);

    Engine::MenuEntry foreign;
    foreign.attachment = &documents;
    App::createNewCall(&foreign);
    // Still only new_test0, so the untagged entry added nothing.
    EXPECT_EQ(App::unnamedResources.size(), 1u);
}

// The command is run by its full path, so a document can be unloaded while the focus is elsewhere.
// Only a focus within the document has to move, since its folder disappears.
TEST_F(ShellTest, UnloadMovesTheFocusOnlyFromInsideTheDocument)
{
    App::loadResource(write("a.tst").c_str());
    App::loadResource(write("b.tst").c_str());
    CLI::Interpretor& cli = CLI::interpretor();
    cli.changeFolder("/b");
    printed();
    EXPECT_TRUE(App::executeLine("/a/unload"));
    EXPECT_EQ(printed(), Lines({"'a' unloaded"}));
    EXPECT_EQ(focusPath(), "/b");
    EXPECT_EQ(document("a"), nullptr);
    EXPECT_EQ(cli.root.folders.find("a"), nullptr);
    EXPECT_EQ(App::loadedResources.size(), 1u);
    // A subfolder counts as inside: the focus cannot stay in /b/sub once /b is gone, so it falls
    // back to the root.
    cli.changeFolder("/b/sub");
    App::executeLine("/b/unload");
    EXPECT_EQ(focusPath(), "/");
    EXPECT_TRUE(App::resourceByFile.count() == 0 && App::loadedResources.empty());
    // The prompt is a stored text, so it must be refreshed along with the focus or it would still
    // name the removed folder.
    EXPECT_STREQ(Engine::console().prompt.c_str(), cli.focus->shortPath().c_str());
    // Outside any document the command is not there; called directly it does nothing.
    App::unloadCall();
}

// A line with an equals sign is run as a set, whether or not it already starts with "set". Blanks
// and line ends around name and value are dropped, so "  set count= 5 \r\n" gives "5". Without a
// name or a value, nothing is defined.
TEST_F(ShellTest, ConsoleLinesWithEqualsBecomeSetStatements)
{
    struct Case
    {
        const char* line;
        const char* variable;
        const char* value; // null: no such variable afterwards
    };
    const Case cases[] = {
        {"name = two words", "name", "'two words'"}, {"  set count= 5 \r\n", "count", "5"},
        {"quoted = 'a b'", "quoted", "'a b'"},       {" = 3", "empty", nullptr},
        {"novalue =   ", "novalue", nullptr},        {"vector = 1,2,3", "vector", "(1, 2, 3)"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.line);
        App::executeLine(row.line);
        CLI::Variable* variable = CLI::interpretor().lookupVariable(row.variable);
        // For a row without a value, the lookup itself must find nothing.
        if (!row.value) {
            EXPECT_EQ(variable, nullptr);
            continue;
        }
        ASSERT_NE(variable, nullptr);
        EXPECT_STREQ(variable->toString().c_str(), row.value);
    }
    printed();
    App::executeLine("nosuchcommand");
    // Exactly one line: an unknown command is reported once, and the sets before it were cleared
    // from the output above.
    EXPECT_EQ(printed().size(), 1u);
    App::executeLine("name");
    // A variable's name alone prints its value; this one was set by the first row of the table.
    EXPECT_EQ(printed(), Lines({"name: 'two words'"}));
}

// Covers line ends, lines that fail, a script that loads itself and the limit on nesting. A failed
// line does not end the script: "second" is set although an unknown command stands before it.
TEST_F(ShellTest, ScriptsRunLineByLineAndRefuseRecursion)
{
    write("crlf.script", "first = 1\r\n// a comment\r\nnosuchcommand\r\nsecond = 2\r\n");
    App::loadResource("crlf.script");
    EXPECT_EQ(printed().front(), "Now processing input '<dir>/crlf.script'");
    // The text is exactly "1", so the carriage return of the script's line end did not get into
    // the value.
    EXPECT_STREQ(CLI::interpretor().lookupVariable("/first")->toString().c_str(), "1");
    EXPECT_STREQ(CLI::interpretor().lookupVariable("/second")->toString().c_str(), "2");

    write("self.SCRIPT", "/load self.SCRIPT\n");
    App::loadResource("self.SCRIPT");
    const Lines self = printed();
    // Searched for rather than compared at a fixed place, as the script's own lines are printed
    // around it.
    EXPECT_NE(
        std::find(self.begin(), self.end(), "Error: Script file '<dir>/self.SCRIPT' is already running"),
        self.end());

    // level1 runs level2 and so on; level17 would be the seventeenth script.
    for (int level = 1; level <= 17; ++level)
        write("level" + std::to_string(level) + ".script",
              "depth = " + std::to_string(level) + "\n/load level" + std::to_string(level + 1) + ".script\n");
    App::loadResource("level1.script");
    const Lines nested = printed();
    // Each level sets the depth before it loads the next, so the last value tells how deep it got:
    // level 16 ran, and level 17 was refused before its first line.
    EXPECT_STREQ(CLI::interpretor().lookupVariable("/depth")->toString().c_str(), "16");
    EXPECT_NE(std::find(nested.begin(), nested.end(), "Error: Script nesting is limited to 16 levels"),
              nested.end());
    // The refusal stops only the innermost load; each of the 16 running scripts still reaches its
    // end and says so.
    EXPECT_EQ(std::count(nested.begin(), nested.end(), "Script execution finished"), 16);
}

// A line of a script that cannot be read or run for lack of memory stops the script with a line naming
// it: the lines before it ran, none after it. One allocation of the load after another fails; where the
// script had not begun, its load fails as any other does, and once every line ran it is done.
TEST_F(ShellTest, AScriptThatRunsOutOfMemoryStopsWithALineNamingIt)
{
    write("three.script", "first = 1\nsecond = 2\nthird = 3\n");
    const std::string began = "Executing script file '<dir>/three.script'";
    const std::string stopped =
        "Error: Out of memory in script file '<dir>/three.script'; the rest of it was skipped";
    const std::string refused = "Failed to load resource: 'out of memory'";
    const char* const names[] = {"/first", "/second", "/third"};
    const auto has = [](const Lines& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    // Run n makes the n-th allocation of the load fail. There is no upper bound because the loop
    // ends itself once n exceeds the number of allocations the load makes.
    for (std::uint64_t failing = 1;; ++failing) {
        SCOPED_TRACE("allocation " + std::to_string(failing));
        // Reset before arming, so each run starts with "0" in all three variables and a value left
        // by the previous run cannot pass for a line that ran.
        for (const char* name : names)
            App::executeLine((std::string(name) + " = 0").c_str());
        printed();
        AllocationFailure::arm(failing);
        App::loadResource("three.script");
        // Disarmed straight after the load, so that the test's own allocations below, such as the
        // copied lines, neither fail nor count.
        AllocationFailure::disarm();
        const Lines lines = printed();
        // The lines that ran, in order: "", "1", "12" or "123".
        std::string ran;
        // Each script line stores its own number, so joining the values that are no longer "0"
        // shows which lines ran: "12" means the first two did and the third did not.
        for (const char* name : names)
            if (std::string value = CLI::interpretor().lookupVariable(name)->toString().c_str(); value != "0")
                ran += value;
        ASSERT_FALSE(lines.empty());
        // Nothing failed, so the load made fewer allocations than the number armed. This is the
        // undisturbed run: it must finish fully, and it ends the sweep.
        if (!AllocationFailure::failed()) {
            EXPECT_EQ(lines.back(), "Script execution finished");
            EXPECT_EQ(ran, "123");
            break;
        }
        // Only a prefix is allowed. A result like "13" or "2" would mean that a line ran after one
        // that had been lost.
        EXPECT_TRUE(std::string("123").starts_with(ran)) << ran;
        if (has(lines, stopped)) {
            EXPECT_EQ(lines.back(), stopped);
            EXPECT_EQ(std::count(lines.begin(), lines.end(), stopped), 1);
        } else if (has(lines, began)) {
            // The script began and was not stopped, so the failure came outside its lines: all
            // three must have run, and the load must not be reported as failed as well.
            EXPECT_FALSE(has(lines, refused)) << testing::PrintToString(lines);
            EXPECT_EQ(ran, "123");
        } else {
            EXPECT_EQ(lines.back(), refused);
            EXPECT_EQ(ran, "");
        }
        // One broken case is enough; going on would repeat much the same failure for the
        // allocations that follow.
        if (HasFailure())
            break;
    }
}

// A new document whose window cannot be opened goes with the line that says why, one allocation of its
// load failing after another: nothing escapes the load and the document is gone, with the lines of the
// load but for any that found no memory, and at most one line saying what failed (none where that line
// itself found no memory).
TEST_F(ShellTest, ADocumentWithoutItsWindowGoesWhateverMemoryIsLeft)
{
    write("windowless.tst");
    // Built once, outside the armed stretch, so that making the argument is not among the
    // allocations that are failed.
    const StringTemplate<char> argument = "windowless.tst";
    App::loadResource(argument);
    // The undisturbed load comes first and serves as the pattern that each later run is compared
    // with.
    const Lines clean = printed();
    ASSERT_EQ(clean.back(), "'windowless' unloaded: its window could not be opened");
    // Recognises the two kinds of line that may report the lack of memory; they are taken out
    // before the rest is compared with the undisturbed run.
    const auto failure = [](const std::string& line) {
        return line == "Failed to load resource: 'out of memory'" ||
               line.starts_with("'windowless' unloaded: out of memory while ");
    };
    for (std::uint64_t failing = 1;; ++failing) {
        SCOPED_TRACE("allocation " + std::to_string(failing));
        AllocationFailure::arm(failing);
        try {
            // Caught here so that an escaping exception is recorded with its allocation number and
            // the disarming below is still reached.
            App::loadResource(argument);
        } catch (const std::bad_alloc&) {
            ADD_FAILURE() << "the load raised std::bad_alloc";
        }
        AllocationFailure::disarm();
        const Lines lines = printed();
        // The document must be gone for the next run as well: a leftover would hold the name, and
        // the next one would load as "windowless0" with different lines.
        EXPECT_EQ(document("windowless"), nullptr);
        EXPECT_EQ(CLI::interpretor().root.folders.find("windowless"), nullptr);
        Lines kept;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(kept), std::not_fn(failure));
        // What remains after removing the failure lines may lack some lines of the undisturbed run
        // but must not add any.
        EXPECT_TRUE(AllocationSweep::leavesOut(clean, kept)) << testing::PrintToString(lines);
        EXPECT_LE(std::count_if(lines.begin(), lines.end(), failure), 1) << testing::PrintToString(lines);
        if (!AllocationFailure::failed()) {
            // The last run matches the first exactly, so the failed runs in between left nothing
            // behind that changes a load.
            EXPECT_EQ(lines, clean);
            break;
        }
        if (HasFailure())
            break;
    }
}

// Six commands share the prefix "zz": five are listed and "(...)" stands for the rest. The input
// stays "zz" because the names differ in their next letter.
TEST_F(ShellTest, TabPrintsAtMostFiveCandidates)
{
    CLI::Interpretor& cli = CLI::interpretor();
    for (const char* name : {"/zza", "/zzb", "/zzc", "/zzd", "/zze", "/zzf"})
        cli.defineCommand(name, [] {});
    Engine::ConsoleWindow& console = Engine::console();
    console.setInputLine("zz");
    App::completeInput();
    EXPECT_EQ(printed(), Lines({"zza", "zzb", "zzc", "zzd", "zze", "(...)", "--"}));
    EXPECT_STREQ(console.keyboard.text, "zz");

    write("models/one.tst");
    write("models/other file.tst");
    write("models/skip.txt");
    // The backslash in the input becomes a slash. Both matches share only "o", so nothing more is
    // filled in, and they are listed without their folder.
    console.setInputLine("/load models\\o");
    App::completeInput();
    EXPECT_EQ(printed(), Lines({"one.tst", "other file.tst", "--"}));
    EXPECT_STREQ(console.keyboard.text, "/load models/o");
    console.setInputLine("/load models/on");
    App::completeInput();
    EXPECT_STREQ(console.keyboard.text, "/load models/one.tst");
    console.setInputLine("/load models/ot");
    App::completeInput();
    // The only match contains a blank, so the whole path is put in quotes; otherwise it would read
    // as two arguments.
    EXPECT_STREQ(console.keyboard.text, "/load \"models/other file.tst\"");
}

// Each variable is handled on its own, so a protected one gives a message and the others still go
// through.
TEST_F(ShellTest, CopyAndMoveRespectProtection)
{
    CLI::Interpretor& cli = CLI::interpretor();
    cli.createFolder("/from");
    cli.setString("/from/a", "one", 0, true);
    cli.setInt("/from/b", 2);
    // Can be copied but not removed, so it passes the copy silently and causes the second message
    // of the move.
    cli.setString("/from/kept", "stays", CLI::Protection::noUnset, true);
    cli.createFolder("/to");
    // Stands in the way of /from/b: the copy cannot assign to it.
    cli.setString("/to/b", "fixed", CLI::Protection::noAssign, true);
    cli.changeFolder("/");
    printed();
    App::executeLine("cp /from /to");
    EXPECT_EQ(printed(), Lines({"Failed to set '/to/b'"}));
    EXPECT_STREQ(cli.lookupVariable("/to/a")->toString().c_str(), "'one'");
    EXPECT_STREQ(cli.lookupVariable("/to/kept")->toString().c_str(), "'stays'");

    App::executeLine("mv /from /to");
    const Lines moved = printed();
    // Checked with an assertion because the next lines index both entries.
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[0], "Failed to set '/to/b'");
    // Finding the text at position 0 is a test for a prefix; the reason in parentheses is left
    // open.
    EXPECT_EQ(moved[1].rfind("Failed to unset '/from/kept' (", 0), 0u) << moved[1];
    EXPECT_EQ(cli.lookupVariable("/from/a"), nullptr);
    // A variable that could not be set at the destination is not removed from the origin, so a
    // refused move does not lose its value.
    EXPECT_NE(cli.lookupVariable("/from/b"), nullptr);
    EXPECT_NE(cli.lookupVariable("/from/kept"), nullptr);

    // Refused up front: setting each variable and then unsetting it in the same folder would
    // delete it.
    App::executeLine("mv /to /to");
    EXPECT_EQ(printed(), Lines({"Origin and destination are the same folder"}));
    App::executeLine("cp /nowhere /to");
    EXPECT_EQ(printed().at(0).rfind("Origin '/nowhere' invalid (", 0), 0u);
}

} // namespace
