// FileSystem::Folder in a temporary folder (resolving, moving, listing, finding files) and the path
// texts, Windows-written separators and drive roots included.
#include "io/file_system.h"

#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using FileSystem::Folder;

namespace {

// Makes the folder the current working directory for one test.
class WorkingDirectory
{
public:
    // The old directory is saved in the initializer, before the body changes it. The working
    // directory belongs to the whole process, so such a test must not share its process with a
    // parallel one. Declared after the TemporaryFolder, the object is destroyed first and leaves
    // that folder before the folder's own destructor runs.
    explicit WorkingDirectory(const std::string& path) : previous(std::filesystem::current_path())
    {
        // This throws when the folder does not exist. The directory is then unchanged, and no
        // destructor runs because the object was never completed.
        std::filesystem::current_path(path);
    }
    ~WorkingDirectory() { std::filesystem::current_path(previous); }

private:
    std::filesystem::path previous;
};

struct Listed
{
    std::string name;
    bool isFolder;
    // Compares name and kind, which lets whole listings be compared as vectors, order included.
    bool operator==(const Listed&) const = default;
};

// GoogleTest prints a differing listing through this operator. It is found by the argument's type,
// so it has to stay in the same namespace as Listed.
std::ostream& operator<<(std::ostream& stream, const Listed& listed)
{
    return stream << listed.name << (listed.isFolder ? "/" : "");
}

// Reads a full listing into a vector and checks on the way that each entry's path is the folder's
// path, a slash and the name. That joined text suits any folder but the root, whose path is
// already a slash.
std::vector<Listed> listAll(Folder& folder)
{
    std::vector<Listed> result;
    Folder::Entry entry;
    // Starts the listing again, so that repeated calls on one folder give the same result.
    folder.reset();
    while (folder.nextEntry(entry)) {
        EXPECT_EQ(std::string(entry.path().c_str()),
                  std::string(folder.path().c_str()) + "/" + entry.name().c_str());
        result.push_back({entry.name().c_str(), entry.isFolder()});
    }
    return result;
}

} // namespace

// ---- path texts -----------------------------------------------------------------------------------

TEST(PathText, TakesPathsApartAtEitherSeparator)
{
    struct Case
    {
        const char* path;
        const char* folder;
        const char* file;
        const char* base;
        const char* extension;
        const char* withoutExtension;
    };
    // The last separator of either kind splits folder and file, and only a dot after it can start
    // an extension, so dir.x/name has none. Without a separator folderOf gives the whole text
    // back. A dot at the very end starts no extension: removeExtension keeps it while baseName
    // drops it. A name such as .cfg is all extension with an empty base.
    const Case cases[] = {
        {"", "", "", "", "", ""},
        {"name", "name", "name", "name", "", "name"},
        {"a/", "a", "", "", "", "a/"},
        {"name.", "name.", "name.", "name", "", "name"},
        {".cfg", ".cfg", ".cfg", "", "cfg", ""},
        {"a/b.txt", "a", "b.txt", "b", "txt", "a/b"},
        {"a/b.c.d", "a", "b.c.d", "b.c", "d", "a/b.c"},
        {"dir.x/name", "dir.x", "name", "name", "", "dir.x/name"},
        {"a.b\\c", "a.b", "c", "c", "", "a.b\\c"},
        {"E:\\maps\\city/map.xml", "E:\\maps\\city", "map.xml", "map", "xml", "E:\\maps\\city/map"},
        {"/", "", "", "", "", "/"},
    };
    for (const Case& test : cases) {
        // Adds the row's path to a failure of any of the five checks below.
        SCOPED_TRACE(test.path);
        EXPECT_STREQ(FileSystem::folderOf(test.path).c_str(), test.folder);
        EXPECT_STREQ(FileSystem::fileName(test.path).c_str(), test.file);
        EXPECT_STREQ(FileSystem::baseName(test.path).c_str(), test.base);
        EXPECT_STREQ(FileSystem::fileExtension(test.path).c_str(), test.extension);
        EXPECT_STREQ(FileSystem::removeExtension(test.path).c_str(), test.withoutExtension);
    }
}

TEST(PathText, TextAfterLastDotIgnoresSeparators)
{
    // The last dot here is the second character, so everything after it comes back, slash
    // included. For a path fileExtension is the one that respects folders.
    EXPECT_STREQ(FileSystem::textAfterLastDot("../tex/foo").c_str(), "/tex/foo");
    EXPECT_STREQ(FileSystem::textAfterLastDot("a.b.png").c_str(), "png");
    EXPECT_STREQ(FileSystem::textAfterLastDot("none").c_str(), "");
}

