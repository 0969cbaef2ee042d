/*
 * Starts the application log, writes the lines that identify the run, and passes juce::Logger text
 * on to the same log. One of those lines names the processor type, which machineType reads from
 * uname and machineTypeName reduces to a short name.
 */
#include "qwcore/core/LoggingService.h"

#include "vacore/Log.h"

#include <sys/utsname.h>

namespace qwcore
{
std::string machineTypeName(const std::string& machine)
{
    if (machine == "x86_64")
        return "x64";
    // The prefix test catches names such as "armv7l" and "arm64"; "aarch64" does not begin with
    // "arm" and needs its own test.
    if (machine.rfind("arm", 0) == 0 || machine == "aarch64")
        return "ARM";
    if (machine == "ia64" || machine == "IA64")
        return "Itanium";
    if (machine == "i686")
        return "x86";
    return "Unknown";
}

std::string machineType()
{
    utsname name{};
    if (uname(&name) != 0)
        return "Unknown";
    return machineTypeName(name.machine);
}

void setupLoggingService(const AppData& appData)
{
    const auto logFile = appData.getLogFilePath();
    // Comes before the first info line, so that the header lines land in the log set up here.
    VACore::Log::setupLogging(VACore::Filesystem::Path(logFile), appData.logLevel, 250);
    spdlog::info("Logging service started");
    spdlog::info("Session: {}", appData.sessionGuid);
    spdlog::info("Settings Folder Path: {}", appData.getSettingsFolder().getFullPathName());
    spdlog::info("Operating System: {}", juce::SystemStats::getOperatingSystemName());
    spdlog::info("Arch: {}", machineType());
    spdlog::info("Hardware Concurrency: {}", appData.hardwareConcurrency);
    spdlog::info("UI Version: {}", appData.uiVersion);
    spdlog::info("Core Version: {}", appData.coreVersion);
    spdlog::info("API Version: {}", appData.apiVersion);
    if (appData.useStagingServer())
        spdlog::info("Using Staging Server");
}
} // namespace qwcore

namespace VACore
{
void OrvaneToVALogger::logMessage(const juce::String& message) { spdlog::info("[M] {}", message); }
} // namespace VACore
