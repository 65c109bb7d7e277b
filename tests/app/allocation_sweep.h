// Shared by the sweeps that fail one allocation of a load or a save after another: the sweep itself, and
// what a document looks like to the user (its console tree with every value) and where the registries
// hold it. For the programs that link tests/support/allocation_failure.cpp.
#pragma once

#include "app/shell.h"
#include "general/replacement_file.h"
#include "string/cli/interpretor.h"
#include "support/allocation_failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace AllocationSweep {

using Lines = std::vector<std::string>;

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

// A sweep runs in this many stripes, each a test of its own, so that the shards of a program share them
// out; a sweep whose test costs more to set up than to sweep runs in one.
inline constexpr unsigned stripes = 4;

// Which of how many stripes a test sweeps.
struct TStripe
{
    unsigned index = 0;
    unsigned count = 1;
};

// The allocations that the last call through failingAt made.
inline std::uint64_t lastCount = 0;

// Runs the call with the allocation numbered failing made to fail (0: none); whether it failed.
inline bool failingAt(std::uint64_t failing, const std::function<void()>& call)
{
    AllocationFailure::arm(failing);
    call();
    lastCount = AllocationFailure::disarm();
    return AllocationFailure::failed();
}

// Sweeps check(failing), which runs a call through failingAt, checks what it left and returns whether
// the allocation failed: check(0) counts the call's allocations, then the stripe fails its share of them
// (stripe k of n the allocations k + 1, k + 1 + n, ...), until a call makes fewer allocations than the
// number it was to fail, which it then made without a failure. The stripes together fail every one.
inline void sweep(const std::function<bool(std::uint64_t)>& check, TStripe stripe = {})
{
    ASSERT_FALSE(check(0));
    const std::uint64_t made = lastCount;
    ASSERT_GT(made, 10u);
    bool completed = false;
    for (std::uint64_t failing = 1 + stripe.index; failing < 2 * made; failing += stripe.count) {
        SCOPED_TRACE("allocation " + std::to_string(failing) + " of " + std::to_string(made));
        completed = !check(failing);
        if (completed || testing::Test::HasFailure())
            break;
    }
    EXPECT_TRUE(completed || testing::Test::HasFailure()) << "the call kept failing";
}

} // namespace AllocationSweep
