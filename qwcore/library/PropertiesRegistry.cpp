/*
 * Runs the read-change-write cycles on the properties file, notices when the file changes on disk
 * and checks the folders it names. Updating and merging hold one shared mutex from the first read
 * to the last write, so two such cycles cannot interleave. Change detection remembers the file's
 * last state for the whole process, behind a mutex of its own. The folder check works on a private
 * map and stores one list of path and warning pairs per content key.
 */
#include "qwcore/library/PropertiesRegistry.h"

#include "platform/SystemPlaces.h"
#include "qwcore/library/CatalogueFiles.h"
#include "qwcore/library/Filesystem.h"
#include "qwcore/library/PropertiesMap.h"
#include "qwcore/library/SettingsFolder.h"
#include "vacore/Log.h"

#include <filesystem>
#include <mutex>
#include <optional>

#include <sys/stat.h>

namespace qwcore
{
namespace
{
namespace fs = std::filesystem;

// Nothing means the file is missing or unreadable, while an empty file gives an empty string. The
// bytes are taken with their length and not decoded, as mergePropertiesFile copies them unchanged.
std::optional<std::string> readWhole(const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (!file.existsAsFile() || !file.loadFileAsData(bytes))
        return std::nullopt;
    return std::string(static_cast<const char*>(bytes.getData()), bytes.getSize());
}

// The drive a path lies on when it lies under a folder where external drives are mounted ("/Volumes/Drive"
// for "/Volumes/Drive/Lib"); "/" otherwise.
std::string driveRootOf(const std::string& path)
{
    const auto under = [&](std::string mountRoot) -> std::optional<std::string> {
        while (mountRoot.size() > 1 && mountRoot.back() == '/')
            mountRoot.pop_back();
        const auto prefix = mountRoot + "/";
        if (path.compare(0, prefix.size(), prefix) != 0)
            return std::nullopt;
        // For "/Volumes/Drive/Lib" the prefix has 9 characters and the next slash is at 14, so 5
        // characters give "Drive". Without a further slash, find returns npos and the count is
        // large enough to take the rest.
        const auto drive = path.substr(prefix.size(), path.find('/', prefix.size()) - prefix.size());
        if (drive.empty())
            return std::nullopt;
        return prefix + drive;
    };
    if (const auto root = under("/Volumes"))
        return *root;
    for (const auto& mountRoot : platform::places::volumeRoots())
        if (const auto root = under(mountRoot.string()))
            return *root;
    // The root exists, so warningFor does not mistake a missing folder outside the mount folders
    // for one on an unmounted drive.
    return "/";
}

// A key not listed here gives an empty list, which warningFor reports as no expected filetypes
// without searching the folder.
juce::StringArray expectedPatterns(const juce::String& registrationKey)
{
    juce::String patterns;
    if (registrationKey == "patches")
        patterns = "*.*multi;*.*json;*.patches.zconfig";
    else if (registrationKey == "presets")
        patterns = "*.*preset;*.presets.zconfig";
    else if (registrationKey == "samples")
        patterns = "*.veltrane;*.db";
    else if (registrationKey == "config")
        patterns = "*.plugin.zconfig";
    return juce::StringArray::fromTokens(patterns, ";", "");
}

// Searches the folder and everything below it (hidden items skipped, links followed) for a file whose
// name matches one of the patterns in any letter case; stops at the first.
bool holdsExpectedFile(const juce::File& folder, const juce::StringArray& patterns)
{
    // The iterator finds entries as it goes, so returning at the first match spares the rest of a
    // large folder. noCycles keeps a link that points back up the tree from making the walk
    // endless.
    for (const auto& entry :
         juce::RangedDirectoryIterator(folder, true, "*", juce::File::findFiles | juce::File::ignoreHiddenFiles,
                                       juce::File::FollowSymlinks::noCycles))
    {
        const auto name = entry.getFile().getFileName();
        for (const auto& pattern : patterns)
            if (name.matchesWildcard(pattern, true))
                return true;
    }
    return false;
}

juce::String warningFor(const juce::String& settingsKey, const juce::String& registrationKey, const std::string& path)
{
    const auto prefix = "Warning: " + settingsKey + "/" + registrationKey + ": \"" + juce::String(path) + "\"";
    // With an error code, a failed query such as refused access does not throw; it is handled
    // below like a missing folder.
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec || !fs::exists(status))
    {
        // A folder on a drive that is not mounted is not missing; it is only out of reach for now.
        std::error_code rootError;
        if (!fs::exists(driveRootOf(path), rootError))
            return {};
        return prefix + " does not exist";
    }
    if (!fs::is_directory(status))
        return prefix + " is not a directory";
    const auto patterns = expectedPatterns(registrationKey);
    if (patterns.isEmpty() || !holdsExpectedFile(juce::File(juce::String(path)), patterns))
        return prefix + " does not contain any expected filetypes";
    return {};
}
} // namespace

