// The new file beside the target, the rename that makes it the target, the folder's sync that makes
// the rename last, and the removal of new files that killed saves left behind.
#include "general/replacement_file.h"

#include "general/thread_system.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace System {

namespace {

// The dot names this process is writing now, which no cleanup may take for leftovers.
std::mutex namesMutex;

std::set<std::string>& namesInUse()
{
    // Never destroyed: files may still be saved while static objects go.
    static std::set<std::string>* names = new std::set<std::string>;
    return *names;
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".")
           : slash == 0               ? std::string("/")
                                      : path.substr(0, slash);
}

// ".<name>.writing-": the start of every new file's name for the target.
std::string dotPrefix(const std::string& target)
{
    const std::size_t slash = target.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    return target.substr(0, nameStart) + "." + target.substr(nameStart) + ".writing-";
}

// The name under which /proc shows the descriptor's file; made without allocating, so a file just
// created is never left open for want of memory.
struct TProcLink
{
    char text[32];
};

TProcLink procLink(int descriptor)
{
    TProcLink link;
    std::snprintf(link.text, sizeof link.text, "/proc/self/fd/%d", descriptor);
    return link;
}

// The process of a leftover's name "<process>-<n>"; 0 when the text is not of that form.
pid_t processOf(const char* rest)
{
    const char* dash = std::strchr(rest, '-');
    if (dash == nullptr || dash == rest || dash[1] == 0)
        return 0;
    for (const char* at = rest; *at != 0; ++at) {
        if (at != dash && (*at < '0' || *at > '9'))
            return 0;
    }
    const long process = std::strtol(rest, nullptr, 10);
    return process > 0 && process <= 0x7FFFFFFF ? static_cast<pid_t>(process) : 0;
}

int openFolderForSync(const char* path)
{
    return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Syncs the folder, so that a rename or a removal in it survives a power cut: until then the folder's
// old entries may be what the disk holds. A file system that cannot sync a folder (EINVAL) has nothing
// to sync. The error code, or 0; a folder the user may write but not list cannot be opened for it
// (EACCES).
int syncFolderNamed(const std::string& path)
{
    const int folder = ReplacementFile::openFolder(path.c_str());
    if (folder < 0)
        return errno;
    const int code = ReplacementFile::syncFolder(folder) == 0 ? 0 : errno;
    ::close(folder);
    return code == EINVAL ? 0 : code;
}

// The part of removeLeftovers that reads the open folder; removed is set once a file is removed.
void removeLeftoversIn(DIR* folder, const std::string& target, bool& removed)
{
    const std::string prefix = dotPrefix(target);
    const std::string name = prefix.substr(prefix.rfind('/') + 1);
    const pid_t self = getpid();
    while (const dirent* entry = readdir(folder)) {
        if (std::strncmp(entry->d_name, name.c_str(), name.size()) != 0)
            continue;
        const pid_t process = processOf(entry->d_name + name.size());
        if (process == 0)
            continue;
        const std::string path = prefix + (entry->d_name + name.size());
        if (process == self) {
            const std::lock_guard<std::mutex> lock(namesMutex);
            if (namesInUse().count(path) == 0)
                removed = unlink(path.c_str()) == 0 || removed;
        } else if (kill(process, 0) != 0 && errno == ESRCH) {
            removed = unlink(path.c_str()) == 0 || removed;
        }
    }
}

// Removes the new files of the target that no running save owns: those of processes that no longer
// run, and those of this process's number that it is not writing (an earlier process had the number).
// Whether any was removed. Without the memory for the names, the rest stay for a later save to remove.
bool removeLeftovers(const std::string& target, const std::string& targetFolder)
{
    DIR* folder = opendir(targetFolder.c_str());
    if (folder == nullptr)
        return false;
    bool removed = false;
    try {
        removeLeftoversIn(folder, target, removed);
    } catch (const std::bad_alloc&) {
    }
    closedir(folder);
    return removed;
}

} // namespace

int (*ReplacementFile::openFolder)(const char*) = openFolderForSync;
int (*ReplacementFile::syncFolder)(int) = ::fsync;

bool ReplacementFile::fail(int code)
{
    failure = code;
    return false;
}

