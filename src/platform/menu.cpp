// The menu records, the look-ups by command id through nested popups, and which window shows which
// menu as its bar. Handles are never reused, so a stale handle can only miss.
#include "platform/menu.h"

#include "platform/menu_bar.h"
#include "platform/menu_model.h"

#include <functional>
#include <map>
#include <set>

namespace Platform {

namespace {

struct MenuState
{
    std::map<MenuHandle, TMenuRecord> menus;
    std::map<WindowHandle, MenuHandle> windowMenus;
    std::uintptr_t nextHandle = 0x10000;
};

// Never destroyed, like the window table: menus may be destroyed by static objects at exit.
MenuState& menuState()
{
    static MenuState* const instance = new MenuState;
    return *instance;
}

TMenuRecord* findRecord(MenuHandle menu)
{
    auto found = menuState().menus.find(menu);
    return found == menuState().menus.end() ? nullptr : &found->second;
}

// The first item with `id`: each item is checked before the items of its popup. `visited` keeps a
// menu reached twice (a popup shared by two items) from being searched twice.
struct TItemPlace
{
    MenuHandle handle = MenuHandle::None;
    TMenuRecord* menu = nullptr;
    std::size_t index = 0;
};

std::optional<TItemPlace> findItem(MenuHandle menu, std::uint32_t id, std::set<MenuHandle>& visited)
{
    TMenuRecord* record = findRecord(menu);
    if (!record || !visited.insert(menu).second)
        return std::nullopt;
    for (std::size_t i = 0; i < record->items.size(); ++i) {
        if (record->items[i].id == id)
            return TItemPlace{menu, record, i};
        if (std::optional<TItemPlace> nested = findItem(record->items[i].info.submenu, id, visited))
            return nested;
    }
    return std::nullopt;
}

std::optional<TItemPlace> findItem(MenuHandle menu, std::uint32_t id)
{
    std::set<MenuHandle> visited;
    return findItem(menu, id, visited);
}

// Whether `menu` can be reached from `from` through popups (a menu reaches itself).
bool reaches(MenuHandle from, MenuHandle menu, std::set<MenuHandle>& visited)
{
    if (from == menu)
        return true;
    const TMenuRecord* record = findRecord(from);
    if (!record || !visited.insert(from).second)
        return false;
    for (const TMenuItem& item : record->items)
        if (reaches(item.info.submenu, menu, visited))
            return true;
    return false;
}

// Whatever a window shows of a menu may have changed.
void menusChanged()
{
    for (const auto& [window, menu] : menuState().windowMenus)
        invalidateWindow(window);
}

// The items of the menu changed: only the windows that show it draw again, those whose bar it is and the
// one with it open as a popup. A closed popup shows nothing.
void menuChanged(MenuHandle changed)
{
    for (const auto& [window, bar] : menuState().windowMenus)
        if (bar == changed || WindowMenus::showsPopup(window, changed))
            invalidateWindow(window);
}

} // namespace

const TMenuRecord* findMenu(MenuHandle menu)
{
    return findRecord(menu);
}

bool selectable(const TMenuItem& item)
{
    return !item.info.separator && !item.info.grayed;
}

MenuHandle openablePopup(const TMenuItem& item)
{
    return selectable(item) && findRecord(item.info.submenu) ? item.info.submenu : MenuHandle::None;
}

MenuHandle createMenu()
{
    const MenuHandle handle{menuState().nextHandle++};
    menuState().menus.emplace(handle, TMenuRecord{});
    return handle;
}

bool destroyMenu(MenuHandle menu)
{
    auto found = menuState().menus.find(menu);
    if (found == menuState().menus.end())
        return false;
    // Unlisted first, so that a popup which (against the rules) leads back here ends the descent.
    const TMenuRecord record = std::move(found->second);
    menuState().menus.erase(found);
    for (const TMenuItem& item : record.items)
        destroyMenu(item.info.submenu);
    menusChanged();
    return true;
}

bool isMenu(MenuHandle menu)
{
    return findRecord(menu) != nullptr;
}

bool appendMenuItem(MenuHandle menu, std::uint32_t id, std::string_view caption)
{
    TMenuRecord* record = findRecord(menu);
    if (!record)
        return false;
    TMenuItem item;
    item.id = id;
    item.info.caption = caption;
    record->items.push_back(std::move(item));
    menuChanged(menu);
    return true;
}

int menuItemCount(MenuHandle menu)
{
    const TMenuRecord* record = findRecord(menu);
    return record ? int(record->items.size()) : -1;
}

std::optional<TMenuItemInfo> menuItemInfo(MenuHandle menu, std::uint32_t id)
{
    const std::optional<TItemPlace> place = findItem(menu, id);
    if (!place)
        return std::nullopt;
    return place->menu->items[place->index].info;
}

bool setMenuItemInfo(MenuHandle menu, std::uint32_t id, const TMenuItemInfo& info)
{
    const std::optional<TItemPlace> place = findItem(menu, id);
    if (!place)
        return false;
    if (info.submenu != MenuHandle::None) {
        std::set<MenuHandle> visited;
        if (!findRecord(info.submenu) || reaches(info.submenu, place->handle, visited))
            return false;
    }
    TMenuItemInfo& shown = place->menu->items[place->index].info;
    if (shown == info)
        return true;
    shown = info;
    menuChanged(place->handle);
    return true;
}

bool enableMenuItem(MenuHandle menu, std::uint32_t id, bool enabled)
{
    const std::optional<TItemPlace> place = findItem(menu, id);
    if (!place)
        return false;
    bool& grayed = place->menu->items[place->index].info.grayed;
    if (grayed == !enabled)
        return true;
    grayed = !enabled;
    menuChanged(place->handle);
    return true;
}

bool deleteMenuItem(MenuHandle menu, std::uint32_t id)
{
    const std::optional<TItemPlace> place = findItem(menu, id);
    if (!place)
        return false;
    const MenuHandle popup = place->menu->items[place->index].info.submenu;
    place->menu->items.erase(place->menu->items.begin() + std::ptrdiff_t(place->index));
    destroyMenu(popup);
    menuChanged(place->handle);
    return true;
}

bool setWindowMenu(WindowHandle window, MenuHandle menu)
{
    if (!isWindow(window) || (menu != MenuHandle::None && !findRecord(menu)))
        return false;
    if (menu == MenuHandle::None)
        menuState().windowMenus.erase(window);
    else
        menuState().windowMenus[window] = menu;
    invalidateWindow(window);
    return true;
}

MenuHandle windowMenu(WindowHandle window)
{
    auto found = menuState().windowMenus.find(window);
    if (found == menuState().windowMenus.end() || !findRecord(found->second))
        return MenuHandle::None;
    return found->second;
}

bool drawMenuBar(WindowHandle window)
{
    if (!isWindow(window))
        return false;
    invalidateWindow(window);
    return true;
}

std::optional<TRect> menuItemRect(WindowHandle window, MenuHandle menu, std::uint32_t id)
{
    const std::optional<TMenuView> view = menuView(window);
    const std::optional<TRect> drawable = Layer::drawableRect(window);
    if (!view || !drawable)
        return std::nullopt;
    auto place = [&](const TRect& local) {
        return TRect{local.left + drawable->left, local.top + drawable->top, local.right + drawable->left,
                     local.bottom + drawable->top};
    };
    auto search = [&](MenuHandle shown, const std::vector<TRect>& rects) -> std::optional<TRect> {
        const TMenuRecord* record = findRecord(shown);
        if (shown != menu || !record)
            return std::nullopt;
        for (std::size_t i = 0; i < record->items.size() && i < rects.size(); ++i)
            if (record->items[i].id == id)
                return place(rects[i]);
        return std::nullopt;
    };
    if (std::optional<TRect> found = search(view->bar, view->barItems))
        return found;
    for (const TPopupView& popup : view->popups)
        if (std::optional<TRect> found = search(popup.menu, popup.items))
            return found;
    return std::nullopt;
}

namespace WindowMenus {

void detach(WindowHandle window)
{
    menuState().windowMenus.erase(window);
}

} // namespace WindowMenus

} // namespace Platform
