#include "qwcore/library/SettingsFolder.h"

#include "platform/Spawn.h"
#include "platform/SystemPlaces.h"

#include <filesystem>
#include <thread>

namespace qwcore::Orvane
{
namespace
{
juce::File toFile(const std::filesystem::path& path) { return juce::File(juce::String(path.string())); }
} // namespace

juce::File getDefaultSettingsFolder() { return toFile(platform::places::settingsDir()); }

juce::File getSettingsFallbackFile() { return toFile(platform::places::appSupportDir() / "SettingsFallback.txt"); }
} // namespace qwcore::Orvane

namespace qwcore
{
juce::File resolveAlias(const juce::File& file)
{
    const std::filesystem::path path(file.getFullPathName().toStdString());
    std::error_code ec;
    if (!std::filesystem::is_symlink(path, ec))
        return file;
    const auto target = std::filesystem::canonical(path, ec);
    if (ec)
        return juce::File();
    return juce::File(juce::String(target.string()));
}

bool isAlias(const juce::File& file) { return resolveAlias(file) != file; }

juce::File getSettingsFolder()
{
    const auto fallback = Orvane::getSettingsFallbackFile();
    if (fallback.existsAsFile())
    {
        const auto text = fallback.loadFileAsString();
        if (text.isNotEmpty())
            return juce::File(text);
    }

    const auto defaultFolder = Orvane::getDefaultSettingsFolder();
    auto folder = defaultFolder.getParentDirectory();
    while (!folder.isRoot() && !folder.exists())
        folder = folder.getParentDirectory();

    if (isAlias(folder))
    {
        const auto resolved = resolveAlias(folder);
        // A dangling link cannot hold the settings: keep the default folder, as if there were no link.
        if (resolved == juce::File())
            return defaultFolder;
        const auto path = defaultFolder.getFullPathName().replace(folder.getFullPathName(), resolved.getFullPathName());
        fallback.getParentDirectory().createDirectory();
        fallback.replaceWithText(path, false, false, nullptr);
        return juce::File(path);
    }
    return defaultFolder;
}

juce::File getPropertiesFile() { return getSettingsFolder().getChildFile("Veltrane.properties"); }

juce::File getProductsManifestFile() { return getSettingsFolder().getChildFile("Products.manifest"); }

void revealSettingsFile(const juce::String& name, const FileRevealer& reveal)
{
    const auto file = getSettingsFolder().getChildFile(name);
    if (!file.exists())
        return;
    if (reveal)
    {
        reveal(file);
        return;
    }
    // A file manager cannot be asked portably to select one file: the folder that holds it is opened. The
    // opener may take its time, so the caller (the message thread) does not wait for it.
    const auto folder = file.isDirectory() ? file : file.getParentDirectory();
    std::thread([path = folder.getFullPathName().toStdString()] {
        platform::SpawnOptions options;
        options.input = options.output = options.error = platform::SpawnOptions::Stream::discard;
        platform::spawnAndWait({ "xdg-open", path }, options);
    }).detach();
}
} // namespace qwcore
