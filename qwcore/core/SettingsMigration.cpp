/*
 * Gives a user their own copies of the two shared settings files, in a folder named after them.
 * For each file the path of the copy is worked out and the two files are compared, and only a
 * difference leads to a copy: the properties file is merged into the user's, the other one
 * replaces it. A failure is logged and the next file still gets its turn.
 */
#include "qwcore/core/SettingsMigration.h"

#include "platform/SystemPlaces.h"
#include "qwcore/library/Filesystem.h"
#include "qwcore/library/PropertiesRegistry.h"
#include "qwcore/library/SettingsFolder.h"
#include "vacore/Filesystem/CheckedJoin.h"
#include "vacore/Log.h"

#include <exception>
#include <optional>

namespace qwcore
{
namespace
{
// Nothing means missing or unreadable, which lets copyOver fail before it touches the destination.
std::optional<std::string> readBytes(const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (!file.existsAsFile() || !file.loadFileAsData(bytes))
        return std::nullopt;
    return std::string(static_cast<const char*>(bytes.getData()), bytes.getSize());
}

// The copy goes through a new file renamed over the old one: a copy that fails halfway never costs the
// user the copy they had.
bool copyOver(const juce::File& source, const juce::File& destination)
{
    const auto bytes = readBytes(source);
    return bytes && replaceFileAtomically(destination.getFullPathName().toStdString(), *bytes, 0600);
}

void migrateFile(const juce::File& adminFile, const juce::File& userFile, bool isPropertiesFile)
{
    const int code = compareForMigration(adminFile, userFile);
    if (code == 0)
        return;
    // On a user's first run their folder may not exist yet, and the copy needs it in place.
    userFile.getParentDirectory().createDirectory();
    spdlog::info("Copying {} to {} - {}", adminFile.getFullPathName(), userFile.getFullPathName(),
                 migrationReason(code));
    bool copied = false;
    try
    {
        copied = isPropertiesFile ? mergePropertiesFile(adminFile, userFile) : copyOver(adminFile, userFile);
        // Stamped with the present time so that the next comparison does not find the copy older
        // than the shared file.
        copied = copied && userFile.setLastModificationTime(juce::Time::getCurrentTime());
    }
    catch (const std::exception&)
    {
        copied = false; // a properties file that does not parse
    }
    if (!copied)
        spdlog::error("Unable to copy properties file from: {} to {}", adminFile.getFullPathName(),
                      userFile.getFullPathName());
}
} // namespace

// Compares dates and sizes, not contents, and the first test that applies gives the code. A user
// file changed at 12:00 against a shared one of 11:00 passes the date test, yet 300 bytes against
// 200 still gives 3.
int compareForMigration(const juce::File& adminFile, const juce::File& userFile)
{
    if (!userFile.existsAsFile())
        return 1;
    if (userFile.getLastModificationTime() < adminFile.getLastModificationTime())
        return 2;
    if (userFile.getSize() != adminFile.getSize())
        return 3;
    return 0;
}

juce::String migrationReason(int code)
{
    switch (code)
    {
    case 0: return "No Copy";
    case 1: return "User path file doesn't exist";
    case 2: return "User path file is older than Admin path file";
    case 3: return "User path file does not match size of Admin path file";
    default: return "Unknown";
    }
}

// The user name becomes one folder in the path: "S/qw.conf" for "ann" gives "S/Users/ann/qw.conf".
// A name that fails the check gives an empty File, which migrateSettings tests for before it
// copies anything.
juce::File userCopyOf(const juce::File& adminFile, const std::string& userName)
{
    if (!VACore::Filesystem::isSafeName(userName))
        return {};
    return adminFile.getParentDirectory()
        .getChildFile("Users")
        .getChildFile(juce::String::fromUTF8(userName.c_str()))
        .getChildFile(adminFile.getFileName());
}

void migrateSettings(const juce::File& settingsFolder, const std::string& userName)
{
    const juce::File files[] = { settingsFolder.getChildFile("Veltrane.properties"),
                                 settingsFolder.getChildFile("qw.conf") };
    for (const auto& adminFile : files)
    {
        const auto userFile = userCopyOf(adminFile, userName);
        if (userFile == juce::File())
        {
            spdlog::error("Unable to copy properties file from: {} to {}", adminFile.getFullPathName(), userName);
            continue;
        }
        migrateFile(adminFile, userFile, adminFile.getFileName() == "Veltrane.properties");
    }
}

void migrateSettings() { migrateSettings(getSettingsFolder(), platform::places::userName()); }
} // namespace qwcore
