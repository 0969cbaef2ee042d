/*
 * Holds the core's settings in memory behind one recursive mutex. The getters and setters for the
 * admin and UI maps, the content path and the plug-in paths lock it and hand out copies, so
 * callers never hold references into the guarded data. The yes/no settings are read through those
 * same getters, while the default folders are worked out on request and not stored.
 */
#include "qwcore/core/AppData.h"

#include "qwcore/core/Uuid.h"
#include "vacore/Log.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace qwcore
{
// Members are initialised in the header's order, not this list's: physicalConcurrency copies
// hardwareConcurrency and so must stay declared after it. The count may be 0 where the system
// can't tell. The security object is kept by reference and must outlive this one.
AppData::AppData(std::string uiVersionText, Orvane::SecurityInterface& securityObject)
    : instanceGuid(generateUuid()),
      uiVersion(std::move(uiVersionText)),
      sessionGuid(generateUuid()),
      hardwareConcurrency(std::thread::hardware_concurrency()),
      physicalConcurrency(hardwareConcurrency),
      security(securityObject),
      settingsFolder(securityObject.getSettingsFolder())
{}

void AppData::checkKey(const juce::String& key)
{
    if (key.isEmpty())
        throw std::runtime_error("supplied key was empty");
}

std::optional<juce::String> AppData::getAdminData(const juce::String& key) const
{
    auto guard = lock();
    auto it = adminData.find(key);
    return it == adminData.end() ? std::nullopt : std::optional(it->second);
}

std::optional<juce::String> AppData::getUIData(const juce::String& key) const
{
    auto guard = lock();
    auto it = uiData.find(key);
    return it == uiData.end() ? std::nullopt : std::optional(it->second);
}

void AppData::setAdminData(const juce::String& key, const juce::String& value)
{
    // Checked before locking, so an empty key throws with the map untouched.
    checkKey(key);
    auto guard = lock();
    adminData[key] = value;
}

void AppData::setUIData(const juce::String& key, const juce::String& value)
{
    checkKey(key);
    auto guard = lock();
    uiData[key] = value;
}

void AppData::eraseAdminData(const juce::String& key)
{
    checkKey(key);
    auto guard = lock();
    // Erasing a key that isn't there does nothing.
    adminData.erase(key);
}

void AppData::eraseUIData(const juce::String& key)
{
    checkKey(key);
    auto guard = lock();
    uiData.erase(key);
}

std::map<juce::String, juce::String> AppData::getAllAdminData() const
{
    auto guard = lock();
    return adminData;
}

std::map<juce::String, juce::String> AppData::getAllUIData() const
{
    auto guard = lock();
    return uiData;
}

// A missing key compares unequal to "true" and so reads as off, as does "1" or "True".
bool AppData::useStagingServer() const { return getAdminData("use_staging") == juce::String("true"); }
bool AppData::downloadPartsOnly() const { return getAdminData("download_parts_only") == juce::String("true"); }
bool AppData::isRememberMeEnabled() const { return getUIData("remember_me_enabled") == juce::String("true"); }

std::optional<juce::String> AppData::getContentPath() const
{
    auto guard = lock();
    return contentPath;
}

void AppData::setContentPath(const juce::String& path)
{
    auto guard = lock();
    // An empty path is stored too: the getter then returns an empty string, not nullopt.
    contentPath = path;
}

// Returns a pointer into pluginPaths, so the caller must hold the lock while using it. VST3
// 64-bit, for example, maps to index 3.
std::optional<juce::String>* AppData::pluginPathSlot(PluginType type, bool is32Bit)
{
    if (type == PluginTypes::vst)
        return &pluginPaths[is32Bit ? 0 : 1];
    if (type == PluginTypes::vst3)
        return &pluginPaths[is32Bit ? 2 : 3];
    return nullptr;
}

std::optional<juce::String> AppData::getPluginPath(PluginType type, bool is32Bit) const
{
    auto guard = lock();
    // The cast only lets this const getter share the lookup; the slot is read, not changed.
    auto* slot = const_cast<AppData*>(this)->pluginPathSlot(type, is32Bit);
    return slot != nullptr ? *slot : std::nullopt;
}

void AppData::setPluginPath(PluginType type, bool is32Bit, const juce::String& path)
{
    auto guard = lock();
    if (auto* slot = pluginPathSlot(type, is32Bit))
        *slot = path;
}

juce::File AppData::getDefaultContentPath() const
{
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("Veltrane");
}

juce::File AppData::getDefaultPluginPath(PluginType type, bool) const
{
    auto candidates = security.getPluginFolders(type);
    spdlog::info("Retrieved the following possible installation paths:");
    for (const auto& candidate : candidates)
        spdlog::info("*{}", candidate.folder.getFullPathName());
    // The stable partition keeps the order within both groups: user A, system B, system C becomes
    // B, C, A. The loop below then takes the first with a non-empty path.
    std::stable_partition(candidates.begin(), candidates.end(), [](const auto& c) { return c.isSystemFolder; });
    spdlog::info("Choosing default plugin path for plugin type");
    for (const auto& candidate : candidates)
    {
        if (candidate.folder.getFullPathName().isNotEmpty())
        {
            spdlog::info("Using location {}", candidate.folder.getFullPathName());
            return candidate.folder;
        }
    }
    spdlog::error("Could not determine default plugin install path");
    return {};
}
} // namespace qwcore
