// The editor shell: resource classes and their documents, the process-wide registries that own and
// find the documents, the roads by which files and console lines come in, and the shell's commands.
#pragma once

#include "engine/interface/menu.h"
#include "engine/interface/window.h"
#include "string/cli/interpretor.h"
#include "string/name_suffixes.h"
#include "string/str_class.h"
#include "string/string_list.h"
#include "string/string_tables.h"

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace Config {
class Container;
}

namespace CGS {
class TextureA;
}

namespace Engine {
class OpenGL;
template <typename Renderer> class TextureTable;
} // namespace Engine

namespace App {

class Resource;

// One object per document type: makes documents, names the extensions it loads.
class ResourceClass : public CLI::Attachable, public Engine::MenuEntry::Attachment
{
public:
    // extensions: blank-separated, lower case, without dots ("cgs obj").
    ResourceClass(const StringTemplate<char>& displayName, const char* extensions, bool canCreate);
    ~ResourceClass() override = default;

    // A new document, or null with errorText(); an empty path asks for a new empty document.
    virtual Resource* create(const StringTemplate<char>& path) = 0;
    virtual StringTemplate<char> errorText() = 0;
    // Reads the class's own keys; the base reads none.
    virtual void configure(const Config::Container& configuration);
    // Each extension in order maps to this class; a class registered later takes an extension over.
    void registerExtensions();

    StringTemplate<char> displayName;
    StringList extensions;
    bool canCreate;
};

// The marker of menu entries whose attachment is a resource class.
extern const int resourceClassTag;

// Raised where a document's window cannot be opened because the window system refuses it (no GL context
// for it, say); what() says so with the window system's reason: "its window could not be opened (...)".
class WindowNotOpened : public std::runtime_error
{
public:
    WindowNotOpened();
};

// One loaded document: its own window and the owner of a command folder under the root.
class Resource : public Engine::Window, public CLI::Command::EventObject
{
public:
    Resource(const StringTemplate<char>& name, ResourceClass* resourceClass);
    ~Resource() override;

    // Opens the document's window (again); raises WindowNotOpened, or std::bad_alloc, when it cannot,
    // the document as it was but without the window.
    virtual void showComponent(const StringTemplate<char>& component) = 0;
    virtual void hideComponent(const StringTemplate<char>& component) = 0;
    // Builds the document's own commands under its root folder.
    virtual void createTree() = 0;
    // The interpreter's focus moved; the base does nothing.
    virtual void onFocusChanged() {}
    // The focus moved by a console "cd", which tells documents nothing else: a window whose picture
    // shows where the focus lies is drawn again. The base draws nothing.
    virtual void redrawForFocus() {}

    // A second root folder is a fatal assertion.
    void initRootFolder(CLI::Folder* folder);
    // Moves the document to another file path (an empty path: unnamed), its folder's "file" with it; a
    // path another document holds raises UniquenessViolation, and memory that runs out std::bad_alloc,
    // and neither changes anything.
    void setFileName(const StringTemplate<char>& path);
    // An allocation failed while the document was embedded into its scenery or its textures were made;
    // the caller has emptied the scenery. The document is unloaded with one line saying what failed once
    // the message being handled has returned, or, when its load runs, as that load ends
    // (refuseFailedLoad); the editor and the other documents go on. Nothing is embedded for it meanwhile
    // (unloadPending), and a second failure adds nothing. Without the memory to queue the unload,
    // std::bad_alloc is raised and nothing changes.
    void unloadForLackOfMemory(const std::bad_alloc& failure);
    // The same failure where the caller has left out of the picture what it could not embed. While the
    // load that made the document runs (loadFinished unset), it is unloaded as above: nothing of the
    // user's is in it yet. Once loaded it stays with every edit, and one line says what its window is
    // drawn without ("'<name>' not drawn: ..."), once until the next whole embedding (embeddedWhole);
    // the caller tries again at the document's next change or show. The line names what was done as
    // lackOfMemoryText does, or as "out of memory while <doing>" when given. Needs no memory but for
    // the line.
    void leaveOutForLackOfMemory(const std::bad_alloc& failure, const char* doing = nullptr) noexcept;
    // Everything the document draws was embedded: the next failure is told again.
    void embeddedWhole() noexcept { notDrawnTold = false; }
    // A change of the document that was made, but whose folders (or what else follows it) could not be
    // completed for lack of memory, is completed now; raises std::bad_alloc while memory is still short,
    // the document as it was. The base has nothing to complete.
    virtual void completeChange() {}
    // Tells of each texture that OpenGL refused in the table since it was last asked (the layers that use
    // it are drawn without it, the document and its data stay): a line "<who> is drawn without its
    // texture '<name>': <reason>" for each that drawersOf names. A line the document printed before is
    // not printed again, however often its scene is embedded, until the table makes the texture.
    void reportRefusedTextures(Engine::TextureTable<Engine::OpenGL>& table);
    // What the lines about a texture OpenGL refused name as drawn without it; the base names the
    // document ("'<name>'").
    virtual std::vector<StringTemplate<char>> drawersOf(const CGS::TextureA* texture) const;

