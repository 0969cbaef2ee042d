/*
 * Answers where plug-ins and settings go, sorts library files by plug-in format, and prepares the
 * place for the settings folder. The format that getPluginType returns is the value
 * getPluginFolders takes, so the two together lead from a library file to its candidate folders.
 * Both throw on what they do not recognise, while checkSettingsDirectory uses error codes for its
 * file-system calls.
 */
#include "qwcore/core/Security.h"

#include "platform/SystemPlaces.h"
#include "vacore/Log.h"
#include "vacore/Sentry/Sentry.h"

#include <filesystem>
#include <stdexcept>

namespace qwcore::Orvane
{
namespace
{
juce::File toFile(const std::filesystem::path& path) { return juce::File(juce::String(path.string())); }
} // namespace

std::vector<PluginFolder> Security::getPluginFolders(PluginType type) const
{
    namespace places = platform::places;
    switch (type)
    {
    case PluginTypes::aax:
        // No AAX host runs here; the files are kept in the user's data folder.
        return { { toFile(places::aaxDir()), false } };
    case PluginTypes::au: return { { toFile(places::auDir()), false } };
    case PluginTypes::vst: return { { toFile(places::vstUserDir()), false }, { toFile(places::vstSystemDir()), true } };
    case PluginTypes::vst3:
        return { { toFile(places::vst3UserDir()), false }, { toFile(places::vst3SystemDir()), true } };
    default: throw std::out_of_range("map::at:  key not found");
    }
}

juce::File Security::getSettingsFolder() const { return qwcore::getSettingsFolder(); }
} // namespace qwcore::Orvane

namespace qwcore
{
// Tries the target tests in turn. A file that none accepts, such as library content, ends in the
// throw, so callers must sort those out first.
PluginType getPluginType(const LibraryFile& file)
{
    if (file.isAaxTarget())
        return PluginTypes::aax;
    if (file.isAuTarget())
        return PluginTypes::au;
    if (file.isVstTarget())
        return PluginTypes::vst;
    if (file.isVst3Target())
        return PluginTypes::vst3;
    throw std::runtime_error("Could not determine plugin type");
}

void checkSettingsDirectory(const juce::File& settingsFolder, const SettingsDirectoryReporter& reporter)
{
    const std::filesystem::path parent(settingsFolder.getParentDirectory().getFullPathName().toStdString());
    std::error_code ec;
    const auto status = std::filesystem::status(parent, ec);
    // A parent that cannot be examined is treated like a missing one. Creation puts its error in
    // ec instead of throwing, and makes only the parent, not the settings folder itself.
    if (ec || !std::filesystem::exists(status))
    {
        std::filesystem::create_directories(parent, ec);
        return;
    }
    if (std::filesystem::is_regular_file(status))
    {
        const juce::String message = "Settings directory exists as file";
        if (reporter)
            reporter(message);
        else
            ::Orvane::Sentry::getInstance().sendMessage({ "default", message, 0, {} });
    }
}
} // namespace qwcore
