// A save through ReplacementFile either replaces the target whole or leaves it exactly as it was.
#include "general/replacement_file.h"

#include "general/thread_system.h"
#include "support/killed_save.h"
#include "support/save_targets.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using System::ReplacementFile;

// Nothing but the named files: no new file is ever left beside the target.
std::vector<std::string> entries(const TemporaryFolder& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool writeAll(ReplacementFile& file, const std::string& text)
{
    return std::fwrite(text.data(), 1, text.size(), file.handle()) == text.size();
}

TEST(ReplacementFile, CommitReplacesTheTargetAndLeavesNothingBeside)
{
    TemporaryFolder folder;
    const std::string target = folder.write("map.xml", "old");
    ReplacementFile file;
    ASSERT_TRUE(file.open(target.c_str()));
    ASSERT_TRUE(writeAll(file, "new contents"));
    EXPECT_EQ(folder.read("map.xml"), "old") << "the target changes only at the commit";
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(folder.read("map.xml"), "new contents");
    EXPECT_EQ(entries(folder), std::vector<std::string>{"map.xml"});
}

TEST(ReplacementFile, DiscardOrDestructionKeepsTheOldFile)
{
    TemporaryFolder folder;
    const std::string target = folder.write("map.xml", "old");
    {
        ReplacementFile file;
        ASSERT_TRUE(file.open(target.c_str()));
        ASSERT_TRUE(writeAll(file, "half"));
    }
    EXPECT_EQ(folder.read("map.xml"), "old");
    ReplacementFile file;
    ASSERT_TRUE(file.open(target.c_str()));
    file.discard();
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(folder.read("map.xml"), "old");
    EXPECT_EQ(entries(folder), std::vector<std::string>{"map.xml"});
}

TEST(ReplacementFile, CreatesAMissingTarget)
{
    TemporaryFolder folder;
    ReplacementFile file;
    ASSERT_TRUE(file.open(folder.path("new.cgs").c_str()));
    ASSERT_TRUE(writeAll(file, "RIFF"));
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(folder.read("new.cgs"), "RIFF");
}

TEST(ReplacementFile, RefusesTargetsItMustNotReplace)
{
    TemporaryFolder folder;
    std::filesystem::create_directory(folder.path("folder"));
    const std::string readOnly = folder.write("locked.cgs", "kept");
    chmod(readOnly.c_str(), 0444);
    const bool rootIgnoresPermissions = access(readOnly.c_str(), W_OK) == 0;
    const std::string pipe = folder.path("pipe.xml");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Each refusal keeps the system's reason for the message that reports it, or the code of our own
    // where the system has none. A named pipe is refused at once, never opened to wait for a reader.
    struct Case
    {
        const char* what;
        std::string path;
        int error;
    };
    std::vector<Case> cases = {{"a folder", folder.path("folder"), EISDIR},
                               {"a device", "/dev/null", System::notRegularFile},
                               {"a named pipe", pipe, System::notRegularFile},
                               {"a path in a missing folder", folder.path("missing/x.cgs"), ENOENT},
                               {"a path through a file", folder.path("locked.cgs/x.cgs"), ENOTDIR},
                               {"an empty path", "", ENOENT}};
    if (!rootIgnoresPermissions)
        cases.push_back({"a read-only file", readOnly, EACCES});
    for (const Case& c : cases) {
        ReplacementFile file;
        EXPECT_TRUE(SaveTargets::returnsWithoutAReader(pipe, [&] {
            EXPECT_FALSE(file.open(c.path.c_str()));
        })) << c.what;
        EXPECT_FALSE(file.isOpen()) << c.what;
        EXPECT_EQ(file.error(), c.error) << c.what << ": " << System::errorText(file.error());
    }
    ReplacementFile none;
    EXPECT_FALSE(none.open(nullptr));
    EXPECT_EQ(folder.read("locked.cgs"), "kept");
}

TEST(ReplacementFile, KeepsPermissionsAndReplacesALinkAtItsDestination)
{
    TemporaryFolder folder;
    const std::string target = folder.write("real.cgs", "old");
    chmod(target.c_str(), 0640);
    std::filesystem::create_symlink(target, folder.path("link.cgs"));
    ReplacementFile file;
    ASSERT_TRUE(file.open(folder.path("link.cgs").c_str()));
    EXPECT_EQ(file.target(), target);
    ASSERT_TRUE(writeAll(file, "new"));
    ASSERT_TRUE(file.commit());
    EXPECT_TRUE(std::filesystem::is_symlink(folder.path("link.cgs")));
    EXPECT_EQ(folder.read("link.cgs"), "new");
    struct stat status;
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST(ReplacementFile, ReplacingLinksTouchesNothingOutsideTheFolder)
{
    TemporaryFolder folder;
    const std::string outside = folder.write("outside.cgs", "kept");
    std::filesystem::create_symlink(outside, folder.path("link.cgs"));
    std::filesystem::create_symlink(folder.path("missing.cgs"), folder.path("dangling.cgs"));
    for (const char* name : {"link.cgs", "dangling.cgs"}) {
        ReplacementFile file;
        ASSERT_TRUE(file.open(folder.path(name).c_str(), System::Links::replace)) << name;
        EXPECT_EQ(file.target(), folder.path(name)) << name;
        ASSERT_TRUE(writeAll(file, "new"));
        ASSERT_TRUE(file.commit());
        EXPECT_FALSE(std::filesystem::is_symlink(folder.path(name))) << name;
        EXPECT_EQ(folder.read(name), "new") << name;
    }
    EXPECT_EQ(folder.read("outside.cgs"), "kept");
    EXPECT_FALSE(std::filesystem::exists(folder.path("missing.cgs")));
    std::filesystem::create_directory(folder.path("folder"));
    ::mkfifo(folder.path("pipe").c_str(), 0600);
    for (const std::string& refused :
         {folder.path("folder"), folder.path("pipe"), std::string("/dev/null")}) {
        ReplacementFile file;
        EXPECT_FALSE(file.open(refused.c_str(), System::Links::replace)) << refused;
    }
}

// What the folder held at each sync of a folder a commit made: the seam records it and syncs.
struct TFolderSync
{
    std::string folder;
    std::vector<std::string> entries;
    std::string target;
};
std::vector<TFolderSync> folderSyncs;
std::string syncedTarget;

int recordFolderSync(int descriptor)
{
    struct stat status;
    EXPECT_EQ(fstat(descriptor, &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    TFolderSync sync;
    sync.folder = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(descriptor)).string();
    for (const auto& entry : std::filesystem::directory_iterator(sync.folder))
        sync.entries.push_back(entry.path().filename().string());
    std::sort(sync.entries.begin(), sync.entries.end());
    sync.target = TemporaryFolder::readFile(syncedTarget);
    folderSyncs.push_back(sync);
    return fsync(descriptor);
}

// Puts the seams back whatever a test did with them.
struct TSeams
{
    TSeams() { folderSyncs.clear(); }
    ~TSeams()
    {
        ReplacementFile::syncFolder = fsync;
        ReplacementFile::unnamedFiles = true;
        ReplacementFile::dotFileCreated = nullptr;
    }
};

// After the rename only the folder's sync makes the new file the one a power cut leaves: the commit
// syncs the target's folder once the new file is in place, and again once leftovers are removed, both
// with and without files made without a name.
TEST(ReplacementFile, ACommitSyncsTheFolderOnceTheNewFileIsInPlace)
{
    const TSeams seams;
    ReplacementFile::syncFolder = recordFolderSync;
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "dot name");
        ReplacementFile::unnamedFiles = unnamed;
        TemporaryFolder folder;
        syncedTarget = folder.write("map.xml", "old");
        folderSyncs.clear();
        ReplacementFile file;
        ASSERT_TRUE(file.open(syncedTarget.c_str()));
        ASSERT_TRUE(writeAll(file, "new"));
        EXPECT_TRUE(folderSyncs.empty()) << "nothing is synced before the commit";
        ASSERT_TRUE(file.commit());
        ASSERT_EQ(folderSyncs.size(), 1u);
        EXPECT_EQ(folderSyncs[0].folder, folder.path());
        EXPECT_EQ(folderSyncs[0].target, "new");
        EXPECT_EQ(folderSyncs[0].entries, std::vector<std::string>{"map.xml"});

        // A leftover of an ended save goes after the sync of the new file, with a sync of its own.
        const std::string leftover = ".map.xml.writing-" + std::to_string(getpid()) + "-5";
        folder.write(leftover, "half");
        folderSyncs.clear();
        ASSERT_TRUE(file.open(syncedTarget.c_str()));
        ASSERT_TRUE(writeAll(file, "newer"));
        ASSERT_TRUE(file.commit());
        ASSERT_EQ(folderSyncs.size(), 2u);
        EXPECT_EQ(folderSyncs[0].target, "newer");
        EXPECT_EQ(folderSyncs[0].entries, (std::vector<std::string>{leftover, "map.xml"}));
        EXPECT_EQ(folderSyncs[1].folder, folder.path());
        EXPECT_EQ(folderSyncs[1].entries, std::vector<std::string>{"map.xml"});
    }
}

// Once the rename is done the save is: a folder that cannot be opened (one the user may write but not
// list) or synced afterwards leaves the commit successful, with the reason kept for the caller's
// warning; one whose file system has no folder sync (EINVAL) leaves no reason at all.
TEST(ReplacementFile, AFolderThatCannotBeSyncedLeavesTheSaveDoneWithItsReason)
{
    const TSeams seams;
    struct Case
    {
        const char* what;
        int openError;
        int syncError;
        int folderError;
    };
    const Case cases[] = {{"a folder that cannot be opened", EACCES, 0, EACCES},
                          {"a failed folder sync", 0, EIO, EIO},
                          {"a file system without folder syncs", 0, EINVAL, 0}};
    static int syncError = 0;
    ReplacementFile::syncFolder = [](int) {
        errno = syncError;
        return syncError != 0 ? -1 : 0;
    };
    for (const bool unnamed : {true, false}) {
        ReplacementFile::unnamedFiles = unnamed;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (unnamed ? ", unnamed" : ", dot name"));
            TemporaryFolder folder;
            const std::string target = folder.write("map.xml", "old");
            ReplacementFile file;
            ASSERT_TRUE(file.open(target.c_str()));
            ASSERT_TRUE(writeAll(file, "new"));
            syncError = c.syncError;
            {
                std::optional<SaveTargets::UnopenableFolders> unopenable;
                if (c.openError != 0)
                    unopenable.emplace();
                EXPECT_TRUE(file.commit());
            }
            EXPECT_EQ(file.error(), 0);
            EXPECT_EQ(file.folderError(), c.folderError) << System::errorText(file.folderError());
            EXPECT_EQ(folder.read("map.xml"), "new");
            EXPECT_EQ(entries(folder), std::vector<std::string>{"map.xml"});
            // The next save starts without the warning of the last.
            syncError = 0;
            ASSERT_TRUE(file.open(target.c_str()));
            EXPECT_EQ(file.folderError(), 0);
            ASSERT_TRUE(writeAll(file, "newer"));
            ASSERT_TRUE(file.commit());
            EXPECT_EQ(file.folderError(), 0);
        }
    }
}

