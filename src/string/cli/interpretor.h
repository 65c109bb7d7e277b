// The command interpreter behind the console: a tree of named folders holding typed variables,
// commands and sub-folders, the one interpreter object that owns it (with its focus, focus stack and
// global commands), the path look-ups, assignment, command definition, execution and completion.
// Every document hangs its own folder into this tree.
#pragma once

#include "container/buffer.h"
#include "container/object_list.h"
#include "container/sortedlist.tpl.h"
#include "string/cli/help_text.h"
#include "string/cli/variable.h"
#include "string/str_class.h"
#include "string/string_list.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace CLI {

class Command;
class Folder;
class FolderBatch;

// The base through which the editors' objects (resource classes, documents, entities) are attached to
// a folder or a command.
class Attachable
{
};

// Ties a folder or a command to the object that owns it. typeKey is the address of a static marker
// of the owning class, so a handler compares it with its own before it turns object back into its class.
struct Attachment
{
    const void* typeKey = nullptr;
    Attachable* object = nullptr;
};

// A list of tree items kept in name order, names unique, owning its items.
template <typename T> class NamedList : public Sorted<List::Vector<T>, NameSort>
{
public:
    // Takes the item at index (below the count) out of the list without deleting it.
    T* detach(unsigned index) { return this->removeSlot(index); }

    // Brings the list back into name order after a batch changed it: the slots whose item gone(item)
    // accepts are dropped (gone takes the item over), the slots from sortedCount on are sorted and
    // merged into the ones before, and the slot array ends as small as removing the dropped slots one
    // by one would have left it.
    template <typename Gone> void restoreOrder(unsigned sortedCount, Gone&& gone) noexcept;
};

// What the console's Tab completion offers for a command's arguments.
enum class Completion : unsigned
{
    none,
    folders,
    variables,
    files,
    anything, // command, variable or folder paths
};

class Command final
{
public:
    using Callable = std::function<void(Command*, const StringList&, const Tokenizer::Configuration&)>;

    // Documents and connectors derive from this; nothing overrides it.
    class EventObject
    {
    public:
        virtual ~EventObject() = default;
        virtual void onCommand(Command*, const StringList&, const Tokenizer::Configuration&) {}
    };

    // The callable takes the full arguments (the command, the statement's raw tokens, the argument
    // configuration), nothing, or one, two or three dequoted arguments (see wrap).
    template <typename F>
    Command(const StringTemplate<char>& name, const StringTemplate<char>& usage, F&& function,
            Completion completionKind = Completion::none)
        : callable(wrap(std::forward<F>(function))), name(name), usage(usage),
          completionKind(hasFixedKind<F> ? Completion::none : completionKind)
    {
    }
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;
    // Also drops the command's help text.
    ~Command();

    // Calls the callable with this command, the tokens and the configuration.
    void execute(const StringList& tokens, const Tokenizer::Configuration& configuration);

    // Token index of the statement, dequoted; the empty text when the statement is shorter.
    static StringTemplate<char> argument(const StringList& tokens, unsigned index,
                                         const Tokenizer::Configuration& configuration);

    // The forms without arguments and with three arguments always complete nothing.
    template <typename F>
    static constexpr bool hasFixedKind =
        !std::is_invocable_v<std::decay_t<F>&, Command*, const StringList&,
                             const Tokenizer::Configuration&> &&
        (std::is_invocable_v<std::decay_t<F>&> ||
         std::is_invocable_v<std::decay_t<F>&, const StringTemplate<char>&, const StringTemplate<char>&,
                             const StringTemplate<char>&>);

    // Turns a callable of any of the five forms into the full form. The short forms receive copies of
    // their arguments, taken before the function runs, so a function that runs further statements
    // keeps its own.
    template <typename F> static Callable wrap(F&& function);

    Callable callable;
    StringTemplate<char> name;
    StringTemplate<char> usage; // the name and the argument names in angle brackets
    Completion completionKind;
    Attachment attachment;
    // The command's help text, which "help" shows; set through setHelpText.
    const THelpText* helpText = nullptr;
};

class Folder
{
public:
    Folder(Folder* parent, const StringTemplate<char>& name) : parent(parent), name(name) {}
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    // Deletes the whole subtree; also drops the folder's help text.
    ~Folder();

