#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace VACore::Zip
{
// The absolute path of the archive-relative name inside base, or nothing when the name is absolute, has a
// ".." component, or would pass through a symbolic link below base (the last component may be a link: it
// is replaced or removed, never followed). An empty name or "." stands for base itself.
std::optional<std::filesystem::path> resolveContained(const std::filesystem::path& base, const std::string& name);

// Gives the owner write access to a regular file or folder; a symbolic link is left alone, never followed.
void makeOwnerWritable(const std::filesystem::path& p);
} // namespace VACore::Zip
