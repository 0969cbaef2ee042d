/*
 * Creates a folder path where needed and then inspects the result from the folder up to the root,
 * returning the first objection as text. Folders that already existed get the same checks as new
 * ones.
 */
#include "platform/ProtectedFolder.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace fs = std::filesystem;

std::string prepareProtectedFolder(const fs::path& folder)
{
    if (!folder.is_absolute())
        return "the folder is not an absolute path: " + folder.string();
    const fs::path normal = folder.lexically_normal();
    const uid_t self = ::geteuid();

    // Create what is missing, one folder at a time.
    fs::path partial;
    // For "/a/b" this visits "/", "/a" and "/a/b". EEXIST is accepted because another process may
    // create the folder between the lstat and the mkdir.
    for (const auto& part : normal)
    {
        partial /= part;
        struct stat st = {};
        if (::lstat(partial.c_str(), &st) != 0 && errno == ENOENT && ::mkdir(partial.c_str(), 0755) != 0
            && errno != EEXIST)
            return "cannot create " + partial.string() + ": " + std::strerror(errno);
    }

    struct stat st = {};
    // lstat does not follow a link, which is what lets the next test see one.
    if (::lstat(normal.c_str(), &st) != 0)
        return "cannot read " + normal.string() + ": " + std::strerror(errno);
    if (S_ISLNK(st.st_mode))
        return normal.string() + " is a symbolic link";
    if (!S_ISDIR(st.st_mode))
        return normal.string() + " is not a folder";
    if (st.st_uid != 0 && st.st_uid != self)
        return normal.string() + " is owned by uid " + std::to_string(st.st_uid);
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return normal.string() + " is writable by group or others";

    for (fs::path above = normal.parent_path();; above = above.parent_path())
    {
        struct stat up = {};
        if (::stat(above.c_str(), &up) != 0)
            return "cannot read " + above.string() + ": " + std::strerror(errno);
        if (up.st_uid != 0 && up.st_uid != self)
            return above.string() + " is owned by uid " + std::to_string(up.st_uid);
        // A folder like /tmp with mode 1777 passes because of its sticky bit; the same folder with
        // 0777 does not.
        if ((up.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (up.st_mode & S_ISVTX) == 0)
            return above.string() + " is writable by group or others";
        // Tested at the end so that the root folder itself is checked too.
        if (above == above.root_path())
            break;
    }
    return {};
}
} // namespace platform
