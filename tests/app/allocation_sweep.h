// Shared by the editor's sweeps that fail one allocation of a load or a save after another: what a
// document looks like to the user (its console tree with every value) and where the registries hold it,
// beside the sweep itself. For the programs that link tests/support/allocation_failure.cpp.
#pragma once

#include "app/shell.h"
#include "general/replacement_file.h"
#include "string/cli/interpretor.h"
#include "support/allocation_sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace AllocationSweep {

using Lines = std::vector<std::string>;

// The printed lines, one per entry.
inline Lines linesOf(const std::string& text)
{
    Lines lines;
    for (std::size_t begin = 0, end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
        lines.push_back(text.substr(begin, end - begin));
    return lines;
}

// Every variable with its value, every command and every folder below the folder, depth first.
inline void listTree(const CLI::Folder& folder, const std::string& prefix, Lines& lines)
{
    for (const CLI::Variable* variable : folder.variables)
        lines.push_back(prefix + variable->name.c_str() + " = " + variable->toString().c_str());
    for (const CLI::Command* command : folder.commands)
        lines.push_back(prefix + "[" + command->name.c_str() + "]");
    for (const CLI::Folder* child : folder.folders) {
        lines.push_back(prefix + child->name.c_str() + "/");
        listTree(*child, prefix + child->name.c_str() + "/", lines);
    }
}

inline Lines treeOf(const char* path)
{
    Lines lines;
    if (const CLI::Folder* folder = CLI::interpretor().lookupFolder(path))
        listTree(*folder, "", lines);
    return lines;
}

// The lines only one of the trees holds, each marked with the tree's sign.
inline std::string difference(const Lines& tree, const Lines& other)
{
    std::string text;
    for (const auto& [from, to, sign] : {std::tuple{&tree, &other, '+'}, std::tuple{&other, &tree, '-'}})
        for (const std::string& line : *from)
            if (std::find(to->begin(), to->end(), line) == to->end())
                text += std::string(" ") + sign + line;
    return text;
}

// An edit that ran out of memory leaves the document's tree of before it, or of after it.
inline void expectOneOf(const Lines& tree, const Lines& before, const Lines& after)
{
    EXPECT_TRUE(tree == before || tree == after) << "beside the tree before: " << difference(tree, before)
                                                 << "\nbeside the tree after: " << difference(tree, after);
}

// Where the registries hold the document of that name and path: by name, by file, among the loaded.
struct TRegistration
{
    App::Resource* byName = nullptr;
    App::Resource* byFile = nullptr;
    bool listed = false;
    bool hasFolder = false;

    bool operator==(const TRegistration&) const = default;
};

inline TRegistration registrationOf(const char* name, const std::string& path)
{
    TRegistration found;
    App::resourceByName.query(name, found.byName);
    App::resourceByFile.query(path.c_str(), found.byFile);
    for (App::Resource* resource : App::loadedResources)
        found.listed |= resource == found.byFile && resource != nullptr;
    found.hasFolder = CLI::interpretor().root.folders.find(name) != nullptr;
    return found;
}

// Whether every line of part stands in whole, in the same order: the lines of a call that left out those
// it had no memory for.
inline bool leavesOut(const Lines& whole, const Lines& part)
{
    auto at = whole.begin();
    for (const std::string& line : part) {
        at = std::find(at, whole.end(), line);
        if (at == whole.end())
            return false;
        ++at;
    }
    return true;
}

// The document a sweep runs beside, which no run may change: its place in the registries and its console
// tree with every value, as the user's edit left them.
class Bystander
{
public:
    Bystander() = default;
    Bystander(std::string name, std::string path)
        : name(std::move(name)), path(std::move(path)),
          registration(registrationOf(this->name.c_str(), this->path)),
          tree(treeOf(("/" + this->name).c_str()))
    {
    }

    void expectUnchanged() const
    {
        EXPECT_FALSE(tree.empty()) << name << " was taken before it was there";
        EXPECT_EQ(registrationOf(name.c_str(), path), registration) << name;
        EXPECT_EQ(treeOf(("/" + name).c_str()), tree) << name;
    }

private:
    std::string name;
    std::string path;
    TRegistration registration;
    Lines tree;
};

// A file that a sweep loads again and again, and the check of each load: the document is loaded whole
// (its tree that of a load with enough memory, its lines those of that load but for any that memory ran
// out for, the focus in its folder) and unloaded again, or gone with its one line, nothing of it kept and
// the focus at the root; nothing of the load stays on the focus stack. The lines come from said, as the
// test shows them; a load whole but for a part that memory ran out for may add the lines that excused
// accepts, each naming that part.
class SweptLoad
{
public:
    SweptLoad(std::string name, std::string path, std::function<Lines()> said,
              std::function<bool(const std::string&)> excused = {})
        : name(std::move(name)), path(std::move(path)), said(std::move(said)), excused(std::move(excused))
    {
    }

    // Loads the file with enough memory and takes what it shows, then unloads it; the lines of the
    // unload go. The first load goes before, since it may say what later ones do not (a texture that
    // the process looks for once).
    void takeClean()
    {
        App::loadResource(path.c_str());
        unload();
        App::loadResource(path.c_str());
        wholeLines = said();
        wholeTree = treeOf(("/" + name).c_str());
        whole = registrationOf(name.c_str(), path);
        ASSERT_NE(whole.byName, nullptr) << testing::PrintToString(wholeLines);
        ASSERT_FALSE(wholeTree.empty());
        unload();
    }
    const Lines& cleanLines() const { return wholeLines; }

    // Loads the file with the allocation numbered failing made to fail (0: none) and checks what the
    // load left; whether the allocation failed.
    bool loadFailingAt(std::uint64_t failing)
    {
        // The argument is made first: only the load's own allocations count.
        const StringTemplate<char> argument = path.c_str();
        const bool failed = failingAt(failing, [&] { App::loadResource(argument); });
        const Lines lines = said();
        const TRegistration loaded = registrationOf(name.c_str(), path);
        CLI::Interpretor& cli = CLI::interpretor();
        EXPECT_EQ(cli.focus_stack.count(), 0u);
        if (loaded.byName) {
            EXPECT_EQ(cli.focus, cli.lookupFolder(("/" + name).c_str()));
            EXPECT_EQ(loaded, (TRegistration{loaded.byName, loaded.byName, true, true}));
            EXPECT_EQ(treeOf(("/" + name).c_str()), wholeTree);
            Lines kept;
            std::copy_if(lines.begin(), lines.end(), std::back_inserter(kept),
                         [&](const std::string& line) { return !excused || !excused(line); });
            EXPECT_TRUE(leavesOut(wholeLines, kept)) << testing::PrintToString(kept);
            unload();
        } else {
            EXPECT_EQ(loaded, TRegistration{});
            EXPECT_EQ(cli.focus, &cli.root);
            const std::string unloaded = "'" + name + "' unloaded: out of memory while ";
            const auto failure = [&](const std::string& line) {
                // The OBJ reader words its own.
                return line == "Failed to load resource: 'out of memory'" ||
                       line == "Failed to load resource: 'Not enough memory to import the file'" ||
                       (line.starts_with(unloaded) && line.find('\n') == std::string::npos);
            };
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(), failure), 1) << testing::PrintToString(lines);
            EXPECT_TRUE(!lines.empty() && failure(lines.back())) << testing::PrintToString(lines);
            EXPECT_TRUE(std::none_of(App::unnamedResources.begin(), App::unnamedResources.end(),
                                     [&](const auto& held) { return held->name == name.c_str(); }));
        }
        return failed;
    }

