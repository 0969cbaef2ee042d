#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

namespace Orvane
{
// Fills the options of a per-product settings file "<name>.settings" in the maker's settings folder
// (the music folder's "Veltrane Audio/Settings"), saved only when asked.
void makeSettingsOptions(juce::PropertiesFile::Options& options, const juce::String& name,
                         juce::InterProcessLock* lock);
// Sets the storage of application properties to the options above.
void setSettingsStorage(juce::ApplicationProperties& properties, const juce::String& name,
                        juce::InterProcessLock* lock);

// Writes "<folder>/<name>.settings" as a "PROPERTIES" XML document holding the content and patch folders
// and the two database paths (each only when given; the paths only when they end in ".sqlite"). An
// existing file goes to the trash first. A name that is not one plain file name writes nothing.
void writeSettingsFile(const juce::StringArray& contentFolders, const juce::StringArray& patchFolders,
                       const juce::String& uniqueDatabasePath, const juce::String& libraryDatabasePath,
                       const juce::String& name, const juce::File& folder);
} // namespace Orvane
