#include "qwcore/catalogue/LibraryRelocator.h"

#include "qwcore/library/CatalogueFiles.h"
#include "qwcore/library/PropertiesMap.h"
#include "qwcore/library/SettingsFolder.h"
#include "vacore/Log.h"

#include <mutex>
#include <stdexcept>

namespace qwcore
{
LibraryRelocator::LibraryRelocator(Api::ClientInterface& storeClient, juce::String prefix)
    : client(storeClient), logPrefix(std::move(prefix))
{
}

void LibraryRelocator::log(const juce::String& message) const { spdlog::info("{} {}", logPrefix, message); }

void LibraryRelocator::relocate(OwnedLibrary library, const VACore::Filesystem::Path& newFolder)
{
    if (library.orvane_settings_key.isEmpty())
        return;

    const auto reply = client.getOrvaneSettings(library.download_library_map_id);
    if (!reply.isSuccess())
        throw std::runtime_error("LibraryRelocate: " + reply.getErrorMessage());
    if (reply.getSettings().empty())
        return;

    std::vector<DefaultFolder> defaults;
    for (const auto& setting : reply.getSettings())
        defaults.push_back({setting.key, setting.path});

    const auto settingsKey = library.orvane_settings_key.toStdString();
    const auto file = getPropertiesFile();
    log("registering settings with key " + library.orvane_settings_key + " in " + file.getFullPathName());

    const std::lock_guard lock(catalogueFilesMutex());
    log("loading existing settings");
    auto map = readSettingsFile(file);
    log("removing settings for " + library.orvane_settings_key);
    map.relocateSettings(settingsKey, newFolder, defaults,
                         [this](const std::string& message) { log(juce::String(message)); });
    log("saving settings");
    if (!createParentFolder(file, map.toText()))
        throw std::runtime_error("LibraryRelocate: Unable to save " + file.getFullPathName().toStdString());
    log("saved settings");
}
} // namespace qwcore