private:
    void unload()
    {
        App::executeLine(("/" + name + "/unload").c_str());
        said();
    }

    std::string name;
    std::string path;
    std::function<Lines()> said;
    std::function<bool(const std::string&)> excused;
    TRegistration whole;
    Lines wholeTree;
    Lines wholeLines;
};

// A document that a sweep unloads again and again, and the check of each unload. Before each run, open
// makes the document with enough memory (a load, with the user's edits) and leaves the focus in its
// folder. A run frees the document (nothing of it kept in the registries or the tree, the focus at the
// root) with its one line, which only a lack of memory for the line itself may leave out. Only an
// allocation made before the command runs (the line read, the command looked up) may refuse the line,
// with its one line, the document left as it was; it then goes with enough memory.
class SweptUnload
{
public:
    SweptUnload(std::string name, std::string path, std::function<void()> open, std::function<Lines()> said)
        : name(std::move(name)), path(std::move(path)), open(std::move(open)), said(std::move(said))
    {
    }

    // Opens the document with enough memory and takes what it shows, then unloads it: the line of the
    // unload is that of every run. Counts the allocations made before the command runs.
    void takeClean()
    {
        openWhole();
        if (testing::Test::HasFatalFailure())
            return;
        // A command of the same name's length that does nothing but stop the count; a global one, so that
        // the document's folder stays as it is. The line is made first, as in every run.
        CLI::Interpretor& cli = CLI::interpretor();
        cli.defineGlobalCommand(probe, [] { AllocationFailure::disarm(); });
        const StringTemplate<char> probed = ("/" + name + "/" + probe).c_str();
        failingAt(0, [&] { App::executeLine(probed); });
        beforeCommand = lastCount;
        cli.globalCommands.erase(probe);
        App::executeLine(command().c_str());
        cleanLines = said();
        ASSERT_EQ(cleanLines, Lines{"'" + name + "' unloaded"});
        ASSERT_EQ(registrationOf(name.c_str(), path), TRegistration{});
    }

