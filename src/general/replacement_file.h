// Saving without risk to what was there: a new file is written beside the target and renamed over it
// only once everything was written, so a failed save leaves the old file whole.
#pragma once

#include <cstdio>
#include <string>

namespace System {

// What a save does with a symbolic link at the target's name.
enum class Links
{
    follow,  // the file the link points to is replaced
    replace, // the link itself is replaced by the new file; nothing outside the folder is touched
};

class ReplacementFile
{
public:
    ReplacementFile() = default;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    // An uncommitted file is discarded.
    ~ReplacementFile() { discard(); }

    // Creates the new file in the target's folder. Where the file system allows it, the file has no
    // name until commit, so a process killed while it writes leaves nothing behind; elsewhere it is a
    // dot name ".<name>.writing-<process>-<n>", which folder listings pass over. A link is replaced at
    // its destination, or itself with Links::replace; an existing target's permissions carry over.
    // False when the target is a folder or another non-regular file (a device or a named pipe is
    // refused at once, never opened), is not writable, or the new file cannot be made; error() then
    // tells why. Memory that runs out raises std::bad_alloc before any file is made.
    bool open(const char* target, Links links = Links::follow);
    bool isOpen() const { return file != nullptr; }
    std::FILE* handle() const { return file; }
    // The target after links were followed.
    const std::string& target() const { return targetPath; }

    // Flushes the new file to the disk, closes it, renames it over the target and syncs the folder, so
    // the new file is the target even after a power cut. False when anything before the rename fails,
    // error() then telling why; the new file is removed and the target stays as it was. Once the
    // rename is done the save is: a folder that cannot be opened or synced then still gives true, with
    // its reason in folderError(). Memory that runs out fails the commit (ENOMEM) before the rename;
    // after it, it only leaves the removal below for a later save. A successful commit also removes the new
    // files of earlier saves of the same target whose process no longer runs.
    bool commit();
    // Removes the new file; the target stays as it was.
    void discard();

    // The system's error code (errno) of the failure that made the last open or commit return false,
    // System::notRegularFile for a target that is a device or a pipe; 0 when they succeeded.
    int error() const { return failure; }
    // The error code (errno) of the target's folder that the last successful commit could not open or
    // sync after the rename: the new file is the target, but a power cut may still bring back the old
    // one. 0 when the folder was synced.
    int folderError() const { return unsyncedFolder; }

    // Called by commit before anything is completed; tests stop a saving process there.
    static inline void (*beforeCommit)() = nullptr;
    // Opens a folder to sync it (a descriptor, or -1 with errno); tests make it fail as a folder the
    // user may write but not list does.
    static int (*openFolder)(const char* path);
    // Syncs a folder (fsync); tests record through it which folders are synced and when.
    static int (*syncFolder)(int folderDescriptor);
    // Called by open once a new file under a dot name exists, before it is written; tests save the same
    // target there, as another thread of this process may.
    static inline void (*dotFileCreated)() = nullptr;
    // Whether new files are made without a name where the file system allows it; tests turn it off to
    // take the way of file systems that do not.
    static inline bool unnamedFiles = true;

private:
    // Gives the unnamed file its dot name; the error code when no name could be made, else 0.
    int linkUnnamed();
    // Forgets the dot name of this file among the ones this process is writing.
    void releaseName();

    // Records the failure's error code and returns false.
    bool fail(int code);

    std::FILE* file = nullptr;
    int failure = 0;
    int unsyncedFolder = 0;
    // The file has no name yet (it was made with O_TMPFILE).
    bool unnamed = false;
    std::string targetPath;
    std::string temporaryPath;
};

} // namespace System
