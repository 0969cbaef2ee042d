#pragma once

#include <filesystem>
#include <string>

namespace qwcore
{
// An MD5 digest of everything below a path, in name order: each entry's relative path and kind, a file's
// permission bits and bytes, a link's target (never followed). Empty when anything cannot be read or the
// path is missing, so an unreadable tree never matches a digest taken earlier.
std::string treeDigest(const std::filesystem::path& root);
} // namespace qwcore