    // The names from below the root down to this folder, joined with '/'; empty for the root.
    StringTemplate<char> path() const;
    // The same, but at most three levels, with "(...)/" in front of a deeper path: the console prompt.
    StringTemplate<char> shortPath() const;
    // True when the folder is this one or lies in its subtree.
    bool contains(const Folder* folder) const;

    // Removes the folder (null does nothing) from its parent and deletes it with its subtree, moving the
    // focus to the parent when the parent is the focus or one of its ancestors. Needs no memory.
    static void erase(Folder* folder) noexcept;

    Attachment attachment;
    NamedList<Variable> variables;
    NamedList<Command> commands;
    NamedList<Folder> folders;
    Folder* parent; // null only for the root
    StringTemplate<char> name;

private:
    friend class Interpretor;
    // Set when the folder was removed inside a batch: it stays in its parent's list, unseen by the
    // interpreter's look-ups, until the batch ends.
    bool awaitingRemoval = false;
    // The next of the removed folders that wait for the running statements to return.
    Folder* nextRetired = nullptr;
};

// Makes many insertions and removals of sub-folders in one subtree cost no more than sorting them once.
// While a batch on a folder lives, a folder created in that folder's subtree is appended to its
// parent's list and a folder removed there is only marked; the interpreter's look-ups, listing and
// completion see every list as it will be, and the end of the batch brings each changed list back into
// name order and deletes the removed folders, each with its whole subtree, in one pass per list. Focus,
// focus stack and executing folder follow a removal at once, as without a batch. Code that reads a list
// of the subtree directly sees it unsettled until the batch ends or settleFolders runs. A batch on a
// folder that goes away ends with it; a batch inside another one only adds to it.
class FolderBatch
{
public:
    // A null folder makes a batch that does nothing, and so does one that memory runs out for: its
    // insertions and removals are then made one by one, as without a batch.
    explicit FolderBatch(Folder* folder) noexcept;
    FolderBatch(const FolderBatch&) = delete;
    FolderBatch& operator=(const FolderBatch&) = delete;
    ~FolderBatch();

private:
    friend class Interpretor;
    Folder* folder;
};

class Interpretor
{
public:
    // The result of the last lookupPath; refers only.
    struct TLookup
    {
        Variable* variable = nullptr;
        Command* command = nullptr;
        Folder* folder = nullptr;
    };
    using VariableQuery = void (*)(Variable*);

    // Scripts that run scripts stop with an error beyond this depth instead of exhausting the stack.
    static constexpr unsigned maxInterpretDepth = 64;

    Interpretor();
    Interpretor(const Interpretor&) = delete;
    Interpretor& operator=(const Interpretor&) = delete;
    ~Interpretor();

    // ---- focus ------------------------------------------------------------------------------------
    // The parent of the focus becomes the focus; false at the root.
    bool focusParent();
    // Saves the focus; a non-null folder then becomes the focus.
    void pushFocus(Folder* folder);
    // Restores the last saved focus; popping an empty stack is a fatal assertion.
    void popFocus();

    // ---- paths (failures write errorText) --------------------------------------------------------
    // Walks the folder steps of pathTokens (all segments but the last) from the root or the focus.
    Folder* resolveFolder(bool absolute);
    // Fills lookup with the folder of the path and the variable and command named by its last segment,
    // which is first made a valid name. Without allowExisting a taken name fails.
    bool lookupPath(const StringTemplate<char>& path, bool allowExisting);
    // A single-segment path also finds a global command.
    Command* lookupCommand(const StringTemplate<char>& path);
    Variable* lookupVariable(const StringTemplate<char>& path);
    // Every segment is a folder step.
    Folder* lookupFolder(const StringTemplate<char>& path);
    // The new folder becomes the focus; null when the name is taken.
    Folder* createFolder(const StringTemplate<char>& path);
    bool removeFolder(const StringTemplate<char>& path);
    // An empty path stays, "/" goes to the root.
    bool changeFolder(const StringTemplate<char>& path);

