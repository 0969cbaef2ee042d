#pragma once

#include "platform/SecretStore.h"
#include "qwcore/api/Client.h"
#include "qwcore/api/logservice/LogUploader.h"
#include "qwcore/app/ApplicationHooks.h"
#include "qwcore/app/Responses.h"
#include "qwcore/controller/LibraryController.h"
#include "qwcore/core/AppData.h"
#include "qwcore/core/ConfigFile.h"
#include "qwcore/core/InstallLocation.h"
#include "qwcore/core/IntervalThread.h"
#include "qwcore/core/LoggingService.h"
#include "qwcore/core/Security.h"
#include "qwcore/http/ConnectionFactory.h"
#include "qwcore/library/Filesystem.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace qwcore
{
// What the hosting application hands the core; empty members take the defaults (the running JUCE
// application's exception handling, the desktop's secret store).
struct AppHostServices
{
    std::shared_ptr<ApplicationHooks> hooks;
    std::unique_ptr<SecretStore> secrets;
};

// The core behind the App facade. The members are the start-up steps, in order: each is built once the
// ones above it are, and they are torn down in reverse, so whatever a later member uses outlives it.
class AppImpl
{
public:
    using HelloCallback = std::function<void(HelloResponse)>;
    using LoginCallback = std::function<void(SimpleResponse)>;

    explicit AppImpl(const std::string& uiVersion, AppHostServices host = {});
    ~AppImpl();
    AppImpl(const AppImpl&) = delete;
    AppImpl& operator=(const AppImpl&) = delete;

    // Session with the store. The callbacks run on a thread of the job pool.
    void hello(HelloCallback callback);
    bool isHelloDone() const { return helloDone; }
    bool isUpdateRequired() const;
    void login(const juce::String& emailAddress, const juce::String& password, LoginCallback callback,
               bool refreshLibraries);
    void loginFromToken(LoginCallback callback, bool refreshLibraries);
    void logout();
    bool isLoggedIn() const;
    std::future<bool> isAdmin();
    void setApiEndpoint(const Http::Endpoint& endpoint);
    std::string getStaticContentUrl() const;

    // Guards of every operation that needs the session; each throws std::logic_error and changes nothing.
    void requireLoggedIn() const;
    void requireLoggedOut() const;
    // requireLoggedIn, then asks the store every time.
    void requireAdmin();

    // Library refresh, the owned libraries and their status. Libraries are named by library_version_id.
    using StatusCallback = std::function<void(std::uint64_t libraryVersionId, LibraryDownloaderStatus status)>;
    void setRefreshCallbacks(std::function<void()> before, std::function<void()> after);
    void refreshLibraries(std::function<void()> callback);
    bool hasLibraryData() const { return libraryDataReceived; }
    // Throws std::out_of_range for an id without a controller.
    OwnedLibrary getOwnedLibrary(std::uint64_t libraryVersionId) const;
    std::vector<OwnedLibrary> getOwnedLibraries() const;
    std::vector<OwnedLibrary> getNotInstalledLibraries() const;
    std::vector<OwnedLibrary> getInstalledLibraries() const;
    void setLibraryStatusUpdateCallback(std::uint64_t intervalMilliseconds, StatusCallback callback);

    // Library operations.
    Tasks::AssessInstallLocationResponse assessInstallLocation(const OwnedLibrary& library,
                                                               const VACore::Filesystem::Path& location);
    Tasks::AssessInstallLocationResponse assessInstallLocation(const std::vector<std::uint64_t>& libraryVersionIds,
                                                               const VACore::Filesystem::Path& location);
    void setInstallLocation(const OwnedLibrary& library, const VACore::Filesystem::Path& location,
                            std::function<void(SetInstallLocationResponse)> callback);
    void startDownload(const OwnedLibrary& library, DownloadType type);
    void pauseDownload(std::uint64_t libraryVersionId);
    void resumeDownload(std::uint64_t libraryVersionId);
    // These three throw std::runtime_error "No controller found for that library." for an unknown library.
    void relocateLibrary(const OwnedLibrary& library, const VACore::Filesystem::Path& newLocation);
    void repairLibrary(const OwnedLibrary& library, const VACore::Filesystem::Path& location, bool fullRepair);
    void resetLibrary(const OwnedLibrary& library, std::int32_t resetMode);
    // Every controller gets a new downloader (after the download network was switched).
    void recreateDownloaders();

    void saveConfig() { configFile.save(); }

    AppData& getAppData() { return appData; }
    Api::Client& getApiClient() { return apiClient; }
    Http::ConnectionFactory& getConnectionFactory() { return connectionFactory; }
    Orvane::SecurityInterface& getSecurity() { return security; }

private:
    // Start-up steps that are not objects: each runs in its constructor, at its place in the member list.
    struct SettingsDirectoryStep
    {
        explicit SettingsDirectoryStep(const AppData& appData);
    };
    struct CrashReportingStep
    {
        explicit CrashReportingStep(const AppData& appData);
        // Crash reporting ends with the core, while logging still runs: its last records are written then.
        ~CrashReportingStep();
        CrashReportingStep(const CrashReportingStep&) = delete;
        CrashReportingStep& operator=(const CrashReportingStep&) = delete;
    };
    struct LoggingStep
    {
        explicit LoggingStep(const AppData& appData);
    };

    // Runs `work` on the job pool. An exception escaping it goes to the application's handler, with the
    // line that queued the job; the pool goes on with the next job.
    void addJob(std::function<void()> work, int line);
    void handleLoginResponse(const Api::LoginResponse& reply, const LoginCallback& callback, bool refreshLibraries);
    void runLibraryRefresh();
    void updateControllers(const std::vector<OwnedLibrary>& libraries);
    void pollLibraryStatus(const StatusCallback& callback);
    // The library's controller, or null. The lock is held only for the lookup.
    std::shared_ptr<LibraryController> findController(std::uint64_t libraryVersionId) const;
    std::shared_ptr<LibraryController> requireController(const OwnedLibrary& library) const;
    std::vector<std::shared_ptr<LibraryController>> allControllers() const;
    std::vector<OwnedLibrary> librariesByInstalledState(bool installed) const;
    void runAdminQuery();
    void joinAdminQueries();

    std::mutex refreshCallbackMutex; // the callbacks are replaced on the caller's thread, run on the pool's
    std::function<void()> beforeRefresh;
    std::function<void()> afterRefresh;
    std::shared_ptr<ApplicationHooks> hooks;
    std::unique_ptr<SecretStore> secrets;
    Orvane::Security security;
    AppData appData;
    SettingsDirectoryStep settingsDirectory;
    LocalFilesystem filesystem;
    ConfigFile configFile;
    CrashReportingStep crashReporting;
    LoggingStep logging;
    std::unique_ptr<VACore::OrvaneToVALogger> inHouseLogger;
    std::unique_ptr<LogUploader> logUploader;
    Http::ConnectionFactory connectionFactory;
    Api::Client apiClient;
    std::atomic<LoginState> loginState{ LoginState::LoggedOut };
    std::atomic<bool> helloDone{ false };
    std::atomic<bool> updateRequired{ false };
    std::mutex adminMutex; // cachedAdmin, adminQuery, adminQueryRunning and adminWaiters
    std::optional<bool> cachedAdmin;
    std::thread adminQuery; // the privileges request in flight, or the last one
    bool adminQueryRunning = false;
    std::vector<std::promise<bool>> adminWaiters;
    std::atomic<bool> libraryDataReceived{ false };
    mutable std::mutex controllerMutex;
    std::unordered_map<std::uint64_t, std::shared_ptr<LibraryController>> controllers;
    IntervalThread statusThread;
    // Set when the core is being destroyed: the jobs and the privileges query run their store requests under
    // it (a transfer-abort scope), so that each one ends within about a second.
    std::shared_ptr<std::atomic<bool>> stopping = std::make_shared<std::atomic<bool>>(false);
    juce::ThreadPool jobPool;
};

// The core on the heap; the facade builds its own and nothing calls this.
std::unique_ptr<AppImpl> makeAppImpl(const std::string& uiVersion);
} // namespace qwcore
