#pragma once

#include "platform/FileDescriptor.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// File operations for commands that may run as root on paths chosen by another user. A path is walked
// folder by folder from "/" through file descriptors, so that what is checked is what is changed:
// - a symbolic link on the way is followed only when it belongs to root or to this process's user
//   (a link that another user planted cannot lead the operation into a folder of the system);
// - the last component is never followed: permissions change on the item itself, a copy reads the item
//   itself and never writes through a link at the destination, a removal removes the link.
namespace VACore::PrivilegedHelper::SafeFiles
{
// An absolute path text without "..", without NUL characters, that is neither empty nor the root.
bool isAcceptedRequestPath(const std::string& text);

using Fd = platform::FileDescriptor;

enum class LocateError
{
    none,
    missing,    // a folder on the way does not exist
    refused,    // an untrusted link, a non-folder on the way, or the path changed while it was walked
    failed      // a folder could not be created or opened
};

// The folder holding the last component, opened without links that are not trusted, plus the name.
struct Location
{
    Fd parent;
    std::string name;
    std::filesystem::path resolved; // the parent's path with the trusted links resolved, then the name
};

// createParents: missing folders on the way are created (mode 0777 less the process's umask).
std::optional<Location> locate(const std::filesystem::path& path, bool createParents, LocateError* error = nullptr);

// The item's own status (links not followed); nullopt when it is not there.
std::optional<struct stat> statAt(const Location& location);

// Replaces the item's permission bits with transform(its mode); false for a link or when chmod fails.
bool changeMode(const std::filesystem::path& path, const std::function<mode_t(mode_t)>& transform);

// Copies a regular file or a folder tree. A folder copy creates the destination and its missing parents,
// replaces files of the same name and keeps what else is there; links inside the tree are copied as
// links; other special files are left out. A file copy replaces a destination file (or an empty folder)
// and needs the destination's folder to exist. Copies keep the source's permission bits (without
// set-user-ID, set-group-ID and sticky bits) and, when run as root, its owner and group.
// A source that is a link, is missing or is the destination's own ancestor gives false.
bool copy(const std::filesystem::path& source, const std::filesystem::path& destination);

// Removes an item or a folder tree; a missing item is success.
bool removeAll(const std::filesystem::path& path);

// Removes a folder only when it is empty; a missing folder is success.
bool removeEmptyFolder(const std::filesystem::path& path);

// Moves an item, creating the destination's parent folders. Across file systems the item is copied
// (links as links) and the source removed; a failed copy takes back what it wrote. Failures are logged
// with texts beginning "Move Error: ".
bool move(const std::filesystem::path& source, const std::filesystem::path& destination);
} // namespace VACore::PrivilegedHelper::SafeFiles