// A failure before the rename stays a failure: the folder the target was to go into went while the
// file was written.
TEST(ReplacementFile, AFailureBeforeTheRenameFailsTheCommit)
{
    const TSeams seams;
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "dot name");
        ReplacementFile::unnamedFiles = unnamed;
        TemporaryFolder folder;
        const std::string target = folder.write("gone/map.xml", "old");
        ReplacementFile file;
        ASSERT_TRUE(file.open(target.c_str()));
        ASSERT_TRUE(writeAll(file, "new"));
        std::filesystem::remove_all(folder.path("gone"));
        EXPECT_FALSE(file.commit());
        EXPECT_EQ(file.error(), ENOENT) << System::errorText(file.error());
        EXPECT_EQ(file.folderError(), 0);
    }
}

// Without files made without a name, the dot name counts as this process's own before its file
// exists: a save of the same target committed meanwhile (another thread of the process) must not take
// the new file for a leftover and remove it.
TEST(ReplacementFile, ADotNameIsTakenBeforeItsFileExists)
{
    const TSeams seams;
    ReplacementFile::unnamedFiles = false;
    TemporaryFolder folder;
    static std::string target;
    target = folder.write("map.xml", "old");
    ReplacementFile::dotFileCreated = [] {
        ReplacementFile::dotFileCreated = nullptr;
        ReplacementFile other;
        ASSERT_TRUE(other.open(target.c_str()));
        ASSERT_TRUE(writeAll(other, "other"));
        ASSERT_TRUE(other.commit());
    };
    ReplacementFile file;
    ASSERT_TRUE(file.open(target.c_str()));
    EXPECT_EQ(ReplacementFile::dotFileCreated, nullptr) << "the other save ran";
    ASSERT_TRUE(writeAll(file, "new"));
    EXPECT_TRUE(file.commit()) << System::errorText(file.error());
    EXPECT_EQ(folder.read("map.xml"), "new");
    EXPECT_EQ(entries(folder), std::vector<std::string>{"map.xml"});
}