TEST(PathText, RelativePathClimbsFromTheBaseFileToTheTarget)
{
    struct Case
    {
        // The base is a file, so its last component is not a folder to climb out of. With a slash
        // at the end the whole text is the folder.
        const char* base;
        const char* target;
        const char* expected;
    };
    // The common folders are dropped, each folder left in the base becomes "../", and the rest of
    // the target follows with forward slashes. From /maps/a/b/map.xml to /other/road.cgs nothing
    // but the root is shared, so maps, a and b give three climbs. Both separators compare as
    // equal, but letter case counts. On another drive there is no way across, and the target comes
    // back unchanged.
    const Case cases[] = {
        {"E:\\maps\\city\\map.xml", "E:\\maps\\tiles\\road.cgs", "../tiles/road.cgs"},
        {"E:\\maps\\map.xml", "E:\\maps\\road.cgs", "road.cgs"},
        {"E:\\a\\map.xml", "F:\\b.cgs", "F:\\b.cgs"},
        {"/maps/city/map.xml", "/maps/tiles/road.cgs", "../tiles/road.cgs"},
        {"/maps/city/map.xml", "/maps\\city\\road.cgs", "road.cgs"},
        {"/maps/a/b/map.xml", "/other/road.cgs", "../../../other/road.cgs"},
        {"/maps/city/", "/maps/city/tiles/road.cgs", "tiles/road.cgs"},
        {"/maps/Map.xml", "/Maps/road.cgs", "../Maps/road.cgs"},
        {"map.xml", "road.cgs", "road.cgs"},
        // The base ends where the target continues with a separator, and the other way round.
        {"/maps", "/maps/road.cgs", "road.cgs"},
        {"/maps/city/map.xml", "/maps", "../"},
    };
    for (const Case& test : cases)
        EXPECT_STREQ(FileSystem::relativePath(test.base, test.target).c_str(), test.expected)
            << test.base << " -> " << test.target;
}

TEST(PathText, CurrentDirectoryIsTheWorkingDirectory)
{
    EXPECT_EQ(std::string(FileSystem::currentDirectory().c_str()), std::filesystem::current_path().string());
}

// ---- Folder: paths and moving ---------------------------------------------------------------------

TEST(Folder, SetPathWritesForwardSlashesWithoutATrailingOne)
{
    TemporaryFolder temporary;
    temporary.makeFolder("data");
    Folder folder(temporary.path().c_str());
    struct Case
    {
        std::string path;
        std::string stored;
        // Expected both as the result of setPath and from isValid afterwards.
        bool valid;
    };
    // The path is stored even when no such folder exists; only the validity tells. A trailing
    // separator goes, except where it is the whole path. A drive path merely has its slashes
    // turned.
    const Case cases[] = {
        {temporary.path("data/"), temporary.path("data"), true},
        {temporary.path("data\\"), temporary.path("data"), true},
        {temporary.path() + "\\data", temporary.path("data"), true},
        {temporary.path("missing"), temporary.path("missing"), false},
        {"/", "/", true},
        {"\\", "/", true},
        {"E:\\data\\", "E:/data", false},
    };
    // All rows use one object, so they also show that a path that is not valid does not spoil the
    // next call.
    for (const Case& test : cases) {
        EXPECT_EQ(folder.setPath(test.path.c_str()), test.valid) << test.path;
        EXPECT_STREQ(folder.path().c_str(), test.stored.c_str());
        EXPECT_EQ(folder.isValid(), test.valid);
    }
}

TEST(Folder, MovesThroughComponentsAsText)
{
    TemporaryFolder temporary;
    temporary.makeFolder("sub2/deeper");
    Folder folder(temporary.path().c_str());
    ASSERT_TRUE(folder.isValid());
    // "sub" does not exist: only the starting folder must.
    EXPECT_TRUE(folder.moveTo("sub/../sub2"));
    EXPECT_STREQ(folder.path().c_str(), temporary.path("sub2").c_str());
    // Either separator is accepted, and empty components and single dots are dropped, which leaves
    // just deeper.
    EXPECT_TRUE(folder.moveTo(".\\deeper//./"));
    EXPECT_STREQ(folder.path().c_str(), temporary.path("sub2/deeper").c_str());
    EXPECT_TRUE(folder.moveTo("..\\.."));
    EXPECT_STREQ(folder.path().c_str(), temporary.path().c_str());
}

