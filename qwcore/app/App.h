#pragma once

#include "qwcore/admin/HdFolderBuilder.h"
#include "qwcore/admin/PreparePayload.h"
#include "qwcore/app/AppImpl.h"
#include "qwcore/library/PropertiesMap.h"
#include "qwcore/optimise/OptimiseJobs.h"
#include "qwcore/selfupdate/SelfUpdate.h"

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

    // Sample containers. Both need a login; the batch runs on the caller's pool.
    bool libraryNeedsOptimising(const OwnedLibrary& library, const PropertiesMap& properties);
    void optimiseVeltranes(const juce::Array<VACore::Filesystem::Path>& files, juce::ThreadPool& pool,
                           OptimiseProgress progress, OptimiseDone done);

    // Long jobs handed to the caller, who runs them. The two admin jobs ask the store for the account's rights
    // every time (std::logic_error "Access denied"); the self-update has no guard, so it works after a hello
    // that demanded an update.
    std::shared_ptr<HdFolderBuilder> makeHdFolderBuilder(std::uint64_t mapId, const VACore::Filesystem::Path& source,
                                                         const VACore::Filesystem::Path& destination,
                                                         HdFolderBuilder::CopyOrRename mode);
    std::shared_ptr<PreparePayload> makePreparePayload(std::uint64_t libraryId, const juce::String& versionNumber,
                                                       const VACore::Filesystem::Path& libraryFolder,
                                                       bool ignoreDeleted);
    std::shared_ptr<SelfUpdate> makeSelfUpdate(const AppUpdate& update);

    bool isCloudFrontCdn() const;
    // 0 S3, 1 CloudFront. The choice is kept even when the guard then refuses to rebuild the downloaders.
    void setCdn(std::int32_t index);
    AppData& getConfig();
    void saveConfig();

private:
    std::unique_ptr<AppImpl> impl;
};
} // namespace qwcore
