/*
 * Turns the JSON of the properties file into a two-level map of folder lists and hands out those
 * lists for editing. Parsing is strict about syntax but lenient about content: a value of the
 * wrong kind is logged and left out while the rest is still read. readSettingsFile wraps the
 * parsing so that its caller gets a map even from a broken file.
 */
#include "qwcore/core/PropertiesMap.h"

#include "qwcore/core/Utilities.h"
#include "vacore/Log.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace qwcore
{
namespace
{
// std::unique drops only neighbouring duplicates, so the sort has to come first.
void sortUnique(PropertiesMap::Paths& paths)
{
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
}

void logNotArray(const std::string& settingsKey, const std::string& registrationKey)
{
    spdlog::error("Found a value in Veltrane.properties that isn't an array - {} - {}", settingsKey, registrationKey);
}
} // namespace

PropertiesMap::PropertiesMap(const std::string& text) { parse(text); }

void PropertiesMap::parse(const std::string& text)
{
    if (text.empty())
        return;
    // Throws before the map is touched, so a syntax error leaves earlier entries as they were.
    const auto root = nlohmann::json::parse(text);
    if (!root.is_object())
        return;
    for (const auto& [settingsKey, value] : root.items())
    {
        Registrations registrations;
        if (value.is_object())
        {
            for (const auto& [registrationKey, list] : value.items())
            {
                // One wrong element rejects the whole list: ["a", 1] is skipped, while [] passes
                // and is kept as an empty list.
                const bool strings = list.is_array()
                                     && std::all_of(list.begin(), list.end(), [](const auto& v) { return v.is_string(); });
                if (!strings)
                {
                    logNotArray(settingsKey, registrationKey);
                    continue;
                }
                Paths paths;
                for (const auto& v : list)
                    paths.push_back(v.template get<std::string>());
                sortUnique(paths);
                registrations[registrationKey] = std::move(paths);
            }
        }
        else if (!value.is_null())
        {
            logNotArray(settingsKey, "");
        }
        // Reached for null and wrongly typed values too, so the settings key stays in the map with
        // no registrations. An entry already under the key is replaced, not merged.
        map[settingsKey] = std::move(registrations);
    }
}

PropertiesMap::Paths& PropertiesMap::getPaths(const std::string& settingsKey, const std::string& registrationKey)
{
    return map[settingsKey][registrationKey];
}

PropertiesMap readSettingsFile(const juce::File& file)
{
    try
    {
        return PropertiesMap(file.loadFileAsString().toStdString());
    }
    catch (const nlohmann::json::parse_error&)
    {
        spdlog::error("settings file invalid, creating a new one");
        const VACore::Filesystem::Path bad(file.getFullPathName() + ".bad");
        removeFileOrFolder(bad);
        file.copyFileTo(bad.getFile());
        spdlog::error("invalid settings file saved at {}", bad.getFullPathName());
    }
    catch (const std::exception&)
    {
    }
    return {};
}
} // namespace qwcore
