// The help texts of folders, commands and variables, keyed by the object's address. Only "help" reads
// them; every object drops its own entry when it is destroyed, so a later object at the same address
// never shows a stale text.
#pragma once

#include "container/hashtable.h"
#include "string/str_class.h"

namespace CLI {

using HelpTextTable = PointerTable<StringTemplate<char>, Strategy::Adopt>;

// The one table, built on first use. The interpreter reaches it while it is being built, so the table
// is finished first and destroyed after the interpreter at exit.
HelpTextTable& helpTexts();

// Stores the text for the object, replacing an earlier one.
void setHelpText(const void* object, const StringTemplate<char>& text);
// The object's text, or null when it has none.
const StringTemplate<char>* findHelpText(const void* object);
// Forgets the object's text; does nothing once the table is gone at exit.
void dropHelpText(const void* object) noexcept;

} // namespace CLI
