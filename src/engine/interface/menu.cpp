// Menu entries: the path resolution, the native items and the command ids.
#include "engine/interface/menu.h"

#include "engine/interface/application.h"
#include "general/assertion.h"
#include "general/system.h"

#include <cstring>

namespace Engine {

// Keeps a tree of menu entries in step with the native menus. Construction takes a command id and
// registers the entry with the application. resolve walks a slash-separated path and creates
// missing entries through attach, which links the child, makes the popup when needed and appends
// the native item; update then copies caption and state to that item. execute runs the action set
// on an entry.
MenuEntry::MenuEntry()
{
    Application& owner = application();
    registered = owner.takeMenuId(id) && owner.menuEntries.insert(this) != nullptr;
}

MenuEntry::MenuEntry(const StringTemplate<char>& text) : MenuEntry()
{
    caption = text;
}

MenuEntry::~MenuEntry()
{
    if (submenu != Platform::MenuHandle::None && !System::terminating)
        Platform::destroyMenu(submenu);
    if (registered)
        application().menuEntries.erase(this);
}

// The path is cut in place, so it must be writable and is left changed: "File/Open" becomes "File"
// here and "Open" goes to the child. Mode 0 creates what is missing; another mode gives null.
MenuEntry* MenuEntry::resolve(char* path, int mode)
{
    char* separator = std::strchr(path, '/');
    const bool more = separator != nullptr;
    if (more)
        *separator = '\0';
    char* rest = more ? separator + 1 : nullptr;
    for (MenuEntry* child : children) {
        if (std::strcmp(child->caption.c_str(), path) != 0)
            continue;
        if (more)
            return child->resolve(rest, mode);
        // Creating a path that ends in "-" always makes a new separator.
        if (mode == 0 && std::strcmp(path, "-") == 0)
            continue;
        return child;
    }
    if (mode != 0)
        return nullptr;
    auto created = std::make_unique<MenuEntry>(StringTemplate<char>(path));
    if (!created->hasCommandId()) {
        showErrorBox("no free menu command id");
        return nullptr;
    }
    MenuEntry* child = attach(std::move(created));
    return more ? child->resolve(rest, mode) : child;
}

MenuEntry* MenuEntry::attach(std::unique_ptr<MenuEntry> owned)
{
    MenuEntry* child = children.append(std::move(owned));
    child->parent = this;
    if (submenu == Platform::MenuHandle::None) {
        submenu = Platform::createMenu();
        if (submenu == Platform::MenuHandle::None)
            showErrorBox("menu handle missing :S");
    }
    // Tells this entry's own native item about a popup just made; an entry without a parent skips
    // it.
    update();
    // The item must exist before the child's update, which addresses it by id in this popup.
    Platform::appendMenuItem(submenu, child->id, child->caption.c_str());
    child->update();
    return child;
}

void MenuEntry::update()
{
    if (parent == nullptr)
        return;
    Platform::TMenuItemInfo info;
    info.caption = caption.c_str();
    info.separator = caption == "-";
    info.radio = radio;
    info.grayed = !enabled;
    info.checked = checked;
    info.submenu = submenu;
    if (!Platform::setMenuItemInfo(parent->submenu, id, info)) {
        showErrorBox(("set menu info of " + caption + " failed :S").c_str());
        // The layer refuses only for these reasons.
        showErrorBox("the menu, the item or its popup no longer exists");
    }
}

MenuEntry* MenuEntry::setEnabled(MenuEntry* entry, bool flag)
{
    // Null passes through, so the result of a failed lookup can be given directly.
    if (entry == nullptr)
        return nullptr;
    entry->enabled = flag;
    if (entry->parent != nullptr)
        Platform::enableMenuItem(entry->parent->submenu, entry->id, flag);
    return entry;
}

// At most one action runs, the first one set in the order tested.
void MenuEntry::execute(Window& window)
{
    // Copies: an action may remove its own entry.
    if (memberEntryAction) {
        const MemberEntryAction action = memberEntryAction;
        action(window, *this);
    } else if (memberAction) {
        const MemberAction action = memberAction;
        action(window);
    } else if (functionEntryAction != nullptr)
        functionEntryAction(this);
    else if (functionAction != nullptr)
        functionAction();
}

Menu::Menu()
{
    // Made at once, where an entry's popup waits for its first child.
    submenu = Platform::createMenu();
    if (submenu == Platform::MenuHandle::None)
        showErrorBox("bad menu handle");
}

} // namespace Engine
