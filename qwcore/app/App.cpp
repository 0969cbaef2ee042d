/*
 * Forwards the application's calls to the AppImpl built in the constructor, which does the work
 * for login, library queries, installs and downloads. Callbacks arrive by value and are moved on,
 * so this layer keeps no copy of them. A few methods go to the shared AppData instead: they take
 * its lock for as long as they read or write a field. Changing the content source also has the
 * downloaders rebuilt after the field is written.
 */
#include "qwcore/app/App.h"

namespace qwcore
{
App::App(const std::string& uiVersion) : impl(std::make_unique<AppImpl>(uiVersion)) {}

App::App(const std::string& uiVersion, AppHostServices host)
    : impl(std::make_unique<AppImpl>(uiVersion, std::move(host)))
{}

App::~App() = default;

void App::hello(AppImpl::HelloCallback callback) { impl->hello(std::move(callback)); }
bool App::isHelloDone() const { return impl->isHelloDone(); }
bool App::isUpdateRequired() const { return impl->isUpdateRequired(); }

void App::login(const juce::String& emailAddress, const juce::String& password, AppImpl::LoginCallback callback,
                bool refreshLibraries)
{
    impl->login(emailAddress, password, std::move(callback), refreshLibraries);
}

void App::loginFromToken(AppImpl::LoginCallback callback, bool refreshLibraries)
{
    impl->loginFromToken(std::move(callback), refreshLibraries);
}

void App::logout() { impl->logout(); }
bool App::isLoggedIn() const { return impl->isLoggedIn(); }
std::future<bool> App::isAdmin() { return impl->isAdmin(); }

// A token made only of whitespace counts as none, because the text is trimmed before the test.
// This tells whether a token is stored, not whether the store would still accept it.
bool App::hasLoginToken() const
{
    auto& appData = impl->getAppData();
    auto guard = appData.lock();
    return appData.loginToken.trim().isNotEmpty();
}

juce::String App::getEmailAddress() const
{
    auto& appData = impl->getAppData();
    auto guard = appData.lock();
    // The returned string is built before the guard is destroyed, so the field is still read under
    // the lock.
    return appData.emailAddress;
}

void App::setApiEndpoint(const Http::Endpoint& endpoint) { impl->setApiEndpoint(endpoint); }
std::string App::getStaticContentUrl() const { return impl->getStaticContentUrl(); }

void App::setRefreshCallbacks(std::function<void()> before, std::function<void()> after)
{
    impl->setRefreshCallbacks(std::move(before), std::move(after));
}

void App::refreshLibraries(std::function<void()> callback) { impl->refreshLibraries(std::move(callback)); }
bool App::hasLibraryData() const { return impl->hasLibraryData(); }
OwnedLibrary App::getOwnedLibrary(std::uint64_t libraryVersionId) const
{
    return impl->getOwnedLibrary(libraryVersionId);
}
std::vector<OwnedLibrary> App::getOwnedLibraries() const { return impl->getOwnedLibraries(); }
std::vector<OwnedLibrary> App::getNotInstalledLibraries() const { return impl->getNotInstalledLibraries(); }
std::vector<OwnedLibrary> App::getInstalledLibraries() const { return impl->getInstalledLibraries(); }

void App::setLibraryStatusUpdateCallback(std::uint64_t intervalMilliseconds, AppImpl::StatusCallback callback)
{
    impl->setLibraryStatusUpdateCallback(intervalMilliseconds, std::move(callback));
}

Tasks::AssessInstallLocationResponse App::assessInstallLocation(const OwnedLibrary& library,
                                                                const VACore::Filesystem::Path& location)
{
    return impl->assessInstallLocation(library, location);
}

Tasks::AssessInstallLocationResponse App::assessInstallLocation(const std::vector<std::uint64_t>& libraryVersionIds,
                                                                const VACore::Filesystem::Path& location)
{
    return impl->assessInstallLocation(libraryVersionIds, location);
}

void App::setInstallLocation(const OwnedLibrary& library, const VACore::Filesystem::Path& location,
                             std::function<void(SetInstallLocationResponse)> callback)
{
    impl->setInstallLocation(library, location, std::move(callback));
}

void App::startDownload(const OwnedLibrary& library, DownloadType type) { impl->startDownload(library, type); }
void App::pauseDownload(std::uint64_t libraryVersionId) { impl->pauseDownload(libraryVersionId); }
void App::resumeDownload(std::uint64_t libraryVersionId) { impl->resumeDownload(libraryVersionId); }

void App::relocateLibrary(const OwnedLibrary& library, const VACore::Filesystem::Path& newLocation)
{
    impl->relocateLibrary(library, newLocation);
}

void App::repairLibrary(const OwnedLibrary& library, const VACore::Filesystem::Path& location, bool fullRepair)
{
    impl->repairLibrary(library, location, fullRepair);
}

void App::resetLibrary(const OwnedLibrary& library, std::int32_t resetMode) { impl->resetLibrary(library, resetMode); }

// Takes a zero-based index but stores it one-based: index 0 is kept as 1 and index 1 as 2. No
// range check is made here, so the caller must pass a valid index.
void App::setCdn(std::int32_t index)
{
    {
        // The inner block ends the lock before recreateDownloaders runs, so the rebuild does not
        // start with this guard held. The new number must be stored first, or a rebuild that reads
        // it would see the old choice.
        auto& appData = impl->getAppData();
        auto guard = appData.lock();
        appData.cdn = index + 1;
    }
    impl->recreateDownloaders();
}

// Compares the stored one-based number, so it is true after setCdn(1), not after setCdn(2), which
// stores 3.
bool App::isCloudFrontCdn() const { return impl->getAppData().cdn == 2; }
// Hands out the live object rather than a copy, and no lock outlasts the call. A caller that
// shares its fields with other threads has to hold lock() on it while using them, as hasLoginToken
// does.
AppData& App::getConfig() { return impl->getAppData(); }
void App::saveConfig() { impl->saveConfig(); }
} // namespace qwcore
