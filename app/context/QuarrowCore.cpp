/*
 * Answers the application's questions about libraries, settings, login and crash reports, mostly
 * by forwarding them to one owned qwcore::App. Settings are changed in the core's config and then
 * saved; config fields touched directly are read and written under the config's lock. Background
 * work takes two routes. General jobs share one pool, which is emptied whenever the library
 * records are about to change. Optimise runs each have a pool of their own and stay in a list
 * guarded by runsMutex until they are finished and idle.
 */
#include "app/context/QuarrowCore.h"

#include "app/shell/ProductGrouping.h"
#include "qwcore/app/App.h"
#include "qwcore/core/Uuid.h"
#include "qwcore/library/PropertiesMap.h"
#include "qwcore/library/SettingsFolder.h"
#include "qwcore/optimise/OptimiseCheck.h"
#include "qwcore/optimise/OptimiseJobs.h"
#include "vacore/Sentry/Sentry.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <stdexcept>

namespace
{
using Path = QuarrowInterface::Path;

// The longest wait, in milliseconds, for running jobs when the shared pool is emptied. Queued jobs
// are dropped and running ones asked to stop; after one second the caller goes on even if a job is
// still busy.
constexpr int jobStopWaitMs = 1000;

// Keeps a path that is not set apart from one that is: no text gives no path. The text must be an
// absolute path, as juce::File expects.
std::optional<Path> toPath(const std::optional<juce::String>& text)
{
    if (!text)
        return std::nullopt;
    return Path(juce::File(*text));
}
} // namespace

QuarrowCore::QuarrowCore(const std::string& uiVersion) : QuarrowCore(std::make_unique<qwcore::App>(uiVersion)) {}

QuarrowCore::QuarrowCore(std::unique_ptr<qwcore::App> coreToUse) : core(std::move(coreToUse))
{
    // A refresh replaces the records the queued checks were made for, so it drops them; the lock keeps two
    // refreshes apart. The core calls both on its refresh thread, the second even when the refresh fails.
    core->setRefreshCallbacks(
        [this] {
            // The lock stays held after this callback returns and is released by the second one,
            // so a refresh that starts meanwhile waits here. Locking comes before emptying the
            // pool so that the waiting refresh does not touch the pool early.
            refreshLock.lock();
            pool.removeAllJobs(true, jobStopWaitMs);
        },
        [this] { refreshLock.unlock(); });
}

// Empties the shared pool first, because its jobs may still use this object, and then destroys the
// optimise runs together with their pools.
QuarrowCore::~QuarrowCore()
{
    pool.removeAllJobs(true, jobStopWaitMs);
    const std::lock_guard lock(runsMutex);
    optimiseRuns.clear();
}

// Throws instead of returning a flag, so a caller can put it first and do nothing else when no one
// is logged in.
void QuarrowCore::requireLoggedIn()
{
    // isLoggedIn throws the hello and update guards itself.
    if (!core->isLoggedIn())
        throw std::logic_error("Login first");
}

bool QuarrowCore::libraryNeedsOptimising(const qwcore::OwnedLibrary& library, const qwcore::PropertiesMap& properties)
{
    return core->libraryNeedsOptimising(library, properties);
}

void QuarrowCore::setApiEndpoint(const qwcore::Http::Endpoint& endpoint) { core->setApiEndpoint(endpoint); }
qwcore::OwnedLibrary QuarrowCore::getOwnedLibrary(std::uint64_t id) { return core->getOwnedLibrary(id); }
std::vector<qwcore::OwnedLibrary> QuarrowCore::getOwnedLibraries() { return core->getOwnedLibraries(); }

// Puts the installed libraries before the others and groups the joined list: with 3 installed and
// 2 not installed, records 0 to 2 are the installed ones and 3 to 4 the rest. Do not call this
// from a runAsync job, since the job would wait for itself until the time limit passes.
std::vector<OwnedProduct> QuarrowCore::getOwnedProducts()
{
    // Checks queued for the previous list belong to records that are about to be replaced.
    pool.removeAllJobs(true, jobStopWaitMs);
    auto libraries = core->getInstalledLibraries();
    const auto notInstalled = core->getNotInstalledLibraries();
    libraries.insert(libraries.end(), notInstalled.begin(), notInstalled.end());
    return groupIntoProducts(libraries);
}

juce::String QuarrowCore::getEmailAddress() { return core->getEmailAddress(); }

