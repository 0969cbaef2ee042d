#pragma once

#include "qwcore/core/PluginType.h"
#include "qwcore/http/ProxySettings.h"
#include "qwcore/core/Security.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace qwcore
{
// The core's settings, persisted in "qw.conf" by ConfigFile. Whoever changes the public fields while
// other threads may save or read them holds `lock()`; the methods below take it themselves.
class AppData
{
public:
    using PluginType = qwcore::PluginType;

    AppData(std::string uiVersion, Orvane::SecurityInterface& security);
    AppData(const AppData&) = delete;
    AppData& operator=(const AppData&) = delete;

    std::unique_lock<std::recursive_mutex> lock() const { return std::unique_lock(mutex); }

    juce::File getSettingsFolder() const { return settingsFolder; }
    juce::File getSettingsFilePath() const { return settingsFolder.getChildFile("qw.conf"); }
    juce::File getLogFilePath() const { return settingsFolder.getChildFile("qw.log"); }

    std::optional<juce::String> getAdminData(const juce::String& key) const;
    std::optional<juce::String> getUIData(const juce::String& key) const;
    // An empty key throws std::runtime_error "supplied key was empty" and changes nothing.
    void setAdminData(const juce::String& key, const juce::String& value);
    void setUIData(const juce::String& key, const juce::String& value);
    void eraseAdminData(const juce::String& key);
    void eraseUIData(const juce::String& key);
    std::map<juce::String, juce::String> getAllAdminData() const;
    std::map<juce::String, juce::String> getAllUIData() const;

    bool useStagingServer() const;
    bool downloadPartsOnly() const;
    bool isRememberMeEnabled() const;

    std::optional<juce::String> getContentPath() const;
    void setContentPath(const juce::String& path);
    // Only VST (3) and VST3 (4) have a user folder, one per word size; other types give nothing and
    // setting them is ignored.
    std::optional<juce::String> getPluginPath(PluginType type, bool is32Bit) const;
    void setPluginPath(PluginType type, bool is32Bit, const juce::String& path);

    juce::File getDefaultContentPath() const;
    // The first candidate folder of the type, machine-wide folders before the user's; an empty file when
    // there is none. The word size changes nothing. A type outside 1 to 4 throws std::out_of_range.
    juce::File getDefaultPluginPath(PluginType type, bool is32Bit = false) const;

    Orvane::SecurityInterface& getSecurity() const { return security; }

    std::int64_t logDirectoryModified = -1;
    std::int64_t latestFileModified = -1;
    std::int32_t apiVersion = 11;
    std::string coreVersion = "3.4.17";
    std::string instanceGuid;
    std::string uiVersion;
    std::string sessionGuid;
    std::int32_t cdn = 2; // 1 S3, 2 CloudFront
    std::optional<bool> skipUpdates;
    std::optional<bool> ignoreDriveFormat;
    std::int32_t crashReportConsent = -1; // 1 given, 0 refused, -1 never answered
    juce::String crashReportGuid;
    juce::String emailAddress;
    juce::String loginToken;
    std::string logLevel = "info";
    std::uint32_t hardwareConcurrency = 0;
    std::uint32_t physicalConcurrency = 0;
    // Whether 32-bit plug-in folders apply; never on this system.
    bool shellFlag = false;
    std::string operatingSystem = "mac"; // the store knows no other
    std::int32_t formatVersion = 1;
    Http::ProxySettings proxySettings;

private:
    friend class ConfigFile;

    static void checkKey(const juce::String& key);
    std::optional<juce::String>* pluginPathSlot(PluginType type, bool is32Bit);

    mutable std::recursive_mutex mutex;
    Orvane::SecurityInterface& security;
    std::map<juce::String, juce::String> adminData;
    std::optional<juce::String> contentPath;
    juce::File settingsFolder;
    std::map<juce::String, juce::String> uiData;
    // VST 32-bit, VST 64-bit, VST3 32-bit, VST3 64-bit.
    std::array<std::optional<juce::String>, 4> pluginPaths;
};

// The name the application shell uses for the settings object.
using Config = AppData;
} // namespace qwcore
