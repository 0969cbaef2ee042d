#include "qwcore/core/InstallFolder.h"

#include "vacore/Filesystem/CheckedJoin.h"

#include <algorithm>

namespace qwcore
{
VACore::Filesystem::Path getInstallFolder(const AppData& settings, const VACore::Filesystem::Path& libraryFolder,
                                          const LibraryFile& file)
{
    // The installation path comes from the store: it is checked where it is used, so that a plug-in going
    // to its own folder does not depend on it.
    const auto libraryPlace = [&] {
        return VACore::Filesystem::joinRelativePath(libraryFolder, file.installation_path.toStdString());
    };
    if (file.isContent())
        return libraryPlace();

    const auto type = getPluginType(file);
    // Plug-ins here are 64-bit only, and the preferences store the VST3 folder for 64 bit alone.
    if (const auto userFolder = settings.getPluginPath(type, false); userFolder && userFolder->isNotEmpty())
        return VACore::Filesystem::Path(juce::File(*userFolder));

    std::vector<Orvane::PluginFolder> candidates;
    if (file.isMacTarget())
        candidates = settings.getSecurity().getPluginFolders(type);
    std::stable_partition(candidates.begin(), candidates.end(), [](const auto& c) { return c.isSystemFolder; });
    for (const auto& candidate : candidates)
        if (candidate.folder.getFullPathName().isNotEmpty())
            return VACore::Filesystem::Path(candidate.folder);
    return libraryPlace();
}
} // namespace qwcore
