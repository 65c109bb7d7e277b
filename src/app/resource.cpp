// Resource classes, documents, the registries that own and find them, unique names, and the
// document commands "show", "hide" and "unload".
#include "app/shell.h"

#include "engine/interface/application.h"
#include "engine/interface/console.h"
#include "engine/scenery/texture_table.h"
#include "general/assertion.h"
#include "general/exception.h"
#include "platform/platform.h"
#include "string/name64.h"
#include "string/quoted_bytes.h"

#include <algorithm>
#include <string>

namespace App {

namespace {

// A document to unload after an allocation failed for it, with what failed.
struct TFailedDocument
{
    Resource* resource;
    StringTemplate<char> failure;
};

// In the order the failures came; a document deleted meanwhile takes itself out. Defined before the
// registries, so that it outlives the documents they may still hold when the program ends.
std::vector<TFailedDocument> failedDocuments;

// Unloads the failed document with its line and takes it off the list.
void unloadFailedDocument(std::vector<TFailedDocument>::iterator failed)
{
    Resource* const resource = failed->resource;
    // The document goes whatever memory is left: without the memory for its line, silently.
    StringTemplate<char> line;
    try {
        line = "'" + resource->name + "' unloaded: " + failed->failure;
    } catch (const std::bad_alloc&) {
    }
    failedDocuments.erase(failed);
    unloadResource(resource, line);
}

void unloadFailedDocuments()
{
    while (!failedDocuments.empty())
        unloadFailedDocument(failedDocuments.begin());
}

} // namespace

std::vector<ResourceClass*> resourceClasses;
HashTable<ResourceClass*> classByExtension;
HashContainer<Resource> resourceByFile;
std::vector<std::unique_ptr<Resource>> unnamedResources;
ResourceNameTable resourceByName;
std::vector<Resource*> loadedResources;
Engine::TDisplayDescriptor documentDisplayRequest = Engine::defaultDisplayDescriptor;

const int resourceClassTag = 0;

namespace {

std::string windowNotOpenedText()
{
    const std::string reason = Platform::windowSystemFailure();
    return "its window could not be opened" + (reason.empty() ? std::string() : " (" + reason + ")");
}

} // namespace

WindowNotOpened::WindowNotOpened() : std::runtime_error(windowNotOpenedText()) {}

ResourceClass::ResourceClass(const StringTemplate<char>& displayName, const char* extensionList,
                             bool canCreate)
    : displayName(displayName), extensions(extensionList), canCreate(canCreate)
{
}

void ResourceClass::configure(const Config::Container&) {}

void ResourceClass::registerExtensions()
{
    for (unsigned i = 0; i < extensions.count(); ++i)
        classByExtension.set(extensions[i], this);
}

Resource::Resource(const StringTemplate<char>& name, ResourceClass* resourceClass)
    : name(name), resourceClass(resourceClass)
{
}

Resource::~Resource()
{
    std::erase_if(failedDocuments, [this](const TFailedDocument& failed) { return failed.resource == this; });
}

void Resource::unloadForLackOfMemory(const std::bad_alloc& failure)
{
    if (unloadPending)
        return;
    failedDocuments.push_back({this, lackOfMemoryText(failure)});
    // The document may be in the middle of its own call: it goes once that has returned.
    if (failedDocuments.size() == 1) {
        try {
            Engine::application().defer(unloadFailedDocuments);
        } catch (const std::bad_alloc&) {
            failedDocuments.pop_back();
            throw;
        }
    }
    unloadPending = true;
}

bool refuseFailedLoad(Resource* resource)
{
    const auto failed =
        std::find_if(failedDocuments.begin(), failedDocuments.end(),
                     [resource](const TFailedDocument& document) { return document.resource == resource; });
    if (failed == failedDocuments.end())
        return false;
    unloadFailedDocument(failed);
    return true;
}

void Resource::leaveOutForLackOfMemory(const std::bad_alloc& failure, const char* doing) noexcept
{
    if (!loadFinished) {
        try {
            unloadForLackOfMemory(failure);
            return;
        } catch (const std::bad_alloc&) {
            // Without the memory to queue the unload, the document stays as a loaded one does.
        }
    }
    if (notDrawnTold)
        return;
    try {
        consolePrint(
            "'" + name + "' not drawn: " +
            (doing ? "out of memory while " + StringTemplate<char>(doing) : lackOfMemoryText(failure)));
        notDrawnTold = true;
    } catch (const std::bad_alloc&) {
        // Told at the next failure instead.
    }
}

void completePendingChanges() noexcept
{
    for (unsigned i = 0; i < resourceByName.capacity(); ++i) {
        const auto& slot = resourceByName.slot(i);
        if (!slot.occupied || !slot.value())
            continue;
        try {
            slot.value()->completeChange();
        } catch (const std::bad_alloc&) {
            // Tried again before the next line.
        }
    }
}

void Resource::reportRefusedTextures(Engine::TextureTable<Engine::OpenGL>& table)
{
    for (const Engine::TTextureRefusal& refusal : table.takeRefusals())
        for (const StringTemplate<char>& who : drawersOf(refusal.texture)) {
            const StringTemplate<char> line = who + " is drawn without its texture '" +
                                              escapedBytes(name64ToString(refusal.name)) +
                                              "': " + refusal.reason;
            if (refusalsTold.emplace(line.c_str(), refusal.texture).second)
                consolePrint(line);
        }
    // A texture made since its refusal tells again when it is refused again.
    std::erase_if(refusalsTold, [&table](const auto& told) {
        const Engine::TextureTable<Engine::OpenGL>::Entry* entry = table.find(told.second);
        return entry && entry->handle != 0;
    });
}

std::vector<StringTemplate<char>> Resource::drawersOf(const CGS::TextureA*) const
{
    return {"'" + name + "'"};
}

StringTemplate<char> lackOfMemoryText(const std::bad_alloc& failure)
{
    if (const auto* texture = dynamic_cast<const Engine::TextureAllocationFailure*>(&failure))
        return "out of memory while making its texture '" + escapedBytes(name64ToString(texture->texture)) +
               "'";
    return "out of memory while embedding it into the scenery";
}

void Resource::initRootFolder(CLI::Folder* folder)
{
    VESTREL_ASSERT_NOT_NULL(folder);
    if (rootFolder)
        VESTREL_FATAL("[root_folder] evaluates to not NULL");
    rootFolder = folder;
}

namespace {

// Takes the document out of its owning registry without deleting it.
std::unique_ptr<Resource> takeOut(Resource* resource)
{
    if (resource->fileName.length()) {
        auto* slot = resourceByFile.locate(resource->fileName);
        if (slot && slot->value() == resource) {
            resourceByFile.erase(slot);
            return std::unique_ptr<Resource>(resource);
        }
    }
    auto found =
        std::find_if(unnamedResources.begin(), unnamedResources.end(),
                     [resource](const std::unique_ptr<Resource>& held) { return held.get() == resource; });
    if (found == unnamedResources.end())
        return std::unique_ptr<Resource>(resource);
    std::unique_ptr<Resource> taken = std::move(*found);
    unnamedResources.erase(found);
    return taken;
}

} // namespace

void Resource::setFileName(const StringTemplate<char>& path)
{
    if (path == fileName)
        return;
    Resource* holder = nullptr;
    if (path.length() && resourceByFile.query(path, holder))
        throw Except::Program::UniquenessViolation("'" + path +
                                                   "' is already defined in the loaded resources");
    // What may fail for lack of memory comes first, the new entry taken back on a failure; the document
    // then moves without an allocation, so a failure leaves it where it was and never in two places.
    StringTemplate<char> newPath = path;
    if (path.length())
        resourceByFile.insert(path, this);
    try {
        if (!path.length())
            unnamedResources.reserve(unnamedResources.size() + 1);
        loadedResources.reserve(resourceByFile.count());
        if (rootFolder) {
            CLI::Interpretor& cli = CLI::interpretor();
            const CLI::FocusScope inFolder(cli, rootFolder);
            cli.setString("file", path, CLI::Protection::noUnset | CLI::Protection::noAssign, true);
        }
    } catch (...) {
        if (path.length())
            if (auto* slot = resourceByFile.locate(path); slot && slot->value() == this)
                resourceByFile.erase(slot);
        throw;
    }
    if (fileName.length()) {
        if (auto* slot = resourceByFile.locate(fileName); slot && slot->value() == this)
            resourceByFile.erase(slot);
    } else {
        const auto held =
            std::find_if(unnamedResources.begin(), unnamedResources.end(),
                         [this](const std::unique_ptr<Resource>& one) { return one.get() == this; });
        if (held != unnamedResources.end()) {
            held->release();
            unnamedResources.erase(held);
        }
    }
    if (!path.length())
        unnamedResources.emplace_back(this);
    fileName = std::move(newPath);
    // A document saved under a path is told of focus changes from now on; the room is reserved.
    rebuildLoadedResources();
}

void rebuildLoadedResources()
{
    // The room first: without it the list stays as it was.
    loadedResources.reserve(resourceByFile.count());
    loadedResources.clear();
    for (unsigned i = 0; i < resourceByFile.capacity(); ++i)
        if (resourceByFile.slot(i).occupied)
            loadedResources.push_back(resourceByFile.slot(i).value());
}

void forgetLoadedResource(Resource* resource) noexcept
{
    std::erase(loadedResources, resource);
}

StringTemplate<char> baseNameOf(const StringTemplate<char>& path)
{
    unsigned start = 0;
    for (unsigned i = 0; i < path.length(); ++i)
        if (path[i] == '/' || path[i] == '\\')
            start = i + 1;
    unsigned end = path.length();
    for (unsigned i = end; i > start; --i)
        if (path[i - 1] == '.') {
            end = i - 1;
            break;
        }
    return StringTemplate<char>(end - start, path.c_str() + start);
}

StringTemplate<char> uniqueResourceName(const StringTemplate<char>& wanted)
{
    StringTemplate<char> base = wanted;
    CLI::sanitizeName(base);
    const auto taken = [](const StringTemplate<char>& name) {
        Resource* resource = nullptr;
        return resourceByName.query(name, resource) || CLI::interpretor().root.folders.find(name) != nullptr;
    };
    return taken(base) ? resourceByName.suffixes.firstFree(base, 0, taken) : base;
}

void ResourceNameTable::erase(Carrier* slot) noexcept
{
    if (slot && slot->occupied)
        suffixes.freed(slot->key);
    HashTable<Resource*>::erase(slot);
}

void ResourceNameTable::clear() noexcept
{
    suffixes.clear();
    HashTable<Resource*>::clear();
}

namespace {

// The document registered under the name of the folder whose command runs.
Resource* executingResource()
{
    CLI::Folder* folder = CLI::interpretor().executingFolder;
    Resource* resource = nullptr;
    if (folder && resourceByName.query(folder->name, resource))
        return resource;
    return nullptr;
}

} // namespace

void showComponentCall(const StringTemplate<char>& component)
{
    if (Resource* resource = executingResource())
        showDocument(resource, Shown::loadedBefore, component);
}

void hideComponentCall(const StringTemplate<char>& component)
{
    if (Resource* resource = executingResource())
        resource->hideComponent(component);
}

void unloadCall()
{
    Resource* resource = executingResource();
    if (!resource)
        return;
    // A user short of memory unloads to free some: the document goes even without the memory for its line.
    StringTemplate<char> line;
    try {
        line = "'" + resource->name + "' unloaded";
    } catch (const std::bad_alloc&) {
    }
    unloadResource(resource, line);
}

void unloadResource(Resource* resource, const StringTemplate<char>& line)
{
    CLI::Interpretor& cli = CLI::interpretor();
    CLI::Folder* folder = resource->rootFolder;
    if (auto* slot = resourceByName.locate(resource->name); slot && slot->value() == resource)
        resourceByName.erase(slot);
    std::unique_ptr<Resource> owned = takeOut(resource);
    forgetLoadedResource(resource);
    try {
        rebuildLoadedResources();
    } catch (const std::bad_alloc&) {
        // The others stay listed, in their former order.
    }
    const bool inside = folder && folder->contains(cli.focus);
    dropDocumentAndFolder(std::move(owned), folder);
    // The focus went to the root, whose prompt is empty and needs no memory.
    if (inside)
        refreshPrompt();
    // The document is gone whatever memory the line finds.
    if (line.length())
        consolePrintBestEffort(line);
}

void dropDocumentAndFolder(std::unique_ptr<Resource> document, CLI::Folder* folder)
{
    CLI::Interpretor& cli = CLI::interpretor();
    CLI::Folder* focus = folder && folder->contains(cli.focus) ? &cli.root : cli.focus;
    {
        // The entities remove their folders one by one; the folder then goes with its subtree at once.
        const CLI::FolderBatch batch(folder);
        document.reset();
        // The command that runs lives in the folder: the interpreter deletes it when the line is done.
        CLI::Folder::erase(folder);
    }
    // The erase moves the focus to the root, which is right only when it was inside the folder.
    cli.focus = focus;
}

void unloadAll() noexcept
{
    CLI::Interpretor& cli = CLI::interpretor();
    // Every folder below the root goes; each list of the tree is emptied in one pass.
    const CLI::FolderBatch batch(&cli.root);
    // A document goes before its folder, as in unload: its objects may still refer to their folders.
    const auto drop = [&cli](std::unique_ptr<Resource> document) {
        CLI::Folder* folder = document->rootFolder;
        document.reset();
        if (!folder)
            return;
        if (folder->contains(cli.focus))
            cli.focus = &cli.root;
        CLI::Folder::erase(folder);
    };
    loadedResources.clear();
    resourceByName.clear();
    while (!unnamedResources.empty()) {
        std::unique_ptr<Resource> document = std::move(unnamedResources.back());
        unnamedResources.pop_back();
        drop(std::move(document));
    }
    // Each leaves the table before it goes. The walk starts again after each, as an erase moves entries.
    for (unsigned i = 0; i < resourceByFile.capacity();) {
        auto& slot = resourceByFile.slot(i);
        if (!slot.occupied) {
            ++i;
            continue;
        }
        std::unique_ptr<Resource> document(slot.value());
        resourceByFile.erase(&slot);
        drop(std::move(document));
        i = 0;
    }
    resourceByFile.clear();
}

} // namespace App
