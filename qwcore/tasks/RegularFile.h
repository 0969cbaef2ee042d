#pragma once

#include "vacore/Filesystem/Path.h"

#include <cstdint>
#include <optional>

namespace qwcore::Tasks
{
// The length of the regular file at the path (a link is followed); nothing for anything else.
std::optional<std::uint64_t> regularFileLength(const VACore::Filesystem::Path& path);

// Something other than a regular file lies at the path itself: a folder, a link, a device.
bool holdsOtherThanRegularFile(const VACore::Filesystem::Path& path);

// The transfer only ever removes the regular files it writes: anything else at the path (a folder, a link)
// is left as it is. True when nothing is left at the path.
bool removeRegularFile(const VACore::Filesystem::Path& path);
} // namespace qwcore::Tasks
