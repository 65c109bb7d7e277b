// Shared by the display tests that drive a map window's menus with xdotool: the popups as the
// platform lays them out, the click that opens a bar entry and chooses an item (through a submenu),
// a new map from the console's menu, the X id of a window, the sample files dropped, and the
// recorder that "Run/Export and Run" starts.
#pragma once

#include "app/program_support.h"
#include "platform/menu_bar.h"

#include <algorithm>
#include <cstdio>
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

class MapMenuTest : public ProgramTest
{
protected:
    // The bar of a map window and the popup of its entry.
    const std::vector<std::string> bar{"Main", "View", "Insert", "Track", "Run", "RoadTrack"};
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
    // Opens the bar entry of the map window and clicks the popup's item (through the submenu when one
    // is given).
    void choose(const std::string& entry, const TPopup& menu, const std::string& item,
                const std::vector<std::string>& submenu = {}, const std::string& subItem = "")
    {
        const std::size_t index = std::size_t(std::find(bar.begin(), bar.end(), entry) - bar.begin());
        xdotool(at(window.x + barLeft(index) + 12, window.y + barHeight() / 2) + " click 1");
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
    static std::string windowId(const std::string& name)
    {
        FILE* pipe =
            ::popen(("timeout 60 xdotool search --sync --name '^" + name + "$' | head -1").c_str(), "r");
        char line[64] = {};
        if (pipe) {
            if (!std::fgets(line, sizeof line, pipe))
                line[0] = 0;
            ::pclose(pipe);
        }
        std::string id = line;
        while (!id.empty() && (id.back() == '\n' || id.back() == '\r'))
            id.pop_back();
        return id;
    }
    // "Main", then "New", then its first entry "Map Composition" in the console's bar; waits for the
    // map "new_map".
    void newMap()
    {
        const TGeometry console = geometryOf("VestrelEdit");
        xdotool(at(console.x + 24, console.y + 12) + " click 1");
        xdotool(at(console.x + 40, console.y + 25 + 12));
        xdotool(at(console.x + 235, console.y + 25 + 12) + " click 1");
        ASSERT_TRUE(waitFor("Map Composition 'new_map' created\n")) << read(folder / "out.txt");
    }
    // Drops the sample buggy and road with the XDND sender at the middle of the named window (the
    // current window's rectangle).
    void dropSamples(const std::string& name)
    {
        EXPECT_EQ(shell(std::string(VESTREL_XDND_DROP) + " " + windowId(name) + " " +
                        std::to_string(window.x + window.width / 2) + " " +
                        std::to_string(window.y + window.height / 2) + " '" +
                        (folder / "samples" / "buggy.cgs").string() + "' '" +
                        (folder / "samples" / "road.gra").string() + "'"),
                  0);
    }
    // Writes the configuration's [map] section: exports go to "export", and the run command is the
    // recorder script in runner/ (with a gate file it waits on), called with two arguments.
    void setUpRecorder()
    {
        const fs::path runner = folder / "runner";
        fs::create_directories(runner);
        fs::create_directories(folder / "export");
        write("runner/gate", "");
        write("runner/record.sh", "#!/bin/sh\n{ pwd; printf '[%s]\\n' \"$@\"; } >> record.txt\n"
                                  "while [ -e gate ]; do sleep 0.1; done\necho done >> record.txt\n");
        fs::permissions(runner / "record.sh", fs::perms::owner_all);
        std::string configuration = read(folder / "config.cfg");
        const std::size_t section = configuration.find("[map]");
        ASSERT_NE(section, std::string::npos);
        configuration = configuration.substr(0, section) + "[map]\n    export_to = \"export\"\n    run = \"" +
                        (runner / "record.sh").string() + " \\'two words\\' a/b\"\n";
        write("config.cfg", configuration);
    }
    // Waits until the recorder's record holds the text; false after 60 seconds.
    bool waitForRecord(const std::string& text)
    {
        for (int i = 0; i < 600; ++i) {
            if (read(folder / "runner" / "record.txt").find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    TGeometry window;
};

} // namespace AppTesting
