// The help texts of folders, commands and variables. Only "help" reads them; every object drops its
// own text when it is destroyed, so a later object at the same address never shows a stale one.
#pragma once

#include "container/hashtable.h"
#include "string/str_class.h"

#include <memory>
#include <string_view>
#include <unordered_map>

namespace CLI {

class Command;
class Folder;
class Variable;

// A text with the number of objects showing it.
struct THelpText
{
    StringTemplate<char> text;
    unsigned uses = 0;
};

// Every entity of a document gives its commands the same few texts, so each distinct text is held
// once. A command keeps a pointer to its text itself: most objects with a text are commands, one or
// two per entity, and a look-up in a table of a million addresses costs a cache miss each time one
// goes. Folders and variables, which seldom have a text, find theirs in a table by address.
class HelpTextTable
{
public:
    HelpTextTable() = default;
    HelpTextTable(const HelpTextTable&) = delete;
    HelpTextTable& operator=(const HelpTextTable&) = delete;

    // The number of objects showing a text, commands included.
    unsigned count() const { return uses; }
    // The held text equal to the given one, with one more use; the first use makes it.
    const THelpText* hold(const StringTemplate<char>& text);
    // One use fewer; a text nobody shows goes.
    void release(const THelpText* text) noexcept;

    // The address table. set stores the text for the object, replacing an earlier one, and returns
    // true when the object had none; drop returns false when it had none.
    bool set(const void* object, const StringTemplate<char>& text);
    const StringTemplate<char>* find(const void* object) const;
    bool drop(const void* object) noexcept;

private:
    // Objects made one after another lie a few hundred bytes apart: their addresses are mixed, so that
    // they spread over the whole table instead of crowding the runs of slots their middle bits name.
    struct AddressHash
    {
        static unsigned hash(const void* object);
    };

    GenericHashTable<const void*, const THelpText*, AddressHash, Strategy::Primitive, Strategy::Primitive>
        byAddress;
    unsigned uses = 0;
    // Keyed by a view of the held text itself.
    std::unordered_map<std::string_view, std::unique_ptr<THelpText>> texts;
};

// The one table, built on first use. The interpreter reaches it while it is being built, so the table
// is finished first and destroyed after the interpreter at exit.
HelpTextTable& helpTexts();

// Stores the text for the object, replacing an earlier one.
void setHelpText(const Folder* folder, const StringTemplate<char>& text);
void setHelpText(const Variable* variable, const StringTemplate<char>& text);
void setHelpText(Command* command, const StringTemplate<char>& text);
// The object's text, or null when it has none.
const StringTemplate<char>* findHelpText(const Folder* folder);
const StringTemplate<char>* findHelpText(const Variable* variable);
const StringTemplate<char>* findHelpText(const Command* command);
// Forgets the object's text; does nothing once the table is gone at exit. While no folder (no
// variable) has a text, folders (variables) go without a look-up.
void dropHelpText(const Folder* folder) noexcept;
void dropHelpText(const Variable* variable) noexcept;
void dropHelpText(Command* command) noexcept;

} // namespace CLI
