#pragma once

#include "vacore/PrivilegedHelper/Server.h"

#include <juce_core/juce_core.h>

#include <sys/types.h>

// An application folder (what "installUpdate" installs) holds its program as bin/<folder name>, beside
// the folders the program finds its parts in.
namespace VACore::PrivilegedHelper
{
inline constexpr const char* applicationProgramFolder = "bin";

// <folder>/bin/<folder's name>
juce::File applicationProgram(const juce::File& applicationFolder);

// Starts the application's program in a new session as the requester: its user, primary group and
// supplementary groups, home folder and login environment, plus the display variables of the
// requesting process when it still runs as that user. A root process never starts it as root for
// another user; a process that is not root only starts it as its own user. Returns the child's process
// id, or -1 when nothing was started. The caller does not need to wait for it.
pid_t startApplicationAs(const juce::File& applicationFolder, const Requester& requester);
} // namespace VACore::PrivilegedHelper
