/*
 * Runs the store session and keeps one controller per owned library, keyed by library_version_id.
 * A session goes in order: a greeting, then a login by password or token, then a library refresh
 * that fills the controller map the library operations look things up in. Store requests for
 * greeting, login and refresh run as jobs on a pool of two threads, the cached admin query has a
 * thread of its own, and status polling runs on an interval thread. State crossing those threads
 * is either atomic or kept under a mutex for the callbacks, the admin query or the controllers.
 * Logout empties the controller map, and destruction stops the jobs and the admin query before any
 * member goes.
 */
#include "qwcore/app/AppImpl.h"

#include "platform/SystemPlaces.h"
#include "qwcore/api/StoreEndpoint.h"
#include "qwcore/app/CrashReporting.h"
#include "qwcore/http/Http.h"
#include "qwcore/http/TransferAbort.h"
#include "qwcore/library/PropertiesRegistry.h"
#include "vacore/Log.h"

#include <cxxabi.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace qwcore
{
namespace
{
std::shared_ptr<ApplicationHooks> orDefault(std::shared_ptr<ApplicationHooks> hooks)
{
    return hooks ? std::move(hooks) : std::make_shared<JuceApplicationHooks>();
}

std::unique_ptr<SecretStore> orDefault(std::unique_ptr<SecretStore> secrets)
{
    return secrets ? std::move(secrets) : makeSystemSecretStore();
}

std::future<bool> readyFuture(bool value)
{
    // The shared state outlives the promise, so a future returned after the promise is destroyed
    // still yields the value, without blocking.
    std::promise<bool> promise;
    promise.set_value(value);
    return promise.get_future();
}
} // namespace

// Built before configFile, so the directory check comes before anything that works with the
// settings file path. If the check throws, construction of the core ends here and the members
// built so far are destroyed.
AppImpl::SettingsDirectoryStep::SettingsDirectoryStep(const AppData& appData)
{
    checkSettingsDirectory(appData.getSettingsFolder());
}

AppImpl::CrashReportingStep::CrashReportingStep(const AppData& appData) { setupCrashReporting(appData); }

AppImpl::CrashReportingStep::~CrashReportingStep() { ::Orvane::Sentry::getInstance().shutdown(); }

// The step has no destructor, so nothing here undoes the logging set-up when the core goes. The
// log lines written in ~AppImpl rely on that.
AppImpl::LoggingStep::LoggingStep(const AppData& appData) { setupLoggingService(appData); }

// Members are built in the order the class declares them, whatever this list says. Security and
// filesystem are not listed, yet they exist before appData and configFile use them because they
// are declared above those. The job pool is declared last, so it is built last and destroyed
// first, and a job never meets a member that is not there. Moving a declaration changes start-up
// and teardown alike.
AppImpl::AppImpl(const std::string& uiVersion, AppHostServices host)
    : hooks(orDefault(std::move(host.hooks))),
      secrets(orDefault(std::move(host.secrets))),
      appData(uiVersion, security),
      settingsDirectory(appData),
      configFile(appData, filesystem, VACore::Filesystem::Path(appData.getSettingsFilePath()), *secrets),
      crashReporting(appData),
      logging(appData),
      connectionFactory(makeHttp),
      apiClient(appData, connectionFactory, Api::makeStoreEndpoint(appData.useStagingServer(), appData.proxySettings)),
      jobPool(2)
{
    connectionFactory.proxy = appData.proxySettings;
    inHouseLogger = std::make_unique<VACore::OrvaneToVALogger>();
    logUploader =
        std::make_unique<LogUploader>(appData, VACore::Filesystem::Path(platform::places::userLogsDir().string()),
                                      std::make_unique<ThreadPoolHandler>());
    // JUCE keeps a plain pointer and does not own the logger. inHouseLogger must therefore stay
    // alive until the destructor takes the pointer back.
    juce::Logger::setCurrentLogger(inHouseLogger.get());
    spdlog::info("Core application started");
}

AppImpl::~AppImpl()
{
    // Every store request of the jobs and of the privileges query ends within about a second from here, so
    // that the wait below never runs out and no thread has to be killed.
    stopping->store(true);
    // Jobs still waiting in the queue are dropped, so their callbacks never come. Running jobs use
    // members through `this`, which is why they have to end before the members are destroyed.
    jobPool.removeAllJobs(true, 1000);
    joinAdminQueries();
    spdlog::info("Core application stopping");
    // Done before inHouseLogger is destroyed, or JUCE would go on writing through a dangling
    // pointer.
    juce::Logger::setCurrentLogger(nullptr);
}

std::unique_ptr<AppImpl> makeAppImpl(const std::string& uiVersion) { return std::make_unique<AppImpl>(uiVersion); }

// The pool has two threads, so two jobs may run at once and finish in either order. A login and a
// refresh queued together are not serialised by the pool; whatever they share needs its own lock
// or atomic.
void AppImpl::addJob(std::function<void()> work, int line)
{
    jobPool.addJob([this, work = std::move(work), line] {
        try
        {
            const Http::TransferAbortScope scope(stopping);
            work();
        }
        catch (const abi::__forced_unwind&)
        {
            throw; // a thread being cancelled must unwind to its end
        }
        catch (const std::exception& e)
        {
            // `line` is the __LINE__ of the method that queued the job, so the report points at
            // that place and not at this handler. An exception that is no std::exception is
            // reported below with a null pointer.
            hooks->unhandledException(&e, __FILE__, line);
        }
        catch (...)
        {
            hooks->unhandledException(nullptr, __FILE__, line);
        }
    });
}

void AppImpl::requireLoggedIn() const
{
    if (!helloDone)
        throw std::logic_error("Say hello first");
    if (updateRequired)
        throw std::logic_error("Update your quarrow to the latest version");
    if (loginState != LoginState::LoggedIn)
        throw std::logic_error("Login first");
}

void AppImpl::requireLoggedOut() const
{
    if (!helloDone)
        throw std::logic_error("Say hello first");
    if (updateRequired)
        throw std::logic_error("Update your quarrow to the latest version");
    // Only LoggedIn is refused. LoggingIn passes, so when a login request throws and leaves that
    // state behind, another login can still be tried.
    if (loginState == LoginState::LoggedIn)
        throw std::logic_error("Logout first");
}

// Waits for the store's reply on the caller's thread. It neither reads nor fills cachedAdmin, so a
// right withdrawn since the last isAdmin call is noticed here.
void AppImpl::requireAdmin()
{
    requireLoggedIn();
    bool admin = false;
    try
    {
        admin = apiClient.getPrivileges().isAdmin();
    }
    catch (const std::exception& e)
    {
        // A refused or unreadable privileges reply proves nothing: the account is not treated as an admin.
        spdlog::error("privileges request failed: {}", e.what());
    }
    if (!admin)
        throw std::logic_error("Access denied");
}

void AppImpl::hello(HelloCallback callback)
{
    addJob(
        [this, callback = std::move(callback)] {
            const auto reply = apiClient.hello();
            if (reply.isSuccess())
            {
                spdlog::info("greeted");
                // Set only by a successful greeting. After a failed one the flag stays as it was,
                // and the guards go on throwing "Say hello first" until a greeting succeeds.
                helloDone.exchange(true);
                if (const auto update = reply.getRequiredUpdate())
                {
                    spdlog::info("an update to QW version {} is required", update->versionNumber);
                    // Nothing clears this flag again, so once an update is demanded both login
                    // guards refuse for the life of this object.
                    updateRequired.exchange(true);
                }
            }
            else
            {
                spdlog::error("greeting failed: {}", reply.getErrorMessage());
            }
            // Called for a refused greeting as well as a successful one. If the request throws
            // instead, the exception goes to the application hooks and this callback does not run.
            if (callback)
                callback(HelloResponse::fromApi(reply));
        },
        __LINE__);
}

bool AppImpl::isUpdateRequired() const
{
    // Before the greeting the flag is false merely because nobody has asked. Throwing keeps a
    // caller from reading that as "no update needed".
    if (!helloDone)
        throw std::logic_error("Say hello first");
    return updateRequired;
}

bool AppImpl::isLoggedIn() const
{
    if (!helloDone)
        throw std::logic_error("Say hello first");
    // A login still in progress counts as not logged in.
    return loginState == LoginState::LoggedIn;
}

void AppImpl::login(const juce::String& emailAddress, const juce::String& password, LoginCallback callback,
                    bool refreshLibraries)
{
    requireLoggedOut();
    // The state changes before the job is queued, so it already reads LoggingIn when this call
    // returns.
    loginState.exchange(LoginState::LoggingIn);
    {
        auto guard = appData.lock();
        appData.emailAddress = emailAddress;
    }
    addJob(
        [this, emailAddress, password, callback = std::move(callback), refreshLibraries] {
            handleLoginResponse(apiClient.login(emailAddress, password), callback, refreshLibraries);
        },
        __LINE__);
}

void AppImpl::loginFromToken(LoginCallback callback, bool refreshLibraries)
{
    requireLoggedOut();
    loginState.exchange(LoginState::LoggingIn);
    addJob(
        [this, callback = std::move(callback), refreshLibraries] {
            // The token is read when the job runs, not when it was queued. It is copied so that
            // the lock on appData is not held during the request.
            juce::String token;
            {
                auto guard = appData.lock();
                token = appData.loginToken;
            }
            handleLoginResponse(apiClient.loginFromToken(token), callback, refreshLibraries);
        },
        __LINE__);
}

// Common end of both kinds of login, run on a pool thread. On success the order matters: token and
// settings file are dealt with before the state becomes LoggedIn, because from that moment other
// threads pass requireLoggedIn. A refused login puts the state back to LoggedOut.
void AppImpl::handleLoginResponse(const Api::LoginResponse& reply, const LoginCallback& callback, bool refreshLibraries)
{
    if (reply.isSuccess())
    {
        {
            std::lock_guard guard(adminMutex);
            // The cached answer belongs to whoever was logged in before; without this the new
            // account would inherit it.
            cachedAdmin.reset();
        }
        {
            auto guard = appData.lock();
            appData.loginToken = juce::String::fromUTF8(reply.getLoginToken().c_str());
        }
        configFile.save();
        loginState.exchange(LoginState::LoggedIn);
        logUploader->start(reply.getPersonId());
        spdlog::info("{} logged in", reply.getPersonId());
        // Runs inside the login job, not as a new one, so the login callback comes after the
        // refresh and can already read the libraries.
        if (refreshLibraries)
            runLibraryRefresh();
    }
    else
    {
        loginState.exchange(LoginState::LoggedOut);
    }
    if (callback)
        callback(SimpleResponse(reply.isSuccess(), reply.getErrorMessage()));
}

void AppImpl::logout()
{
    requireLoggedIn();
    {
        auto guard = appData.lock();
        spdlog::info("{} logged out", appData.emailAddress);
        appData.emailAddress = {};
        appData.loginToken = {};
    }
    // Saving with an empty token also takes it out of the secret store.
    configFile.save();
    loginState.exchange(LoginState::LoggedOut);

    // The controllers go outside the lock: each one waits for its running task to end.
    decltype(controllers) removed;
    {
        std::lock_guard guard(controllerMutex);
        // Swapping leaves the shared map empty at once, so lookups on other threads find nothing
        // while the old controllers are destroyed at the end of this method. A controller that
        // another thread still holds lives until that thread lets go of it.
        removed.swap(controllers);
    }
}

// Does not block on the store: the future is filled by runAdminQuery, or is ready at once when the
// answer is cached. Callers share one request. If three ask while it runs, three promises wait in
// adminWaiters and all get the same value.
std::future<bool> AppImpl::isAdmin()
{
    if (!helloDone)
        throw std::logic_error("Say hello first");
    std::lock_guard guard(adminMutex);
    if (loginState != LoginState::LoggedIn || cachedAdmin)
        return readyFuture(cachedAdmin.value_or(false));

    std::promise<bool> promise;
    auto answer = promise.get_future();
    // Queued before the check for a running query. That query collects the waiters under this same
    // mutex, so a promise added while adminQueryRunning is true is sure to be answered.
    adminWaiters.push_back(std::move(promise));
    // One request at a time: a caller that comes while it runs waits for its answer.
    if (adminQueryRunning)
        return answer;
    // The previous query has answered everyone and is ending.
    if (adminQuery.joinable())
        adminQuery.join();
    try
    {
        adminQuery = std::thread([this] { runAdminQuery(); });
        // Set only once the thread exists, so a failed start leaves it false. The new thread
        // cannot clear it too early, because clearing needs adminMutex, which is held here until
        // the return.
        adminQueryRunning = true;
    }
    catch (const std::system_error&)
    {
        spdlog::error("isAdmin Request Failed");
        // Only this caller's promise can be in the list, as no query was running. Its future then
        // throws std::future_error from get().
        adminWaiters.clear(); // broken promise: there is no answer to wait for
    }
    return answer;
}

// Keeps two results apart. `admin` is what the waiters are told, and is false after any failure
// caught here; `answer` is what gets cached, and stays empty when the store gave no usable reply.
// A dropped connection thus yields false now and a fresh request on the next call.
void AppImpl::runAdminQuery()
{
    bool admin = false;
    std::optional<bool> answer;
    try
    {
        const Http::TransferAbortScope scope(stopping);
        admin = apiClient.getPrivileges().isAdmin();
        answer = admin;
    }
    catch (const Api::StoreRefusal& e)
    {
        // The store said no: that answer is kept.
        spdlog::error("privileges request failed: {}", e.what());
        answer = false;
    }
    catch (const std::exception& e)
    {
        // No answer at all (the request failed, or its reply could not be read): the next call asks again.
        spdlog::error("privileges request failed: {}", e.what());
    }
    std::vector<std::promise<bool>> waiting;
    {
        std::lock_guard guard(adminMutex);
        if (answer)
            cachedAdmin = answer;
        // The cache, the flag and the list of waiters change in one locked section. A later caller
        // therefore finds either a cached answer or no running query, and no promise is left
        // behind in a list nobody will empty.
        adminQueryRunning = false;
        waiting.swap(adminWaiters);
    }
    // Fulfilled after the lock is released, so a woken caller can call isAdmin again without
    // waiting for this thread.
    for (auto& promise : waiting)
        promise.set_value(admin);
}

void AppImpl::joinAdminQueries()
{
    std::thread running;
    {
        std::lock_guard guard(adminMutex);
        // The thread is taken out under the lock but joined outside it: runAdminQuery needs
        // adminMutex to finish, so joining with the lock held would deadlock.
        running.swap(adminQuery);
    }
    if (running.joinable())
        running.join();
}

void AppImpl::setApiEndpoint(const Http::Endpoint& endpoint) { apiClient.setEndpoint(endpoint); }

std::string AppImpl::getStaticContentUrl() const { return Api::makeStaticContentEndpoint().host; }

void AppImpl::setRefreshCallbacks(std::function<void()> before, std::function<void()> after)
{
    std::lock_guard guard(refreshCallbackMutex);
    beforeRefresh = std::move(before);
    afterRefresh = std::move(after);
}

void AppImpl::refreshLibraries(std::function<void()> callback)
{
    requireLoggedIn();
    addJob(
        [this, callback = std::move(callback)] {
            runLibraryRefresh();
            if (callback)
                callback();
        },
        __LINE__);
}

void AppImpl::runLibraryRefresh()
{
    spdlog::info("refresh libraries");
    // Both callbacks are copied under one lock, so they come from the same setRefreshCallbacks
    // call. They run without the lock and may replace themselves; the change takes effect at the
    // next refresh.
    std::function<void()> before, after;
    {
        std::lock_guard guard(refreshCallbackMutex);
        before = beforeRefresh;
        after = afterRefresh;
    }
    if (before)
        before();
    // The after callback also runs when the refresh throws: the application releases what the before
    // callback took (its lock on the product list), and a refresh that failed must not keep it.
    struct AfterRefresh
    {
        std::function<void()>& after;
        ~AfterRefresh()
        {
            if (after)
                after();
        }
    } afterRefreshGuard{ after };

    const auto reply = apiClient.getLibraries();
    // Completed and successful are judged separately. A reply that completed without success
    // leaves the controllers alone, yet still counts as library data received.
    if (reply.getOutcome().isCompleted())
    {
        spdlog::info("library data received");
        if (reply.isSuccess())
            updateControllers(reply.getLibraries());
        libraryDataReceived.exchange(true);
    }
    else
    {
        spdlog::error("library data NOT received");
        libraryDataReceived.exchange(false);
    }
}

// A known library keeps its controller and only gets new data, so work in progress there is not
// thrown away. A library missing from the list keeps its controller too; logout is what removes
// them.
void AppImpl::updateControllers(const std::vector<OwnedLibrary>& libraries)
{
    for (const auto& library : libraries)
    {
        if (auto controller = findController(library.library_version_id))
        {
            controller->updateLibrary(library);
            continue;
        }
        std::lock_guard guard(controllerMutex);
        // Two refreshes can run at once and both miss the same id in the lookup above. emplace
        // leaves an existing entry untouched, so the first controller stays and the second is
        // discarded.
        controllers.emplace(library.library_version_id,
                            std::make_shared<LibraryController>(library, apiClient, connectionFactory, appData,
                                                                appData.getSettingsFolder()));
    }
}

// Returns a shared pointer, so the controller stays alive for the caller even if logout empties
// the map straight afterwards.
std::shared_ptr<LibraryController> AppImpl::findController(std::uint64_t libraryVersionId) const
{
    std::lock_guard guard(controllerMutex);
    const auto found = controllers.find(libraryVersionId);
    return found != controllers.end() ? found->second : nullptr;
}

std::shared_ptr<LibraryController> AppImpl::requireController(const OwnedLibrary& library) const
{
    auto controller = findController(library.library_version_id);
    if (!controller)
        throw std::runtime_error("No controller found for that library.");
    return controller;
}

// A snapshot: callers can go through it and call into controllers without holding controllerMutex.
// Its order is that of the hash map, so it means nothing.
std::vector<std::shared_ptr<LibraryController>> AppImpl::allControllers() const
{
    std::lock_guard guard(controllerMutex);
    std::vector<std::shared_ptr<LibraryController>> all;
    all.reserve(controllers.size());
    for (const auto& entry : controllers)
        all.push_back(entry.second);
    return all;
}

OwnedLibrary AppImpl::getOwnedLibrary(std::uint64_t libraryVersionId) const
{
    std::shared_ptr<LibraryController> controller;
    {
        std::lock_guard guard(controllerMutex);
        controller = controllers.at(libraryVersionId);
    }
    return controller->getLibrary();
}

std::vector<OwnedLibrary> AppImpl::getOwnedLibraries() const
{
    requireLoggedIn();
    std::vector<OwnedLibrary> libraries;
    for (const auto& controller : allControllers())
        libraries.push_back(controller->getLibrary());
    return libraries;
}

std::vector<OwnedLibrary> AppImpl::librariesByInstalledState(bool installed) const
{
    std::vector<OwnedLibrary> libraries;
    for (const auto& controller : allControllers())
        if (controller->getStatus().isInstalled() == installed)
            libraries.push_back(controller->getLibrary());
    // Natural order, so that "Volume 2" comes before "Volume 10"; letter case counts.
    std::sort(libraries.begin(), libraries.end(), [](const OwnedLibrary& a, const OwnedLibrary& b) {
        if (const int group = a.display_group.compareNatural(b.display_group, true); group != 0)
            return group < 0;
        if (const int title = a.title_without_version_number.compareNatural(b.title_without_version_number, true);
            title != 0)
            return title < 0;
        // The id settles equal groups and titles. Without it, such libraries could change places
        // between calls, as the hash map gives them in no fixed order.
        return a.library_version_id < b.library_version_id;
    });
    return libraries;
}

std::vector<OwnedLibrary> AppImpl::getNotInstalledLibraries() const { return librariesByInstalledState(false); }

std::vector<OwnedLibrary> AppImpl::getInstalledLibraries() const { return librariesByInstalledState(true); }

void AppImpl::setLibraryStatusUpdateCallback(std::uint64_t intervalMilliseconds, StatusCallback callback)
{
    // There is one status thread, so a new callback replaces the previous one.
    statusThread.stop();
    statusThread.start(static_cast<std::int64_t>(intervalMilliseconds),
                       [this, callback = std::move(callback)] { pollLibraryStatus(callback); });
}

void AppImpl::pollLibraryStatus(const StatusCallback& callback)
{
    if (!helloDone || loginState != LoginState::LoggedIn)
        return;
    try
    {
        const bool propertiesChanged = hasPropertiesFileChanged();
        if (propertiesChanged)
            spdlog::info("Settings file changed -- updating library warnings");
        // Held for the whole pass, callback included. The status callback must therefore not call
        // anything that takes controllerMutex, such as getOwnedLibrary or getInstalledLibraries,
        // on this thread.
        std::lock_guard guard(controllerMutex);
        for (const auto& [id, controller] : controllers)
        {
            controller->updateStatus();
            if (propertiesChanged)
                updateLibraryWarnings(controller->getLibrary());
            if (callback)
                callback(id, controller->getStatus());
        }
    }
    catch (...)
    {
        // The next tick runs as usual.
    }
}

Tasks::AssessInstallLocationResponse AppImpl::assessInstallLocation(const OwnedLibrary& library,
                                                                    const VACore::Filesystem::Path& location)
{
    return assessInstallLocation(std::vector<std::uint64_t>{ library.library_version_id }, location);
}

// Judges the libraries as one batch for one location, using the controllers' own data. One unknown
// id rejects the whole list. Code 0 is fine, 1 a warning and 2 an error.
Tasks::AssessInstallLocationResponse AppImpl::assessInstallLocation(const std::vector<std::uint64_t>& libraryVersionIds,
                                                                    const VACore::Filesystem::Path& location)
{
    requireLoggedIn();
    std::vector<OwnedLibrary> libraries;
    for (const auto id : libraryVersionIds)
    {
        const auto controller = findController(id);
        if (!controller)
            return { 2, "Invalid map ID in list.", "" };
        libraries.push_back(controller->getLibrary());
    }
    // Nothing to assess: the first library's folder below would not exist.
    if (libraries.empty())
        return { 2, "Invalid map ID in list.", "" };

    juce::StringArray titles;
    std::uint64_t bytesRequired = 0;
    // One exception decides for the batch: samplers 20 and 20 pass 20 to the assessment, while 20
    // and 10 pass 10. Likewise allFreeLine holds only if is_kiln is set on every library.
    bool allOrvane = true, allFreeLine = true;
    for (const auto& library : libraries)
    {
        titles.add(library.title_without_version_number);
        // Each id adds its full size, so an id listed twice is counted twice.
        bytesRequired += library.getBytesRequiredOnDisk();
        allOrvane = allOrvane && library.sampler == 20;
        allFreeLine = allFreeLine && library.is_kiln;
    }
    spdlog::info("assessing install location {} for a {} of {} - bytes required: {} - {}", location.getFullPathName(),
                 "full download", titles.joinIntoString(", "), bytesRequired,
                 juce::File::descriptionOfSizeInBytes(static_cast<juce::int64>(bytesRequired)));

    Tasks::AssessInstallLocationRequest request;
    request.settings = &appData;
    // The first library's installation folder stands for the whole batch, so the order of the ids
    // matters. An unset ignoreDriveFormat counts as false.
    const auto result =
        Tasks::assessInstallLocation(request, libraries.front().installation_folder, location, bytesRequired,
                                     allOrvane ? 20 : 10, allFreeLine, appData.ignoreDriveFormat.value_or(false));
    if (result.code == 0)
        spdlog::info("assessment result was {}", "ok");
    else if (result.code == 1)
        spdlog::info("assessment result was {}", "warning, " + result.message);
    else
        spdlog::info("assessment result was {}", "error, " + result.message);
    return result;
}

void AppImpl::setInstallLocation(const OwnedLibrary& library, const VACore::Filesystem::Path& location,
                                 std::function<void(SetInstallLocationResponse)> callback)
{
    requireLoggedIn();
    // Stands as the result when the library has no controller: the caller learns of it through the
    // callback, not by an exception.
    SetInstallLocationResponse result{ "No controller found for that library.", 0 };
    if (const auto controller = findController(library.library_version_id))
        result = controller->setInstallLocation(location.getFile());
    // The location has already been set on the caller's thread; only the callback goes to the
    // pool, with its own copy of the result.
    addJob(
        [callback = std::move(callback), result] {
            if (callback)
                callback(result);
        },
        __LINE__);
}

// A library without a controller is ignored silently, here and in pauseDownload and
// resumeDownload, whereas relocate, repair and reset throw.
void AppImpl::startDownload(const OwnedLibrary& library, DownloadType type)
{
    requireLoggedIn();
    if (const auto controller = findController(library.library_version_id))
        controller->startDownload(type);
}

void AppImpl::pauseDownload(std::uint64_t libraryVersionId)
{
    requireLoggedIn();
    if (const auto controller = findController(libraryVersionId))
        controller->pauseDownload();
}

void AppImpl::resumeDownload(std::uint64_t libraryVersionId)
{
    requireLoggedIn();
    if (const auto controller = findController(libraryVersionId))
        controller->resumeDownload();
}

void AppImpl::relocateLibrary(const OwnedLibrary& library, const VACore::Filesystem::Path& newLocation)
{
    requireLoggedIn();
    requireController(library)->relocate(newLocation);
}

void AppImpl::repairLibrary(const OwnedLibrary& library, const VACore::Filesystem::Path& location, bool fullRepair)
{
    requireLoggedIn();
    requireController(library)->repair(location, fullRepair);
}

void AppImpl::resetLibrary(const OwnedLibrary& library, std::int32_t resetMode)
{
    requireLoggedIn();
    // Any value but 0 means true, so 1, 2 and -1 all ask for the same reset.
    requireController(library)->reset(resetMode != 0);
}

void AppImpl::recreateDownloaders()
{
    requireLoggedIn();
    // Works on a snapshot, so controllerMutex is free while the downloaders are created.
    for (const auto& controller : allControllers())
        controller->createDownloader();
}
} // namespace qwcore
