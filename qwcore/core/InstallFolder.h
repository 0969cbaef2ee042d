#pragma once

#include "qwcore/core/AppData.h"
#include "qwcore/library/LibraryFile.h"
#include "vacore/Filesystem/Path.h"

namespace qwcore
{
// The folder one file of a library is installed into: content goes into the library folder (or its
// installation_path child), a plug-in into the user's folder for its format when one is set, else the
// first standard folder of its format (machine-wide first), else the library place. Creates and checks
// nothing. Throws std::runtime_error "Could not determine plugin type" for an unknown plug-in target, and
// VACore::Filesystem::UnsafePathError when the library place is needed and installation_path is absolute or
// climbs out of the library folder.
VACore::Filesystem::Path getInstallFolder(const AppData& settings, const VACore::Filesystem::Path& libraryFolder,
                                          const LibraryFile& file);
} // namespace qwcore
