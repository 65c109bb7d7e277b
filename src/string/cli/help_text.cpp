// The help texts: each distinct text held once, the commands' own pointers to theirs, and the table
// of the folders' and variables' texts by address.
#include "string/cli/help_text.h"

#include "string/cli/interpretor.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace CLI {

namespace {

// Objects made one after another lie a few hundred bytes apart: their addresses are mixed, so that they
// spread over the whole table instead of crowding the runs of slots their middle bits name.
std::size_t addressHash(const void* object)
{
    std::uint64_t value = reinterpret_cast<std::uintptr_t>(object);
    value ^= value >> 33;
    value *= 0xFF51AFD7ED558CCDull;
    value ^= value >> 33;
    return static_cast<std::size_t>(value);
}

constexpr std::size_t smallestTable = 16;

} // namespace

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

std::size_t HelpTextTable::probe(const void* object) const
{
    const std::size_t mask = slots.size() - 1;
    std::size_t slot = addressHash(object) & mask;
    while (slots[slot].object != nullptr && slots[slot].object != object)
        slot = (slot + 1) & mask;
    return slot;
}

void HelpTextTable::resize(std::size_t capacity)
{
    std::vector<TSlot> old(capacity);
    old.swap(slots);
    for (const TSlot& entry : old) {
        if (entry.object != nullptr)
            slots[probe(entry.object)] = entry;
    }
}

bool HelpTextTable::set(const void* object, const StringTemplate<char>& text)
{
    // Everything that may fail comes first: the text held, then room for one more entry.
    const THelpText* shared = hold(text);
    if (4 * (std::size_t{entryCount} + 1) > 3 * slots.size()) {
        try {
            resize(std::max(smallestTable, 2 * slots.size()));
        } catch (...) {
            release(shared);
            throw;
        }
    }
    TSlot& slot = slots[probe(object)];
    const bool created = slot.object == nullptr;
    if (created)
        ++entryCount;
    else
        release(slot.text);
    slot.object = object;
    slot.text = shared;
    return created;
}

const StringTemplate<char>* HelpTextTable::find(const void* object) const
{
    if (entryCount == 0)
        return nullptr;
    const TSlot& slot = slots[probe(object)];
    return slot.object != nullptr ? &slot.text->text : nullptr;
}

bool HelpTextTable::drop(const void* object) noexcept
{
    if (entryCount == 0)
        return false;
    std::size_t hole = probe(object);
    if (slots[hole].object == nullptr)
        return false;
    release(slots[hole].text);
    slots[hole] = TSlot();
    --entryCount;
    // Backward shift: every entry of the run after the hole that may move into it does, so that no
    // probe stops early at the hole.
    const std::size_t mask = slots.size() - 1;
    for (std::size_t next = (hole + 1) & mask; slots[next].object != nullptr; next = (next + 1) & mask) {
        const std::size_t home = addressHash(slots[next].object) & mask;
        const bool homeAfterHole = next > hole ? home > hole && home <= next : home > hole || home <= next;
        if (homeAfterHole)
            continue;
        slots[hole] = slots[next];
        slots[next] = TSlot();
        hole = next;
    }
    // A table that emptied returns its slots; one that cannot shrink keeps its larger slot array.
    if (slots.size() > smallestTable && 8 * std::size_t{entryCount} < slots.size()) {
        try {
            resize(entryCount == 0 ? smallestTable : slots.size() / 2);
        } catch (const std::bad_alloc&) {
        }
    }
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
