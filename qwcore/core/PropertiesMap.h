#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace qwcore
{
// The registrations of the maker's properties file: settings key -> registration key -> folders. Every
// list is kept sorted by character code without duplicates.
class PropertiesMap
{
public:
    using Paths = std::vector<std::string>;
    using Registrations = std::unordered_map<std::string, Paths>;

    PropertiesMap() = default;
    explicit PropertiesMap(const std::string& text);

    // Reads the file's JSON text into the map; empty text leaves it empty. A syntax error throws
    // nlohmann::json::parse_error. Values that are not arrays of strings are logged and skipped.
    void parse(const std::string& text);
    // The folders registered (created empty when missing, so they are written back too).
    Paths& getPaths(const std::string& settingsKey, const std::string& registrationKey);

    const std::unordered_map<std::string, Registrations>& entries() const { return map; }

private:
    std::unordered_map<std::string, Registrations> map;
};

// The map of a properties file. A file that is not JSON is kept beside itself as "<name>.bad"
// (replacing an older copy), two error lines are logged and the map is empty; any other failure gives
// an empty map too.
PropertiesMap readSettingsFile(const juce::File& file);
} // namespace qwcore
