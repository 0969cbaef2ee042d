/*
 * Starts a program with posix_spawnp, optionally collects its output through one pipe, and returns
 * how it ended. The file actions built here run in the child in the order they were added. The
 * parent drains the pipe before it waits, since a child blocked on a full pipe would never exit.
 */
#include "platform/Spawn.h"

#include "platform/FileDescriptor.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

extern char** environ;

namespace platform
{
namespace
{
// Pairs init with destroy so that every return path frees the actions; copying is off because a
// copy would be destroyed twice.
class FileActions
{
public:
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions; }

private:
    posix_spawn_file_actions_t actions;
};

// Capture without a pipe end falls back to /dev/null.
void direct(FileActions& actions, int stream, SpawnOptions::Stream how, int captureFd)
{
    if (how == SpawnOptions::Stream::inherit)
        return;
    if (how == SpawnOptions::Stream::capture && captureFd >= 0)
        posix_spawn_file_actions_adddup2(actions.get(), captureFd, stream);
    else
        posix_spawn_file_actions_addopen(actions.get(), stream, "/dev/null",
                                         stream == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
}
} // namespace

SpawnResult spawnAndWait(const std::vector<std::string>& arguments, const SpawnOptions& options)
{
    SpawnResult result;
    if (arguments.empty())
    {
        result.spawnError = EINVAL;
        return result;
    }
    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    // The vector points into the strings in arguments, which must outlive the call, and must end
    // with a null pointer.
    argv.push_back(nullptr);

    FileDescriptor readEnd, writeEnd;
    if (options.output == SpawnOptions::Stream::capture || options.error == SpawnOptions::Stream::capture)
    {
        int ends[2];
        // O_CLOEXEC keeps both ends out of the new program; the copies made by dup2 do not carry
        // the flag and stay open.
        if (::pipe2(ends, O_CLOEXEC) != 0)
        {
            result.spawnError = errno;
            return result;
        }
        readEnd = FileDescriptor(ends[0]);
        writeEnd = FileDescriptor(ends[1]);
    }
    FileActions actions;
    direct(actions, STDIN_FILENO,
           options.input == SpawnOptions::Stream::capture ? SpawnOptions::Stream::discard : options.input, -1);
    direct(actions, STDOUT_FILENO, options.output, writeEnd.get());
    direct(actions, STDERR_FILENO, options.error, writeEnd.get());
    if (!options.workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(actions.get(), options.workingFolder.c_str());

    pid_t pid = 0;
    // The error comes back as the return value, not through errno.
    result.spawnError = ::posix_spawnp(&pid, argv[0], actions.get(), nullptr, argv.data(), environ);
    // The parent's copy has to go before reading, or the read below would never see the end of the
    // output.
    writeEnd.close();
    if (result.spawnError != 0)
        return result;

    if (readEnd)
    {
        std::array<char, 4096> buffer{};
        for (;;)
        {
            const auto got = ::read(readEnd.get(), buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            // With a limit of 10 and 8 bytes stored, a read of 5 leaves room for 2. Reading goes
            // on past the limit so that the child does not block.
            const auto room = options.captureLimit - std::min(options.captureLimit, result.output.size());
            result.output.append(buffer.data(), std::min(room, static_cast<std::size_t>(got)));
        }
    }
    int status = 0;
    // If waiting fails for good, exitStatus stays empty and signal stays 0.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return result;
    if (WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}
} // namespace platform
