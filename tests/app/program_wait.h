// What the display tests read in /proc to see that a program they started waits for input: the system
// call its main thread blocks in, as the kernel shows it in /proc/<pid>/task/<tid>/syscall. The kernel
// shows that file only to a process allowed to trace the program (Yama's kernel.yama.ptrace_scope of 0
// or 1 lets a process trace its own children), and only where it was built to; systemCallsUnseen says
// at once, and why, where that does not hold, instead of letting every wait run out.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace AppTesting {

// The file that shows the system call the main thread of the process blocks in: its number in decimal,
// then its six arguments, the stack pointer and the program counter in hexadecimal; "running" while
// the thread runs, and the number -1 with only the two pointers while it waits outside a system call.
inline std::string systemCallFile(pid_t process)
{
    const std::string id = std::to_string(process);
    return "/proc/" + id + "/task/" + id + "/syscall";
}

// Whether a line of that file shows a wait in poll() for one descriptor without a time-out. The C
// library makes it the poll system call where the architecture has one (x86-64, i386), its time-out
// -1 in the third argument, shown as 0xffffffff when passed as a 32-bit int and as 0xffffffffffffffff
// by a C library that widens it with its sign; the architectures without poll (arm64, riscv64) make it
// ppoll, or ppoll_time64 (32-bit ones), with a null time-out. Each call is known only where the
// architecture has it.
inline bool waitsInPollWithoutTimeout(const std::string& line)
{
    std::istringstream fields(line);
    long number = -1;
    std::string descriptors, count, timeout;
    if (!(fields >> number >> descriptors >> count >> timeout) || count != "0x1")
        return false;
#ifdef SYS_poll
    if (number == SYS_poll)
        return timeout == "0xffffffff" || timeout == "0xffffffffffffffff";
#endif
#ifdef SYS_ppoll
    if (number == SYS_ppoll)
        return timeout == "0x0";
#endif
#ifdef SYS_ppoll_time64
    if (number == SYS_ppoll_time64)
        return timeout == "0x0";
#endif
    return false;
}

// The stack pointer in a line of that file that shows a system call; 0 in any other.
inline unsigned long long stackPointerOf(const std::string& line)
{
    std::istringstream fields(line);
    std::string word;
    for (int field = 0; field < 8 && fields >> word; ++field)
        if (field == 7)
            return std::strtoull(word.c_str(), nullptr, 16);
    return 0;
}

// What stops this process from seeing system calls, and what to change, for the error with which
// reading the file failed.
inline std::string systemCallsHiddenBecause(const std::string& file, int error)
{
    std::string reason = "The program tests cannot read " + file + " (" + std::strerror(error) +
                         "): they see that the editor waits for input by the system call its main thread "
                         "blocks in, which the kernel shows there. ";
    if (error == EACCES || error == EPERM) {
        int scope = -1;
        std::ifstream("/proc/sys/kernel/yama/ptrace_scope") >> scope;
        if (scope >= 2)
            return reason +
                   "Only a process allowed to trace the editor may read it, and "
                   "kernel.yama.ptrace_scope is " +
                   std::to_string(scope) +
                   " here (2: only with the capability CAP_SYS_PTRACE; 3: never). Set it to 1 (sysctl -w "
                   "kernel.yama.ptrace_scope=1; from 3 only after a reboot), or, with 2, run the tests "
                   "with CAP_SYS_PTRACE.";
        return reason + "Only a process allowed to trace the editor may read it, and something here "
                        "forbids this process to trace its children: a container without the capability "
                        "CAP_SYS_PTRACE (docker run --cap-add=SYS_PTRACE) or a security policy (seccomp, "
                        "AppArmor, SELinux). Run the tests with that capability or without the policy.";
    }
    if (error == ENOENT)
        return reason + "This kernel or container does not show system calls in /proc (a kernel built "
                        "without CONFIG_HAVE_ARCH_TRACEHOOK, or a sandbox such as gVisor with a /proc of its "
                        "own): run the tests on a Linux kernel whose /proc shows them.";
    return reason + "Run the tests where /proc shows the system call of a child process to its parent.";
}

// Reads the file into the line: empty when it could be read, otherwise why not and what to change.
inline std::string readSystemCall(const std::string& file, std::string& line)
{
    line.clear();
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return systemCallsHiddenBecause(file, errno);
    char text[256];
    const ssize_t got = ::read(descriptor, text, sizeof text - 1);
    const int error = errno;
    ::close(descriptor);
    if (got < 0)
        return systemCallsHiddenBecause(file, error);
    line.assign(text, std::size_t(got));
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    return "";
}

// Empty when this process sees, in the system call file of a child of its own, the wait for input
// that waitsInPollWithoutTimeout looks for; otherwise why not and what to change. The child waits in
// poll() for one descriptor without a time-out, as SDL waits for the X connection. The file is the one
// fileOf names for the child (tests name one that cannot be read).
inline std::string systemCallsUnseen(const std::function<std::string(pid_t)>& fileOf = systemCallFile)
{
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return std::string("The program tests cannot make a pipe: ") + std::strerror(errno);
    const pid_t child = ::fork();
    if (child == 0) {
        struct pollfd input = {pipeEnds[0], POLLIN, 0};
        ::poll(&input, 1, -1);
        ::_exit(0);
    }
    std::string reason;
    if (child < 0) {
        reason = std::string("The program tests cannot start a process: ") + std::strerror(errno);
    } else {
        // Until the child blocks, its file shows it running or waiting outside a system call.
        const std::string file = fileOf(child);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::string line;
        do {
            reason = readSystemCall(file, line);
            if (!reason.empty() || (!line.empty() && line != "running" && line.rfind("-1 ", 0) != 0))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while (std::chrono::steady_clock::now() < deadline);
        if (reason.empty() && !waitsInPollWithoutTimeout(line))
            reason = "The program tests do not know the wait for input on this system: a process waiting "
                     "in poll() for one descriptor without a time-out shows '" +
                     line + "' in " + file +
                     ". Teach waitsInPollWithoutTimeout (tests/app/program_wait.h) that system call.";
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    return reason;
}

} // namespace AppTesting
