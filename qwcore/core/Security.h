#pragma once

#include "qwcore/library/LibraryFile.h"
#include "qwcore/core/PluginType.h"
#include "qwcore/library/SettingsFolder.h"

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
    // qwcore::getSettingsFolder.
    juce::File getSettingsFolder() const override;
};
} // namespace qwcore::Orvane

namespace qwcore
{
// 1 AAX, 2 AU, 3 VST, 4 VST3 from the file's installation target; anything else throws
// std::runtime_error "Could not determine plugin type".
PluginType getPluginType(const LibraryFile& file);

// Makes sure the folder that holds the settings folder exists. A file standing in its place is reported
// through `report`, by default as one crash-report message (logger "default", level info), and start-up
// goes on.
using SettingsDirectoryReporter = std::function<void(const juce::String& message)>;
void checkSettingsDirectory(const juce::File& settingsFolder, const SettingsDirectoryReporter& report = {});
} // namespace qwcore
