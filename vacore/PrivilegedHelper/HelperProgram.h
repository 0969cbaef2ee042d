#pragma once

// What the helper program and the application that installs and starts it both rely on.
namespace VACore::PrivilegedHelper
{
// The helper's name: its executable's file name, the base name of its units and its service name.
inline constexpr const char* helperLabel = "QuarrowHelper";

// Exit statuses of the helper program; the application's blesser reads those of the install step.
inline constexpr int selfInstallSucceeded = 0;
inline constexpr int selfInstallFailed = 1;
inline constexpr int helperUsageError = 2;   // an unknown option or one without its value
inline constexpr int selfInstallBlocked = 9; // the administrator has masked the helper's units
} // namespace VACore::PrivilegedHelper