    // ---- variables --------------------------------------------------------------------------------
    // The programmatic setters ignore write protection.
    Variable* setString(const StringTemplate<char>& path, const StringTemplate<char>& value,
                        unsigned protection, bool overwrite);
    Variable* setFloat(const StringTemplate<char>& path, float value);
    Variable* setInt(const StringTemplate<char>& path, int value);
    Variable* setBool(const StringTemplate<char>& path, bool value);
    // Inserts a variable of any kind; throws Except::Program::ParameterFault on a character outside
    // [A-Za-z0-9_] and Except::Program::UniquenessViolation on a taken name (the variable then stays
    // the caller's).
    Variable* defineVariable(Folder* folder, Variable* variable);
    // The same for a variable handed over: one that is refused, or that memory runs out for, is deleted.
    template <typename T> T* defineVariable(Folder* folder, std::unique_ptr<T> variable)
    {
        defineVariable(folder, static_cast<Variable*>(variable.get()));
        return variable.release();
    }
    // The console's assignment: sets an existing variable (unless write-protected) or creates one whose
    // kind follows from the value text (integer, float, vector of three or four, string).
    Variable* assign(const StringTemplate<char>& path, const StringTemplate<char>& value);
    bool unset(const StringTemplate<char>& path);
    // Deletes the folder's variable named as the given one, unless the given one is protected.
    bool eraseVariable(Variable* variable, Folder* folder);

    // ---- commands ---------------------------------------------------------------------------------
    // The declaration path is 'folder/steps/name argument argument'; a taken name returns the
    // existing command unchanged.
    template <typename F>
    Command* defineCommand(const StringTemplate<char>& declarationPath, F&& callable,
                           Completion completionKind = Completion::none);
    // The same with the command's help text, which "help" shows; a taken name keeps its command and
    // the help text it has.
    template <typename F>
    Command* defineCommand(const StringTemplate<char>& declarationPath, const char* help, F&& callable,
                           Completion completionKind = Completion::none);
    // The whole text is the declaration ("help command/variable/folder").
    template <typename F>
    Command* defineGlobalCommand(const StringTemplate<char>& declaration, F&& callable,
                                 Completion completionKind = Completion::none);
    template <typename F>
    Command* defineGlobalCommand(const StringTemplate<char>& declaration, const char* help, F&& callable,
                                 Completion completionKind = Completion::none);
    // Runs one statement: a variable alone goes to variableQueryCallback, otherwise the folder's or the
    // global command of that name runs with the statement's tokens.
    bool execute(const char* statement);
    bool execute(const StringTemplate<char>& statement) { return execute(statement.c_str()); }
    // Runs the statements of the text (one per line, quoted line feeds excepted) until one fails.
    bool interpret(const char* text);
    bool interpret(const StringTemplate<char>& text) { return interpret(text.c_str()); }

    // ---- completion -------------------------------------------------------------------------------
    // Each clears and fills the candidates and returns the text the partial path extends to.
    StringTemplate<char> completeCommand(const StringTemplate<char>& partial, StringList& candidates);
    StringTemplate<char> completeVariable(const StringTemplate<char>& partial, StringList& candidates);
    StringTemplate<char> completeFolder(const StringTemplate<char>& partial, StringList& candidates);

    // ---- batches -----------------------------------------------------------------------------------
    // Brings every sub-folder list that open batches changed into name order now and deletes the
    // folders they removed; the batches stay open. Listing and completion call it themselves.
    void settleFolders();

    // Back to the start state for tests and fuzzing: only the built-ins (with the output and focus
    // functions last installed), the focus on the root, an empty focus stack. Never called while a
    // statement runs.
    void reset();
    // The same without the built-ins, which the next start defines again: an editor's end, which needs no
    // memory.
    void clear() noexcept;

    Folder root;
    StringTemplate<char> errorText;
    Tokenizer::Configuration pathConfiguration;
    Tokenizer::Configuration argumentConfiguration;
    Tokenizer::Configuration statementConfiguration;
    StringList pathTokens;
    TLookup lookup;
    Folder* focus;
    Command* executingCommand = nullptr;
    Folder* executingFolder = nullptr;
    Buffer<Folder*, 4, Strategy::Primitive> focus_stack;
    NamedList<Command> globalCommands;
    VariableQuery variableQueryCallback = nullptr;

private:
    friend class Folder;
    friend class FolderBatch;

    // Marks one running statement: saves the caller's executing command and folder and restores them
    // however the statement ends, and deletes the retired folders when the outermost one returns.
    class ExecutionScope
    {
    public:
        explicit ExecutionScope(Interpretor& interpretor);
        ExecutionScope(const ExecutionScope&) = delete;
        ExecutionScope& operator=(const ExecutionScope&) = delete;
        ~ExecutionScope();