    StringTemplate<char> fileName;
    CLI::Folder* rootFolder = nullptr;
    StringTemplate<char> name;
    bool shown = false;
    ResourceClass* resourceClass;
    bool unloadPending = false;
    // Set once the load (or "Main/New/") that made the document has returned, its first show included.
    bool loadFinished = false;

private:
    // The lines reportRefusedTextures printed, with the texture each tells of.
    std::map<std::string, const CGS::TextureA*> refusalsTold;
    // Whether leaveOutForLackOfMemory has told of the window since the last whole embedding.
    bool notDrawnTold = false;
};

// ---- the registries --------------------------------------------------------------------------------
extern std::vector<ResourceClass*> resourceClasses;
// "script" is a key without a class.
extern HashTable<ResourceClass*> classByExtension;
extern HashContainer<Resource> resourceByFile;
extern std::vector<std::unique_ptr<Resource>> unnamedResources;
// The documents by unique name. A name taken out is reported to the suffix search of
// uniqueResourceName, which gives it out again.
class ResourceNameTable : public HashTable<Resource*>
{
public:
    // Neither needs memory.
    void erase(Carrier* slot) noexcept;
    void clear() noexcept;

    NameSuffixes suffixes;
};
extern ResourceNameTable resourceByName;
// The documents with a file path, rebuilt after each load, drop, unload and path change.
extern std::vector<Resource*> loadedResources;
extern Engine::TDisplayDescriptor documentDisplayRequest;

// Refills loadedResources from resourceByFile; raises std::bad_alloc, the list as it was, only when it
// needs more room than it has.
void rebuildLoadedResources();
// Takes the document out of loadedResources, which then keeps the others' order; allocates nothing.
void forgetLoadedResource(Resource* resource) noexcept;
// The base name, or the base name with the first free decimal suffix; also avoids root folders.
StringTemplate<char> uniqueResourceName(const StringTemplate<char>& base);
// The full, normalised path of a file name relative to the current folder ("\\" read as "/"); the name
// itself when it cannot be normalised.
StringTemplate<char> canonicalPath(const StringTemplate<char>& name);
// The line that says the working folder is gone (removed, say), with the system's reason: the editor
// does not start without one, and an action that needs it is refused with this line.
StringTemplate<char> workingFolderGone(const std::error_code& reason);
// The file's name without its folder and extension.
StringTemplate<char> baseNameOf(const StringTemplate<char>& path);
// Deletes every document (unnamed first) and empties the registries; needs no memory.
void unloadAll() noexcept;
// Completes the changes of every document that memory ran short for (Resource::completeChange); one that
// memory is still short for stays pending, silently. Runs before and after every console line.
void completePendingChanges() noexcept;
// Takes the document out of the registries and deletes it, then its folder, and prints the line (none
// when empty); needs no memory but for the line, which is left out without it.
void unloadResource(Resource* resource, const StringTemplate<char>& line);
// Unloads at once, with its line, the document whose unload unloadForLackOfMemory queued: a load that
// memory ran short for is refused before it returns, so that no later line (of a script, say) reaches
// the document and is undone with it. False, and nothing done, when no unload is queued for it.
bool refuseFailedLoad(Resource* resource);
// What an allocation that failed while something was embedded or its textures were made was doing:
// "out of memory while making its texture '<name>'" or "out of memory while embedding it into the
// scenery".
StringTemplate<char> lackOfMemoryText(const std::bad_alloc& failure);
// Deletes the document, which the registries no longer hold, then its folder (null: none) with what is
// left in it; the focus goes to the root when it lay in the folder.
void dropDocumentAndFolder(std::unique_ptr<Resource> document, CLI::Folder* folder);

// ---- console output ------------------------------------------------------------------------------
// Prints on the console and writes the text, with a line end, to standard output.
void consolePrint(const StringTemplate<char>& text);
// The same for the line of what is done already (an unload): without the memory for it, it stays done,
// the line is left out, and nothing is raised.
void consolePrintBestEffort(const StringTemplate<char>& text) noexcept;
// The same for a plain text, made a string inside, where a lack of memory for it is caught too.
void consolePrintBestEffort(const char* text) noexcept;
// The same through the console's printAndUpdate.
void consolePrintAndUpdate(const StringTemplate<char>& text);
// Prints each line of a multi-line text (a reader's report) on a line of its own, skipping empty ones.
void consolePrintLines(const StringTemplate<char>& text);
// Prints the system's reason for a failed save (the text of its error code, such as "Permission
// denied") on a line of its own, after the line that names the failure; nothing for 0.
void consolePrintReason(int systemError, void (*print)(const StringTemplate<char>&) = consolePrint);
// The same for a caught fault, when it is one of the system's own that carries an error code or a
// failed allocation (the text of ENOMEM).
void consolePrintReason(const std::exception& fault,
                        void (*print)(const StringTemplate<char>&) = consolePrint);
// Warns on one line that the save of the path is done but its folder could not be synced (the error
// code the save returned for it), so a power cut may still bring back the old file; nothing for 0.
// Called once the file is in place, it passes no failed allocation on: without the memory for the
// line the save is done all the same, and no line is printed.
void consolePrintUnsyncedFolder(const StringTemplate<char>& path, int folderError,
                                void (*print)(const StringTemplate<char>&) = consolePrint);
void refreshPrompt();
// The interpreter's focus callback: the prompt follows the focus, and every loaded document whose
// picture shows the focus is drawn again.
void refreshFocusPrompt();
// The same where what moved the focus is done whatever follows: a load or "Main/New/" (into the new
// document's folder, or to the root when the document went again), a drop that puts the focus back, a
// click whose pick ran out of memory after it moved the focus. Raises nothing: without the memory for
// the prompt the old one stays, and a document that finds none shows the old focus until its next draw.
void refreshFocusBestEffort() noexcept;
// How often the documents have been told that the focus moved: an operation that puts the focus back
// where it was tells them again only when something told them of a move meanwhile.
std::uint64_t focusTellings() noexcept;
// After an entity's folder is erased: the prompt recomputed and, when it changed, drawn at once, since
// the erase may come from an event of another window (a Delete in a map view), and the console is drawn
// only after events of its own. Raises nothing, as entities' destructors call it: without the memory for
// the new prompt, the old one stays until the next refresh.
void refreshPromptAfterErase() noexcept;
void printVariable(CLI::Variable* variable);
void refreshFocusDisplay();
// While one lives, refreshFocusDisplay only notes that the focus moved; show() then shows it where it came
// to rest, once. An input that moves the focus in steps (a click that enters a document's "objects" and
// then the object hit) is one change, drawn in one frame: the input's own window in the frame its
// handling ends with. Left without show() (an exception), or when the documents' telling runs out of
// memory, the move is told all the same as refreshFocusBestEffort tells it, and the console drawn at its
// next paint.
class FocusMoves
{
public:
    // input: the window whose input moves the focus, drawn once that input is handled.
    explicit FocusMoves(const Engine::Window& input) noexcept;
    ~FocusMoves();
    FocusMoves(const FocusMoves&) = delete;
    FocusMoves& operator=(const FocusMoves&) = delete;