Path QuarrowCore::getDefaultContentPath() { return Path(core->getConfig().getDefaultContentPath()); }
std::optional<Path> QuarrowCore::getContentPath() { return toPath(core->getConfig().getContentPath()); }
Path QuarrowCore::getSettingsFolder() { return Path(core->getConfig().getSettingsFolder()); }

void QuarrowCore::setContentPath(const Path& path)
{
    core->getConfig().setContentPath(path.getFullPathName());
    core->saveConfig();
}

Path QuarrowCore::getDefaultPluginPath(qwcore::PluginType type, bool is32Bit)
{
    return Path(core->getConfig().getDefaultPluginPath(type, is32Bit));
}

void QuarrowCore::setPluginPath(qwcore::PluginType type, bool is32Bit, const Path& path)
{
    core->getConfig().setPluginPath(type, is32Bit, path.getFullPathName());
    core->saveConfig();
}

std::optional<Path> QuarrowCore::getPluginPath(qwcore::PluginType type, bool is32Bit)
{
    return toPath(core->getConfig().getPluginPath(type, is32Bit));
}

// The return value is copied while guard still holds the lock, so the field cannot change halfway
// through the read.
bool QuarrowCore::supports32BitPlugins()
{
    auto& config = core->getConfig();
    const auto guard = config.lock();
    return config.shellFlag;
}

// Only the exact text "true" counts. A missing entry compares unequal, so the setting is off until
// it has been saved as on.
bool QuarrowCore::isRememberMeEnabled()
{
    return core->getConfig().getUIData("remember_me_enabled") == juce::String("true");
}

void QuarrowCore::setRememberMeEnabled(bool enabled)
{
    core->getConfig().setUIData("remember_me_enabled", enabled ? "true" : "false");
    core->saveConfig();
}

// Reads back the text form that setWindowBounds stores, such as "10 20 800 600" for x, y, width
// and height. With nothing stored the result is an empty rectangle at 0, 0, which callers must not
// use as a real window size.
juce::Rectangle<int> QuarrowCore::getWindowBounds()
{
    return juce::Rectangle<int>::fromString(core->getConfig().getUIData("window_bounds").value_or(juce::String()));
}

void QuarrowCore::setWindowBounds(juce::Rectangle<int> bounds)
{
    core->getConfig().setUIData("window_bounds", bounds.toString());
    core->saveConfig();
}

bool QuarrowCore::isAdminPanelShown()
{
    return core->getConfig().getAdminData("show_admin_panel") == juce::String("true");
}

// Saving happens inside setAdminData, so a failure is logged there and does not reach the caller.
void QuarrowCore::setAdminPanelShown(bool shown) { setAdminData("show_admin_panel", shown ? "true" : "false"); }

// A value that was never set counts as false.
bool QuarrowCore::getSkipUpdates()
{
    auto& config = core->getConfig();
    const auto guard = config.lock();
    return config.skipUpdates.value_or(false);
}

void QuarrowCore::setSkipUpdates(bool skip)
{
    auto& config = core->getConfig();
    {
        // The inner block ends the lock before saveConfig runs, so the config is not saved while
        // this thread still holds it.
        const auto guard = config.lock();
        config.skipUpdates = skip;
    }
    core->saveConfig();
}

// An exception from the change or from the save ends here with a log line, so callers get no sign
// of failure. If the change itself throws, nothing is saved.
void QuarrowCore::setAdminData(const juce::String& key, const juce::String& value)
{
    try
    {
        core->getConfig().setAdminData(key, value);
        core->saveConfig();
    }
    catch (const std::exception&)
    {
        // The key only: an admin value may be a secret.
        spdlog::error("Empty key provided for Admin Data - Value: {}", key.toStdString());
    }
}

// A missing key and a key stored with empty text give the same result.
juce::String QuarrowCore::getAdminData(const juce::String& key)
{
    return core->getConfig().getAdminData(key).value_or(juce::String());
}

bool QuarrowCore::isHelloDone() { return core->isHelloDone(); }
bool QuarrowCore::hasLibraryData() { return core->hasLibraryData(); }
bool QuarrowCore::isUpdateRequired() { return core->isUpdateRequired(); }

bool QuarrowCore::librariesNeedOptimising(const std::vector<qwcore::OwnedLibrary>& libraries)
{
    // Read once for the whole list, so the libraries are judged against the same properties and
    // the file is not read again for each. The search stops at the first library that needs work,
    // and an empty list gives false.
    const auto properties = qwcore::readSettingsFile(qwcore::getPropertiesFile());
    return std::any_of(libraries.begin(), libraries.end(), [this, &properties](const qwcore::OwnedLibrary& library) {
        return libraryNeedsOptimising(library, properties);
    });
}

