// The roads into the editor: "/load", dropped files, "Main/New/", console lines and script files.
#include "app/shell.h"

#include "engine/interface/console.h"
#include "general/exception.h"
#include "io/file.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace App {

StringTemplate<char> resolveFile(const StringTemplate<char>& argument)
{
    if (!argument.length())
        return {};
    const StringTemplate<char> path = canonicalPath(argument);
    std::error_code error;
    if (!std::filesystem::is_regular_file(path.c_str(), error) || error)
        return {};
    return path;
}

namespace {

// The text after the last "." when no separator follows it, lower-cased.
StringTemplate<char> extensionOf(const StringTemplate<char>& path)
{
    for (unsigned i = path.length(); i > 0; --i) {
        const char character = path[i - 1];
        if (character == '/' || character == '\\')
            break;
        if (character == '.')
            return StringTemplate<char>(path.length() - i, path.c_str() + i).toLowerCase();
    }
    return {};
}

constexpr unsigned fixedProtection = CLI::Protection::noUnset | CLI::Protection::noAssign;

// The reason a failed load or creation gives when memory ran out.
constexpr const char* outOfMemory = "out of memory";

// Runs create; an exception is a failure with its text. Null with the text on failure.
Resource* createDocument(ResourceClass* resourceClass, const StringTemplate<char>& path,
                         StringTemplate<char>& error)
{
    try {
        if (Resource* resource = resourceClass->create(path))
            return resource;
        error = resourceClass->errorText();
    } catch (const Except::Exception& exception) {
        error = exception.message();
    } catch (const std::bad_alloc&) {
        error = outOfMemory;
    } catch (const std::exception& exception) {
        error = exception.what();
    }
    return nullptr;
}

// The document's folder with "file", "class" and its three commands, then its own tree. On a failure
// (the folder's name taken, a throwing tree) false is returned with the reason printed; the folder built
// so far is the document's, to discard with it, since the objects the tree made remove their own
// folders first. A failure for lack of memory is thrown on.
bool buildFolder(Resource* resource, const StringTemplate<char>& path)
{
    CLI::Interpretor& cli = CLI::interpretor();
    CLI::Folder* folder = cli.createFolder("/" + resource->name);
    if (!folder || cli.focus != folder) {
        consolePrint("Focus invalid");
        return false;
    }
    resource->initRootFolder(folder);
    try {
        // A document of many entities fills its folders in one pass each.
        const CLI::FolderBatch batch(folder);
        cli.setString("class", resource->resourceClass->displayName, fixedProtection, true);
        cli.setString("file", path, fixedProtection, true);
        cli.defineCommand("show component", showComponentCall);
        cli.defineCommand("hide component", hideComponentCall);
        cli.defineCommand("unload", unloadCall);
        resource->createTree();
    } catch (const Except::Exception& exception) {
        consolePrint(exception.message());
        return false;
    }
    if (cli.focus != folder) {
        consolePrint("Focus invalid");
        return false;
    }
    return true;
}

// Drops a document that could not be registered completely from every registry and deletes it with
// its folder; allocates nothing.
void discard(Resource* resource) noexcept
{
    if (auto* slot = resourceByName.locate(resource->name); slot && slot->value() == resource)
        resourceByName.erase(slot);
    if (resource->fileName.length())
        if (auto* slot = resourceByFile.locate(resource->fileName); slot && slot->value() == resource)
            resourceByFile.erase(slot);
    forgetLoadedResource(resource);
    std::unique_ptr<Resource> owned(resource);
    for (auto held = unnamedResources.begin(); held != unnamedResources.end(); ++held)
        if (held->get() == resource) {
            owned.reset(held->release());
            unnamedResources.erase(held);
            break;
        }
    CLI::Folder* folder = resource->rootFolder;
    // As at unload: the document goes first, its objects taking their folders, then what is left.
    dropDocumentAndFolder(std::move(owned), folder);
}

// Discards the document that memory ran out for and says so on one line.
void discardForLackOfMemory(Resource* resource, const char* doing)
{
    StringTemplate<char> line;
    try {
        line = "'" + resource->name + "' unloaded: " + outOfMemory + " " + doing;
    } catch (const std::bad_alloc&) {
        discard(resource);
        throw;
    }
    discard(resource);
    consolePrint(line);
}

// Puts a new document into the registries (under its path, or among the unnamed for an empty one),
// prints the line, and builds its folder and tree. On a failure the document goes with everything
// registered for it, the reason on one line; false then.
bool registerDocument(Resource* resource, const StringTemplate<char>& path)
{
    try {
        if (path.length())
            resource->setFileName(path);
        else
            unnamedResources.emplace_back(resource);
        resourceByName.set(resource->name, resource);
        const StringTemplate<char>& kind = resource->resourceClass->displayName;
        consolePrint(path.length() ? kind + " '" + resource->name + "' loaded from '" + path + "'"
                                   : kind + " '" + resource->name + "' created");
        if (buildFolder(resource, path))
            return true;
        discard(resource);
    } catch (const Except::Exception& exception) {
        discard(resource);
        consolePrint(exception.message());
    } catch (const std::bad_alloc&) {
        discardForLackOfMemory(resource, "while building its console folder");
    }
    return false;
}

// Creates and registers the document of a file; null (all reported) when it could not.
Resource* registerFile(const StringTemplate<char>& path, ResourceClass* resourceClass)
{
    StringTemplate<char> error;
    Resource* resource = createDocument(resourceClass, path, error);
    if (!resource) {
        consolePrint("Failed to load resource: '" + error + "'");
        return nullptr;
    }
    return registerDocument(resource, path) ? resource : nullptr;
}

// What is left of the document whose window could not be opened for the reason (and the detail after
// it): a new one is unloaded, one that was there before stays without the window. The line is left out
// when there is no memory for it, the new document unloaded all the same.
void notShown(Resource* resource, Shown shown, const char* reason, const char* detail = "")
{
    const bool unload = shown == Shown::newDocument;
    StringTemplate<char> line;
    try {
        line = "'" + resource->name + (unload ? "' unloaded: " : "' not shown: ") + reason + detail;
    } catch (const std::bad_alloc&) {
    }
    if (unload)
        unloadResource(resource, line);
    else if (line.length())
        consolePrintBestEffort(line);
}

// Runs a script, or finds the class of the path's extension. Null when nothing is left to do: the
// script ran, or the extension has no class (reported, with the supported types when listTypes).
ResourceClass* classToLoad(const StringTemplate<char>& path, bool listTypes)
{
    const StringTemplate<char> extension = extensionOf(path);
    if (extension == "script") {
        runScriptFile(path);
        return nullptr;
    }
    ResourceClass* resourceClass = nullptr;
    if (classByExtension.query(extension, resourceClass) && resourceClass)
        return resourceClass;
    consolePrint("Unsupported file extension: '" + extension + "'");
    if (listTypes) {
        consolePrint(" Supported resource types are:");
        Array<ResourceClass*, Strategy::Primitive> classes;
        classByExtension.exportTo(classes);
        for (unsigned i = 0; i < classes.count(); ++i)
            if (classes[i])
                consolePrint("  " + classes[i]->displayName + " (" + classes[i]->extensions.fuse(", ") + ")");
    }
    return nullptr;
}

// Nesting of running scripts, and the scripts that run, to refuse recursion.
std::vector<StringTemplate<char>> runningScripts;

} // namespace

