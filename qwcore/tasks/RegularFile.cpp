/*
 * Examines and removes files through error codes, so file system errors come back as results
 * rather than exceptions. The length follows a link to its target, whereas the other two functions
 * use symlink_status and judge the link itself.
 */
#include "qwcore/tasks/RegularFile.h"

#include <filesystem>

namespace qwcore::Tasks
{
std::optional<std::uint64_t> regularFileLength(const VACore::Filesystem::Path& path)
{
    if (path.getFullPathName().isEmpty() || !path.existsAsFile())
        return std::nullopt;
    std::error_code error;
    const auto length = std::filesystem::file_size(path.fsPath(), error);
    if (error)
        return std::nullopt;
    return static_cast<std::uint64_t>(length);
}

bool holdsOtherThanRegularFile(const VACore::Filesystem::Path& path)
{
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path.fsPath(), error);
    return !error && status.type() != std::filesystem::file_type::not_found
           && status.type() != std::filesystem::file_type::regular;
}

bool removeRegularFile(const VACore::Filesystem::Path& path)
{
    if (path.getFullPathName().isEmpty())
        return false;
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path.fsPath(), error);
    // Tested before the error code, because a missing path may set that as well, and an absent
    // file counts as success here.
    if (status.type() == std::filesystem::file_type::not_found)
        return true;
    if (error || status.type() != std::filesystem::file_type::regular)
        return false;
    std::filesystem::remove(path.fsPath(), error);
    return !error;
}
} // namespace qwcore::Tasks
