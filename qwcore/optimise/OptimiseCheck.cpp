/*
 * Judges whether a library needs optimising by opening at most three of its containers instead of
 * all of them. needsOptimising first rules out libraries of another sampler or not installed, then
 * lets findSampleContainers collect the files and has Orvane::needsOptimising read the chosen
 * headers. The library is copied, but the properties map is held by reference and must outlive the
 * object.
 */
#include "qwcore/optimise/OptimiseCheck.h"

#include "qwcore/optimise/Veltrane.h"

namespace qwcore
{
OptimiseCheck::OptimiseCheck(const OwnedLibrary& library, const PropertiesMap& properties)
    : library(library),
      properties(properties)
{}

juce::Array<VACore::Filesystem::Path> OptimiseCheck::findSampleContainers() const
{
    juce::Array<VACore::Filesystem::Path> containers;
    // Looked up without PropertiesMap::getPaths, which would add empty registrations to the caller's map.
    const auto& entries = properties.entries();
    const auto settings = entries.find(library.orvane_settings_key.toStdString());
    if (settings == entries.end())
        return containers;
    const auto samples = settings->second.find("samples");
    if (samples == settings->second.end())
        return containers;
    for (const auto& folderText : samples->second)
    {
        const VACore::Filesystem::Path folder(folderText);
        if (!folder.isDirectory())
            continue;
        containers.addArray(
            folder.findChildFiles(juce::File::findFiles | juce::File::ignoreHiddenFiles, true, "*.veltrane"));
    }
    return containers;
}

bool OptimiseCheck::needsOptimising() const
{
    if (!library.isOrvaneSampler() || !library.is_installed)
        return false;
    const auto containers = findSampleContainers();
    if (containers.isEmpty())
        return false;
    // nextInt(n) yields 0 to n - 1 and needs n above 0, which the empty check ensures. With a
    // single container all three indices are 0.
    const auto random = juce::Random::getSystemRandom().nextInt(containers.size());
    for (const auto index : { 0, containers.size() - 1, random })
        if (Orvane::needsOptimising(containers.getReference(index)))
            return true;
    return false;
}
} // namespace qwcore
