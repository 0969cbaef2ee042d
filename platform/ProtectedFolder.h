#pragma once

#include <filesystem>
#include <string>

namespace platform
{
// Makes sure that a folder a privileged process puts its files in (its log, its socket) cannot be changed
// by anyone else: a planted link or a replaced entry would otherwise make it write, or listen, where another
// user chose.
//
// Creates the folder (mode 0755) when it is missing, then checks it: a folder itself, not a link; owned by
// root or by this process's user; writable by nobody else. Every folder above it must be owned by root or
// this user and not writable by others unless the sticky bit keeps them from renaming its entries.
// Empty when the folder is safe, else the reason.
std::string prepareProtectedFolder(const std::filesystem::path& folder);
} // namespace platform
