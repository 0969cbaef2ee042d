/*
 * Reads JSON text into a two-level map of folder lists, edits it and turns it back into text.
 * Lists are sorted and stripped of duplicates on parsing and after each added path. Relocation
 * cuts an old path down to its part below the library's former folder and joins that part to the
 * new one; what lay elsewhere collapses into a single folder with a chosen name. Reading from disk
 * turns text the JSON library rejects into an empty map.
 */
#include "qwcore/library/PropertiesMap.h"

#include "vacore/Filesystem/CheckedJoin.h"
#include "vacore/JsonNesting.h"
#include "vacore/Log.h"
#include "vacore/StringHelpers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <optional>

namespace qwcore
{
namespace
{
// std::unique only removes neighbours, so the sort has to come first: b, a, b becomes a, b, b and
// then a, b.
void sortUnique(PropertiesMap::Paths& paths)
{
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
}

void logNotArray(const std::string& settingsKey, const std::string& registrationKey)
{
    spdlog::error("Found a value in Veltrane.properties that isn't an array - {} - {}", settingsKey, registrationKey);
}

std::string lastComponent(std::string path)
{
    // Without this, "/Lib/Samples/" would give an empty name instead of "Samples". A lone "/" is
    // kept and gives "".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The last component most of the folders share; on a tie the smallest in character-code order.
std::string commonFolderName(const PropertiesMap::Paths& paths)
{
    std::map<std::string, int> counts;
    for (const auto& path : paths)
        ++counts[lastComponent(path)];
    std::string best;
    int bestCount = 0;
    for (const auto& [name, count] : counts) // ascending, so the first of equal counts wins
    {
        if (count > bestCount)
        {
            best = name;
            bestCount = count;
        }
    }
    return best;
}

std::string capitalised(const std::string& key)
{
    const auto text = juce::String::fromUTF8(key.data(), static_cast<int>(key.size()));
    return (text.substring(0, 1).toUpperCase() + text.substring(1)).toStdString();
}

// The part of `path` below `folder` ("" for the folder itself), or nothing when it does not lie there.
std::optional<std::string> relativeInside(const VACore::Filesystem::Path& folder, std::string path)
{
    auto base = folder.text();
    // An empty base would make the prefix below "/", and every absolute path would count as
    // inside.
    if (base.empty())
        return std::nullopt;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path == base)
        return std::string();
    // The closing slash keeps "/Lib2/Kit" from counting as inside "/Lib"; the root already ends in
    // one.
    const auto prefix = base == "/" ? base : base + "/";
    if (path.size() <= prefix.size() || !VACore::startsWith(path, prefix))
        return std::nullopt;
    return path.substr(prefix.size());
}

// newFolder / relative, or nothing when the text would leave the folder.
std::optional<std::string> joinInside(const VACore::Filesystem::Path& newFolder, const std::string& relative)
{
    if (!VACore::Filesystem::isSafeRelativePath(relative))
        return std::nullopt;
    return VACore::Filesystem::joinRelativePath(newFolder, relative).text();
}
} // namespace

PropertiesMap::PropertiesMap(const std::string& text) { parse(text); }

void PropertiesMap::parse(const std::string& text)
{
    if (text.empty())
        return;
    const auto root = VACore::parseBoundedJson(text);
    if (!root.is_object())
        return;
    for (const auto& [settingsKey, value] : root.items())
    {
        // Stored below even when nothing was read into it: a null value, or one of the wrong type,
        // leaves the settings key present with no registrations. relocateSettings adds the default
        // folders only for a key that is absent.
        Registrations registrations;
        if (value.is_object())
        {
            for (const auto& [registrationKey, list] : value.items())
            {
                // One element of another type rejects the whole list: ["a", 1] is dropped, not cut
                // to ["a"]. An empty array passes, as all_of is true for it, and stays registered
                // as an empty list.
                const bool strings = list.is_array() && std::all_of(list.begin(), list.end(), [](const auto& v) {
                                         return v.is_string();
                                     });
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
        map[settingsKey] = std::move(registrations);
    }
}

void PropertiesMap::addPath(const std::string& settingsKey, const std::string& registrationKey, const std::string& path)
{
    auto& paths = map[settingsKey][registrationKey];
    paths.push_back(path);
    sortUnique(paths);
}

PropertiesMap::Paths& PropertiesMap::getPaths(const std::string& settingsKey, const std::string& registrationKey)
{
    // unordered_map keeps references valid when it grows, so the result holds until its entry is
    // removed or replaced. A caller that changes the list has to keep it sorted itself.
    return map[settingsKey][registrationKey];
}

bool PropertiesMap::removeSettings(const std::string& settingsKey) { return map.erase(settingsKey) > 0; }

void PropertiesMap::addMissingSettings(const PropertiesMap& other)
{
    // try_emplace leaves a present key alone, even when `other` has registrations under it that
    // this map lacks.
    for (const auto& [settingsKey, registrations] : other.map)
        map.try_emplace(settingsKey, registrations);
}

std::string PropertiesMap::toText() const
{
    // nlohmann's objects keep their members in byte order, which is the file's order.
    auto root = nlohmann::json::object();
    for (const auto& [settingsKey, registrations] : map)
    {
        // Started as an object because a default json value is null, which a settings key without
        // registrations would otherwise be written as.
        auto inner = nlohmann::json::object();
        for (const auto& [registrationKey, paths] : registrations)
            inner[registrationKey] = paths;
        root[settingsKey] = std::move(inner);
    }
    // A path that is not valid UTF-8 is written with replacement characters rather than losing the file.
    return root.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

// With `before` "/Old/Lib" and `after` "/New/Lib", "/Old/Lib/Samples/Kit" becomes
// "/New/Lib/Samples/Kit", provided `exists` is unset or confirms it. "/Other/Samples" lies outside
// `before`, so it becomes "Samples" inside `newFolder`.
void PropertiesMap::relocateSettings(const std::string& settingsKey, const VACore::Filesystem::Path& newFolder,
                                     const std::vector<DefaultFolder>& defaults, const LogCallback& log,
                                     const LibraryFolders& library)
{
    const auto announce = [&](const std::string& registrationKey, const std::string& newPath) {
        if (log)
            log("adding path " + settingsKey + "." + registrationKey + " = " + newPath);
    };

    const auto entry = map.find(settingsKey);
    if (entry == map.end())
    {
        for (const auto& folder : defaults)
        {
            const auto newPath = joinInside(newFolder, folder.path);
            if (!newPath)
            {
                spdlog::error("Ignoring the unsafe folder {} of {}.{}", folder.path, settingsKey, folder.key);
                continue;
            }
            announce(folder.key, *newPath);
            addPath(settingsKey, folder.key, *newPath);
        }
        return;
    }

    // Key order, so that the log reads the same on every run.
    std::vector<std::string> registrationKeys;
    for (const auto& [registrationKey, paths] : entry->second)
        registrationKeys.push_back(registrationKey);
    std::sort(registrationKeys.begin(), registrationKeys.end());

    for (const auto& registrationKey : registrationKeys)
    {
        auto& paths = entry->second[registrationKey];
        Paths moved;
        Paths others;
        for (const auto& path : paths)
        {
            const auto relative = library.after.text().empty() ? std::nullopt : relativeInside(library.before, path);
            const auto carried = relative ? joinInside(library.after, *relative) : std::nullopt;
            if (carried && (!library.exists || library.exists(*carried)))
                moved.push_back(*carried);
            else
                others.push_back(path);
        }
        // Skipped only when every path was carried over. An empty list has nothing in `others` or
        // `moved`, so it gets a folder too, named by default or by its key.
        if (!others.empty() || moved.empty())
        {
            // A name such as ".." (from a hand-edited file) would point outside the new folder: it counts as none.
            auto name = commonFolderName(others);
            if (!VACore::Filesystem::isSafeName(name))
            {
                const auto fallback = std::find_if(defaults.begin(), defaults.end(),
                                                   [&](const DefaultFolder& f) { return f.key == registrationKey; });
                // A default path may have several components, which is why joinInside checks the
                // result as a relative path and not as a single name.
                name = fallback != defaults.end() ? fallback->path : capitalised(registrationKey);
            }
            const auto newPath = joinInside(newFolder, name);
            if (!newPath)
            {
                spdlog::error("Not relocating {}.{}: its folder name would leave {}", settingsKey, registrationKey,
                              newFolder.text());
                // Leaves the registration's old list untouched, as it has not been cleared yet.
                continue;
            }
            moved.push_back(*newPath);
        }
        // A carried path and the newly named folder can be the same; removing the duplicate here
        // keeps it from being reported twice.
        sortUnique(moved);
        // addPath refills this same list, so the old paths must have been sorted out before it is
        // cleared. Both keys exist already, so addPath inserts no map entry and `entry` and
        // `paths` stay valid.
        paths.clear();
        for (const auto& newPath : moved)
        {
            announce(registrationKey, newPath);
            addPath(settingsKey, registrationKey, newPath);
        }
    }
}

PropertiesMap readSettingsFile(const juce::File& file)
{
    try
    {
        return PropertiesMap(file.loadFileAsString().toStdString());
    }
    catch (const nlohmann::json::exception&)
    {
        // Text the JSON library cannot read in any way: kept beside, as the next write replaces the file.
        spdlog::error("settings file invalid, creating a new one");
        const VACore::Filesystem::Path bad(file.getFullPathName() + ".bad");
        bad.deleteRecursively();
        file.copyFileTo(bad.getFile());
        spdlog::error("invalid settings file saved at {}", bad.getFullPathName());
    }
    catch (const std::exception&)
    {}
    return {};
}
} // namespace qwcore