void showDocument(Resource* resource, Shown shown, const StringTemplate<char>& component)
{
    try {
        resource->showComponent(component);
    } catch (const Except::Exception& exception) {
        consolePrintBestEffort(exception.message());
    } catch (const WindowNotOpened& refusal) {
        notShown(resource, shown, refusal.what());
        return;
    } catch (const std::bad_alloc&) {
        notShown(resource, shown, outOfMemory, " while opening its window");
        return;
    }
    // A new document that memory ran short for while it loaded goes with its line now, before the next
    // line of the console, of a script or of the command line can reach it.
    if (shown == Shown::newDocument && refuseFailedLoad(resource))
        return;
    resource->loadFinished = true;
}

StringTemplate<char> canonicalPath(const StringTemplate<char>& name)
{
    std::string text(name.c_str());
    for (char& character : text)
        if (character == '\\')
            character = '/';
    std::error_code error;
    const std::filesystem::path path =
        std::filesystem::weakly_canonical(std::filesystem::absolute(text, error), error);
    return error ? name : StringTemplate<char>(path.string().c_str());
}

StringTemplate<char> workingFolderGone(const std::error_code& reason)
{
    return "The working folder is gone: " + StringTemplate<char>(reason.message().c_str());
}

namespace {

// "/load" up to the registration: the new document, or null when there is none to show (the file
// missing or loaded already, a script run, a failure reported). registering is set once the
// registration starts, which moves the focus into the document's folder (to the root should it fail).
Resource* openFile(const StringTemplate<char>& file, bool& registering)
{
    const StringTemplate<char> path = resolveFile(file);
    if (!path.length()) {
        consolePrint("File not found: '" + file + "'");
        return nullptr;
    }
    Resource* loaded = nullptr;
    if (resourceByFile.query(path, loaded)) {
        consolePrint("'" + path + "' already loaded.");
        showDocument(loaded, Shown::loadedBefore);
        return nullptr;
    }
    consolePrintAndUpdate("Now processing input '" + path + "'");
    ResourceClass* resourceClass = classToLoad(path, true);
    if (!resourceClass)
        return nullptr;
    registering = true;
    return registerFile(path, resourceClass);
}

// Without the memory for the line, the load is refused all the same.
void printLoadFailure(const char* reason) noexcept
{
    try {
        consolePrint("Failed to load resource: '" + StringTemplate<char>(reason) + "'");
    } catch (const std::bad_alloc&) {
    }
}

} // namespace

