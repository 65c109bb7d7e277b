// Runs the external program with posix_spawn in its own folder and waits for it without blocking
// shutdown; failures go to a queue that the GUI thread empties.
#include "app/external_thread.h"

#include "string/cli/interpretor.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

namespace App {

namespace {

// How often the worker looks at its child and at a stop request.
constexpr std::chrono::milliseconds pollInterval{10};

bool isFolder(const StringTemplate<char>& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

ExternalThread::~ExternalThread()
{
    terminate();
}

bool ExternalThread::start()
{
    if (busy)
        return false;
    // The words first, so that memory that runs out leaves the worker idle; no worker reads them once
    // it has cleared busy.
    const CLI::Interpretor& cli = CLI::interpretor();
    StringList tokens;
    Tokenizer::tokenize(configuredCommand, tokens, cli.argumentConfiguration);
    arguments.clear();
    for (unsigned i = 0; i < tokens.count(); ++i)
        arguments.add(Tokenizer::dequote(tokens[i], cli.argumentConfiguration));
    busy = true;
    // The last worker may have cleared busy a moment before its thread ended.
    if (isRunning())
        terminate();
    stopping = false;
    entered = false;
    System::Thread::start();
    if (!isRunning() && !entered) {
        busy = false;
        report("External program '" + arguments.first() + "' could not be started: no thread");
        return false;
    }
    return true;
}

void ExternalThread::ThreadMain()
{
    entered = true;
    if (arguments.count() == 0) {
        busy = false;
        return;
    }
    // Only the program token splits into the folder it runs in and the program's name.
    const StringTemplate<char>& token = arguments[0];
    int split = -1;
    for (unsigned i = 0; i < token.length(); ++i)
        if (token[i] == '/' || token[i] == '\\')
            split = int(i);
    StringTemplate<char> folder;
    StringTemplate<char> program = token;
    if (split >= 0) {
        folder =
            split == 0 ? StringTemplate<char>("/") : StringTemplate<char>(unsigned(split), token.c_str());
        program = StringTemplate<char>(token.length() - unsigned(split) - 1, token.c_str() + split + 1);
    }
    if (folder.length() && !isFolder(folder)) {
        report("External program '" + program + "' could not be started: folder '" + folder + "' not found");
        busy = false;
        return;
    }
    // The child enters the folder itself; a named program is then found there, a bare name on PATH.
    const StringTemplate<char> path = folder.length() ? "./" + program : program;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (unsigned i = 1; i < arguments.count(); ++i)
        argv.push_back(const_cast<char*>(arguments[i].c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (folder.length())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The editor ignores the signal of a pipe whose reader has gone; the program gets its default back.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    const int error = folder.length()
                          ? posix_spawn(&child, path.c_str(), &actions, &attributes, argv.data(), environ)
                          : posix_spawnp(&child, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        report("External program '" + program + "' could not be started: " + std::strerror(error));
        busy = false;
        return;
    }
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child)
            break;
        if ((ended < 0 && errno != EINTR) || stopping) {
            busy = false;
            return;
        }
        std::this_thread::sleep_for(pollInterval);
    }
    // A program killed by a signal ends with 128 + the signal's number, as a shell shows it.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (code != 0)
        report("External program '" + program + "' ended with status " + StringTemplate<char>(code));
    busy = false;
}

std::vector<StringTemplate<char>> ExternalThread::takeReports()
{
    System::MutexLock lock(reportLock);
    std::vector<StringTemplate<char>> taken;
    taken.swap(reports);
    return taken;
}

void ExternalThread::report(const StringTemplate<char>& text)
{
    {
        System::MutexLock lock(reportLock);
        reports.push_back(text);
    }
    if (onReport)
        onReport();
}

} // namespace App
