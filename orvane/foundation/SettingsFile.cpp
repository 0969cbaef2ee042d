#include "orvane/foundation/SettingsFile.h"

#include "orvane/foundation/Trash.h"
#include "platform/SystemPlaces.h"

namespace Orvane
{
namespace
{
// Product names may come from the store: the name must stay one component inside the folder.
bool isSingleComponent(const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".." && !name.containsChar('/');
}
} // namespace

void makeSettingsOptions(juce::PropertiesFile::Options& options, const juce::String& name, juce::InterProcessLock* lock)
{
    options.applicationName = name;
    options.filenameSuffix = "settings";
    // The framework places the folder below the home folder on Linux; an absolute folder name is taken
    // as it stands, so the settings folder comes from the table of system places.
    options.folderName = juce::String::fromUTF8(platform::places::settingsDir().string().c_str());
    options.osxLibrarySubFolder = "Application Support";
    options.millisecondsBeforeSaving = -1;
    options.processLock = lock;
}

void setSettingsStorage(juce::ApplicationProperties& properties, const juce::String& name, juce::InterProcessLock* lock)
{
    juce::PropertiesFile::Options options;
    makeSettingsOptions(options, name, lock);
    properties.setStorageParameters(options);
}

void writeSettingsFile(const juce::StringArray& contentFolders, const juce::StringArray& patchFolders,
                       const juce::String& uniqueDatabasePath, const juce::String& libraryDatabasePath,
                       const juce::String& name, const juce::File& folder)
{
    if (!isSingleComponent(name))
        return;

    juce::XmlElement root("PROPERTIES");
    auto addValue = [&root](const char* key, const juce::String& value) {
        auto* element = root.createNewChildElement("VALUE");
        element->setAttribute("name", key);
        element->setAttribute("val", value);
    };
    if (!contentFolders.isEmpty())
        addValue("contentDirs", contentFolders.joinIntoString("\n"));
    if (!patchFolders.isEmpty())
        addValue("patchDirs", patchFolders.joinIntoString("\n"));
    if (uniqueDatabasePath.endsWith(".sqlite"))
        addValue("uniqDatabase", uniqueDatabasePath);
    if (libraryDatabasePath.endsWith(".sqlite"))
        addValue("libDatabase", libraryDatabasePath);

    const auto target = folder.getChildFile(name).withFileExtension("settings");
    if (target.existsAsFile())
        moveToTrash(target);
    // The document's own line ends are kept ("\r\n"); UTF-8 without a byte-order mark.
    target.replaceWithText(root.toString(), false, false, nullptr);
}
} // namespace Orvane
