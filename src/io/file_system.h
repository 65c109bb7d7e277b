// Folders and paths: FileSystem::Folder, a cursor on one folder that resolves relative paths, moves
// and lists its entries, and the free functions that take path texts apart and relate two paths.
//
// Paths written on Windows reach us in files and on the console, so "\" and "/" both separate on
// input; every path built here is written with "/". A path that begins with "/" is absolute; one that
// begins with "\" (a drive root in Windows-written data, as in "\classes") lies under the current
// working directory; a drive-letter path cannot be resolved.
#pragma once

#include "string/str_class.h"

#include <string>
#include <vector>

namespace FileSystem {

class Folder
{
public:
    class Entry
    {
    public:
        Entry() = default;
        StringTemplate<char> name() const { return entryName; }
        StringTemplate<char> path() const { return entryPath; }
        // The folder that holds the entry: the folder part of its path.
        StringTemplate<char> folder() const;
        bool isFolder() const { return directory; }

    private:
        friend class Folder;
        StringTemplate<char> entryName;
        StringTemplate<char> entryPath;
        bool directory = false;
    };

    // Starts at the current working directory, then moves to path.
    explicit Folder(const char* path);
    explicit Folder(const StringTemplate<char>& path) : Folder(path.c_str()) {}
    // The copy stands on the same path; it has no listing of its own yet.
    Folder(const Folder& other);
    Folder& operator=(const Folder&) = delete;
    virtual ~Folder() = default;

    const StringTemplate<char>& path() const { return folderPath; }
    bool isValid() const { return valid; }

    // The path becomes the folder's path as it stands, its "\" written as "/" and a trailing separator
    // removed unless the path is one character; true when it names an existing directory.
    bool setPath(const char* path);
    bool setPath(const StringTemplate<char>& path) { return setPath(path.c_str()); }
    // The absolute path of name taken relative to the folder, into out. The folder walks: afterwards
    // its path is the path built. Only the starting folder must exist; components are applied as text,
    // so "missing/../x" gives x.
    bool resolve(const char* name, StringTemplate<char>& out);
    bool resolve(const StringTemplate<char>& name, StringTemplate<char>& out)
    {
        return resolve(name.c_str(), out);
    }
    // Resolves path and moves there; the folder is valid when that is an existing directory.
    bool moveTo(const char* path);
    bool moveTo(const StringTemplate<char>& path) { return moveTo(path.c_str()); }
    // To the parent folder; the parent of "/x" is "/". On failure the folder stays where it was.
    bool moveUp();

    // Starts a listing. Entries come in byte order of their names so that every machine lists alike;
    // names that begin with "." are skipped. A folder that cannot be read lists nothing.
    void reset();
    bool nextEntry(Entry& entry);
    // The next entry that is not a directory and whose path ends with suffix (case-sensitive).
    bool nextFile(const char* suffix, Entry& entry);
    // Resolves name against a copy of this folder; true when the resolved path exists (a file or a
    // directory), with the entry filled in.
    bool findFile(Entry& entry, const char* name) const;
    bool findFile(Entry& entry, const StringTemplate<char>& name) const
    {
        return findFile(entry, name.c_str());
    }
    // The existing file (not a directory) that name resolves to, or null. The entry is one process-wide
    // record that the next lookupFile overwrites.
    const Entry* lookupFile(const char* name) const;
    const Entry* lookupFile(const StringTemplate<char>& name) const { return lookupFile(name.c_str()); }

private:
    struct Listed
    {
        std::string name;
        bool directory;
    };

    void closeListing();
    void appendComponent(const char* component, std::size_t length);

    StringTemplate<char> folderPath;
    bool valid = false;
    // The pending listing: the entries still to report, in order, and the next one.
    std::vector<Listed> listing;
    std::size_t listed = 0;
};

// The current working directory; empty when it cannot be found.
StringTemplate<char> currentDirectory();

// Path texts. "/" and "\" both separate; the results are parts of the text as it stands.
// The text before the last separator; the whole text when there is none.
StringTemplate<char> folderOf(const StringTemplate<char>& path);
// The text after the last separator; the whole text when there is none.
StringTemplate<char> fileName(const StringTemplate<char>& path);
// The file name without its extension ("a/b.c.d" gives "b.c", ".cfg" gives "").
StringTemplate<char> baseName(const StringTemplate<char>& path);
// The text after the last "." when no separator follows it; otherwise empty.
StringTemplate<char> fileExtension(const StringTemplate<char>& path);
// The path before the last "." when no separator follows it; otherwise the whole path.
StringTemplate<char> removeExtension(const StringTemplate<char>& path);
// The text after the last "." anywhere, separators not considered; empty when there is no dot.
StringTemplate<char> textAfterLastDot(const StringTemplate<char>& text);
// The full path of name resolved against the current working directory when that exists; otherwise
// name unchanged.
StringTemplate<char> locateFile(const StringTemplate<char>& name);
// The path of target relative to the file base ("../tiles/road.cgs"); target unchanged when the two
// share no folder. Comparison is case-sensitive; "/" and "\" agree with each other.
StringTemplate<char> relativePath(const StringTemplate<char>& base, const StringTemplate<char>& target);

} // namespace FileSystem
