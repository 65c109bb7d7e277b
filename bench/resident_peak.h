// The process's peak resident memory around a piece of work: the kernel's high-water mark, reset
// before the work, less what was resident before it.
#pragma once

#include <malloc.h>

#include <fstream>
#include <string>

// A field of /proc/self/status in kilobytes; 0 when it is missing.
inline long statusKilobytes(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string name;
    long value = 0;
    while (status >> name)
        if (name == key && status >> value)
            return value;
    return 0;
}

// The peak resident megabytes the work added: freed heap goes back first, then the high-water mark
// starts again from what is resident.
template <typename Work> double residentPeakMegabytes(Work work)
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long base = statusKilobytes("VmRSS:");
    work();
    return double(statusKilobytes("VmHWM:") - base) / 1024.0;
}
