#pragma once

#include "vacore/PrivilegedHelper/HelperProgram.h"

#include <sys/types.h>

#include <filesystem>
#include <string>

// The helper's own install step, run as root (the application starts it through pkexec): it puts the
// running helper into the privileged tools folder, writes its polkit actions (Authorisation.h) and its
// systemd service and socket units and starts it. Where systemd does not manage the units (it is not running, or the unit folder is not its own, as in
// containers and tests) the helper is started directly on its socket instead.
namespace VACore::PrivilegedHelper
{
struct SelfInstallResult
{
    int status = selfInstallSucceeded;
    std::string message;  // why it failed
    pid_t startedPid = 0; // the helper started directly, if any
};

// `ownExecutable` is the program to install ("/proc/self/exe" for the running helper). Installs into the
// privileged tools folder (mode 0544), writes the polkit policy file (mode 0644) into the polkit actions
// folder and the units (mode 0644) into the unit folder (the service restarts on failure; the socket is
// mode 0666, its folder 0755) and starts the helper on the helper socket; a helper still running the
// installed tool is ended first. Returns once the new helper listens.
SelfInstallResult installSelf(const std::filesystem::path& ownExecutable);

// The unit texts for the installed tool and the socket path.
std::string serviceUnitText(const std::filesystem::path& tool);
std::string socketUnitText(const std::filesystem::path& socket);

// Whether a Unix-domain socket bound at `path` is listening (read from /proc/net/unix, without connecting).
bool isListening(const std::filesystem::path& path);
} // namespace VACore::PrivilegedHelper
