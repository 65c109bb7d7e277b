// The command tree itself: the one interpreter, folders and commands, the focus, and the walk of paths
// through the tree.
#include "string/cli/interpretor.h"

#include "string/cli/builtins.h"
#include "string/string_list.h"

namespace CLI {

// ---- the one interpreter ------------------------------------------------------------------------------

Interpretor& interpretor()
{
    // The help-text table is finished before the interpreter, so it is destroyed after it.
    helpTexts();
    static Interpretor instance;
    return instance;
}

// The root's null parent and empty name are what path(), shortPath() and the path walks recognise
// it by. The focus starts on it, so the first relative path resolves from the root.
Interpretor::Interpretor() : root(nullptr, StringTemplate<char>()), focus(&root)
{
    // Paths split at '/', arguments at blanks and statements at line feeds. Quotes and the
    // backslash are set for the last two, so that a value can hold a blank or a line feed.
    pathConfiguration.setSeparators("/");
    argumentConfiguration.setSeparators(" ");
    argumentConfiguration.setQuotes("\"'");
    argumentConfiguration.escape = '\\';
    statementConfiguration.setSeparators("\n");
    statementConfiguration.setQuotes("\"'");
    statementConfiguration.escape = '\\';
}

Interpretor::~Interpretor()
{
    // Retired folders are already detached from their parents' lists, so destroying the root would
    // not reach them.
    deleteRetiredFolders();
}

void Interpretor::reset()
{
    clear();
    redefineBuiltins(*this);
}

void Interpretor::clear() noexcept
{
    // Folders a batch removed are still in their lists: they go with the root's subtree below.
    for (FolderBatch* batch : openBatches)
        batch->folder = nullptr;
    pendingLists.clear();
    // Focus, focus stack, executing command and folder, and lookup are raw pointers into the tree,
    // so they are reset before the items they may refer to are deleted.
    focus = &root;
    focus_stack.clear();
    executingCommand = nullptr;
    executingFolder = nullptr;
    lookup = TLookup();
    deleteRetiredFolders();
    globalCommands.clear();
    root.folders.clear();
    root.commands.clear();
    root.variables.clear();
    // The root is a member and outlives the clearing, so its attachment and help text, which an
    // ordinary folder loses with its destructor, are dropped by hand.
    root.attachment = Attachment();
    dropHelpText(&root);
    pathTokens.clear();
    errorText = StringTemplate<char>();
    variableQueryCallback = nullptr;
    interpretDepth = 0;
}

bool isNameCharacter(char character)
{
    // Comparing plain ranges keeps the answer independent of the locale; bytes outside ASCII fail
    // whether char is signed or not.
    const bool letter = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
    return letter || (character >= '0' && character <= '9') || character == '_';
}

void sanitizeName(StringTemplate<char>& name)
{
    // Works in place and keeps the length: "my var-1" becomes "my_var_1". Different names can end
    // up equal, as "a-b" and "a b" both give "a_b".
    for (unsigned i = 0; i < name.length(); ++i) {
        if (!isNameCharacter(name[i]))
            name[i] = '_';
    }
}

// ---- commands and folders -----------------------------------------------------------------------------

Command::~Command()
{
    dropHelpText(this);
}

void Command::execute(const StringList& tokens, const Tokenizer::Configuration& configuration)
{
    callable(this, tokens, configuration);
}

StringTemplate<char> Command::argument(const StringList& tokens, unsigned index,
                                       const Tokenizer::Configuration& configuration)
{
    // Token 0 is the command's own name, so arguments count from 1. A missing argument reads the
    // same as an empty one.
    if (index >= tokens.count())
        return StringTemplate<char>();
    return Tokenizer::dequote(tokens[index], configuration);
}

Folder::~Folder()
{
    dropHelpText(this);
}

StringTemplate<char> Folder::path() const
{
    // Built from the leaf upwards by prepending: "c", then "b/c", then "a/b/c".
    StringTemplate<char> result = name;
    for (const Folder* ancestor = parent; ancestor != nullptr; ancestor = ancestor->parent) {
        // Skips the nameless root, which would otherwise put a '/' in front of the result.
        if (ancestor->parent != nullptr || !ancestor->name.isEmpty())
            result = ancestor->name + "/" + result;
    }
    return result;
}

StringTemplate<char> Folder::shortPath() const
{
    StringTemplate<char> result = name;
    unsigned level = 0;
    for (const Folder* ancestor = parent; ancestor != nullptr; ancestor = ancestor->parent) {
        if (ancestor->parent == nullptr && ancestor->name.isEmpty())
            continue;
        // Only named ancestors count. For a/b/c/d the walk gives "c/d", "b/c/d", and at the third
        // ancestor "(...)/b/c/d"; a/b/c has just two and is shown whole.
        if (++level == 3) {
            result = "(...)/" + result;
            break;
        }
        result = ancestor->name + "/" + result;
    }
    return result;
}

bool Folder::contains(const Folder* folder) const
{
    // Climbs from the candidate through its parents, so the cost is its depth and a null folder
    // simply gives false.
    for (; folder != nullptr; folder = folder->parent) {
        if (folder == this)
            return true;
    }
    return false;
}

void Folder::erase(Folder* folder) noexcept
{
    // The root has no parent and is a member of the interpreter, so it must not reach the
    // deletion.
    if (folder == nullptr || folder->parent == nullptr)
        return;
    interpretor().eraseFolder(folder);
}

// ---- focus --------------------------------------------------------------------------------------------

bool Interpretor::focusParent()
{
    if (focus->parent == nullptr)
        return false;
    focus = focus->parent;
    return true;
}

void Interpretor::pushFocus(Folder* folder)
{
    // Saved for a null folder too, so that each push is matched by exactly one popFocus.
    focus_stack.append(focus);
    if (folder != nullptr)
        focus = folder;
}

void Interpretor::popFocus()
{
    if (focus_stack.isEmpty()) [[unlikely]] {
        VESTREL_FATAL("[focus_stack.isNotEmpty()] evaluates to false");
        return;
    }
    // The saved folder is still alive here: eraseFolder redirects the entries that lay inside a
    // removed folder.
    focus = focus_stack[focus_stack.count() - 1];
    focus_stack.erase(focus_stack.count() - 1);
}

// ---- paths --------------------------------------------------------------------------------------------

unsigned Interpretor::tokenizePath(const StringTemplate<char>& path)
{
    // All path look-ups share this one token list. A caller may use the last segment after the
    // walk, but only until the next path is tokenized.
    pathTokens.clear();
    Tokenizer::tokenize(path, pathTokens, pathConfiguration);
    return pathTokens.count();
}

Folder* Interpretor::resolveFolder(bool absolute)
{
    const unsigned segments = pathTokens.count();
    if (segments == 0) {
        errorText = "Missing argument";
        return nullptr;
    }
    Folder* folder = absolute ? &root : focus;
    // The last segment is left to the caller: for "a/b/x" the walk enters a and b, and x names the
    // item to find or create.
    for (unsigned i = 0; i + 1 < segments; ++i) {
        const StringTemplate<char>& step = pathTokens[i];
        if (step == ".")
            continue;
        if (step == "..") {
            if (folder->parent == nullptr) {
                errorText = "Can't exit folder. Folder is root";
                return nullptr;
            }
            folder = folder->parent;
        } else if (step == "~" || step == "-") {
            // Climbs to the top-level folder of the current branch, not to the root: from a/b/c it
            // ends at a, and from a it stays there.
            if (folder->parent == nullptr) {
                errorText = "Can't exit folder. Folder is root";
                return nullptr;
            }
            while (folder->parent->parent != nullptr)
                folder = folder->parent;
        } else {
            // Goes through subFolder instead of the list itself, so that folders added or removed
            // in an open batch are seen correctly.
            Folder* child = subFolder(folder, step.c_str());
            if (child == nullptr) {
                errorText = "Folder does not exist: '" + step + "'";
                return nullptr;
            }
            folder = child;
        }
    }
    return folder;
}

bool Interpretor::lookupPath(const StringTemplate<char>& path, bool allowExisting)
{
    lookup = TLookup();
    const unsigned segments = tokenizePath(path);
    if (segments == 0) {
        errorText = "Path empty";
        return false;
    }
    // A reference into pathTokens, so the cleaned name also replaces the segment there.
    StringTemplate<char>& name = pathTokens[segments - 1];
    sanitizeName(name);
    lookup.folder = resolveFolder(path.c_str()[0] == '/');
    if (lookup.folder == nullptr) {
        // Overwrites the more specific message that resolveFolder has just written.
        errorText = "Unable to resolve parent folder";
        return false;
    }
    // Only variables and commands are looked up; a sub-folder of the same name does not make the
    // name taken.
    lookup.variable = lookup.folder->variables.find(name);
    lookup.command = lookup.folder->commands.find(name);
    if (allowExisting)
        return true;
    if (lookup.variable != nullptr) {
        errorText = "Variable '" + name + "' already defined";
        return false;
    }
    if (lookup.command != nullptr) {
        errorText = "Command '" + name + "' already defined";
        return false;
    }
    return true;
}

Folder* Interpretor::resolveParent(const StringTemplate<char>& path)
{
    if (tokenizePath(path) == 0)
        return nullptr;
    return resolveFolder(path.c_str()[0] == '/');
}

Command* Interpretor::lookupCommand(const StringTemplate<char>& path)
{
    Folder* folder = resolveParent(path);
    if (folder == nullptr)
        return nullptr;
    const StringTemplate<char>& name = pathTokens.last();
    Command* command = folder->commands.find(name);
    // The folder's own command wins over a global one of the same name. A path with several
    // segments, such as "a/help", never falls back to the global list.
    if (command == nullptr && pathTokens.count() == 1)
        command = globalCommands.find(name);
    return command;
}

Variable* Interpretor::lookupVariable(const StringTemplate<char>& path)
{
    Folder* folder = resolveParent(path);
    if (folder == nullptr)
        return nullptr;
    return folder->variables.find(pathTokens.last());
}

Folder* Interpretor::lookupFolder(const StringTemplate<char>& path)
{
    if (tokenizePath(path) == 0) {
        errorText = "No segments given in '" + path + "'";
        return nullptr;
    }
    // The walk ignores the last segment, so a "." is added to take that place: "a/b" becomes a, b,
    // "." and both real steps are walked.
    pathTokens.add(".");
    return resolveFolder(path.c_str()[0] == '/');
}

Folder* Interpretor::createFolder(const StringTemplate<char>& path)
{
    Folder* parent = resolveParent(path);
    if (parent == nullptr)
        return nullptr;
    const StringTemplate<char>& name = pathTokens.last();
    if (subFolder(parent, name.c_str()) != nullptr)
        return nullptr;
    // The smart pointer owns the folder until a list has taken it, so a failing insertion deletes
    // it instead of leaking it.
    auto folder = std::make_unique<Folder>(parent, name);
    if (inBatch(parent))
        appendInBatch(folder.get());
    else
        parent->folders.insert(folder.get());
    focus = folder.get();
    return folder.release();
}

bool Interpretor::removeFolder(const StringTemplate<char>& path)
{
    Folder* parent = resolveParent(path);
    if (parent == nullptr)
        return false;
    // The focus moves even when the name turns out to be missing (intended).
    if (parent->contains(focus))
        focus = parent;
    Folder* folder = subFolder(parent, pathTokens.last().c_str());
    if (folder == nullptr)
        return false;
    eraseFolder(folder);
    return true;
}

void Interpretor::eraseFolder(Folder* folder) noexcept
{
    // A folder a batch removed already is gone for every caller.
    if (folder->awaitingRemoval)
        return;
    Folder* parent = folder->parent;
    // Null means immediate removal, whether no batch holds the parent or memory for the pending
    // list ran out.
    TPendingList* pending = inBatch(parent) ? pendingListForRemoval(folder) : nullptr;
    if (parent->contains(focus))
        focus = parent;
    // Nothing may keep pointing into the removed subtree: saved focus values return to the parent, and
    // the running statements lose their folder.
    for (Folder*& saved : focus_stack) {
        // Narrower than the rule for the focus: removing a/x moves a focus on a/y to a, but leaves
        // a saved a/y as it is.
        if (folder->contains(saved))
            saved = parent;
    }
    if (folder->contains(executingFolder))
        executingFolder = nullptr;
    // An ending statement puts its savedFolder back into executingFolder, so clearing
    // executingFolder alone would let the removed folder return.
    for (ExecutionScope* scope = runningStatements; scope != nullptr; scope = scope->outer) {
        if (folder->contains(scope->savedFolder))
            scope->savedFolder = nullptr;
    }
    // lookupPath takes the variable and the command from lookup.folder, so testing that folder
    // covers all three pointers.
    if (lookup.folder != nullptr && folder->contains(lookup.folder))
        lookup = TLookup();
    if (pending != nullptr) {
        folder->awaitingRemoval = true;
        // A batch inside the removed folder ends: the outer one settles what it changed.
        for (FolderBatch* batch : openBatches) {
            if (batch->folder != nullptr && folder->contains(batch->folder))
                batch->folder = nullptr;
        }
        return;
    }
    // The whole subtree goes at once, with whatever open batches had changed inside it.
    dropBatchesInside(folder);
    // The position counts from 1, with 0 for not found; the first slot gives 1 and is detached as
    // index 0.
    const unsigned position = parent->folders.indexOf(folder->name.c_str());
    VESTREL_ASSERT(position > 0);
    // Without this return, position - 1 would wrap around to a huge index where the assertion does
    // not stop the program.
    if (position == 0)
        return;
    disposeFolder(parent->folders.detach(position - 1));
}

void Interpretor::disposeFolder(Folder* folder) noexcept
{
    if (executeDepth > 0) {
        folder->nextRetired = retiredFolders;
        retiredFolders = folder;
    } else
        delete folder;
}

void Interpretor::deleteRetiredFolders() noexcept
{
    while (Folder* folder = retiredFolders) {
        // The link lives in the folder, so it is read before the delete. Unhooking first also
        // keeps the list valid if a destructor retires further folders.
        retiredFolders = folder->nextRetired;
        delete folder;
    }
}

bool Interpretor::changeFolder(const StringTemplate<char>& path)
{
    tokenizePath(path);
    // With this "." even an empty path has one segment, so resolveFolder returns its starting
    // folder instead of failing: the focus for "", the root for "/".
    pathTokens.add(".");
    Folder* target = resolveFolder(path.c_str()[0] == '/');
    if (target == nullptr)
        return false;
    focus = target;
    return true;
}

} // namespace CLI
