// The XML reader on arbitrary text: the parse, typed look-ups on every element, and the tree written in
// every layout and read again, since the editor saves what it loaded.
#include "general/exception.h"
#include "io/xml.h"
#include "string/string_buffer.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void queryEverything(XML::Node& node, unsigned depth)
{
    // The root is depth 0, so elements down to depth 64 are queried and deeper ones skipped, which
    // bounds the recursion on deeply nested input.
    if (depth > 64)
        return;
    // The position of each() is kept in the attribute container itself, so it is rewound before
    // the walk.
    node.attributes.reset();
    for (XML::TAttribute* attribute = node.attributes.each(); attribute != nullptr;
         attribute = node.attributes.each()) {
        const char* name = attribute->name.c_str();
        int integer = 0;
        unsigned natural = 0;
        unsigned char byte = 0;
        float real = 0;
        bool flag = false;
        float vector[3];
        StringTemplate<char> text;
        XML::query(&node, name, integer);
        XML::query(&node, name, natural);
        XML::query(&node, name, byte);
        XML::query(&node, name, real);
        XML::query(&node, name, flag);
        XML::query(&node, name, vector);
        XML::query(&node, attribute->name, text);
    }
    for (XML::Node& child : node.children)
        queryEverything(child, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The input has no terminating zero; the copy supplies one. Because c_str() is passed on, a
    // zero byte inside the input ends the text there.
    const std::string text(reinterpret_cast<const char*>(data), size);
    XML::Container document;
    // Malformed text is an expected outcome. The steps below then work on whatever the document
    // holds after the exception.
    try {
        document.loadFromMemory(text.c_str());
    } catch (const Except::Exception&) {
    }
    queryEverything(document.root, 0);
    document.find("a/b/c");
    for (XML::Layout layout : {XML::Flat, XML::Indented, XML::Compact}) {
        // The try block is inside the loop, so an exception in one layout does not keep the others
        // from being tried.
        try {
            StringBuffer buffer;
            XML::Node::writeTo(buffer, document.root, layout, 0);
            XML::Container reread;
            reread.loadFromMemory(buffer.toString());
        } catch (const Except::Exception&) {
        }
    }
    return 0;
}
