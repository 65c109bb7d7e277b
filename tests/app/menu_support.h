// Shared by the program tests that click menus: the popup frames and bar entries of a document window
// placed as the platform's menu measurements put them, and a click on an entry's item through xdotool.
#pragma once

#include "app/program_support.h"
#include "platform/menu_bar.h"

#include <algorithm>
#include <string>
#include <vector>

namespace AppTesting {

// A popup frame as the platform lays it out: "-" items are separators.
struct TPopup
{
    std::vector<std::string> items;
    int left = 0, top = 0, right = 0;

    // The frame at x, y inside a window of the width: one too wide for the right side goes to the
    // left of flipRight (or against the right edge), never past the left edge.
    TPopup(std::vector<std::string> captions, int x, int y, int flipRight, int windowWidth)
        : items(std::move(captions)), top(y)
    {
        using namespace Platform::MenuMetrics;
        int labels = 0;
        for (const std::string& item : items)
            if (item != "-")
                labels = std::max(labels, Platform::textWidth(item));
        const int width = std::max(minimumWidth, 2 * border + gutter + labels + arrowSpace);
        if (x + width > windowWidth)
            x = flipRight >= 0 ? flipRight - width : windowWidth - width;
        left = std::max(0, x);
        right = left + width;
    }
    int itemTop(std::size_t index) const
    {
        using namespace Platform::MenuMetrics;
        int y = top + border + framePadding;
        for (std::size_t i = 0; i < index; ++i)
            y += items[i] == "-" ? separatorHeight : Platform::lineHeight() + itemExtra;
        return y;
    }
    int itemMiddle(std::size_t index) const
    {
        return itemTop(index) + (Platform::lineHeight() + Platform::MenuMetrics::itemExtra) / 2;
    }
    std::size_t indexOf(const std::string& caption) const
    {
        return std::size_t(std::find(items.begin(), items.end(), caption) - items.begin());
    }
    // The popup of the item, opened beside this one.
    TPopup submenu(const std::string& caption, std::vector<std::string> captions, int windowWidth) const
    {
        using namespace Platform::MenuMetrics;
        return TPopup(std::move(captions), right - submenuOverlap,
                      itemTop(indexOf(caption)) - border - framePadding, left + submenuOverlap, windowWidth);
    }
};

class MenuProgramTest : public ProgramTest
{
protected:
    // The entries of the window's menu bar, from the left.
    std::vector<std::string> bar;
    int barLeft(std::size_t index) const
    {
        using namespace Platform::MenuMetrics;
        int x = barMargin;
        for (std::size_t i = 0; i < index; ++i)
            x += Platform::textWidth(bar[i]) + 2 * barPadding;
        return x;
    }
    static int barHeight() { return Platform::lineHeight() + Platform::MenuMetrics::barExtra; }
    TPopup popup(const std::string& entry, std::vector<std::string> items) const
    {
        const std::size_t index = std::size_t(std::find(bar.begin(), bar.end(), entry) - bar.begin());
        return TPopup(std::move(items), barLeft(index), barHeight(), -1, window.width);
    }
    // Clicks the bar entry of the window, which opens its popup.
    void open(const std::string& entry)
    {
        const std::size_t index = std::size_t(std::find(bar.begin(), bar.end(), entry) - bar.begin());
        xdotool(at(window.x + barLeft(index) + 12, window.y + barHeight() / 2) + " click 1");
    }
    // Opens the bar entry of the window and clicks the popup's item (through the submenu when one
    // is given).
    void choose(const std::string& entry, const TPopup& menu, const std::string& item,
                const std::vector<std::string>& submenu = {}, const std::string& subItem = "")
    {
        open(entry);
        const int itemX = window.x + menu.left + 40;
        const int itemY = window.y + menu.itemMiddle(menu.indexOf(item));
        if (submenu.empty()) {
            xdotool(at(itemX, itemY) + " click 1");
            return;
        }
        xdotool(at(itemX, itemY));
        const TPopup inner = menu.submenu(item, submenu, window.width);
        // A point of the inner popup that the outer one does not cover.
        const int innerX =
            inner.right <= menu.left || inner.left >= menu.right
                ? (inner.left + inner.right) / 2
                : (inner.left < menu.left ? (inner.left + menu.left) / 2 : (menu.right + inner.right) / 2);
        xdotool(at(window.x + innerX, window.y + inner.itemMiddle(inner.indexOf(subItem))) + " click 1");
    }

    // The darkest channel value on the screen in the row of the popup's item, which the window shows
    // open: enabled text is dark (0x1A), grayed text gray (0x9C); -1 when the row is off the screen.
    int darkestInItem(const TPopup& menu, const std::string& item) const
    {
        using namespace Platform::MenuMetrics;
        const ScreenSupport::TPicture row =
            ScreenSupport::grab(window.x + menu.left + border, window.y + menu.itemTop(menu.indexOf(item)),
                                menu.right - menu.left - 2 * border, Platform::lineHeight() + itemExtra);
        if (row.empty())
            return -1;
        return *std::min_element(row.rgb.begin(), row.rgb.end());
    }

    TGeometry window;
};

} // namespace AppTesting
