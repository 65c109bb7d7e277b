// The configuration file reader on arbitrary bytes: the parse, then look-ups along every context,
// mode and attribute it built, so the tree it leaves behind is walked as the editor walks it.
#include "io/config.h"
#include "memory_file.h"

namespace {

// Looks up every attribute below the context by its path from the root, with and without a mode.
void walk(Config::Container& root, const Config::Context& context, const StringTemplate<char>& path,
          unsigned depth)
{
    if (depth > 16)
        return;
    for (const Config::Context::Attribute* attribute : context.attributes()) {
        const StringTemplate<char> attributePath = path + attribute->name;
        root.findAttribute(attributePath);
        // A few modes are enough to reach the mode branch of the look-up.
        for (unsigned index = 0; index < root.modes().count() && index < 4; ++index)
            root.findAttribute(root.modes().at(index)->name() + ":" + attributePath);
    }
    for (const Config::Context* child : context.children())
        walk(root, *child, path + child->name() + "/", depth + 1);
    for (const Config::Context* mode : context.modes())
        walk(root, *mode, path, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static MemoryFile file;
    static Config::Container container;
    container.loadFromFile(file.hold(data, size).c_str());
    walk(container, container, StringTemplate<char>(), 0);
    return 0;
}
