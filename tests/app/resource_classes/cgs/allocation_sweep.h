// Shared by the sweeps that fail one allocation of a load or a save after another: what a document
// looks like to the user (its console tree with every value) and where the registries hold it.
#pragma once

#include "app/shell.h"
#include "string/cli/interpretor.h"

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

} // namespace AllocationSweep
