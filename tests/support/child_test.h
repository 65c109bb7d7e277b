// The current test run again in a new process of the test program, which starts afresh: its memory
// figures and limits are its own, whatever the tests before it in this process did. The test tells the
// two runs apart by a variable that the parent sets in the child's environment. With the limits a child
// may set itself or be given.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace ChildTest {

// Runs the current test alone in a child process whose environment is this one's with the variables
// ("NAME=value") set, and without the shard variables of GoogleTest; its exit status (128 plus the
// signal for one that a signal ended, -1 when it could not start), with what it printed on its standard
// output and error in `output`.
inline int runCurrentTest(const std::vector<std::string>& variables, std::string& output)
{
    const testing::TestInfo& test = *testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + test.test_suite_name() + "." + test.name();
    std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto named = [](const std::string& variable, const std::string& name) {
        return variable.compare(0, name.size(), name) == 0;
    };
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        bool replaced = named(variable, "GTEST_");
        for (const std::string& set : variables)
            replaced = replaced || named(variable, set.substr(0, set.find('=') + 1));
        if (!replaced)
            environment.push_back(variable);
    }
    environment.insert(environment.end(), variables.begin(), variables.end());
    std::vector<char*> pointers;
    for (std::string& variable : environment)
        pointers.push_back(variable.data());
    pointers.push_back(nullptr);
    char* arguments[] = {program.data(), filter.data(), nullptr};
    const std::filesystem::path log =
        std::filesystem::temp_directory_path() / ("vestrel_child_" + std::to_string(getpid()) + ".txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        output = "the child could not be started: " + std::string(std::strerror(spawned));
        return -1;
    }
    int status = 0;
    waitpid(child, &status, 0);
    std::ifstream stream(log, std::ios::binary);
    output.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    std::filesystem::remove(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// "ASAN_OPTIONS=" with the options this process runs under and then the given ones, which win: for the
// variables of a child whose allocator AddressSanitizer limits (no address-space limit can work under
// it, as it reserves terabytes of shadow memory).
inline std::string sanitizerOptionsWith(const std::string& options)
{
    const char* inherited = std::getenv("ASAN_OPTIONS");
    return "ASAN_OPTIONS=" + (inherited != nullptr ? std::string(inherited) + ":" : std::string()) + options;
}

// From now on the process's address space may grow by the headroom past what it holds now.
inline void limitAddressSpace(pid_t process, unsigned long long headroom)
{
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    unsigned long long kilobytes = 0;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0)
            kilobytes = std::stoull(line.substr(7));
    ASSERT_NE(kilobytes, 0u);
    const rlim_t bytes = rlim_t(kilobytes) * 1024 + rlim_t(headroom);
    const rlimit limit{bytes, bytes};
    ASSERT_EQ(prlimit(process, RLIMIT_AS, &limit, nullptr), 0);
}

} // namespace ChildTest