// The number of a process that has ended.
pid_t endedProcess()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

// A save killed before its commit leaves the old file as it was and, where files can be made without
// a name, nothing beside it; whatever it left goes with the next save of the target.
TEST(ReplacementFile, AKilledSaveLeavesTheOldFileAndNothingThatOutlivesTheNextSave)
{
    TemporaryFolder folder;
    const std::string target = folder.write("map.xml", "old");
    const bool unnamed = KilledSave::makesUnnamedFiles(folder.path());
    std::vector<std::string> whileStopped;
    ASSERT_TRUE(KilledSave::killDuringSave(
        [&] {
            ReplacementFile file;
            if (file.open(target.c_str()) && writeAll(file, std::string(1 << 20, 'x')))
                file.commit();
        },
        [&] { whileStopped = entries(folder); }));
    EXPECT_EQ(folder.read("map.xml"), "old");
    if (unnamed) {
        EXPECT_EQ(whileStopped, std::vector<std::string>{"map.xml"});
        EXPECT_EQ(entries(folder), std::vector<std::string>{"map.xml"});
    }
    ReplacementFile file;
    ASSERT_TRUE(file.open(target.c_str()));
    ASSERT_TRUE(writeAll(file, "new"));
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(folder.read("map.xml"), "new");
    EXPECT_EQ(entries(folder), std::vector<std::string>{"map.xml"});
}

