// Batches of sub-folder insertions and removals. One at a time, each would move the slots behind its
// place in the parent's list, so filling or emptying a folder of n sub-folders would cost n^2; inside a
// batch a new folder goes to the end of its list and a removed one is only marked, a small table finds
// the appended ones by name, and the end of the batch sorts and compacts every changed list once.
#include "string/cli/interpretor.h"

#include <cstring>
#include <functional>
#include <iterator>
#include <string_view>

namespace CLI {

namespace {

std::size_t nameHash(const char* name)
{
    return std::hash<std::string_view>{}(std::string_view(name));
}

// Stores the folder in the first free slot of its probe sequence; the table has a free slot.
void placeInTable(std::vector<Folder*>& table, Folder* folder)
{
    const std::size_t mask = table.size() - 1;
    std::size_t slot = nameHash(folder->name.c_str()) & mask;
    while (table[slot] != nullptr)
        slot = (slot + 1) & mask;
    table[slot] = folder;
}

// The folder of the name among the first count slots, which are in name order; null when absent.
Folder* findSorted(Folder* const* slots, unsigned count, const char* name)
{
    Folder* const* const end = slots + count;
    Folder* const* const at = std::lower_bound(slots, end, name, [](const Folder* folder, const char* key) {
        return std::strcmp(folder->name.c_str(), key) < 0;
    });
    return at != end && std::strcmp((*at)->name.c_str(), name) == 0 ? *at : nullptr;
}

} // namespace

FolderBatch::FolderBatch(Folder* folder) noexcept : folder(folder)
{
    if (folder == nullptr)
        return;
    try {
        interpretor().openBatches.push_back(this);
    } catch (const std::bad_alloc&) {
        this->folder = nullptr;
    }
}

FolderBatch::~FolderBatch()
{
    Interpretor& cli = interpretor();
    const auto at = std::find(cli.openBatches.begin(), cli.openBatches.end(), this);
    if (at == cli.openBatches.end())
        return;
    cli.openBatches.erase(at);
    cli.settlePendingLists(false);
}

void Interpretor::settleFolders()
{
    settlePendingLists(true);
}

bool Interpretor::inBatch(const Folder* folder) const
{
    // The latest batch first: work mostly goes on where the latest batch was opened.
    for (auto at = openBatches.rbegin(); at != openBatches.rend(); ++at) {
        if ((*at)->folder != nullptr && (*at)->folder->contains(folder))
            return true;
    }
    return false;
}

Folder* Interpretor::subFolder(const Folder* parent, const char* name) const
{
    const auto found = pendingLists.empty() ? pendingLists.end() : pendingLists.find(parent);
    if (found == pendingLists.end())
        return parent->folders.find(name);
    const TPendingList& pending = found->second;
    Folder* folder = findSorted(parent->folders.begin(), pending.sortedCount, name);
    if (folder != nullptr && !folder->awaitingRemoval)
        return folder;
    if (pending.appended.empty())
        return nullptr;
    // A removed folder may share its name with a later one.
    const std::size_t mask = pending.appended.size() - 1;
    for (std::size_t slot = nameHash(name) & mask; pending.appended[slot] != nullptr;
         slot = (slot + 1) & mask) {
        Folder* candidate = pending.appended[slot];
        if (!candidate->awaitingRemoval && std::strcmp(candidate->name.c_str(), name) == 0)
            return candidate;
    }
    return nullptr;
}

void Interpretor::appendInBatch(Folder* folder)
{
    const Folder* parent = folder->parent;
    NamedList<Folder>& list = folder->parent->folders;
    const unsigned count = list.count();
    const bool inOrder =
        count == 0 || std::strcmp(list.at(count - 1)->name.c_str(), folder->name.c_str()) < 0;
    const auto found = pendingLists.find(parent);
    TPendingList* pending = found == pendingLists.end() ? nullptr : &found->second;
    // A name after every other keeps the list sorted: it only goes to the end.
    if (inOrder && (pending == nullptr || pending->sortedCount == count)) {
        list.append(folder);
        if (pending != nullptr)
            ++pending->sortedCount;
        return;
    }
    if (pending == nullptr) {
        pending = &pendingLists[parent];
        pending->sortedCount = count;
    }
    // The table grows first: once the folder is in the list, nothing may fail.
    if (2 * (std::size_t{pending->appendedCount} + 1) > pending->appended.size()) {
        std::vector<Folder*> grown(std::max<std::size_t>(16, 2 * pending->appended.size()), nullptr);
        for (Folder* entry : pending->appended) {
            if (entry != nullptr)
                placeInTable(grown, entry);
        }
        pending->appended.swap(grown);
    }
    list.append(folder);
    placeInTable(pending->appended, folder);
    ++pending->appendedCount;
}

Interpretor::TPendingList* Interpretor::pendingListForRemoval(const Folder* folder) noexcept
{
    const Folder* parent = folder->parent;
    try {
        const auto [at, created] = pendingLists.try_emplace(parent);
        if (created)
            at->second.sortedCount = parent->folders.count();
        return &at->second;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void Interpretor::dropBatchesInside(const Folder* folder) noexcept
{
    for (FolderBatch* batch : openBatches) {
        if (batch->folder != nullptr && folder->contains(batch->folder))
            batch->folder = nullptr;
    }
    for (auto at = pendingLists.begin(); at != pendingLists.end();) {
        if (folder->contains(at->first))
            at = pendingLists.erase(at);
        else
            ++at;
    }
}

void Interpretor::settlePendingLists(bool everything) noexcept
{
    const auto settles = [&](const Folder* owner) { return everything || !inBatch(owner); };
    const auto insideRemoved = [](const Folder* owner) {
        for (; owner != nullptr; owner = owner->parent) {
            if (owner->awaitingRemoval)
                return true;
        }
        return false;
    };
    // A list inside a removed folder goes with that folder's subtree, which settles here too: the
    // parent of its outermost removed ancestor is no more in a batch than the list is.
    for (auto at = pendingLists.begin(); at != pendingLists.end();) {
        if (settles(at->first) && insideRemoved(at->first))
            at = pendingLists.erase(at);
        else
            ++at;
    }
    for (auto at = pendingLists.begin(); at != pendingLists.end();) {
        if (!settles(at->first)) {
            ++at;
            continue;
        }
        Folder* owner = const_cast<Folder*>(at->first);
        owner->folders.restoreOrder(at->second.sortedCount, [this](Folder* folder) {
            if (!folder->awaitingRemoval)
                return false;
            disposeFolder(folder);
            return true;
        });
        at = pendingLists.erase(at);
    }
}

} // namespace CLI
