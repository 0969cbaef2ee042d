#pragma once

#include <filesystem>
#include <string>

// Where the helper writes its log. The helper runs as root, so the log is written only into a folder nobody
// else can change: a planted link would otherwise make it append to any file of the system. There is no
// fallback into a world-writable folder; without a safe folder the helper logs to standard error.
namespace VACore::HelperLog
{
// "qw-helper.log" when started under the service name, else "va-helper.log", in the system log folder.
std::filesystem::path logFileFor(bool hasServiceName);

// platform::prepareProtectedFolder: created when missing, then checked (a folder, not a link, owned by root
// or this process's user, writable by nobody else, and so every folder above it unless sticky). Empty when
// the folder is safe, else the reason.
std::string prepareLogFolder(const std::filesystem::path& folder);

// The process log on standard error only, with the usual line pattern.
void logToStandardError(const std::string& level);
} // namespace VACore::HelperLog
