#pragma once

#include "app/shell/OwnedProduct.h"
#include "qwcore/admin/HdFolderBuilder.h"
#include "qwcore/api/AppUpdate.h"
#include "qwcore/api/DownloadType.h"
#include "qwcore/app/Responses.h"
#include "qwcore/controller/LibraryController.h"
#include "qwcore/core/InstallLocation.h"
#include "qwcore/core/PluginType.h"
#include "qwcore/http/Endpoint.h"
#include "qwcore/library/LibraryDownloaderStatus.h"
#include "qwcore/library/OwnedLibrary.h"
#include "qwcore/optimise/Veltrane.h"
#include "vacore/Filesystem/Path.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qwcore
{
class SelfUpdate;
class PreparePayload;
} // namespace qwcore

// The one door from the user interface to the core service. Screens never call the core directly.
//
// Preconditions are checked on the caller's thread and reported by throwing: std::logic_error "Say hello
// first", "Update your quarrow to the latest version", "Login first", "Logout first", "Access denied";
// std::runtime_error "No controller found for that library." and "You must set install location before
// starting download"; std::out_of_range for an unknown id in getOwnedLibrary. Callbacks never arrive on
// the message thread, so every caller re-posts them and drops them once its screen is gone.
//
// A library is addressed everywhere by its 64-bit library version id.
class QuarrowInterface
{
public:
    using Path = VACore::Filesystem::Path;
    using StatusCallback = std::function<void(std::uint64_t, qwcore::LibraryDownloaderStatus)>;

    virtual ~QuarrowInterface() = default;

    virtual void setApiEndpoint(const qwcore::Http::Endpoint& endpoint) = 0;
    virtual qwcore::OwnedLibrary getOwnedLibrary(std::uint64_t libraryVersionId) = 0;
    virtual std::vector<qwcore::OwnedLibrary> getOwnedLibraries() = 0;
    // Cancels the background jobs of runAsync and optimiseLibraries first; empty, never throwing, when the
    // core knows no libraries.
    virtual std::vector<OwnedProduct> getOwnedProducts() = 0;
    virtual juce::String getEmailAddress() = 0;
    virtual Path getDefaultContentPath() = 0;
    virtual std::optional<Path> getContentPath() = 0;
    virtual Path getSettingsFolder() = 0;
    virtual void setContentPath(const Path& path) = 0;
    virtual Path getDefaultPluginPath(qwcore::PluginType type, bool is32Bit) = 0;
    virtual void setPluginPath(qwcore::PluginType type, bool is32Bit, const Path& path) = 0;
    virtual std::optional<Path> getPluginPath(qwcore::PluginType type, bool is32Bit) = 0;
    virtual bool supports32BitPlugins() = 0;
    virtual bool isRememberMeEnabled() = 0;
    virtual void setRememberMeEnabled(bool enabled) = 0;
    virtual juce::Rectangle<int> getWindowBounds() = 0;
    virtual void setWindowBounds(juce::Rectangle<int> bounds) = 0;
    virtual bool isAdminPanelShown() = 0;
    virtual void setAdminPanelShown(bool shown) = 0;
    virtual bool getSkipUpdates() = 0;
    virtual void setSkipUpdates(bool skip) = 0;
    virtual void setAdminData(const juce::String& key, const juce::String& value) = 0;
    virtual juce::String getAdminData(const juce::String& key) = 0;
    virtual bool isHelloDone() = 0;
    virtual bool hasLibraryData() = 0;
    virtual bool isUpdateRequired() = 0;
    // Blocks while it reads sample-container headers.
    virtual bool librariesNeedOptimising(const std::vector<qwcore::OwnedLibrary>& libraries) = 0;
    virtual void optimiseLibraries(const std::vector<qwcore::OwnedLibrary>& libraries,
                                   std::function<void(int, int)> progress,
                                   std::function<void(qwcore::Orvane::VeltraneOptimiseResult)> done) = 0;
    virtual bool isCloudFrontCdn() = 0;
    virtual void setCdn(int index) = 0;
    virtual int getCrashReportConsent() = 0;
    virtual void setCrashReportConsent(bool consent) = 0;
    virtual juce::String getCrashReportGuid() = 0;
    virtual void regenerateCrashReportGuid() = 0;
    virtual void hello(std::function<void(qwcore::HelloResponse)> callback) = 0;
    virtual std::future<bool> isAdmin() = 0;
    virtual bool hasLoginToken() = 0;
    virtual bool isLoggedIn() = 0;
    virtual qwcore::Tasks::AssessInstallLocationResponse assessInstallLocation(const qwcore::OwnedLibrary& library,
                                                                               const Path& location) = 0;
    virtual qwcore::Tasks::AssessInstallLocationResponse
    assessInstallLocations(const std::vector<std::uint64_t>& libraryVersionIds, const Path& location) = 0;
    virtual void loginFromToken(std::function<void(qwcore::SimpleResponse)> callback, bool refresh) = 0;
    virtual void login(const juce::String& email, const juce::String& password,
                       std::function<void(qwcore::SimpleResponse)> callback, bool refresh) = 0;
    virtual void logout() = 0;
    virtual std::shared_ptr<qwcore::HdFolderBuilder>
    makeHdFolderBuilder(std::uint64_t mapId, const Path& source, const Path& destination,
                        qwcore::HdFolderBuilder::CopyOrRename mode) = 0;
    virtual std::shared_ptr<qwcore::PreparePayload>
    makePreparePayload(std::uint64_t libraryId, const juce::String& versionNumber, const Path& libraryFolder) = 0;
    virtual std::shared_ptr<qwcore::SelfUpdate> makeSelfUpdate(const qwcore::AppUpdate& update) = 0;
    virtual void pauseDownload(std::uint64_t libraryVersionId) = 0;
    virtual void refreshLibraries(std::function<void()> callback) = 0;
    virtual void relocateLibrary(const qwcore::OwnedLibrary& library, const Path& destination) = 0;
    virtual void repairLibrary(const qwcore::OwnedLibrary& library, const Path& location, bool fullRepair) = 0;
    virtual void resetLibrary(const qwcore::OwnedLibrary& library, bool resettable) = 0;
    virtual void resumeDownload(std::uint64_t libraryVersionId) = 0;
    virtual void setInstallLocation(const qwcore::OwnedLibrary& library, const Path& location,
                                    std::function<void(qwcore::SetInstallLocationResponse)> callback) = 0;
    // One listener at a time: a new one replaces the old, which is never called again.
    virtual void setLibraryStatusUpdateCallback(std::uint64_t intervalMs, StatusCallback callback) = 0;
    virtual void startDownload(const qwcore::OwnedLibrary& library, qwcore::DownloadType type) = 0;
    virtual void runAsync(std::function<void()> job) = 0;
    virtual std::string getStaticContentUrl() = 0;
};
