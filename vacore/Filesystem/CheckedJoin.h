#pragma once

#include "vacore/Filesystem/Path.h"

#include <stdexcept>
#include <string_view>

namespace VACore::Filesystem
{
// Names and relative paths that come from outside (the store's file, folder and installation names) reach
// the file system only through these joins, so that no such text can point outside the folder it is
// meant for.

// One non-empty path component: not "." or "..", no "/" and no NUL.
bool isSafeName(std::string_view name);
// A path inside its base: no leading "/", no ".." component and no NUL. Empty means the base itself.
bool isSafeRelativePath(std::string_view relativePath);

// What the joins throw for a text they refuse.
class UnsafePathError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// base / name. Throws UnsafePathError when the name is not safe. The text is appended as it is: a leading
// "~" is an ordinary character here, never the home folder.
Path joinName(const Path& base, std::string_view name);
// base / relativePath (the base itself for an empty text). Throws UnsafePathError when it is not safe.
Path joinRelativePath(const Path& base, std::string_view relativePath);
} // namespace VACore::Filesystem
