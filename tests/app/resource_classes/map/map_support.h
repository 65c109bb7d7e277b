// The shell the map and road-track tests run in: the map class registered with fresh settings, an
// "imports" folder beside the maps, and loaded maps found by name.
#pragma once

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

    static App::MapFile* map(const char* name)
    {
        App::Resource* resource = nullptr;
        App::resourceByName.query(name, resource);
        return dynamic_cast<App::MapFile*>(resource);
    }
};

inline std::string readAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The elements of an XML file, one line each in document order: the element's path from the root,
// its attributes in their order, and its inner text.
inline std::string elementTree(const std::filesystem::path& file)
{
    XML::Container document;
    document.loadFromFile(file.string().c_str());
    std::string tree;
    const auto walk = [&tree](auto& self, XML::Node& node, const std::string& parent) -> void {
        const std::string path = parent + "/" + node.name.c_str();
        tree += path;
        node.attributes.reset();
        while (const XML::TAttribute* attribute = node.attributes.each())
            tree += std::string(" ") + attribute->name.c_str() + "=\"" + attribute->value.c_str() + "\"";
        tree += std::string(" [") + node.innerText.c_str() + "]\n";
        for (XML::Node& child : node.children)
            self(self, child, path);
    };
    walk(walk, document.root, "");
    return tree;
}

} // namespace MapTesting