        ExecutionScope* outer;
        Command* savedCommand;
        Folder* savedFolder;

    private:
        Interpretor& interpretor;
    };

    enum class Candidates
    {
        commands,
        variables,
        folders
    };

    unsigned tokenizePath(const StringTemplate<char>& path);
    // Tokenizes the path and walks to the folder that holds its last segment; null (errorText untouched)
    // for a path without segments, null with errorText when a step fails.
    Folder* resolveParent(const StringTemplate<char>& path);
    Command* installCommand(NamedList<Command>& list, const StringTemplate<char>& declaration,
                            Command::Callable callable, Completion completionKind,
                            const char* help = nullptr);
    // Needs no memory: an unload, a quit and the destructors of the documents' objects remove folders.
    void eraseFolder(Folder* folder) noexcept;
    // Deletes the removed folder, or keeps it until the outermost statement returns while one runs.
    void disposeFolder(Folder* folder) noexcept;
    void deleteRetiredFolders() noexcept;
    StringTemplate<char> complete(const StringTemplate<char>& partial, StringList& candidates,
                                  Candidates kind);

    // The executing folders saved by the statements that are running, innermost first; a removed folder
    // is cleared from them too.
    ExecutionScope* runningStatements = nullptr;
    unsigned executeDepth = 0;
    unsigned interpretDepth = 0;
    // Folders removed while a statement runs: the running command may live in one of them, so they are
    // deleted when the outermost statement has returned. Linked through the folders themselves, so that a
    // removal needs no memory.
    Folder* retiredFolders = nullptr;

    // ---- batches (folder_batch.cpp) ----------------------------------------------------------------
    // A sub-folder list that a batch changed: its first sortedCount slots are in name order, removed
    // folders included; the later ones were appended in any order and are found by name through
    // appended, an open-addressing table at most half full.
    struct TPendingList
    {
        unsigned sortedCount = 0;
        unsigned appendedCount = 0;
        std::vector<Folder*> appended;
    };

    // The sub-folder of the name, as the open batches will leave it.
    Folder* subFolder(const Folder* parent, const char* name) const;
    // True when an open batch holds the folder's subtree.
    bool inBatch(const Folder* folder) const;
    // Inserts the new folder into its parent, which an open batch holds; the name is free.
    void appendInBatch(Folder* folder);
    // The pending list of the parent of a folder to remove, which an open batch holds; null when there
    // is no memory for a new one: the folder then goes at once, as outside a batch, from a list that no
    // batch has changed.
    TPendingList* pendingListForRemoval(const Folder* folder) noexcept;
    // Forgets the batches and the pending lists inside the folder, whose whole subtree goes.
    void dropBatchesInside(const Folder* folder) noexcept;
    // Settles the pending lists that no open batch holds any more, or all of them with everything.
    void settlePendingLists(bool everything) noexcept;

    std::vector<FolderBatch*> openBatches;
    std::unordered_map<const Folder*, TPendingList> pendingLists;
};

// The one interpreter of the process, built on first use, so static objects of other files may reach
// it while they are built; destroyed at exit after them.
Interpretor& interpretor();

// Pushes the focus (a non-null folder becomes it) and pops it again however the scope ends, an
// exception included.
class FocusScope
{
public:
    FocusScope(Interpretor& interpretor, Folder* folder) : interpretor(interpretor)
    {
        interpretor.pushFocus(folder);
    }
    FocusScope(const FocusScope&) = delete;
    FocusScope& operator=(const FocusScope&) = delete;
    ~FocusScope() { interpretor.popFocus(); }

private:
    Interpretor& interpretor;
};

// True for the characters a name may hold: ASCII letters, digits and '_'.
bool isNameCharacter(char character);
// Replaces every character that a name may not hold by '_'.
void sanitizeName(StringTemplate<char>& name);

// ---- templates ---------------------------------------------------------------------------------------