void QuarrowCore::releaseFinishedRuns()
{
    // A run's own threads never get here with their run counted as idle: while one of its jobs runs, the
    // pool still holds that job.
    const std::lock_guard lock(runsMutex);
    // Both conditions are needed. finished alone can be true while the job that set it is still
    // returning, and destroying the pool then would pull it from under its own thread. Such a run,
    // with finished true and 1 job left, stays until a later call.
    std::erase_if(optimiseRuns,
                  [](const std::unique_ptr<OptimiseRun>& run) { return run->finished && run->pool.getNumJobs() == 0; });
}

// Returns once the work is queued; progress and done are called later, so what they capture must
// still be alive then. The run has its own pool, so emptying the shared pool for a refresh or a
// new product list does not cancel it.
void QuarrowCore::optimiseLibraries(const std::vector<qwcore::OwnedLibrary>& libraries,
                                    std::function<void(int, int)> progress,
                                    std::function<void(qwcore::Orvane::VeltraneOptimiseResult)> done)
{
    // Checked here rather than inside the job: a refusal thrown on a pool thread would reach nobody.
    requireLoggedIn();
    releaseFinishedRuns();

    auto run = std::make_unique<OptimiseRun>();
    // These pointers are taken before run is moved into the list. They stay valid when the vector
    // grows, because it moves the unique_ptr and not the OptimiseRun it owns.
    auto* runPool = &run->pool;
    auto* finished = &run->finished;
    {
        const std::lock_guard lock(runsMutex);
        optimiseRuns.push_back(std::move(run));
    }

    // The job takes its own copy of libraries, as the caller's list may be gone by the time it
    // runs. It is mutable so that the callbacks can be moved on.
    runPool->addJob([libraries, progress = std::move(progress), done = std::move(done), runPool, finished]() mutable {
        const auto properties = qwcore::readSettingsFile(qwcore::getPropertiesFile());
        juce::Array<Path> files;
        for (const auto& library : libraries)
            for (const auto& file : qwcore::OptimiseCheck(library, properties).findSampleContainers())
                files.addIfNotAlreadyThere(file);

        // Only the containers inside the first library's folder: the run belongs to that library.
        const auto folder = libraries.empty() ? juce::String() : libraries.front().installation_folder;
        // With no libraries or an empty folder name the filter is skipped and the list stays
        // whole. With "/Lib/A", a file "/Lib/A/x" stays and "/Lib/B/y" is removed.
        if (folder.isNotEmpty())
            files.removeIf([&folder](const Path& file) { return !file.getFullPathName().contains(folder); });

        // Passing the run's own pool means that work queued there is counted by getNumJobs, which
        // keeps the run alive until that work ends.
        qwcore::optimiseVeltranes(files, *runPool, std::move(progress),
                                  [done = std::move(done), finished](qwcore::Orvane::VeltraneOptimiseResult result) {
                                      // done may be empty, and calling an empty std::function
                                      // would throw. finished is set after done returns, so the
                                      // run is not taken for finished while the callback is still
                                      // working.
                                      if (done)
                                          done(std::move(result));
                                      *finished = true;
                                  });
    });
}

bool QuarrowCore::isCloudFrontCdn() { return core->isCloudFrontCdn(); }

void QuarrowCore::setCdn(int index)
{
    core->setCdn(index);
    core->saveConfig();
}

// Returns the stored number as it is. setCrashReportConsent writes only 1 or 0, but the field is
// an int, so callers should not assume that no other value occurs.
int QuarrowCore::getCrashReportConsent()
{
    auto& config = core->getConfig();
    const auto guard = config.lock();
    return config.crashReportConsent;
}

void QuarrowCore::setCrashReportConsent(bool consent)
{
    auto& config = core->getConfig();
    {
        const auto guard = config.lock();
        config.crashReportConsent = consent ? 1 : 0;
    }
    core->saveConfig();
    // The running reporter is told as well, so the choice applies without a restart.
    Orvane::Sentry::getInstance().setConsent(consent);
}

juce::String QuarrowCore::getCrashReportGuid()
{
    auto& config = core->getConfig();
    const auto guard = config.lock();
    return config.crashReportGuid;
}

