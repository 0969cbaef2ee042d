#pragma once

#include "vacore/Filesystem/Path.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qwcore
{
// One folder a library's content of one kind goes to by default: the registration key ("samples") and
// the folder's path relative to the library's folder, as the store lists them.
struct DefaultFolder
{
    std::string key;
    std::string path;
};

// A library's own folder before and after a relocation. Either may be empty when it is not known.
struct LibraryFolders
{
    VACore::Filesystem::Path before;
    VACore::Filesystem::Path after;
    // When set, a folder carried over that is not there is named like the folders outside `before` instead
    // (content moved without its enclosing folders).
    std::function<bool(const std::string& path)> exists;
};

// The registrations of the properties file: settings key -> registration key -> folders. Every list is
// kept sorted by character code without duplicates. No lock: every user reads the file into a map of its
// own.
class PropertiesMap
{
public:
    using Paths = std::vector<std::string>;
    using Registrations = std::unordered_map<std::string, Paths>;
    using LogCallback = std::function<void(const std::string& message)>;

    PropertiesMap() = default;
    explicit PropertiesMap(const std::string& text);

    // Reads the file's JSON text into the map; empty text leaves it empty. Text that does not parse (a number
    // beyond the range of double included) throws nlohmann::json::parse_error. Values that are not arrays of
    // strings are logged and skipped.
    void parse(const std::string& text);
    void addPath(const std::string& settingsKey, const std::string& registrationKey, const std::string& path);
    // The folders registered (created empty when missing, so they are written back too).
    Paths& getPaths(const std::string& settingsKey, const std::string& registrationKey);
    // True when the key was there.
    bool removeSettings(const std::string& settingsKey);
    // Copies every settings key of `other` that this map lacks, with all its registrations; keys in both
    // keep this map's registrations.
    void addMissingSettings(const PropertiesMap& other);
    // The file's text: 4-space indentation, members in byte order, UTF-8 as it is, line feeds only (the
    // writer stores them as CR LF), no final line break; an empty map is "{}".
    std::string toText() const;

    // Points every registration of the settings key at the library's new place. A folder that lay inside the
    // library's old folder keeps its place relative to it, inside the new one (content may sit several
    // folders deep). The others become one folder inside `newFolder`, named as most of them were named,
    // else by the key's default folder, else by the key with a capital first letter. A settings key that is
    // not there gets all default folders. Each new registration is reported to `log`. A folder name that
    // would leave `newFolder` is never used.
    void relocateSettings(const std::string& settingsKey, const VACore::Filesystem::Path& newFolder,
                          const std::vector<DefaultFolder>& defaults, const LogCallback& log,
                          const LibraryFolders& library = {});

    const std::unordered_map<std::string, Registrations>& entries() const { return map; }

private:
    std::unordered_map<std::string, Registrations> map;
};

// The map of a properties file; a missing or empty file gives an empty map. A file that is not JSON is
// kept beside itself as "<name>.bad" (replacing an older copy), two error lines are logged and the map is
// empty; any other failure gives an empty map too.
PropertiesMap readSettingsFile(const juce::File& file);
} // namespace qwcore