    // refreshFocusDisplay when the focus moved and no outer FocusMoves holds it; raises what it raises.
    void show();

private:
    bool held = true;
};
// Whether the window's own input moves the focus under a FocusMoves, its handling drawing the window once
// it returns: a document told of the focus then only marks its window for that frame.
bool drawnAfterFocusInput(const Engine::Window& window) noexcept;
void printCandidates(const StringList& candidates);
void completeInput();

// ---- commands -------------------------------------------------------------------------------------
void showComponentCall(const StringTemplate<char>& component);
void hideComponentCall(const StringTemplate<char>& component);
void unloadCall();
void copyFolderCall(const StringTemplate<char>& origin, const StringTemplate<char>& destination);
void moveFolderCall(const StringTemplate<char>& origin, const StringTemplate<char>& destination);
void quitCall();
void clearConsoleCall();

// ---- loading --------------------------------------------------------------------------------------
// The full, normalised path of a regular file named relative to the current folder ("\\" read as
// "/"); empty when there is no such file.
StringTemplate<char> resolveFile(const StringTemplate<char>& argument);
// "/load": loads the file, or runs it when it is a script. A load refused (memory that runs out among the
// reasons) says why on one line, and nothing is raised for it; without the memory for that line, the
// load is refused without it.
void loadResource(const StringTemplate<char>& file);
// Loads a file named on the command line as "/load" loads it (the event loop runs it after start-up); a
// name that finds no memory is refused with the line of such a load.
void loadCommandLineFile(const std::string& file);
// Whether the document to show was made by this load or was there before (and may hold edits).
enum class Shown
{
    newDocument,
    loadedBefore,
};
// Shows the component of the document. When its window cannot be opened (refused by the window system,
// or for lack of memory), a new document is unloaded with one line naming it and the reason; one that was
// there before stays as it was, the line saying why it is not shown. Raises nothing for lack of memory:
// a line it has no memory for is left out.
void showDocument(Resource* resource, Shown shown, const StringTemplate<char>& component = "this");
void loadDroppedFiles(const StringArray& files);
void createNewCall(Engine::MenuEntry* entry);
// Runs a console line; 1 when it ran. A line that runs out of memory fails with a line saying so.
int executeLine(const StringTemplate<char>& line);
// Runs the file's lines one by one; a line that fails prints its error and the next one runs. Memory
// that runs out while a line is read or run stops the script with a line naming it.
void runScriptFile(const StringTemplate<char>& path);

// Scripts that run scripts stop beyond this depth.
inline constexpr unsigned maxScriptNesting = 16;

// Installs the shell's commands, callbacks and "/extensions" into the interpreter, and has the event loop
// complete pending changes after an event that ran out of memory.
void defineShellCommands();

} // namespace App
