#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace qwcore::Orvane
{
juce::File getDefaultSettingsFolder();
// The file that names a settings folder other than the default one.
juce::File getSettingsFallbackFile();
} // namespace qwcore::Orvane

namespace qwcore
{
// A symbolic link stands for an alias: the fully resolved target, or an empty file when the link is
// dangling; any other file resolves to itself.
juce::File resolveAlias(const juce::File& file);
bool isAlias(const juce::File& file);

// The path in the fallback file when it holds one; otherwise the default folder, followed through a
// symbolic link that stands for the music folder (the resolved path is then kept in the fallback file).
juce::File getSettingsFolder();
// "Veltrane.properties" and "Products.manifest" in the settings folder.
juce::File getPropertiesFile();
juce::File getProductsManifestFile();

// Shows a file to the user in the file manager.
using FileRevealer = std::function<void(const juce::File& file)>;
// Resolves the name ("./qw.log") against the settings folder and, when something is there, shows it; the
// default revealer opens the folder that holds it with xdg-open.
void revealSettingsFile(const juce::String& name, const FileRevealer& reveal = {});
} // namespace qwcore
