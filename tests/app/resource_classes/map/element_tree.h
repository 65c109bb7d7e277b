// The elements of saved XML files as text, so that two files can be compared element by element and
// attribute by attribute whatever their layout.
#pragma once

#include "io/xml.h"

#include <filesystem>
#include <string>

namespace MapTesting {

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
