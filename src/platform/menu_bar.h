// Inside the layer: where a window's menu bar and open popups are, in drawable pixels with the
// origin at the top left, as both the mouse handling and the drawing see them.
#pragma once

#include "platform/font_face.h"
#include "platform/menu.h"

#include <string>
#include <vector>

namespace Platform {

namespace MenuMetrics {
constexpr int barPadding = 9;      // left and right of a bar caption
constexpr int barMargin = 3;       // before the first bar item
constexpr int barExtra = 10;       // bar height beyond one text line
constexpr int itemExtra = 9;       // popup item height beyond one text line
constexpr int separatorHeight = 9; // the line runs through the middle
constexpr int border = 1;
constexpr int framePadding = 4; // above the first and below the last popup item
constexpr int gutter = 30;      // left of the captions: room for the check mark
constexpr int arrowSpace = 26;  // right of the captions: room for the popup arrow
constexpr int shortcutGap = 32; // between a caption and its shortcut
constexpr int minimumWidth = 168;
constexpr int submenuOverlap = 3; // a popup's popup overlaps its parent's frame by this much
} // namespace MenuMetrics

// The text of a caption as shown: mnemonic marks removed, the shortcut after a tab split off.
struct TCaption
{
    std::string label;
    std::string shortcut;
};
TCaption splitCaption(std::string_view caption);

// The face of the menu captions; null when no face could be loaded (the menus then work without
// text). Process-wide, never destroyed.
FontFace* menuFace();
int textWidth(std::string_view codePageText);
int lineHeight();

struct TPopupView
{
    MenuHandle menu = MenuHandle::None;
    TRect frame;
    std::vector<TRect> items; // one per item, in item order
    int hot = -1;             // highlighted item
};

struct TMenuView
{
    MenuHandle bar = MenuHandle::None;
    int width = 0; // of the drawable
    int height = 0;
    TRect strip;
    std::vector<TRect> barItems;    // one per item; empty for separators
    int barHot = -1;                // the hovered or open bar item
    bool barOpen = false;           // the bar is being operated
    std::vector<TPopupView> popups; // the open popups, outermost first
};

// None when the window shows no menu.
std::optional<TMenuView> menuView(WindowHandle window);

} // namespace Platform