void QuarrowCore::regenerateCrashReportGuid()
{
    // The local copy lets the same identifier go to the config under the lock and to the reporter
    // after the lock is released.
    const juce::String guid(generateUuid());
    auto& config = core->getConfig();
    {
        const auto guard = config.lock();
        config.crashReportGuid = guid;
    }
    // Written at once: reports sent after a restart must carry the identifier the user was shown.
    core->saveConfig();
    Orvane::Sentry::getInstance().setUser(guid);
}

void QuarrowCore::hello(std::function<void(qwcore::HelloResponse)> callback) { core->hello(std::move(callback)); }
std::future<bool> QuarrowCore::isAdmin() { return core->isAdmin(); }
bool QuarrowCore::hasLoginToken() { return core->hasLoginToken(); }
bool QuarrowCore::isLoggedIn() { return core->isLoggedIn(); }

qwcore::Tasks::AssessInstallLocationResponse QuarrowCore::assessInstallLocation(const qwcore::OwnedLibrary& library,
                                                                                const Path& location)
{
    return core->assessInstallLocation(library, location);
}

qwcore::Tasks::AssessInstallLocationResponse QuarrowCore::assessInstallLocations(const std::vector<std::uint64_t>& ids,
                                                                                 const Path& location)
{
    return core->assessInstallLocation(ids, location);
}

void QuarrowCore::loginFromToken(std::function<void(qwcore::SimpleResponse)> callback, bool refresh)
{
    core->loginFromToken(std::move(callback), refresh);
}

void QuarrowCore::login(const juce::String& email, const juce::String& password,
                        std::function<void(qwcore::SimpleResponse)> callback, bool refresh)
{
    core->login(email, password, std::move(callback), refresh);
}

void QuarrowCore::logout() { core->logout(); }

std::shared_ptr<qwcore::HdFolderBuilder> QuarrowCore::makeHdFolderBuilder(std::uint64_t mapId, const Path& source,
                                                                          const Path& destination,
                                                                          qwcore::HdFolderBuilder::CopyOrRename mode)
{
    return core->makeHdFolderBuilder(mapId, source, destination, mode);
}

// The last argument is fixed to false, so callers of this method cannot choose it.
std::shared_ptr<qwcore::PreparePayload>
QuarrowCore::makePreparePayload(std::uint64_t libraryId, const juce::String& versionNumber, const Path& libraryFolder)
{
    return core->makePreparePayload(libraryId, versionNumber, libraryFolder, false);
}

std::shared_ptr<qwcore::SelfUpdate> QuarrowCore::makeSelfUpdate(const qwcore::AppUpdate& update)
{
    return core->makeSelfUpdate(update);
}

void QuarrowCore::pauseDownload(std::uint64_t id) { core->pauseDownload(id); }
void QuarrowCore::refreshLibraries(std::function<void()> callback) { core->refreshLibraries(std::move(callback)); }

void QuarrowCore::relocateLibrary(const qwcore::OwnedLibrary& library, const Path& destination)
{
    core->relocateLibrary(library, destination);
}

void QuarrowCore::repairLibrary(const qwcore::OwnedLibrary& library, const Path& location, bool fullRepair)
{
    core->repairLibrary(library, location, fullRepair);
}

// The core takes a number here: true becomes 1 and false becomes 0.
void QuarrowCore::resetLibrary(const qwcore::OwnedLibrary& library, bool resettable)
{
    core->resetLibrary(library, resettable ? 1 : 0);
}

void QuarrowCore::resumeDownload(std::uint64_t id) { core->resumeDownload(id); }

void QuarrowCore::setInstallLocation(const qwcore::OwnedLibrary& library, const Path& location,
                                     std::function<void(qwcore::SetInstallLocationResponse)> callback)
{
    core->setInstallLocation(library, location, std::move(callback));
}

void QuarrowCore::setLibraryStatusUpdateCallback(std::uint64_t intervalMs, StatusCallback callback)
{
    core->setLibraryStatusUpdateCallback(intervalMs, std::move(callback));
}

void QuarrowCore::startDownload(const qwcore::OwnedLibrary& library, qwcore::DownloadType type)
{
    core->startDownload(library, type);
}

// A job may never run: it is dropped if a refresh, getOwnedProducts or the destructor empties the
// pool while it is still queued. Work that must be completed, or that someone waits for, should
// not depend on it.
void QuarrowCore::runAsync(std::function<void()> job) { pool.addJob(std::move(job)); }
std::string QuarrowCore::getStaticContentUrl() { return core->getStaticContentUrl(); }
