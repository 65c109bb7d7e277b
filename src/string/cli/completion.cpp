// Tab completion of partly typed paths: the candidates that a path can name and the longest text
// that all of them share.
#include "string/cli/interpretor.h"

namespace CLI {

// This and the next two functions differ only in the kind they pass on, which selects the lists
// that complete() searches.
StringTemplate<char> Interpretor::completeCommand(const StringTemplate<char>& partial, StringList& candidates)
{
    return complete(partial, candidates, Candidates::commands);
}

StringTemplate<char> Interpretor::completeVariable(const StringTemplate<char>& partial,
                                                   StringList& candidates)
{
    return complete(partial, candidates, Candidates::variables);
}

StringTemplate<char> Interpretor::completeFolder(const StringTemplate<char>& partial, StringList& candidates)
{
    return complete(partial, candidates, Candidates::folders);
}

StringTemplate<char> Interpretor::complete(const StringTemplate<char>& partial, StringList& candidates,
                                           Candidates kind)
{
    // Cleared before any early return, so a failed completion leaves no candidates from an earlier
    // call.
    candidates.clear();
    // The loops below read the lists directly and would otherwise offer folders that are only
    // marked for removal.
    settleFolders();
    // Fills pathTokens, from which the prefix and the partial name are taken below.
    const unsigned segments = tokenizePath(partial);
    if (segments == 0)
        return StringTemplate<char>();
    const bool absolute = partial.c_str()[0] == '/';
    const Folder* folder = resolveFolder(absolute);
    if (folder == nullptr)
        return StringTemplate<char>();

    // Candidates repeat the folder part as typed: 'a/b/na' gives the prefix 'a/b/' and the partial
    // name 'na'.
    StringTemplate<char> prefix = pathTokens.fuse('/', 0, segments - 1);
    if (!prefix.isEmpty())
        prefix += '/';
    if (absolute)
        prefix = "/" + prefix;
    const StringTemplate<char> partialName = pathTokens.last();

    auto offer = [&](const StringTemplate<char>& name, bool isFolder) {
        if (name.length() < partialName.length() || !name.beginsWith(partialName))
            return;
        StringTemplate<char> candidate = prefix + name;
        // The slash lets the next completion go on inside the folder.
        if (isFolder)
            candidate += '/';
        candidates.addMove(candidate);
    };
    if (kind == Candidates::commands) {
        // Global commands belong to no folder, so they are offered only when the path is a single
        // segment.
        if (segments == 1) {
            for (const Command* command : globalCommands)
                offer(command->name, false);
        }
        for (const Command* command : folder->commands)
            offer(command->name, false);
    }
    // Variables are offered for commands too, because a variable named alone is a valid statement.
    if (kind != Candidates::folders) {
        for (const Variable* variable : folder->variables)
            offer(variable->name, false);
    }
    // Offered for every kind, since a folder may lead to the wanted entry.
    for (const Folder* child : folder->folders)
        offer(child->name, true);

    if (candidates.count() == 0)
        return StringTemplate<char>();
    if (candidates.count() == 1)
        return candidates.first();
    // The shared part starts after what was typed before the name.
    const StringTemplate<char>& first = candidates.first();
    // The length under test; one character less is already known to be shared. With 'a/foo1' and
    // 'a/foobar' it starts at 3, fails at 6, and the result is the first five characters, 'a/foo'.
    unsigned length = prefix.length() + 1;
    while (first.length() >= length) {
        bool shared = true;
        // The length test comes first, so the comparison never reads past the end of a shorter
        // candidate.
        for (unsigned i = 1; i < candidates.count() && shared; ++i)
            shared = candidates[i].length() >= length &&
                     std::equal(first.c_str(), first.c_str() + length, candidates[i].c_str());
        if (!shared)
            break;
        ++length;
    }
    return first.subString(0, length - 1);
}

} // namespace CLI
