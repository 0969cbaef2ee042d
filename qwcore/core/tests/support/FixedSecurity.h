#pragma once

#include "qwcore/core/Security.h"

#include <juce_core/juce_core.h>

namespace testsupport
{
// A settings-folder provider pointed at a test's own folder; plug-in folders are the real ones.
class FixedSecurity : public qwcore::Orvane::SecurityInterface
{
public:
    explicit FixedSecurity(juce::File folder) : folder(std::move(folder)) {}
    std::vector<qwcore::Orvane::PluginFolder> getPluginFolders(qwcore::PluginType type) const override
    {
        return real.getPluginFolders(type);
    }
    juce::File getSettingsFolder() const override { return folder; }

private:
    juce::File folder;
    qwcore::Orvane::Security real;
};
} // namespace testsupport
