// FileSystem::Folder on POSIX (stat, opendir, getcwd) and the path texts.
#include "io/file_system.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileSystem {

namespace {

// Both kinds count, so a path written with backslashes splits like any other; `setPath` and
// `relativePath` turn them into '/'.
bool isSeparator(char character)
{
    return character == '/' || character == '\\';
}

// The position of the last separator, or -1.
int lastSeparator(const StringTemplate<char>& path)
{
    // The index is signed so that an empty path starts at -1 and skips the loop.
    for (int position = int(path.length()) - 1; position >= 0; --position)
        if (isSeparator(path[unsigned(position)]))
            return position;
    return -1;
}

// The search runs over the whole text, folder names included, so callers that want an extension
// compare the result with `lastSeparator`: in "a.b/c" the dot at 1 lies before the separator at 3.
int lastDot(const StringTemplate<char>& path)
{
    for (int position = int(path.length()) - 1; position >= 0; --position)
        if (path[unsigned(position)] == '.')
            return position;
    return -1;
}

bool isDirectory(const char* path)
{
    struct stat status;
    // stat follows links, so a link to a folder counts as a folder.
    return *path != 0 && stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

// ---- Folder ---------------------------------------------------------------------------------------

StringTemplate<char> Folder::Entry::folder() const
{
    return folderOf(entryPath);
}

Folder::Folder(const char* path) : folderPath(currentDirectory())
{
    valid = !folderPath.isEmpty();
    moveTo(path);
}

// The listing is not taken over, only the place and its validity.
Folder::Folder(const Folder& other) : folderPath(other.folderPath), valid(other.valid) {}

// The path is stored even when it names no folder; only `valid` tells the difference, and `moveUp`
// has to undo the change. One trailing separator is dropped, but "/" stays whole.
bool Folder::setPath(const char* path)
{
    std::string text = path != nullptr ? path : "";
    std::replace(text.begin(), text.end(), '\\', '/');
    if (text.size() > 1 && text.back() == '/')
        text.pop_back();
    folderPath = text.c_str();
    valid = isDirectory(folderPath.c_str());
    return valid;
}

void Folder::appendComponent(const char* component, std::size_t length)
{
    // The root already ends in a separator: "/" and "a" give "/a", not "//a".
    if (folderPath.isEmpty() || !isSeparator(folderPath[folderPath.length() - 1]))
        folderPath += '/';
    folderPath += StringTemplate<char>(unsigned(length), component);
}

// Walks the name step by step and moves `folderPath` along, so after false the folder may stand
// part of the way; `findFile` therefore calls it on a copy. Plain components are appended without
// a look at the disk, since the last may be a file or not exist; only ".." checks the folder it
// arrives at.
bool Folder::resolve(const char* name, StringTemplate<char>& out)
{
    if (name == nullptr || *name == 0)
        return false;
    // A drive of a Windows-written path names nothing here.
    if (((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':')
        return false;
    const char* rest = name;
    if (*name == '/') {
        folderPath = "/";
        valid = true;
        ++rest;
    } else if (*name == '\\' || !valid) {
        // A leading backslash starts at the working directory, not at the root. A folder that is
        // not valid starts there too, which lets a later move recover after a failed one.
        StringTemplate<char> directory = currentDirectory();
        if (directory.isEmpty())
            return false;
        folderPath = directory;
        valid = true;
        if (*name == '\\')
            ++rest;
    }
    out = folderPath;
    if (*rest == 0)
        return true;
    if (!isDirectory(folderPath.c_str()))
        return false;
    while (*rest != 0) {
        std::size_t length = 0;
        while (rest[length] != 0 && !isSeparator(rest[length]))
            ++length;
        if (length == 2 && rest[0] == '.' && rest[1] == '.') {
            if (!moveUp())
                return false;
        } else if (length > 0 && !(length == 1 && rest[0] == '.')) {
            appendComponent(rest, length);
        }
        // Steps over the separator but never past the terminating zero, which ends the loop.
        rest += rest[length] != 0 ? length + 1 : length;
    }
    out = folderPath;
    return true;
}

bool Folder::moveTo(const char* path)
{
    // The entries belong to the folder being left, so they go even when the move fails.
    closeListing();
    StringTemplate<char> resolved;
    if (!resolve(path, resolved)) {
        valid = false;
        return false;
    }
    return setPath(resolved);
}

// The parent is found by cutting the text, so ".." after a link leads to the folder holding the
// link, not to the parent of its target.
bool Folder::moveUp()
{
    if (!valid)
        return false;
    const StringTemplate<char> kept = folderPath;
    StringTemplate<char> parent = folderOf(folderPath);
    // The root is its own parent, as ".." in "/" is "/".
    if (parent.isEmpty() && !folderPath.isEmpty() && folderPath[0] == '/')
        parent = "/";
    if (!parent.isEmpty() && setPath(parent))
        return true;
    if (!parent.isEmpty()) {
        // `setPath` has already stored the parent and cleared `valid`; both are put back so that a
        // failed step leaves the folder as it was.
        folderPath = kept;
        valid = true;
    }
    return false;
}

void Folder::closeListing()
{
    listing.clear();
    listed = 0;
}

// Reads the whole folder at once, so `nextEntry` walks a fixed, sorted snapshot. A folder that
// cannot be opened leaves an empty listing.
void Folder::reset()
{
    closeListing();
    DIR* directory = folderPath.isEmpty() ? nullptr : opendir(folderPath.c_str());
    if (directory == nullptr)
        return;
    std::string prefix = folderPath.c_str();
    if (prefix.back() != '/')
        prefix += '/';
    while (const dirent* record = readdir(directory)) {
        // ".", ".." and every other name beginning with "." are not listed.
        if (record->d_name[0] == 0 || record->d_name[0] == '.')
            continue;
        bool isFolder = record->d_type == DT_DIR;
        // Some file systems report no type, and a link reports only itself: both need a stat, with
        // the full path because the name alone would be sought in the working directory. A
        // dangling link is listed as not a folder.
        if (record->d_type == DT_UNKNOWN || record->d_type == DT_LNK)
            isFolder = isDirectory((prefix + record->d_name).c_str());
        listing.push_back({record->d_name, isFolder});
    }
    closedir(directory);
    // readdir order differs between machines and file systems; byte order does not.
    std::sort(listing.begin(), listing.end(), [](const Listed& left, const Listed& right) {
        return std::strcmp(left.name.c_str(), right.name.c_str()) < 0;
    });
}

bool Folder::nextEntry(Entry& entry)
{
    if (listed >= listing.size()) {
        // The end drops the listing, so further calls keep returning false until `reset` reads the
        // folder again.
        closeListing();
        return false;
    }
    const Listed& next = listing[listed++];
    entry.entryName = next.name.c_str();
    entry.entryPath = folderPath;
    if (folderPath.isEmpty() || !isSeparator(folderPath[folderPath.length() - 1]))
        entry.entryPath += '/';
    entry.entryPath += entry.entryName;
    entry.directory = next.directory;
    return true;
}

// Entries passed over are written to `entry` too, so after false it may hold one that did not
// match.
bool Folder::nextFile(const char* suffix, Entry& entry)
{
    while (nextEntry(entry))
        if (!entry.directory && entry.entryPath.endsWith(suffix != nullptr ? suffix : ""))
            return true;
    return false;
}

bool Folder::findFile(Entry& entry, const char* name) const
{
    Folder probe(*this);
    StringTemplate<char> resolved;
    if (!probe.resolve(name, resolved))
        return false;
    // Path and name are filled in before the stat, so they are set even when nothing exists there
    // and false is returned.
    entry.entryPath = resolved;
    entry.entryName = fileName(resolved);
    struct stat status;
    if (stat(resolved.c_str(), &status) != 0)
        return false;
    entry.directory = S_ISDIR(status.st_mode);
    return true;
}

const Folder::Entry* Folder::lookupFile(const char* name) const
{
    // One result serves all folders: the next call overwrites what an earlier pointer shows.
    static Entry result;
    return findFile(result, name) && !result.directory ? &result : nullptr;
}

// ---- path texts -----------------------------------------------------------------------------------

StringTemplate<char> currentDirectory()
{
    char directory[4096];
    // A path that does not fit makes getcwd fail; the empty result marks a new Folder as not
    // valid.
    return getcwd(directory, sizeof directory) != nullptr ? StringTemplate<char>(directory)
                                                          : StringTemplate<char>();
}

// Without a separator the text itself comes back, not an empty one; "/a" gives an empty text,
// which `moveUp` turns into "/".
StringTemplate<char> folderOf(const StringTemplate<char>& path)
{
    const int separator = lastSeparator(path);
    return separator < 0 ? path : path.subString(0, unsigned(separator));
}

StringTemplate<char> fileName(const StringTemplate<char>& path)
{
    const int separator = lastSeparator(path);
    return separator < 0 ? path : path.subString(unsigned(separator + 1));
}

StringTemplate<char> baseName(const StringTemplate<char>& path)
{
    const int separator = lastSeparator(path);
    const int dot = lastDot(path);
    const unsigned start = unsigned(separator + 1);
    // For "a/b.tar.gz" the separator is at 1 and the last dot at 7, so five characters from 2 give
    // "b.tar". A dot before the separator belongs to a folder and is ignored.
    return dot > separator ? path.subString(start, unsigned(dot) - start) : path.subString(start);
}

StringTemplate<char> fileExtension(const StringTemplate<char>& path)
{
    const int dot = lastDot(path);
    return dot > lastSeparator(path) ? path.subString(unsigned(dot + 1)) : StringTemplate<char>();
}

StringTemplate<char> removeExtension(const StringTemplate<char>& path)
{
    const int dot = lastDot(path);
    return dot > lastSeparator(path) ? path.subString(0, unsigned(dot)) : path;
}

// Unlike `fileExtension` this ignores separators: "a.b/c" gives "b/c".
StringTemplate<char> textAfterLastDot(const StringTemplate<char>& text)
{
    const int dot = lastDot(text);
    return dot < 0 ? StringTemplate<char>() : text.subString(unsigned(dot + 1));
}

StringTemplate<char> locateFile(const StringTemplate<char>& name)
{
    const Folder workingDirectory(".");
    Folder::Entry entry;
    // A folder of that name counts as found too.
    return workingDirectory.findFile(entry, name) ? entry.path() : name;
}

// Base "a/b/c" and target "a/d" share "a/", so both marks are 2. The rest of the base, "b/c",
// holds one separator and gives one "../"; the rest of the target is "d": "../d". Text after the
// base's last separator thus adds no step up.
StringTemplate<char> relativePath(const StringTemplate<char>& base, const StringTemplate<char>& target)
{
    const unsigned baseLength = base.length();
    const unsigned targetLength = target.length();
    // The marks stand after the last separator that both texts share at the same place.
    bool marked = false;
    unsigned baseMark = 0;
    unsigned targetMark = 0;
    unsigned position = 0;
    while (position < baseLength && position < targetLength) {
        const char left = base[position];
        const char right = target[position];
        const bool bothSeparators = isSeparator(left) && isSeparator(right);
        if (left != right && !bothSeparators)
            break;
        ++position;
        if (bothSeparators) {
            marked = true;
            baseMark = targetMark = position;
        }
    }
    // One text ended where the other has a separator, so the shorter one is a whole parent folder:
    // base "a/b" and target "a/b/c" give "c", without a step up.
    if (position == baseLength && position < targetLength && isSeparator(target[position])) {
        marked = true;
        baseMark = baseLength;
        targetMark = position + 1;
    } else if (position == targetLength && position < baseLength && isSeparator(base[position])) {
        marked = true;
        baseMark = position + 1;
        targetMark = targetLength;
    }
    if (!marked)
        return target;

    std::string result;
    for (unsigned index = baseMark; index < baseLength; ++index)
        if (isSeparator(base[index]))
            result += "../";
    for (unsigned index = targetMark; index < targetLength; ++index)
        result += target[index] == '\\' ? '/' : target[index];
    return StringTemplate<char>(unsigned(result.size()), result.data());
}

} // namespace FileSystem
