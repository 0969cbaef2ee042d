#include "qwcore/core/PkexecBlesser.h"

#include "vacore/Log.h"
#include "vacore/PrivilegedHelper/HelperProgram.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>

extern char** environ;

namespace VACore::PrivilegedHelper
{
namespace
{
// pkexec's own exit statuses.
constexpr int pkexecDismissed = 126;
constexpr int pkexecNotAuthorised = 127;

std::string lastLine(const std::string& text)
{
    auto end = text.find_last_not_of("\r\n ");
    if (end == std::string::npos)
        return {};
    const auto start = text.find_last_of('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}
} // namespace

PkexecBlesser::PkexecBlesser(VACore::Filesystem::Path packagedTool, std::vector<std::string> launcher)
    : packagedTool(std::move(packagedTool)), launcher(std::move(launcher))
{
}

std::vector<std::string> PkexecBlesser::defaultLauncher()
{
    if (::geteuid() == 0)
        return {};
    return {"pkexec"};
}

std::optional<BlessFailure> PkexecBlesser::bless()
{
    // An argument vector, never a shell.
    std::vector<std::string> arguments = launcher;
    arguments.push_back(packagedTool.text());
    arguments.push_back("--install");
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int errors[2];
    if (::pipe2(errors, O_CLOEXEC) != 0)
        return BlessFailure{errno, std::strerror(errno)};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(errors[1]);

    std::string errorText;
    std::array<char, 4096> buffer{};
    for (ssize_t got; spawned == 0 && (got = ::read(errors[0], buffer.data(), buffer.size())) != 0;)
    {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        if (errorText.size() < 65536)
            errorText.append(buffer.data(), static_cast<size_t>(got));
    }
    ::close(errors[0]);
    if (spawned != 0)
        return BlessFailure{spawned, "Cannot run " + arguments.front() + ": " + std::strerror(spawned)};

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (!WIFEXITED(status))
        return BlessFailure{std::nullopt, "The helper install step ended by signal " + std::to_string(WTERMSIG(status))};

    const int code = WEXITSTATUS(status);
    if (code == selfInstallSucceeded)
        return std::nullopt;
    const auto detail = lastLine(errorText);
    if (!launcher.empty() && code == pkexecDismissed)
        return BlessFailure{blessCancelledCode, "The authorisation was cancelled by the user."};
    if (!launcher.empty() && code == pkexecNotAuthorised)
        return BlessFailure{code, detail.empty() ? "Not authorised to install the helper" : detail};
    if (code == selfInstallBlocked)
        return BlessFailure{blessBlockedCode, detail.empty() ? "The helper's systemd units are masked" : detail};
    return BlessFailure{code, detail.empty() ? "The helper install step failed with status " + std::to_string(code) : detail};
}
} // namespace VACore::PrivilegedHelper
