// Menus: a menu is a list of items, an item may open another menu as its popup, and a window may
// show one menu as its menu bar. The layer draws the bar as a strip at the top of the window and
// the open popups over the window's own drawing, and operates them with the mouse; choosing an
// item posts Message::Command with the item's id in the low word of wParam.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Platform {

enum class MenuHandle : std::uintptr_t
{
    None = 0
};

struct TMenuItemInfo
{
    // Code-page text. "&" marks the next character as the item's mnemonic and is not shown ("&&"
    // shows one "&"); text after a tab is shown right-aligned, as a shortcut.
    std::string caption;
    bool separator = false; // a line; never chosen, never opens anything
    bool radio = false;     // a checked radio item shows a bullet instead of a check mark
    bool grayed = false;    // shown grey, cannot be chosen
    bool checked = false;
    MenuHandle submenu = MenuHandle::None; // the popup the item opens

    bool operator==(const TMenuItemInfo&) const = default;
};

MenuHandle createMenu();
// Destroys the menu and, recursively, the popups of its items. A dead handle answers false and
// changes nothing, so destroying a popup that went with its parent is harmless.
bool destroyMenu(MenuHandle menu);
bool isMenu(MenuHandle menu);

// A string item, enabled and unchecked.
bool appendMenuItem(MenuHandle menu, std::uint32_t id, std::string_view caption);
int menuItemCount(MenuHandle menu); // -1 for a dead handle

// Look-ups by command id take the first item with that id in item order, searching each item's
// popup right after the item itself.
std::optional<TMenuItemInfo> menuItemInfo(MenuHandle menu, std::uint32_t id);
// Replaces the whole description. Refused when the popup is dead or would contain the item's own
// menu (a menu may not open itself).
bool setMenuItemInfo(MenuHandle menu, std::uint32_t id, const TMenuItemInfo& info);
bool enableMenuItem(MenuHandle menu, std::uint32_t id, bool enabled);
// Removes the item and destroys its popup.
bool deleteMenuItem(MenuHandle menu, std::uint32_t id);

// MenuHandle::None removes the bar. The window's client area excludes the bar. Destroying the
// window does not destroy its menu, which stays its owner's to destroy.
bool setWindowMenu(WindowHandle window, MenuHandle menu);
MenuHandle windowMenu(WindowHandle window);
// Asks for the bar to be drawn again: the window becomes invalid and gets a paint message.
bool drawMenuBar(WindowHandle window);
// Where an item of the window's bar, or of one of its open popups, is drawn, in screen pixels.
std::optional<TRect> menuItemRect(WindowHandle window, MenuHandle menu, std::uint32_t id);

} // namespace Platform
