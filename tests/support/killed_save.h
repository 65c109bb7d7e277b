// A save killed half way: a child process runs the save, stops where the saver is about to complete
// its new file, and is then killed, as a user's kill -9 or a crash would end it.
#pragma once

#include "general/replacement_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace KilledSave {

// Runs the save in a child that stops before the commit; once it stopped, afterStop runs (the child
// still alive), then the child is killed. False when the child never reached the commit.
inline bool killDuringSave(const std::function<void()>& save, const std::function<void()>& afterStop = {})
{
    const pid_t child = fork();
    if (child == 0) {
        System::ReplacementFile::beforeCommit = [] { raise(SIGSTOP); };
        save();
        // Reaching here means the save ended without a commit.
        _exit(1);
    }
    if (child < 0)
        return false;
    int status = 0;
    if (waitpid(child, &status, WUNTRACED) != child || !WIFSTOPPED(status))
        return false;
    if (afterStop)
        afterStop();
    kill(child, SIGKILL);
    return waitpid(child, &status, 0) == child && WIFSIGNALED(status);
}

// Whether the folder's file system makes files without a name, so a killed save leaves no trace at all.
inline bool makesUnnamedFiles(const std::string& folder)
{
    const int descriptor = open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (descriptor < 0)
        return false;
    close(descriptor);
    return true;
}

} // namespace KilledSave
