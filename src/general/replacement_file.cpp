// The new file beside the target, the rename that makes it the target, and the removal of new files
// that killed saves left behind.
#include "general/replacement_file.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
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

std::string procLink(int descriptor)
{
    return "/proc/self/fd/" + std::to_string(descriptor);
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

// Removes the new files of the target that no running save owns: those of processes that no longer
// run, and those of this process's number that it is not writing (an earlier process had the number).
void removeLeftovers(const std::string& target)
{
    const std::string prefix = dotPrefix(target);
    const std::string name = prefix.substr(prefix.rfind('/') + 1);
    DIR* folder = opendir(folderOf(target).c_str());
    if (folder == nullptr)
        return;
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
                unlink(path.c_str());
        } else if (kill(process, 0) != 0 && errno == ESRCH) {
            unlink(path.c_str());
        }
    }
    closedir(folder);
}

} // namespace

bool ReplacementFile::open(const char* target, Links links)
{
    discard();
    if (target == nullptr || *target == 0)
        return false;

    struct stat status;
    bool exists = (links == Links::follow ? stat(target, &status) : lstat(target, &status)) == 0;
    // The rename puts the new file in place of the link.
    if (exists && links == Links::replace && S_ISLNK(status.st_mode))
        exists = false;
    else if (exists && (!S_ISREG(status.st_mode) || access(target, W_OK) != 0))
        return false;
    char* real = exists && links == Links::follow ? realpath(target, nullptr) : nullptr;
    targetPath = real != nullptr ? real : target;
    std::free(real);

    // A file without a name, which gets one only when it is complete, where the file system and the
    // process's view of its descriptors allow it.
    int descriptor = ::open(folderOf(targetPath).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (descriptor >= 0 && access(procLink(descriptor).c_str(), F_OK) != 0) {
        ::close(descriptor);
        descriptor = -1;
    }
    unnamed = descriptor >= 0;
    const std::string prefix = dotPrefix(targetPath) + std::to_string(getpid()) + "-";
    for (unsigned attempt = 0; descriptor < 0 && attempt < 100; ++attempt) {
        temporaryPath = prefix + std::to_string(attempt);
        descriptor = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0 && errno != EEXIST)
            break;
    }
    if (descriptor >= 0) {
        if (!unnamed) {
            const std::lock_guard<std::mutex> lock(namesMutex);
            namesInUse().insert(temporaryPath);
        }
        if (exists)
            fchmod(descriptor, status.st_mode & 07777);
        file = fdopen(descriptor, "wb");
        if (file != nullptr)
            return true;
        ::close(descriptor);
        discard();
    }
    temporaryPath.clear();
    targetPath.clear();
    unnamed = false;
    return false;
}

bool ReplacementFile::linkUnnamed()
{
    const std::string source = procLink(fileno(file));
    const std::string prefix = dotPrefix(targetPath) + std::to_string(getpid()) + "-";
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string name = prefix + std::to_string(attempt);
        {
            const std::lock_guard<std::mutex> lock(namesMutex);
            if (!namesInUse().insert(name).second)
                continue;
        }
        if (linkat(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temporaryPath = name;
            unnamed = false;
            return true;
        }
        const int error = errno;
        {
            const std::lock_guard<std::mutex> lock(namesMutex);
            namesInUse().erase(name);
        }
        if (error != EEXIST)
            return false;
    }
    return false;
}

bool ReplacementFile::commit()
{
    if (file == nullptr)
        return false;
    if (beforeCommit != nullptr)
        beforeCommit();
    // The data reaches the disk before the rename does, so a crash right after the rename never
    // leaves an empty file in place of the old one.
    bool written = std::fflush(file) == 0 && fsync(fileno(file)) == 0;
    written = written && (!unnamed || linkUnnamed());
    written = std::fclose(file) == 0 && written;
    file = nullptr;
    unnamed = false;
    written = written && std::rename(temporaryPath.c_str(), targetPath.c_str()) == 0;
    if (!written && !temporaryPath.empty())
        unlink(temporaryPath.c_str());
    releaseName();
    if (written)
        removeLeftovers(targetPath);
    return written;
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
