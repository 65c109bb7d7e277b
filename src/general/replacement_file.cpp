// The new file beside the target, and the rename that makes it the target.
#include "general/replacement_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace System {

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

    const std::size_t slash = targetPath.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string prefix = targetPath.substr(0, nameStart) + "." + targetPath.substr(nameStart) +
                               ".writing-" + std::to_string(getpid()) + "-";
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        temporaryPath = prefix + std::to_string(attempt);
        const int descriptor = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        if (exists)
            fchmod(descriptor, status.st_mode & 07777);
        file = fdopen(descriptor, "wb");
        if (file != nullptr)
            return true;
        ::close(descriptor);
        unlink(temporaryPath.c_str());
        break;
    }
    temporaryPath.clear();
    targetPath.clear();
    return false;
}

bool ReplacementFile::commit()
{
    if (file == nullptr)
        return false;
    // The data reaches the disk before the rename does, so a crash right after the rename never
    // leaves an empty file in place of the old one.
    bool written = std::fflush(file) == 0 && fsync(fileno(file)) == 0;
    written = std::fclose(file) == 0 && written;
    file = nullptr;
    written = written && std::rename(temporaryPath.c_str(), targetPath.c_str()) == 0;
    if (!written)
        unlink(temporaryPath.c_str());
    temporaryPath.clear();
    return written;
}

void ReplacementFile::discard()
{
    if (file != nullptr) {
        std::fclose(file);
        file = nullptr;
    }
    if (!temporaryPath.empty()) {
        unlink(temporaryPath.c_str());
        temporaryPath.clear();
    }
}

} // namespace System
