#pragma once

#include "qwcore/library/OwnedLibrary.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace qwcore
{
class PropertiesMap;

// One read-change-write cycle of the properties file under the catalogue files' lock: reads the file
// (readSettingsFile), lets `change` edit the map and writes the map back (createParentFolder). False when
// the write failed.
bool updatePropertiesFile(const std::function<void(PropertiesMap& map)>& change);

// True when the properties file's modification time (to the nanosecond) is later than the last one seen in
// this process, or the file is another one (inode) or of another size than then (so the first call after
// start is true when the file exists); false for a missing file.
bool hasPropertiesFileChanged();

// Merges the source properties file into the destination: a missing destination becomes a byte-for-byte
// copy of the source; otherwise every settings key the destination lacks is taken over with all its
// registrations, and keys in both keep the destination's. A syntax error in either file throws
// nlohmann::json::parse_error; a failed copy or write gives false.
bool mergePropertiesFile(const juce::File& source, const juce::File& destination);

// Refills the library's folder warnings from the properties file, one list per content key: each
// registered folder with its warning text (empty when the folder holds content of the expected kind). A
// folder on an external drive that is not mounted is not warned about. Libraries of sampler 10, not
// installed, without content keys or without a download map id are left alone.
void updateLibraryWarnings(const OwnedLibrary& library);
} // namespace qwcore
