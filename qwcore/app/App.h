#pragma once

#include "qwcore/app/AppImpl.h"

#include <future>
#include <memory>
#include <string>

namespace qwcore
{
// The application's one way into the core. Each call goes to the implementation unchanged; the few
// settings queries are answered here. Guards throw std::logic_error on the caller's thread.
class App
{
public:
    explicit App(const std::string& uiVersion);
    App(const std::string& uiVersion, AppHostServices host);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    void hello(AppImpl::HelloCallback callback);
    bool isHelloDone() const;
    bool isUpdateRequired() const;
    void login(const juce::String& emailAddress, const juce::String& password, AppImpl::LoginCallback callback,
               bool refreshLibraries);
    void loginFromToken(AppImpl::LoginCallback callback, bool refreshLibraries);
    void logout();
    bool isLoggedIn() const;
    std::future<bool> isAdmin();
    bool hasLoginToken() const;
    juce::String getEmailAddress() const;
    void setApiEndpoint(const Http::Endpoint& endpoint);
    std::string getStaticContentUrl() const;

    void setRefreshCallbacks(std::function<void()> before, std::function<void()> after);
    void refreshLibraries(std::function<void()> callback);
    bool hasLibraryData() const;
    OwnedLibrary getOwnedLibrary(std::uint64_t libraryVersionId) const;
    std::vector<OwnedLibrary> getOwnedLibraries() const;
    std::vector<OwnedLibrary> getNotInstalledLibraries() const;
    std::vector<OwnedLibrary> getInstalledLibraries() const;
    void setLibraryStatusUpdateCallback(std::uint64_t intervalMilliseconds, AppImpl::StatusCallback callback);

    Tasks::AssessInstallLocationResponse assessInstallLocation(const OwnedLibrary& library,
                                                               const VACore::Filesystem::Path& location);
    Tasks::AssessInstallLocationResponse assessInstallLocation(const std::vector<std::uint64_t>& libraryVersionIds,
                                                               const VACore::Filesystem::Path& location);
    void setInstallLocation(const OwnedLibrary& library, const VACore::Filesystem::Path& location,
                            std::function<void(SetInstallLocationResponse)> callback);
    void startDownload(const OwnedLibrary& library, DownloadType type);
    void pauseDownload(std::uint64_t libraryVersionId);
    void resumeDownload(std::uint64_t libraryVersionId);
    void relocateLibrary(const OwnedLibrary& library, const VACore::Filesystem::Path& newLocation);
    void repairLibrary(const OwnedLibrary& library, const VACore::Filesystem::Path& location, bool fullRepair);
    void resetLibrary(const OwnedLibrary& library, std::int32_t resetMode);

    bool isCloudFrontCdn() const;
    // 0 S3, 1 CloudFront. The choice is kept even when the guard then refuses to rebuild the downloaders.
    void setCdn(std::int32_t index);
    AppData& getConfig();
    void saveConfig();

private:
    std::unique_ptr<AppImpl> impl;
};
} // namespace qwcore
