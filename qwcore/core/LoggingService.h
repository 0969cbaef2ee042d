#pragma once

#include "qwcore/core/AppData.h"

#include <juce_core/juce_core.h>

#include <string>

namespace qwcore
{
// Starts the application log "qw.log" in the settings folder at the stored level (250 MB, one backup)
// and logs the run's header lines.
void setupLoggingService(const AppData& appData);

// The machine field of uname as the log names it: "x64", "ARM", "Itanium", "x86" or "Unknown".
std::string machineTypeName(const std::string& machine);
// machineTypeName of this machine ("Unknown" when uname fails).
std::string machineType();
} // namespace qwcore

namespace VACore
{
// Brings text that the in-house library and the framework write through juce::Logger into the process
// log, as info lines beginning "[M] ".
class OrvaneToVALogger : public juce::Logger
{
public:
    void logMessage(const juce::String& message) override;
};
} // namespace VACore
