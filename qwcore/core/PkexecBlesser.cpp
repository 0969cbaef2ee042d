/*
 * Installs the helper by running its own install step and waiting for it, then turns the outcome
 * into nothing, for success, or a failure with a message. The command is the launcher followed by
 * the tool and "--install"; an empty launcher runs the tool directly. Failures are sorted from the
 * outside in: not started, ended by a signal, then the exit status.
 */
#include "qwcore/core/PkexecBlesser.h"

#include "platform/Spawn.h"
#include "platform/Text.h"
#include "vacore/Log.h"
#include "vacore/PrivilegedHelper/HelperProgram.h"

#include <unistd.h>

namespace VACore::PrivilegedHelper
{
namespace
{
// pkexec's own exit statuses.
constexpr int pkexecDismissed = 126;
constexpr int pkexecNotAuthorised = 127;

// Trims trailing line breaks and spaces, then takes what follows the last line break left.
// "a\nb\n" has its end at index 2 and the break at 1, giving "b"; text of nothing but blanks gives
// an empty string.
std::string lastLine(const std::string& text)
{
    auto end = text.find_last_not_of("\r\n ");
    if (end == std::string::npos)
        return {};
    const auto start = text.find_last_of('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1) + 1);
}
} // namespace

PkexecBlesser::PkexecBlesser(VACore::Filesystem::Path packagedTool, std::vector<std::string> launcher)
    : packagedTool(std::move(packagedTool)),
      launcher(std::move(launcher))
{}

std::vector<std::string> PkexecBlesser::defaultLauncher()
{
    if (::geteuid() == 0)
        return {};
    return { "pkexec" };
}

std::optional<BlessFailure> PkexecBlesser::bless()
{
    // An argument vector, never a shell.
    std::vector<std::string> arguments = launcher;
    arguments.push_back(packagedTool.text());
    arguments.push_back("--install");
    platform::SpawnOptions options;
    options.input = platform::SpawnOptions::Stream::discard;
    options.output = platform::SpawnOptions::Stream::discard;
    // The only stream kept, so the detail taken from the output below is the last line of the
    // step's error text.
    options.error = platform::SpawnOptions::Stream::capture;
    options.captureLimit = 65536;
    const auto run = platform::spawnAndWait(arguments, options);
    if (run.spawnError != 0)
        return BlessFailure{ run.spawnError,
                             "Cannot run " + arguments.front() + ": " + platform::errnoText(run.spawnError) };
    if (!run.exitStatus)
        return BlessFailure{ std::nullopt, "The helper install step ended by signal " + std::to_string(run.signal) };

    const int code = *run.exitStatus;
    if (code == selfInstallSucceeded)
        return std::nullopt;
    const auto detail = lastLine(run.output);
    // 126 and 127 carry pkexec's meaning only when a launcher ran; without one they are the
    // helper's own statuses and fall through to the later cases.
    if (!launcher.empty() && code == pkexecDismissed)
        return BlessFailure{ blessCancelledCode, "The authorisation was cancelled by the user." };
    if (!launcher.empty() && code == pkexecNotAuthorised)
        return BlessFailure{ code, detail.empty() ? "Not authorised to install the helper" : detail };
    if (code == selfInstallBlocked)
        return BlessFailure{ blessBlockedCode, detail.empty() ? "The helper's systemd units are masked" : detail };
    return BlessFailure{ code, detail.empty() ? "The helper install step failed with status " + std::to_string(code)
                                              : detail };
}
} // namespace VACore::PrivilegedHelper
