// The standard streams over POSIX writes. The C library's buffers are bypassed: bytes that a failed
// write left in them would be written again at exit, and the copy could not tell where it stopped.
#include "general/standard_streams.h"

#include "general/thread_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>

namespace System {

namespace {

// Writes all bytes; 0, or the errno of the write that failed.
int writeAll(int descriptor, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t step = ::write(descriptor, bytes.data(), bytes.size());
        if (step < 0 && errno == EINTR)
            continue;
        if (step < 0)
            return errno;
        if (step == 0)
            return EIO;
        bytes.remove_prefix(std::size_t(step));
    }
    return 0;
}

// Writes the parts and a line break, held back from the signal of a pipe whose reader has gone even in a
// process that never called secureStandardStreams; 0 or the errno of the failure.
int writeLine(int descriptor, std::initializer_list<std::string_view> parts)
{
    const BrokenPipeSignalBlock quiet;
    for (const std::string_view part : parts)
        if (const int failure = writeAll(descriptor, part))
            return failure;
    return writeAll(descriptor, "\n");
}

// Lines from several threads reach standard output whole, and the failure is kept with them.
constinit std::mutex outputLock;
constinit int outputFailure = 0;
constinit bool outputFailureTaken = false;

} // namespace

void secureStandardStreams()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free descriptor is taken: this one, since those below it are open by now.
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != descriptor) {
            dup2(opened, descriptor);
            close(opened);
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
}

bool copyToStandardOutput(std::string_view text)
{
    const std::lock_guard lock(outputLock);
    if (outputFailure != 0)
        return false;
    outputFailure = writeLine(STDOUT_FILENO, {text});
    return outputFailure == 0;
}

int takeStandardOutputFailure()
{
    const std::lock_guard lock(outputLock);
    if (outputFailure == 0 || outputFailureTaken)
        return 0;
    outputFailureTaken = true;
    return outputFailure;
}

void writeToStandardError(std::initializer_list<std::string_view> parts)
{
    writeLine(STDERR_FILENO, parts);
}

} // namespace System