void loadResource(const StringTemplate<char>& file)
{
    CLI::Folder* const focus = CLI::interpretor().focus;
    bool registering = false;
    Resource* resource = nullptr;
    try {
        resource = openFile(file, registering);
    } catch (const std::bad_alloc&) {
        // Before the document existed, or once it was gone with its own line.
        printLoadFailure(outOfMemory);
    }
    if (resource)
        showDocument(resource, Shown::newDocument);
    // A script run by the load told of each move it made, and may have taken the first folder away.
    if (registering && CLI::interpretor().focus != focus)
        refreshFocusBestEffort();
}

void loadCommandLineFile(const std::string& file)
{
    try {
        loadResource(file.c_str());
    } catch (const std::bad_alloc&) {
        // The name found no memory; the load itself raises none.
        printLoadFailure(outOfMemory);
    }
}

void loadDroppedFiles(const StringArray& files)
{
    Engine::ConsoleWindow& console = Engine::console();
    console.showInputLine = false;
    // The input line comes back in the console's next frame, however the drop ends.
    struct Restore
    {
        ~Restore()
        {
            Engine::ConsoleWindow& console = Engine::console();
            console.showInputLine = true;
            console.needsRedraw = true;
        }
    } restore;
    if (files.count() == 1) {
        loadResource(files[0]);
        return;
    }
    CLI::Interpretor& cli = CLI::interpretor();
    const std::uint64_t told = focusTellings();
    cli.pushFocus(nullptr);
    for (unsigned i = 0; i < files.count(); ++i) {
        try {
            const StringTemplate<char> path = resolveFile(files[i]);
            if (!path.length()) {
                consolePrint("File not found: '" + files[i] + "'");
                continue;
            }
            consolePrintAndUpdate("Now processing input '" + path + "'");
            Resource* loaded = nullptr;
            if (resourceByFile.query(path, loaded)) {
                consolePrint("'" + path + "' already loaded as '" + loaded->name + "'.");
                continue;
            }
            if (ResourceClass* resourceClass = classToLoad(path, false))
                if (Resource* resource = registerFile(path, resourceClass))
                    resource->loadFinished = true;
        } catch (const std::bad_alloc&) {
            printLoadFailure(outOfMemory);
        }
    }
    CLI::Folder* const left = cli.focus;
    cli.popFocus();
    // A script among the files told the documents of the moves it made: they learn where the focus is back.
    if (focusTellings() != told && cli.focus != left)
        refreshFocusBestEffort();
}