bool updatePropertiesFile(const std::function<void(PropertiesMap& map)>& change)
{
    const std::lock_guard lock(catalogueFilesMutex());
    const auto file = getPropertiesFile();
    // Read under the lock: a map read earlier could lack what another cycle wrote meanwhile, and
    // writing it back would undo that change.
    auto map = readSettingsFile(file);
    change(map);
    return createParentFolder(file, map.toText());
}

// A true result also records the new state, so the next call gives false until the file changes
// again. Callers share that one record: whichever asks first takes the change.
bool hasPropertiesFileChanged()
{
    // Whole seconds would miss a second write within the same second: the time is compared to the
    // nanosecond, and a file replaced by another (inode) or rewritten to another size counts as well.
    struct Seen
    {
        timespec modified{};
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
    };
    static std::mutex mutex;
    static std::optional<Seen> lastSeen;

    struct stat info = {};
    if (::stat(getPropertiesFile().getFullPathName().toRawUTF8(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const Seen now{ info.st_mtim, info.st_dev, info.st_ino, info.st_size };
    // Nanoseconds decide only within the same second: 6 s + 100 ns is later than 5 s + 900 ns.
    const auto later = [](const timespec& a, const timespec& b) {
        return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
    };

    const std::lock_guard lock(mutex);
    // `lastSeen` is tested first because the other comparisons read through it.
    const bool changed = !lastSeen || later(now.modified, lastSeen->modified) || now.device != lastSeen->device
                         || now.inode != lastSeen->inode || now.size != lastSeen->size;
    if (changed)
        lastSeen = now;
    return changed;
}

bool mergePropertiesFile(const juce::File& source, const juce::File& destination)
{
    const std::lock_guard lock(catalogueFilesMutex());
    if (!destination.existsAsFile())
    {
        const auto bytes = readWhole(source);
        std::string error;
        if (bytes && replaceFileAtomically(destination.getFullPathName().toStdString(), *bytes, std::nullopt, &error))
            return true;
        spdlog::error("Unable to copy {} to {}: {}", source.getFullPathName(), destination.getFullPathName(),
                      bytes ? error : std::string("cannot read the source"));
        return false;
    }
    // Parsed directly and not through readSettingsFile, which would turn a syntax error into an
    // empty map. Here the exception leaves before anything is written, so the destination keeps
    // its content.
    const PropertiesMap from(source.loadFileAsString().toStdString());
    PropertiesMap into(destination.loadFileAsString().toStdString());
    into.addMissingSettings(from);
    return createParentFolder(destination, into.toText());
}

void updateLibraryWarnings(const OwnedLibrary& library)
{
    if (library.sampler == 10 || !library.is_installed || library.contentKeys.isEmpty()
        || library.download_library_map_id == 0)
        return;

    // getPaths creates the entries it does not find, but only in this local map, which is not
    // written back.
    auto map = readSettingsFile(getPropertiesFile());
    const auto settingsKey = library.orvane_settings_key;
    for (const auto& registrationKey : library.contentKeys)
    {
        const auto& paths = map.getPaths(settingsKey.toStdString(), registrationKey.toStdString());
        // Stored even when it stays empty, so warnings from an earlier run do not outlive the
        // paths they were about.
        FolderWarningList list;
        if (paths.empty())
            spdlog::warn("Warning: {}/{}: No paths found", settingsKey, registrationKey);
        for (const auto& path : paths)
        {
            const auto warning = warningFor(settingsKey, registrationKey, path);
            if (warning.isNotEmpty())
                spdlog::info("{}", warning);
            list.emplace_back(juce::String(path), warning);
        }
        library.folderWarnings->set(registrationKey, std::move(list));
    }
}
} // namespace qwcore
