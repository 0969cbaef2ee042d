#pragma once

#include "qwcore/library/LibraryFile.h"
#include "qwcore/core/PluginType.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace qwcore::Orvane
{
// One candidate install folder of a plug-in format.
struct PluginFolder
{
    juce::File folder;
    bool isSystemFolder = false; // machine-wide rather than the user's own
};

// Where the settings live and where plug-ins of each format may go.
class SecurityInterface
{
public:
    virtual ~SecurityInterface() = default;
    virtual std::vector<PluginFolder> getPluginFolders(PluginType type) const = 0;
    virtual juce::File getSettingsFolder() const = 0;
};

// Stateless: every instance gives the same answers.
class Security : public SecurityInterface
{
public:
    // The user's folder first, then the machine-wide one. A type outside 1 to 4 throws
    // std::out_of_range "map::at:  key not found".
    std::vector<PluginFolder> getPluginFolders(PluginType type) const override;
    // The path in the fallback file when it holds one; otherwise the default folder, followed through a
    // symbolic link that stands for the music folder (the resolved path is then kept in the fallback file).
    juce::File getSettingsFolder() const override;
};

juce::File getDefaultSettingsFolder();
juce::File getSettingsFallbackFile();
} // namespace qwcore::Orvane

namespace qwcore
{
// A symbolic link stands for an alias: the fully resolved target, or an empty file when the link is
// dangling; any other file resolves to itself.
juce::File resolveAlias(const juce::File& file);
bool isAlias(const juce::File& file);

// 1 AAX, 2 AU, 3 VST, 4 VST3 from the file's installation target; anything else throws
// std::runtime_error "Could not determine plugin type".
PluginType getPluginType(const LibraryFile& file);

// Makes sure the folder that holds the settings folder exists. A file standing in its place is reported
// through `report`, by default as one crash-report message (logger "default", level info), and start-up
// goes on.
using SettingsDirectoryReporter = std::function<void(const juce::String& message)>;
void checkSettingsDirectory(const juce::File& settingsFolder, const SettingsDirectoryReporter& report = {});
} // namespace qwcore
