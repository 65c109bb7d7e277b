// Shared by the display tests that run the map editor inside the test's own process, so that an
// allocation of it, or the driver's memory, can be made to fail: the editor of tests/app/drawing_editor.h
// with the map class over fresh settings, a console wide enough for the map's lines, and the sample
// circuit loaded, edited by the user and drawn.
#pragma once

#include "app/drawing_editor.h"
#include "app/resource_classes/map/map_class.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace AppTesting {

// The user's edits of the circuit that a test's steps must not lose: an environment value and the artist.
inline const std::initializer_list<const char*> circuitUserEdits = {"/circuit/env/atmosphere_density = 0.5",
                                                                    "/circuit/info/artist = tester"};

class DrawingMapEditor : public InProcessEditor
{
public:
    // The editor started in a new folder named for the tag, holding the samples, with its console.
    void open(const std::string& tag)
    {
        prepare(tag);
        start({&App::mapClass()}, 1100);
        App::mapSettings() = App::TMapSettings();
    }

    // Loads the sample circuit as "/load" does, makes the user's edits and draws what they left queued;
    // the lines printed meanwhile go. Null when the circuit did not load or has no window.
    App::MapFile* loadCircuit(std::initializer_list<const char*> userEdits)
    {
        return loadEdited<App::MapFile>(folder / "samples" / "circuit.map", "circuit", userEdits);
    }

    // The line made as the console makes it, and frames of the map drawn after it as the window system
    // asks for them; the lines printed.
    static std::vector<std::string> run(App::MapFile& map, const char* line)
    {
        App::executeLine(line);
        EXPECT_TRUE(drawFrames(map));
        return said();
    }

    // The circuit's file as "saveAs" writes it under a name no save took before; the lines of the save go.
    std::string saveCircuit()
    {
        const std::string name = "circuit_" + std::to_string(++saves) + ".map";
        App::executeLine(("/circuit/saveAs " + name).c_str());
        said();
        return TemporaryFolder::readFile((folder / name).string());
    }

private:
    unsigned saves = 0;
};

} // namespace AppTesting
