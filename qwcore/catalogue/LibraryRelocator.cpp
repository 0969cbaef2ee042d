/*
 * Rewrites one library's registered folders in the properties file after the library has come to
 * lie elsewhere. The store is asked for the default folders first, before the catalogue lock is
 * taken; the file is then read, changed in memory and saved under that one lock. The old and the
 * new library folder are worked out in between, with fallbacks when the record or its install path
 * gives none. Each refusal is thrown before the save, so the file keeps its earlier content.
 */
#include "qwcore/catalogue/LibraryRelocator.h"

#include "qwcore/library/CatalogueFiles.h"
#include "qwcore/library/PropertiesMap.h"
#include "qwcore/library/SettingsFolder.h"
#include "vacore/Log.h"
#include "vacore/StringHelpers.h"

#include <filesystem>
#include <mutex>
#include <stdexcept>

namespace qwcore
{
// The client is kept by reference and must outlive the relocator.
LibraryRelocator::LibraryRelocator(Api::ClientInterface& storeClient, juce::String prefix)
    : client(storeClient),
      logPrefix(std::move(prefix))
{}

void LibraryRelocator::log(const juce::String& message) const { spdlog::info("{} {}", logPrefix, message); }

namespace
{
// Where the registrations of `paths` were made: a registered folder that ends with the relative path one of
// the library's files registers under that key, without that relative path.
VACore::Filesystem::Path registeredUnder(const OwnedLibrary& library, const PropertiesMap& map,
                                         const std::string& settingsKey)
{
    const auto settings = map.entries().find(settingsKey);
    if (settings == map.entries().end())
        return {};
    for (const auto& file : library.getFiles(false))
    {
        const auto paths = settings->second.find(file.orvane_registration_key);
        if (file.orvane_registration_path.empty() || paths == settings->second.end())
            continue;
        // The leading slash makes the match start at a whole folder name. With the relative path
        // "Glass Piano/Samples", the registration "/a/Glass Piano/Glass Piano/Samples" yields
        // "/a/Glass Piano".
        const auto tail = "/" + file.orvane_registration_path;
        // The first match wins. The size test demands something in front of the tail, so the
        // folder returned from here is never empty.
        for (const auto& path : paths->second)
            if (path.size() > tail.size() && VACore::endsWith(path, tail))
                return VACore::Filesystem::Path(path.substr(0, path.size() - tail.size()));
    }
    return {};
}
} // namespace

void LibraryRelocator::relocate(OwnedLibrary library, const VACore::Filesystem::Path& newFolder, bool contentMustExist)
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
        defaults.push_back({ setting.key, setting.path });

    const auto settingsKey = library.orvane_settings_key.toStdString();
    const auto file = getPropertiesFile();
    log("registering settings with key " + library.orvane_settings_key + " in " + file.getFullPathName());

    // Held from reading to saving, so that another holder of this mutex cannot change the file in
    // between and have its change overwritten.
    const std::lock_guard lock(catalogueFilesMutex());
    log("loading existing settings");
    auto map = readSettingsFile(file);
    log("removing settings for " + library.orvane_settings_key);
    LibraryFolders folders;
    // The old folder has to be taken before installLocation is overwritten below, because
    // getInstallPath is asked again for the new one. The library was passed by value, so the
    // caller's record keeps its location.
    folders.before = library.getInstallPath();
    if (folders.before.text().empty())
        folders.before = registeredUnder(library, map, settingsKey);
    library.installLocation = newFolder.getFile();
    folders.after = library.getInstallPath();
    if (folders.after.text().empty())
        folders.after = newFolder;
    // An error while looking at a path, such as a missing parent, counts as "no folder" and does
    // not throw.
    const auto isFolder = [](const std::string& path) {
        std::error_code error;
        return std::filesystem::is_directory(std::filesystem::u8path(path), error);
    };
    if (contentMustExist)
        folders.exists = isFolder;
    // Noted before the rewrite, which may add the key itself. A library that had no registrations
    // only receives defaults, and those are not checked for existence below.
    const bool registered = map.entries().count(settingsKey) > 0;
    map.relocateSettings(
        settingsKey, newFolder, defaults, [this](const std::string& message) { log(juce::String(message)); }, folders);
    if (contentMustExist && registered)
    {
        // Registering folders that are not there would only move the failure to the next optimise or start.
        for (const auto& [registrationKey, paths] : map.entries().at(settingsKey))
            for (const auto& path : paths)
                if (!isFolder(path))
                    throw std::runtime_error("The library's " + registrationKey + " folder was not found in "
                                             + newFolder.text()
                                             + ". Please choose the folder the library was moved to.");
    }
    log("saving settings");
    // The call also takes the text to write, and a false result is reported as a failed save.
    if (!createParentFolder(file, map.toText()))
        throw std::runtime_error("LibraryRelocate: Unable to save " + file.getFullPathName().toStdString());
    log("saved settings");
}
} // namespace qwcore
