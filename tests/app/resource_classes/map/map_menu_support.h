// Shared by the display tests that drive a map window with xdotool: the map window's menu bar, a new
// map from the console's menu, the X id of a window, files dropped onto it, and the recorder that
// "Run/Export and Run" starts.
#pragma once

#include "app/menu_support.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace AppTesting {

class MapMenuTest : public MenuProgramTest
{
protected:
    MapMenuTest() { bar = {"Main", "View", "Insert", "Track", "Run", "RoadTrack"}; }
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
    // Drops the files with the XDND sender at the middle of the named window (the current window's
    // rectangle).
    void dropFiles(const std::string& name, const std::vector<fs::path>& files)
    {
        std::string command = std::string(VESTREL_XDND_DROP) + " " + windowId(name) + " " +
                              std::to_string(window.x + window.width / 2) + " " +
                              std::to_string(window.y + window.height / 2);
        for (const fs::path& file : files)
            command += " '" + file.string() + "'";
        EXPECT_EQ(shell(command), 0);
    }
    // Drops the sample buggy and road.
    void dropSamples(const std::string& name)
    {
        dropFiles(name, {folder / "samples" / "buggy.cgs", folder / "samples" / "road.gra"});
    }
    // Sets the configuration's run command to the recorder script in runner/ (with a gate file it waits
    // on), called with two arguments. Exports go where the shipped configuration sends them.
    void setUpRecorder()
    {
        const fs::path runner = folder / "runner";
        fs::create_directories(runner);
        write("runner/gate", "");
        write("runner/record.sh", "#!/bin/sh\n{ pwd; printf '[%s]\\n' \"$@\"; } >> record.txt\n"
                                  "while [ -e gate ]; do sleep 0.1; done\necho done >> record.txt\n");
        fs::permissions(runner / "record.sh", fs::perms::owner_all);
        std::string configuration = read(folder / "config.cfg");
        const std::string shipped = "    run = \"\"\n";
        const std::size_t line = configuration.find(shipped, configuration.find("[map]"));
        ASSERT_NE(line, std::string::npos);
        configuration.replace(line, shipped.size(),
                              "    run = \"" + (runner / "record.sh").string() + " \\'two words\\' a/b\"\n");
        write("config.cfg", configuration);
    }
    // The export folder of the data folder as shipped.
    fs::path exportFolder() const { return folder / "exported"; }
    // Waits until the recorder's record holds the text; false after 60 seconds.
    bool waitForRecord(const std::string& text)
    {
        return waitUntil(
            [&] { return read(folder / "runner" / "record.txt").find(text) != std::string::npos; });
    }
};

} // namespace AppTesting
