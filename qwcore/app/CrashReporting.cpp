#include "qwcore/app/CrashReporting.h"

#include "platform/SystemPlaces.h"
#include "qwcore/core/AppData.h"
#include "qwcore/core/XPCClient.h"
#include "vacore/Filesystem/Path.h"
#include "vacore/Log.h"

namespace qwcore
{
namespace
{
bool holdsAnything(const juce::File& folder, int whatToLookFor)
{
    // Hidden files count: a pending report is a report whatever its name.
    return !folder.findChildFiles(whatToLookFor, true, "*", juce::File::FollowSymlinks::noCycles).isEmpty();
}

void removeFolder(const juce::File& folder)
{
    if (const auto error = VACore::Filesystem::guardedRemoveAll(folder.getFullPathName().toStdString()))
        spdlog::warn("Unable to remove {} - {}", folder.getFullPathName(), error.message());
}

// The start-up defaults keep reports in the per-user application data folder; once the settings folder
// takes over, that folder is removed unless reports still wait there to be sent.
void removeUnusedDefaultFolder(const juce::File& defaultFolder, const juce::File& newFolder)
{
    if (defaultFolder == newFolder || !defaultFolder.isDirectory())
        return;
    if (holdsAnything(defaultFolder.getChildFile("pending"), juce::File::findFiles))
        return;
    removeFolder(defaultFolder);
    const auto parent = defaultFolder.getParentDirectory();
    if (parent.isDirectory() && !holdsAnything(parent, juce::File::findFilesAndDirectories))
        removeFolder(parent);
}
} // namespace

CrashReportSettings makeCrashReportSettings(const AppData& appData)
{
    CrashReportSettings settings;
    auto& options = settings.options;
    const auto logFile = appData.getLogFilePath();
    options.databasePath = logFile.getSiblingFile("App").getChildFile("CrashReports");
    options.attachments = { logFile,
                            juce::File(juce::String((platform::places::systemLogDir() / "qw-helper.log").string())) };
    const auto& proxy = appData.proxySettings;
    if (!proxy.address.empty())
    {
        options.proxyHost = juce::String(proxy.address);
        options.proxyPort = proxy.port;
        settings.helperProxy = proxy.address + ":" + std::to_string(proxy.port);
    }
    return settings;
}

void setupCrashReporting(const AppData& appData)
{
    const ::Orvane::Sentry::Options defaults;
    const auto settings = makeCrashReportSettings(appData);
    const auto& options = settings.options;

    auto& sentry = ::Orvane::Sentry::getInstance();
    sentry.initialise(options, true);
    sentry.setConsent(appData.crashReportConsent == 1);
    sentry.setUser(appData.crashReportGuid);

    removeUnusedDefaultFolder(defaults.databasePath, options.databasePath);

    const auto handler =
        options.handlerPath.isEmpty() ? sentry.getDefaultCrashpadHandler() : juce::File(options.handlerPath);
    // This runs on the thread that starts the application: a helper that takes the connection and never
    // answers must not hold the start up, so the wait is bounded and the helper then goes without crash
    // reporting.
    auto helper = VACore::PrivilegedHelper::createPrivilegedClient();
    if (!VACore::PrivilegedHelper::Client::initCrashReports(
            *helper, VACore::Filesystem::Path(handler), VACore::Filesystem::Path(options.databasePath),
            settings.helperProxy, appData.crashReportConsent, helperAnswerTimeoutMilliseconds))
        spdlog::warn("The privileged helper did not answer crashReportInit - it runs without crash reporting");
}
} // namespace qwcore