TEST(Folder, AMoveToAMissingFolderLeavesItNotValid)
{
    TemporaryFolder temporary;
    Folder folder(temporary.path().c_str());
    // Unlike a failed resolve, a failed move changes the object: it is no longer valid, and moving
    // up from there fails too.
    EXPECT_FALSE(folder.moveTo("missing"));
    EXPECT_FALSE(folder.isValid());
    EXPECT_FALSE(folder.moveUp());
    // Resolving from a folder that is not valid starts at the working directory again.
    WorkingDirectory working(temporary.makeFolder("work"));
    EXPECT_TRUE(folder.moveTo("."));
    EXPECT_STREQ(folder.path().c_str(), temporary.path("work").c_str());
}

TEST(Folder, LeadingSlashIsAbsoluteAndLeadingBackslashIsUnderTheWorkingDirectory)
{
    TemporaryFolder temporary;
    temporary.makeFolder("work/classes");
    temporary.makeFolder("elsewhere");
    WorkingDirectory working(temporary.path("work"));
    // The folder differs from the working directory, so a name resolved against the wrong one
    // gives a different text.
    Folder folder(temporary.path("elsewhere").c_str());

    StringTemplate<char> resolved;
    // The result is neither /classes nor a folder under elsewhere.
    ASSERT_TRUE(folder.resolve("\\classes", resolved));
    EXPECT_STREQ(resolved.c_str(), temporary.path("work/classes").c_str());

    ASSERT_TRUE(folder.moveTo(temporary.path("elsewhere").c_str()));
    // Only the first character decides how the path starts. The backslash further in is an
    // ordinary separator.
    ASSERT_TRUE(folder.resolve(temporary.path("work\\classes").c_str(), resolved));
    EXPECT_STREQ(resolved.c_str(), temporary.path("work/classes").c_str());
    ASSERT_TRUE(folder.resolve("/", resolved));
    EXPECT_STREQ(resolved.c_str(), "/");
}

TEST(Folder, DriveLetterPathsFailCleanly)
{
    TemporaryFolder temporary;
    Folder folder(temporary.path().c_str());
    StringTemplate<char> resolved;
    for (const char* name : {"E:\\data", "c:/x", "E:"}) {
        // A failed resolve leaves the folder's own path as it was.
        EXPECT_FALSE(folder.resolve(name, resolved)) << name;
        EXPECT_STREQ(folder.path().c_str(), temporary.path().c_str());
        EXPECT_FALSE(folder.moveTo(name)) << name;
        // The failed move has left the folder not valid, so it is put back before the next name is
        // tried.
        ASSERT_TRUE(folder.moveTo(temporary.path().c_str()));
    }
    // An empty or null name is refused; it does not stand for the folder itself.
    EXPECT_FALSE(folder.resolve("", resolved));
    EXPECT_FALSE(folder.resolve(nullptr, resolved));
}

TEST(Folder, MovingUpEndsAtTheRoot)
{
    // Relies on an existing /tmp directly under the root, and changes nothing in it.
    Folder folder("/tmp");
    ASSERT_TRUE(folder.isValid());
    EXPECT_TRUE(folder.moveUp());
    EXPECT_STREQ(folder.path().c_str(), "/");
    // "/.." is "/".
    EXPECT_TRUE(folder.moveUp());
    EXPECT_STREQ(folder.path().c_str(), "/");
}

TEST(Folder, MovingUpToAParentThatIsNoFolderKeepsThePath)
{
    TemporaryFolder temporary;
    temporary.makeFolder("a/b");
    Folder folder(temporary.path("a/b").c_str());
    ASSERT_TRUE(folder.isValid());
    // The parent is replaced by a file of the same name, so it exists but cannot be entered.
    std::filesystem::remove_all(temporary.path("a"));
    temporary.write("a", "now a file");
    EXPECT_FALSE(folder.moveUp());
    EXPECT_STREQ(folder.path().c_str(), temporary.path("a/b").c_str());
    // Validity is remembered from the last successful change of path and not looked up again, so
    // it still holds although a/b is gone from the disk. A failed moveUp keeps path and validity,
    // where a failed moveTo loses the latter.
    EXPECT_TRUE(folder.isValid());
}

// ---- Folder: listing and finding ------------------------------------------------------------------