bool ReplacementFile::open(const char* target, Links links)
{
    discard();
    failure = unsyncedFolder = 0;
    if (target == nullptr || *target == 0)
        return fail(ENOENT);

    struct stat status;
    bool exists = (links == Links::follow ? stat(target, &status) : lstat(target, &status)) == 0;
    // The rename puts the new file in place of the link.
    if (exists && links == Links::replace && S_ISLNK(status.st_mode))
        exists = false;
    else if (exists && S_ISDIR(status.st_mode))
        return fail(EISDIR);
    else if (exists && !S_ISREG(status.st_mode))
        return fail(notRegularFile);
    else if (exists && access(target, W_OK) != 0)
        return fail(errno);
    const std::unique_ptr<char, void (*)(void*)> real(
        exists && links == Links::follow ? realpath(target, nullptr) : nullptr, std::free);
    targetPath = real != nullptr ? real.get() : target;
    // Named before any file is made, so that a file once made is never left behind for want of memory.
    const std::string folder = folderOf(targetPath);
    const std::string prefix = dotPrefix(targetPath) + std::to_string(getpid()) + "-";

    // A file without a name, which gets one only when it is complete, where the file system and the
    // process's view of its descriptors allow it.
    int descriptor = unnamedFiles ? ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666) : -1;
    if (descriptor >= 0 && access(procLink(descriptor).text, F_OK) != 0) {
        ::close(descriptor);
        descriptor = -1;
    }
    unnamed = descriptor >= 0;
    int code = 0;
    for (unsigned attempt = 0; descriptor < 0 && attempt < 100; ++attempt) {
        std::string name = prefix + std::to_string(attempt);
        // The name is in use before the file exists, so no commit of this process meanwhile takes the
        // file for a leftover and removes it.
        {
            const std::lock_guard<std::mutex> lock(namesMutex);
            if (!namesInUse().insert(name).second)
                continue;
        }
        descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            temporaryPath = std::move(name);
            if (dotFileCreated != nullptr)
                dotFileCreated();
            break;
        }
        code = errno;
        {
            const std::lock_guard<std::mutex> lock(namesMutex);
            namesInUse().erase(name);
        }
        if (code != EEXIST)
            break;
    }
    if (descriptor >= 0) {
        if (exists)
            fchmod(descriptor, status.st_mode & 07777);
        file = fdopen(descriptor, "wb");
        if (file != nullptr)
            return true;
        code = errno;
        ::close(descriptor);
        discard();
    }
    temporaryPath.clear();
    targetPath.clear();
    unnamed = false;
    return fail(code);
}

int ReplacementFile::linkUnnamed()
try {
    const TProcLink source = procLink(fileno(file));
    const std::string prefix = dotPrefix(targetPath) + std::to_string(getpid()) + "-";
    int code = EEXIST;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix + std::to_string(attempt);
        {
            const std::lock_guard<std::mutex> lock(namesMutex);
            if (!namesInUse().insert(name).second)
                continue;
        }
        if (linkat(AT_FDCWD, source.text, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temporaryPath = std::move(name);
            unnamed = false;
            return 0;
        }
        code = errno;
        {
            const std::lock_guard<std::mutex> lock(namesMutex);
            namesInUse().erase(name);
        }
        if (code != EEXIST)
            return code;
    }
    return code;
} catch (const std::bad_alloc&) {
    // Only before a name was taken: the file stays unnamed and goes with its descriptor.
    return ENOMEM;
}

bool ReplacementFile::commit()
{
    if (file == nullptr)
        return false;
    failure = unsyncedFolder = 0;
    if (beforeCommit != nullptr)
        beforeCommit();
    // The data reaches the disk before the rename does, so a crash right after the rename never
    // leaves an empty file in place of the old one.
    int code = std::fflush(file) == 0 && fsync(fileno(file)) == 0 ? 0 : errno;
    if (code == 0 && unnamed)
        code = linkUnnamed();
    if (std::fclose(file) != 0 && code == 0)
        code = errno;
    file = nullptr;
    unnamed = false;
    // Named before the rename: once the new file is the target, nothing may fail for want of memory.
    std::string folder;
    if (code == 0) {
        try {
            folder = folderOf(targetPath);
        } catch (const std::bad_alloc&) {
            code = ENOMEM;
        }
    }
    if (code == 0 && std::rename(temporaryPath.c_str(), targetPath.c_str()) != 0)
        code = errno;
    if (code != 0 && !temporaryPath.empty())
        unlink(temporaryPath.c_str());
    releaseName();
    if (code != 0)
        return fail(code);
    // The new file is the target now, so the save is done; whether it still is after a power cut is up
    // to the folder, which the caller warns about when it cannot be synced.
    unsyncedFolder = syncFolderNamed(folder);
    if (removeLeftovers(targetPath, folder))
        syncFolderNamed(folder);
    return true;
}

void ReplacementFile::discard()
{
    if (file != nullptr) {
        std::fclose(file);
        file = nullptr;
    }
    unnamed = false;
    if (!temporaryPath.empty()) {
        unlink(temporaryPath.c_str());
        releaseName();
    }
}

void ReplacementFile::releaseName()
{
    if (temporaryPath.empty())
        return;
    const std::lock_guard<std::mutex> lock(namesMutex);
    namesInUse().erase(temporaryPath);
    temporaryPath.clear();
}

} // namespace System
