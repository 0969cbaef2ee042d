#include "qwcore/library/CatalogueFiles.h"

#include "qwcore/library/Filesystem.h"
#include "vacore/Log.h"

namespace qwcore
{
std::recursive_mutex& catalogueFilesMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

bool createParentFolder(const juce::File& file, const std::string& text)
{
    const std::lock_guard lock(catalogueFilesMutex());
    std::string error;
    if (replaceFileAtomically(file.getFullPathName().toStdString(), toCrLf(text), std::nullopt, &error))
        return true;
    spdlog::error("Unable to save {}: {}", file.getFullPathName(), error);
    return false;
}
} // namespace qwcore