TEST(Folder, ListsInByteOrderAndSkipsDotNames)
{
    TemporaryFolder temporary;
    for (const char* name : {"b.txt", "B.txt", "a.xml", ".hidden", "_under", "~tilde"})
        temporary.write(name, "x");
    temporary.makeFolder("sub");
    temporary.makeFolder(".git");
    // A link to a folder has to be listed as a folder.
    std::filesystem::create_directory_symlink(temporary.path("sub"), temporary.path("linked"));

    Folder folder(temporary.path().c_str());
    // Ordered by character code, with files and folders mixed: B is 0x42, the underscore 0x5F, a
    // is 0x61 and the tilde 0x7E. An order that ignored case would put B.txt next to b.txt.
    const std::vector<Listed> expected = {{"B.txt", false}, {"_under", false}, {"a.xml", false},
                                          {"b.txt", false}, {"linked", true},  {"sub", true},
                                          {"~tilde", false}};
    EXPECT_EQ(listAll(folder), expected);
    // A second listing gives the same, and an exhausted one stays exhausted.
    EXPECT_EQ(listAll(folder), expected);
    Folder::Entry entry;
    EXPECT_FALSE(folder.nextEntry(entry));
}

TEST(Folder, AFolderThatCannotBeReadListsNothing)
{
    TemporaryFolder temporary;
    Folder folder(temporary.path().c_str());
    // Returns false here, but the path is taken, so the listing below really runs on the missing
    // folder.
    folder.setPath(temporary.path("missing").c_str());
    EXPECT_TRUE(listAll(folder).empty());
}

TEST(Folder, NextFileMatchesTheSuffixExactlyAndSkipsFolders)
{
    TemporaryFolder temporary;
    // Only this name may match: the next differs in case, the third has the suffix in the middle,
    // and b.xml is a folder.
    temporary.write("a.xml", "x");
    temporary.write("a.XML", "x");
    temporary.write("c.xml.bak", "x");
    temporary.makeFolder("b.xml");
    Folder folder(temporary.path().c_str());
    folder.reset();
    std::vector<std::string> found;
    Folder::Entry entry;
    while (folder.nextFile(".xml", entry))
        found.emplace_back(entry.name().c_str());
    EXPECT_EQ(found, (std::vector<std::string>{"a.xml"}));
}

TEST(Folder, FindFileResolvesWithoutMovingTheFolder)
{
    TemporaryFolder temporary;
    temporary.write("maps/city.map", "x");
    Folder folder(temporary.path().c_str());

    Folder::Entry entry;
    // The name may contain folders and backslashes. The entry then names the folder that really
    // holds the file, while the Folder object stays where it was.
    ASSERT_TRUE(folder.findFile(entry, "maps\\city.map"));
    EXPECT_STREQ(entry.path().c_str(), temporary.path("maps/city.map").c_str());
    EXPECT_STREQ(entry.name().c_str(), "city.map");
    EXPECT_STREQ(entry.folder().c_str(), temporary.path("maps").c_str());
    EXPECT_FALSE(entry.isFolder());
    EXPECT_STREQ(folder.path().c_str(), temporary.path().c_str());

    // Despite its name findFile also accepts a folder, so a caller who needs a file must ask
    // isFolder or use lookupFile.
    ASSERT_TRUE(folder.findFile(entry, "maps"));
    EXPECT_TRUE(entry.isFolder());
    EXPECT_FALSE(folder.findFile(entry, "maps/missing.map"));
    EXPECT_FALSE(folder.findFile(entry, "E:\\maps"));
}

TEST(Folder, LookupFileGivesFilesOnly)
{
    TemporaryFolder temporary;
    temporary.write("maps/city.map", "x");
    Folder folder(temporary.path().c_str());

    const Folder::Entry* found = folder.lookupFile("maps/city.map");
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->path().c_str(), temporary.path("maps/city.map").c_str());
    // An existing folder gives null just like a missing name, so the two cannot be told apart by
    // the result.
    EXPECT_EQ(folder.lookupFile("maps"), nullptr);
    EXPECT_EQ(folder.lookupFile("missing"), nullptr);
}

TEST(Folder, LocateFileGivesTheFullPathOfAnExistingFile)
{
    TemporaryFolder temporary;
    temporary.write("config.cfg", "x");
    WorkingDirectory working(temporary.path());
    // A relative name is looked up under the working directory, which is why it is switched first.
    EXPECT_STREQ(FileSystem::locateFile("config.cfg").c_str(), temporary.path("config.cfg").c_str());
    // A name that is not found comes back unchanged, without an error, so the result alone does
    // not prove that the file exists.
    EXPECT_STREQ(FileSystem::locateFile("missing.cfg").c_str(), "missing.cfg");
}
