// Shared by the editor's sweeps that fail one allocation of a load or a save after another: what a
// document looks like to the user (its console tree with every value) and where the registries hold it,
// beside the sweep itself. For the programs that link tests/support/allocation_failure.cpp.
#pragma once

#include "app/shell.h"
#include "general/replacement_file.h"
#include "string/cli/interpretor.h"
#include "support/allocation_sweep.h"

#include <gtest/gtest.h>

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

} // namespace AllocationSweep
