#pragma once

#include "qwcore/library/OwnedLibrary.h"
#include "qwcore/library/PropertiesMap.h"
#include "vacore/Filesystem/Path.h"

#include <juce_core/juce_core.h>

namespace qwcore
{
// Whether an installed library's sample containers need optimising, judged from a few of them. The caller
// reads the properties file once and passes the same map for every library it checks.
class OptimiseCheck
{
public:
    OptimiseCheck(const OwnedLibrary& library, const PropertiesMap& properties);

    // Every visible "*.veltrane" file below the library's registered samples folders, in the order found.
    juce::Array<VACore::Filesystem::Path> findSampleContainers() const;
    // Samples the first, the last and one random container; true at the first that needs optimising.
    bool needsOptimising() const;

private:
    OwnedLibrary library;
    const PropertiesMap& properties;
};
} // namespace qwcore