template <typename T>
template <typename Gone>
void NamedList<T>::restoreOrder(unsigned sortedCount, Gone&& gone) noexcept
{
    T** const slots = this->slots;
    const unsigned before = this->slotCount;
    if (before == 0)
        return;
    unsigned kept = 0;
    unsigned keptSorted = 0;
    for (unsigned i = 0; i < before; ++i) {
        T* item = slots[i];
        if (gone(item))
            continue;
        slots[kept++] = item;
        if (i < sortedCount)
            ++keptSorted;
    }
    const auto byName = [](const T* left, const T* right) {
        return NameSort::compare(NameSort::keyOf(*left), NameSort::keyOf(*right)) < 0;
    };
    std::sort(slots + keptSorted, slots + kept, byName);
    std::inplace_merge(slots, slots + keptSorted, slots + kept, byName);
    this->slotCount = kept;
    slots[kept] = nullptr;
    // The halving rule of single removals, applied count by count.
    unsigned capacity = this->slotCapacity;
    for (unsigned count = before; count > kept; --count) {
        if (count == capacity / 4)
            capacity /= 2;
    }
    if (capacity == this->slotCapacity)
        return;
    // Shrinking is an economy: when the smaller array cannot be had, the larger one stays.
    T** shrunk = new (std::nothrow) T*[capacity];
    if (shrunk == nullptr)
        return;
    std::copy(slots, slots + kept + 1, shrunk);
    delete[] slots;
    this->slots = shrunk;
    this->slotCapacity = capacity;
}

template <typename F> Command::Callable Command::wrap(F&& function)
{
    using Function = std::decay_t<F>;
    using Text = StringTemplate<char>;
    using Configuration = Tokenizer::Configuration;
    if constexpr (std::is_invocable_v<Function&, Command*, const StringList&, const Configuration&>) {
        return Callable(std::forward<F>(function));
    } else if constexpr (std::is_invocable_v<Function&>) {
        return [run = Function(std::forward<F>(function))](Command*, const StringList&,
                                                           const Configuration&) mutable { run(); };
    } else if constexpr (std::is_invocable_v<Function&, const Text&>) {
        return [run = Function(std::forward<F>(function))](Command*, const StringList& tokens,
                                                           const Configuration& configuration) mutable {
            const Text first = argument(tokens, 1, configuration);
            run(first);
        };
    } else if constexpr (std::is_invocable_v<Function&, const Text&, const Text&>) {
        return [run = Function(std::forward<F>(function))](Command*, const StringList& tokens,
                                                           const Configuration& configuration) mutable {
            const Text first = argument(tokens, 1, configuration);
            const Text second = argument(tokens, 2, configuration);
            run(first, second);
        };
    } else {
        static_assert(std::is_invocable_v<Function&, const Text&, const Text&, const Text&>,
                      "a command takes the full arguments, nothing, or one to three texts");
        return [run = Function(std::forward<F>(function))](Command*, const StringList& tokens,
                                                           const Configuration& configuration) mutable {
            const Text first = argument(tokens, 1, configuration);
            const Text second = argument(tokens, 2, configuration);
            const Text third = argument(tokens, 3, configuration);
            run(first, second, third);
        };
    }
}

template <typename F>
Command* Interpretor::defineCommand(const StringTemplate<char>& declarationPath, F&& callable,
                                    Completion completionKind)
{
    return defineCommand(declarationPath, nullptr, std::forward<F>(callable), completionKind);
}

template <typename F>
Command* Interpretor::defineCommand(const StringTemplate<char>& declarationPath, const char* help,
                                    F&& callable, Completion completionKind)
{
    Folder* folder = resolveParent(declarationPath);
    if (folder == nullptr)
        return nullptr;
    const StringTemplate<char> declaration = pathTokens.last();
    return installCommand(folder->commands, declaration, Command::wrap(std::forward<F>(callable)),
                          Command::hasFixedKind<F> ? Completion::none : completionKind, help);
}

template <typename F>
Command* Interpretor::defineGlobalCommand(const StringTemplate<char>& declaration, F&& callable,
                                          Completion completionKind)
{
    return defineGlobalCommand(declaration, nullptr, std::forward<F>(callable), completionKind);
}

template <typename F>
Command* Interpretor::defineGlobalCommand(const StringTemplate<char>& declaration, const char* help,
                                          F&& callable, Completion completionKind)
{
    return installCommand(globalCommands, declaration, Command::wrap(std::forward<F>(callable)),
                          Command::hasFixedKind<F> ? Completion::none : completionKind, help);
}

} // namespace CLI
