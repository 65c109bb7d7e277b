// The roads into the editor: "/load", dropped files, "Main/New/", console lines and script files.
#include "app/shell.h"

#include "engine/interface/console.h"
#include "general/exception.h"
#include "io/file.h"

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
    } catch (const std::exception& exception) {
        error = exception.what();
    }
    return nullptr;
}

// The document's folder with "file", "class" and its three commands, then its own tree. On a failure
// (the folder's name taken, a throwing tree) false is returned with the reason printed; the folder built
// so far is left to discard, since the objects the tree made remove their own folders first.
bool buildFolder(Resource* resource, const StringTemplate<char>& path)
{
    CLI::Interpretor& cli = CLI::interpretor();
    CLI::Folder* folder = cli.createFolder("/" + resource->name);
    if (!folder || cli.focus != folder) {
        consolePrint("Focus invalid");
        return false;
    }
    try {
        // A document of many entities fills its folders in one pass each.
        const CLI::FolderBatch batch(folder);
        cli.setString("class", resource->resourceClass->displayName, fixedProtection, true);
        cli.setString("file", path, fixedProtection, true);
        cli.defineCommand("show component", showComponentCall);
        cli.defineCommand("hide component", hideComponentCall);
        cli.defineCommand("unload", unloadCall);
        resource->initRootFolder(folder);
        resource->createTree();
    } catch (const Except::Exception& exception) {
        consolePrint(exception.message());
        resource->rootFolder = folder;
        return false;
    }
    if (cli.focus != folder) {
        consolePrint("Focus invalid");
        return false;
    }
    return true;
}

// Drops a document that could not be registered completely from every registry and deletes it.
void discard(Resource* resource)
{
    if (auto* slot = resourceByName.locate(resource->name); slot && slot->value() == resource)
        resourceByName.erase(slot);
    if (resource->fileName.length()) {
        if (auto* slot = resourceByFile.locate(resource->fileName); slot && slot->value() == resource) {
            resourceByFile.erase(slot);
            rebuildLoadedResources();
        }
    }
    for (auto held = unnamedResources.begin(); held != unnamedResources.end(); ++held)
        if (held->get() == resource) {
            held->release();
            unnamedResources.erase(held);
            break;
        }
    // As at unload: the document goes first, its objects taking their folders, then what is left.
    CLI::Folder* folder = resource->rootFolder;
    delete resource;
    if (folder)
        CLI::Folder::erase(folder);
}

// Creates and registers the document of a file; false (all reported) when it could not.
Resource* registerFile(const StringTemplate<char>& path, ResourceClass* resourceClass)
{
    StringTemplate<char> error;
    Resource* resource = createDocument(resourceClass, path, error);
    if (!resource) {
        consolePrint("Failed to load resource: '" + error + "'");
        return nullptr;
    }
    try {
        resource->setFileName(path);
    } catch (const Except::Exception& exception) {
        consolePrint(exception.message());
        delete resource;
        return nullptr;
    }
    resourceByName.set(resource->name, resource);
    consolePrint(resourceClass->displayName + " '" + resource->name + "' loaded from '" + path + "'");
    if (!buildFolder(resource, path)) {
        discard(resource);
        return nullptr;
    }
    return resource;
}

void showDocument(Resource* resource)
{
    try {
        resource->showComponent("this");
    } catch (const Except::Exception& exception) {
        consolePrint(exception.message());
    }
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

void loadResource(const StringTemplate<char>& file)
{
    const StringTemplate<char> path = resolveFile(file);
    if (!path.length()) {
        consolePrint("File not found: '" + file + "'");
        return;
    }
    Resource* loaded = nullptr;
    if (resourceByFile.query(path, loaded)) {
        consolePrint("'" + path + "' already loaded.");
        showDocument(loaded);
        return;
    }
    consolePrintAndUpdate("Now processing input '" + path + "'");
    ResourceClass* resourceClass = classToLoad(path, true);
    if (!resourceClass)
        return;
    Resource* resource = registerFile(path, resourceClass);
    if (!resource)
        return;
    showDocument(resource);
    refreshPrompt();
}

void loadDroppedFiles(const StringArray& files)
{
    Engine::ConsoleWindow& console = Engine::console();
    console.showInputLine = false;
    struct Restore
    {
        ~Restore() { Engine::console().showInputLine = true; }
    } restore;
    if (files.count() == 1) {
        loadResource(files[0]);
        return;
    }
    CLI::Interpretor& cli = CLI::interpretor();
    cli.pushFocus(nullptr);
    for (unsigned i = 0; i < files.count(); ++i) {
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
            registerFile(path, resourceClass);
    }
    cli.popFocus();
}

void createNewCall(Engine::MenuEntry* entry)
{
    if (!entry || entry->attachmentType != &resourceClassTag || !entry->attachment)
        return;
    ResourceClass* resourceClass = dynamic_cast<ResourceClass*>(entry->attachment);
    if (!resourceClass)
        return;
    StringTemplate<char> error;
    Resource* resource = createDocument(resourceClass, {}, error);
    if (!resource) {
        consolePrint("Failed to create resource: '" + error + "'");
        return;
    }
    // Registered before its tree is built, so that the tree's commands find it.
    unnamedResources.emplace_back(resource);
    resourceByName.set(resource->name, resource);
    consolePrint(resourceClass->displayName + " '" + resource->name + "' created");
    if (!buildFolder(resource, {})) {
        discard(resource);
        return;
    }
    showDocument(resource);
    refreshPrompt();
}

int executeLine(const StringTemplate<char>& line)
{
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
    if (!cli.interpret(statement)) {
        consolePrint(cli.errorText);
        return 0;
    }
    return 1;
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
    consolePrintAndUpdate("Executing script file '" + path + "'");
    runningScripts.push_back(path);
    struct Pop
    {
        ~Pop() { runningScripts.pop_back(); }
    } pop;
    StringTemplate<char> line;
    while (file.readLine(line))
        executeLine(line);
    consolePrint("Script execution finished");
}

} // namespace App