// The leftovers of the target whose process has ended go with the next commit; those of running
// processes, of other targets and other names stay.
TEST(ReplacementFile, ACommitRemovesTheTargetsLeftoversOfEndedProcesses)
{
    TemporaryFolder folder;
    const std::string target = folder.write("map.xml", "old");
    const std::string ended = std::to_string(endedProcess());
    const std::string running = std::to_string(getppid());
    const std::string self = std::to_string(getpid());
    const std::vector<std::string> removed = {".map.xml.writing-" + ended + "-0",
                                              ".map.xml.writing-" + ended + "-12",
                                              ".map.xml.writing-" + self + "-7"};
    const std::vector<std::string> kept = {
        ".map.xml.writing-" + running + "-0", ".other.xml.writing-" + ended + "-0",
        ".map.xml.writing-" + ended, ".map.xml.writing-x" + ended + "-0", "map.xml.writing-" + ended + "-0"};
    for (const std::vector<std::string>* names : {&removed, &kept})
        for (const std::string& name : *names)
            folder.write(name, std::string(65536, 'x'));
    ReplacementFile file;
    ASSERT_TRUE(file.open(target.c_str()));
    ASSERT_TRUE(writeAll(file, "new"));
    ASSERT_TRUE(file.commit());
    std::vector<std::string> expected = kept;
    expected.push_back("map.xml");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(folder), expected);
}

} // namespace