void createNewCall(Engine::MenuEntry* entry)
{
    if (!entry || entry->attachmentType != &resourceClassTag || !entry->attachment)
        return;
    ResourceClass* resourceClass = dynamic_cast<ResourceClass*>(entry->attachment);
    if (!resourceClass)
        return;
    CLI::Folder* const focus = CLI::interpretor().focus;
    Resource* resource = nullptr;
    try {
        StringTemplate<char> error;
        resource = createDocument(resourceClass, {}, error);
        if (!resource) {
            consolePrint("Failed to create resource: '" + error + "'");
            return;
        }
        // Registered before its tree is built, so that the tree's commands find it.
        if (!registerDocument(resource, {}))
            resource = nullptr;
    } catch (const std::bad_alloc&) {
        resource = nullptr;
        consolePrint("Failed to create resource: '" + StringTemplate<char>(outOfMemory) + "'");
    }
    if (resource)
        showDocument(resource, Shown::newDocument);
    if (CLI::interpretor().focus != focus)
        refreshFocusBestEffort();
}

namespace {

int interpretLine(const StringTemplate<char>& line)
{
    // A change that memory ran short for is whole before the next line sees its document.
    completePendingChanges();
    CLI::Interpretor& cli = CLI::interpretor();
    StringTemplate<char> statement = line;
    const char* equals = std::strchr(line.c_str(), '=');
    if (equals) {
        const auto trimmed = [](const char* begin, const char* end) {
            const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
            while (begin < end && blank(*begin))
                ++begin;
            while (end > begin && blank(end[-1]))
                --end;
            return StringTemplate<char>(unsigned(end - begin), begin);
        };
        StringTemplate<char> name = trimmed(line.c_str(), equals);
        StringTemplate<char> value = trimmed(equals + 1, line.c_str() + line.length());
        if (name.length() > 3 && std::strncmp(name.c_str(), "set ", 4) == 0)
            name = trimmed(name.c_str() + 4, name.c_str() + name.length());
        if (std::strchr(value.c_str(), ' ') && !std::strchr(value.c_str(), '"') &&
            !std::strchr(value.c_str(), '\''))
            value = "\"" + value + "\"";
        if (!name.length() || !value.length())
            return 0;
        statement = "set " + name + " " + value;
    }
    const bool ran = cli.interpret(statement);
    completePendingChanges();
    if (!ran) {
        consolePrint(cli.errorText);
        return 0;
    }
    return 1;
}

} // namespace

int executeLine(const StringTemplate<char>& line)
{
    try {
        return interpretLine(line);
    } catch (const std::bad_alloc&) {
        // A change the line left half way is completed, or held safe, before anything draws it.
        completePendingChanges();
        // The line fails with one line saying so, and the editor and its documents go on; without the
        // memory for that line, nothing more can be said.
        try {
            consolePrint("Unable to run '" + line + "': " + outOfMemory);
        } catch (const std::bad_alloc&) {
        }
        return 0;
    }
}

void runScriptFile(const StringTemplate<char>& path)
{
    for (const StringTemplate<char>& running : runningScripts)
        if (running == path) {
            consolePrint("Error: Script file '" + path + "' is already running");
            return;
        }
    if (runningScripts.size() >= maxScriptNesting) {
        consolePrint("Error: Script nesting is limited to 16 levels");
        return;
    }
    StringFile file(path, StringFile::StripLineComments | StringFile::StripBlockComments |
                              StringFile::StripReserved);
    if (!file.isOpened()) {
        consolePrint("Error: Failed to load script file '" + path + "'");
        return;
    }
    runningScripts.push_back(path);
    struct Pop
    {
        ~Pop() { runningScripts.pop_back(); }
    } pop;
    StringTemplate<char> line;
    try {
        consolePrintAndUpdate("Executing script file '" + path + "'");
        // Its lines run without executeLine's catch, which would let the script go on after a line that
        // did not run.
        while (file.readLine(line))
            interpretLine(line);
    } catch (const std::bad_alloc&) {
        // A line that cannot be read or run: the lines after it may rely on it, so the script stops there.
        completePendingChanges();
        consolePrint("Error: Out of memory in script file '" + path + "'; the rest of it was skipped");
        return;
    }
    try {
        consolePrint("Script execution finished");
    } catch (const std::bad_alloc&) {
        // Every line ran: the script is done without the line that says so.
    }
}

} // namespace App
