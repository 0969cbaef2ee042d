#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace VACore::Zip
{
// The components of an archive-relative name ("." and empty ones dropped); nothing for an absolute name or
// one with a ".." component.
std::optional<std::vector<std::string>> containedParts(const std::string& name);

// The absolute path of the archive-relative name inside base, or nothing when the name is absolute, has a
// ".." component, or would pass through a symbolic link below base (the last component may be a link: it
// is replaced or removed, never followed). An empty name or "." stands for base itself.
std::optional<std::filesystem::path> resolveContained(const std::filesystem::path& base, const std::string& name);

// Gives the owner write access to a regular file or folder; a symbolic link is left alone, never followed.
void makeOwnerWritable(const std::filesystem::path& p);
} // namespace VACore::Zip
