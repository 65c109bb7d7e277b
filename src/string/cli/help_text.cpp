// The help texts: each distinct text held once, the commands' own pointers to theirs, and the table
// of the folders' and variables' texts by address.
#include "string/cli/help_text.h"

#include "string/cli/interpretor.h"

#include <cstdint>

namespace CLI {

// ---- the texts -----------------------------------------------------------------------------------------

const THelpText* HelpTextTable::hold(const StringTemplate<char>& text)
{
    auto held = texts.find(std::string_view(text.c_str(), text.length()));
    if (held == texts.end()) {
        auto made = std::make_unique<THelpText>();
        made->text = text;
        const std::string_view key(made->text.c_str(), made->text.length());
        held = texts.emplace(key, std::move(made)).first;
    }
    ++held->second->uses;
    ++uses;
    return held->second.get();
}

void HelpTextTable::release(const THelpText* text) noexcept
{
    --uses;
    if (--const_cast<THelpText*>(text)->uses == 0)
        texts.erase(std::string_view(text->text.c_str(), text->text.length()));
}

// ---- the table by address ------------------------------------------------------------------------------

unsigned HelpTextTable::AddressHash::hash(const void* object)
{
    std::uint64_t value = reinterpret_cast<std::uintptr_t>(object);
    value ^= value >> 33;
    value *= 0xFF51AFD7ED558CCDull;
    value ^= value >> 33;
    return static_cast<unsigned>(value);
}

bool HelpTextTable::set(const void* object, const StringTemplate<char>& text)
{
    // Everything that may fail comes first: the text held, then the object's slot.
    const THelpText* shared = hold(text);
    bool created = false;
    decltype(byAddress)::Carrier* slot = nullptr;
    try {
        slot = byAddress.find(object, true, &created);
    } catch (...) {
        release(shared);
        throw;
    }
    if (!created)
        release(slot->value());
    slot->value() = shared;
    return created;
}

const StringTemplate<char>* HelpTextTable::find(const void* object) const
{
    const auto* slot = byAddress.locate(object);
    return slot->occupied ? &slot->value()->text : nullptr;
}

bool HelpTextTable::drop(const void* object) noexcept
{
    auto* slot = byAddress.locate(object);
    if (!slot->occupied)
        return false;
    release(slot->value());
    byAddress.erase(slot);
    return true;
}

// ---- the one table -------------------------------------------------------------------------------------

namespace {

struct HelpTextHolder
{
    HelpTextTable table;
    // The folders and the variables showing a text: while there are none, none is looked up.
    unsigned foldersShowing = 0;
    unsigned variablesShowing = 0;
    // Objects destroyed after the table (a folder of a static object outliving the interpreter) must
    // not reach into it, so the table says when it is gone.
    static inline bool destroyed = false;
    ~HelpTextHolder() { destroyed = true; }
};

HelpTextHolder& holder()
{
    static HelpTextHolder instance;
    return instance;
}

void setInTable(unsigned& showing, const void* object, const StringTemplate<char>& text)
{
    if (holder().table.set(object, text))
        ++showing;
}

void dropFromTable(unsigned& showing, const void* object) noexcept
{
    if (showing > 0 && holder().table.drop(object))
        --showing;
}

} // namespace

HelpTextTable& helpTexts()
{
    return holder().table;
}

void setHelpText(const Folder* folder, const StringTemplate<char>& text)
{
    setInTable(holder().foldersShowing, folder, text);
}

void setHelpText(const Variable* variable, const StringTemplate<char>& text)
{
    setInTable(holder().variablesShowing, variable, text);
}

void setHelpText(Command* command, const StringTemplate<char>& text)
{
    HelpTextTable& table = holder().table;
    const THelpText* shared = table.hold(text);
    if (command->helpText != nullptr)
        table.release(command->helpText);
    command->helpText = shared;
}

const StringTemplate<char>* findHelpText(const Folder* folder)
{
    return holder().table.find(folder);
}

const StringTemplate<char>* findHelpText(const Variable* variable)
{
    return holder().table.find(variable);
}

const StringTemplate<char>* findHelpText(const Command* command)
{
    return command->helpText != nullptr ? &command->helpText->text : nullptr;
}

void dropHelpText(const Folder* folder) noexcept
{
    if (!HelpTextHolder::destroyed)
        dropFromTable(holder().foldersShowing, folder);
}

void dropHelpText(const Variable* variable) noexcept
{
    if (!HelpTextHolder::destroyed)
        dropFromTable(holder().variablesShowing, variable);
}

void dropHelpText(Command* command) noexcept
{
    if (command->helpText != nullptr && !HelpTextHolder::destroyed)
        holder().table.release(command->helpText);
    command->helpText = nullptr;
}

} // namespace CLI
