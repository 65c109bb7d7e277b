// The shell the map and road-track tests run in: the map class registered with fresh settings, an
// "imports" folder beside the maps, and loaded maps found by name.
#pragma once

#include "app/resource_classes/map/element_tree.h"
#include "app/resource_classes/map/map_class.h"
#include "app/shell_support.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace MapTesting {

class MapShellTest : public AppTesting::ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        App::resourceClasses.push_back(&App::mapClass());
        App::mapClass().registerExtensions();
        App::mapSettings() = App::TMapSettings();
        std::filesystem::create_directories(folder / "imports");
    }

    // The sample circuit with the files it imports, copied into "samples" in the folder; its path.
    std::string copyCircuit() const
    {
        std::filesystem::create_directories(folder / "samples");
        for (const char* name : {"circuit.map", "buggy.cgs", "road.gra"})
            std::filesystem::copy_file(std::filesystem::path(VESTREL_DATA) / "samples" / name,
                                       folder / "samples" / name);
        return (folder / "samples" / "circuit.map").string();
    }
    static App::MapFile* map(const char* name)
    {
        App::Resource* resource = nullptr;
        App::resourceByName.query(name, resource);
        return dynamic_cast<App::MapFile*>(resource);
    }
    // A new map as "Main/New/Map Composition" makes it: registered, with its console folder; the
    // first is "new_map", the next ones take suffixes.
    static void createMapFromMenu()
    {
        Engine::MenuEntry entry;
        entry.attachmentType = &App::resourceClassTag;
        entry.attachment = &App::mapClass();
        App::createNewCall(&entry);
    }
};

inline std::string readAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace MapTesting
