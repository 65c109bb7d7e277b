// Inside the layer: the menu records behind the handles of platform/menu.h, and the hooks through
// which the window table consults and informs the menus drawn inside its windows.
#pragma once

#include "platform/backend.h"
#include "platform/menu.h"

#include <vector>

namespace Platform {

struct TMenuItem
{
    std::uint32_t id = 0;
    TMenuItemInfo info;
};

struct TMenuRecord
{
    std::vector<TMenuItem> items;
};

// Null for a dead handle.
const TMenuRecord* findMenu(MenuHandle menu);
// Whether an item can be chosen or hovered: not a separator and not grayed.
bool selectable(const TMenuItem& item);
// The item's popup when it is alive and the item selectable, else None.
MenuHandle openablePopup(const TMenuItem& item);

// Called by the window table (platform.cpp).
namespace WindowMenus {
// Height of the bar strip at the top of the drawable; 0 without a live menu.
int barHeight(WindowHandle window);
// A mouse event at a screen point over `target` (None: over no window). True when the menus took
// it, so the window never sees it.
bool mouse(WindowHandle target, std::uint32_t message, TPoint point);
bool key(WindowHandle window, std::uint8_t virtualKey, bool down);
// Whether the menu is one of the popups open in the window.
bool showsPopup(WindowHandle window, MenuHandle menu);
void focusLost(WindowHandle window);
void mouseLeft(WindowHandle window);
// Draws the bar and the open popups into the back buffer with the window's own menu context,
// which is then current; false when nothing was drawn and the current context is unchanged. A
// drawing that runs out of memory throws std::bad_alloc with the current context unchanged.
bool draw(WindowHandle window);
// The window's contexts start drawing into new buffers at the size its drawable has now: the drawable
// was made (its pixel format set), or the backend had them take new ones at a size change.
void buffersMade(WindowHandle window) noexcept;
// The window is being destroyed: its menu context goes, its menu stays.
void forget(WindowHandle window);
// Forgets which menu the window shows (menu.cpp) and the window's menu context (menu_drawing.cpp).
void detach(WindowHandle window);
void releaseDrawing(WindowHandle window);
} // namespace WindowMenus

// Provided by the window table for the menus.
namespace Layer {
std::optional<TRect> drawableRect(WindowHandle window); // the whole drawable, screen pixels
bool realized(WindowHandle window);
void restoreCurrentContext(); // puts the layer's current pair back into the backend
// Queues a paint message, which the paint being handled cannot validate away.
void paintAgain(WindowHandle window);
} // namespace Layer

} // namespace Platform
