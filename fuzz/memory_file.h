// Readers that open a path get the fuzz input through an anonymous in-memory file, reached by its
// /proc/self/fd path: nothing touches the disk and parallel fuzzers never share a file.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

class MemoryFile
{
public:
    MemoryFile()
    {
        descriptor = memfd_create("vestrel-fuzz", 0);
        if (descriptor < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        filePath = "/proc/self/fd/" + std::to_string(descriptor);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    ~MemoryFile() { close(descriptor); }

    // Replaces the file's bytes and returns its path.
    const std::string& hold(const std::uint8_t* data, std::size_t size)
    {
        if (ftruncate(descriptor, 0) != 0 ||
            pwrite(descriptor, data, size, 0) != static_cast<ssize_t>(size)) {
            std::perror("memory file");
            std::abort();
        }
        return filePath;
    }

private:
    int descriptor;
    std::string filePath;
};