    // Opens the document, then unloads it with the allocation numbered failing made to fail (0: none)
    // and checks what the unload left; whether the allocation failed.
    bool unloadFailingAt(std::uint64_t failing)
    {
        openWhole();
        if (testing::Test::HasFatalFailure())
            return false;
        // The line is made first: only the unload's own allocations count.
        const StringTemplate<char> line = command().c_str();
        const bool failed = failingAt(failing, [&] { App::executeLine(line); });
        const Lines lines = said();
        CLI::Interpretor& cli = CLI::interpretor();
        EXPECT_EQ(cli.focus_stack.count(), 0u);
        if (failing > 0 && failing <= beforeCommand) {
            EXPECT_EQ(lines, Lines{"Unable to run '" + command() + "': out of memory"});
            EXPECT_EQ(registrationOf(name.c_str(), path), whole);
            EXPECT_EQ(treeOf(("/" + name).c_str()), wholeTree);
            App::executeLine(command().c_str());
            EXPECT_EQ(said(), cleanLines);
            return failed;
        }
        EXPECT_TRUE(lines == cleanLines || (failing > 0 && lines.empty())) << testing::PrintToString(lines);
        EXPECT_EQ(registrationOf(name.c_str(), path), TRegistration{});
        EXPECT_TRUE(treeOf(("/" + name).c_str()).empty());
        EXPECT_EQ(cli.focus, &cli.root);
        EXPECT_TRUE(std::none_of(App::unnamedResources.begin(), App::unnamedResources.end(),
                                 [&](const auto& held) { return held->name == name.c_str(); }));
        EXPECT_EQ(std::count(App::loadedResources.begin(), App::loadedResources.end(), whole.byName), 0);
        return failed;
    }

private:
    static constexpr const char* probe = "xxxxxx";

    std::string command() const { return "/" + name + "/unload"; }

    void openWhole()
    {
        open();
        said();
        whole = registrationOf(name.c_str(), path);
        wholeTree = treeOf(("/" + name).c_str());
        ASSERT_NE(whole.byName, nullptr);
        ASSERT_FALSE(wholeTree.empty());
        CLI::Interpretor& cli = CLI::interpretor();
        ASSERT_TRUE(whole.byName->rootFolder && whole.byName->rootFolder->contains(cli.focus));
    }

    std::string name;
    std::string path;
    std::function<void()> open;
    std::function<Lines()> said;
    TRegistration whole;
    Lines wholeTree;
    Lines cleanLines;
    std::uint64_t beforeCommand = 0;
};

// What the user sees of a document that a save may move to another file: its place in the registries under
// its old and its new file, its file name, its console tree with every value, and the console's focus.
struct TSaveState
{
    TRegistration atOldFile;
    TRegistration atNewFile;
    std::string fileName;
    Lines tree;
    std::string focus;
    unsigned focusStack = 0;

    bool operator==(const TSaveState&) const = default;
};

inline TSaveState saveStateOf(const App::Resource& document, const std::string& oldPath,
                              const std::string& newPath)
{
    const CLI::Interpretor& cli = CLI::interpretor();
    return {registrationOf(document.name.c_str(), oldPath),
            registrationOf(document.name.c_str(), newPath),
            document.fileName.c_str(),
            treeOf(("/" + std::string(document.name.c_str())).c_str()),
            "/" + std::string(cli.focus->path().c_str()),
            cli.focus_stack.count()};
}

// While it lives, a save syncs no folder: a sync waits for the disk, a sweep saves hundreds of times,
// and what it checks (the files, the lines, the documents) does not depend on it.
class UnsyncedFolders
{
public:
    UnsyncedFolders()
    {
        System::ReplacementFile::syncFolder = [](int) { return 0; };
    }
    UnsyncedFolders(const UnsyncedFolders&) = delete;
    UnsyncedFolders& operator=(const UnsyncedFolders&) = delete;
    ~UnsyncedFolders() { System::ReplacementFile::syncFolder = previous; }

private:
    int (*previous)(int) = System::ReplacementFile::syncFolder;
};

// While it lives, no save can sync its folder (EIO), so that a save warns that it is done but unsynced,
// and the first sync, which comes right after the rename, arms the failure of the allocation numbered
// failing from there on: what fails then fails once the file is in place.
class FailingAfterRename
{
public:
    explicit FailingAfterRename(std::uint64_t failing)
    {
        AllocationFailure::arm(0);
        AllocationFailure::disarm();
        number = failing;
        armed = false;
        System::ReplacementFile::syncFolder = [](int) {
            if (!armed) {
                armed = true;
                AllocationFailure::arm(number);
            }
            errno = EIO;
            return -1;
        };
    }
    FailingAfterRename(const FailingAfterRename&) = delete;
    FailingAfterRename& operator=(const FailingAfterRename&) = delete;
    ~FailingAfterRename()
    {
        AllocationFailure::disarm();
        System::ReplacementFile::syncFolder = previous;
    }

private:
    static inline std::uint64_t number = 0;
    static inline bool armed = false;
    int (*previous)(int) = System::ReplacementFile::syncFolder;
};

// Runs the save once for each allocation it makes after its rename, failing the first, then the second
// and so on, until a save makes them all; check(failed) looks at what each run left, failed telling
// whether its allocation failed.
inline void sweepAfterRename(const std::function<void()>& save, const std::function<void(bool)>& check)
{
    for (std::uint64_t failing = 1;; ++failing) {
        SCOPED_TRACE("allocation " + std::to_string(failing) + " after the rename");
        {
            const FailingAfterRename failure(failing);
            save();
        }
        const bool failed = AllocationFailure::failed();
        check(failed);
        if (!failed || testing::Test::HasFailure())
            return;
    }
}

} // namespace AllocationSweep
