/*
 * Gives part files a map id prefix, by copying them from a source folder or renaming them where
 * they lie, then leaves checksum.config beside them. One listing is taken and walked on the
 * calling thread, and the atomic `cancelled` flag is how another thread ends the walk between two
 * files.
 */
#include "qwcore/admin/HdFolderBuilder.h"

#include "qwcore/core/Utilities.h"

#include <filesystem>

namespace qwcore
{
namespace
{
bool isExistingFolder(const VACore::Filesystem::Path& path)
{
    std::error_code ec;
    return std::filesystem::is_directory(path.fsPath(), ec) && !ec;
}
} // namespace

// The prefix is made from the member because the parameter has been moved from by then, so
// `destination` must stay declared before `namePrefix`. Map id 1234 and folder /d give "/d/1234-",
// and a.part becomes /d/1234-a.part.
HdFolderBuilder::HdFolderBuilder(std::uint64_t mapId, VACore::Filesystem::Path source,
                                 VACore::Filesystem::Path destination, CopyOrRename mode)
    : source(std::move(source)),
      destination(std::move(destination)),
      namePrefix(this->destination.getChildFile(juce::String(mapId) + "-")),
      mode(mode)
{}

void HdFolderBuilder::log(const juce::String& message) const
{
    if (logCallback)
        logCallback(message);
}

bool HdFolderBuilder::build()
{
    // Cleared at the start so that a cancelled builder can run again; a cancel made before this
    // point has no effect.
    cancelled = false;
    const bool copying = mode == copy;
    if (copying && !isExistingFolder(source))
    {
        log(source.getFullPathName() + " is not a directory");
        return false;
    }
    destination->createDirectory();
    if (!isExistingFolder(destination))
    {
        log(destination.getFullPathName() + " is not a directory");
        return false;
    }

    const auto& listed = copying ? source : destination;
    // The listing is complete before the first rename, so renamed files do not turn up again in
    // the loop.
    const auto files = listed.findChildFiles(juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*.part");
    for (int i = 0; i < files.size(); ++i)
    {
        if (cancelled)
            break;
        const auto& file = files.getReference(i);
        const VACore::Filesystem::Path target(namePrefix.getFullPathName() + file.getFileName());
        if (copying)
        {
            log("Copying " + file.getFullPathName() + " to " + target.getFullPathName());
            removeFileOrFolder(target);
            file->copyFileTo(target);
        }
        else
        {
            log("Renaming " + file.getFullPathName() + " to " + target.getFullPathName());
            file.moveFileTo(target);
        }
        if (progressCallback)
            progressCallback(i + 1, static_cast<std::size_t>(files.size()));
    }
    // A cancel during the last file also ends here, before checksum.config is written.
    if (cancelled)
    {
        log("Cancelled");
        return false;
    }

    // Appended, so a second build into the same folder leaves the text twice.
    destination.getChildFile("checksum.config")
        .getFile()
        .appendText("Remove this file if you want to force a checksum on hard-drive", false, false, nullptr);
    if (mode == copy)
        log("Copying complete");
    else if (mode == rename)
        log("Renaming complete");
    return true;
}
} // namespace qwcore
