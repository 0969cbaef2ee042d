#pragma once

#include "app/shell/QuarrowInterface.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qwcore
{
class App;
class PropertiesMap;
} // namespace qwcore

// The core interface over the core service's facade. Most calls go straight to the facade; of its own it
// keeps the settings the screens set through the interface, a two-thread pool for the screens' background
// work, the grouping of owned libraries into products, and the optimisation runs.
class QuarrowCore : public QuarrowInterface
{
public:
    // Starts the core service with the user interface's version text.
    explicit QuarrowCore(const std::string& uiVersion);
    // Over a core started elsewhere (tests give it a core whose secrets stay in memory).
    explicit QuarrowCore(std::unique_ptr<qwcore::App> coreToUse);
    // Stops the background work (a second at most for running jobs), then the core.
    ~QuarrowCore() override;

    QuarrowCore(const QuarrowCore&) = delete;
    QuarrowCore& operator=(const QuarrowCore&) = delete;

    void setApiEndpoint(const qwcore::Http::Endpoint& endpoint) override;
    qwcore::OwnedLibrary getOwnedLibrary(std::uint64_t libraryVersionId) override;
    std::vector<qwcore::OwnedLibrary> getOwnedLibraries() override;
    std::vector<OwnedProduct> getOwnedProducts() override;
    juce::String getEmailAddress() override;
    Path getDefaultContentPath() override;
    std::optional<Path> getContentPath() override;
    Path getSettingsFolder() override;
    void setContentPath(const Path& path) override;
    Path getDefaultPluginPath(qwcore::PluginType type, bool is32Bit) override;
    void setPluginPath(qwcore::PluginType type, bool is32Bit, const Path& path) override;
    std::optional<Path> getPluginPath(qwcore::PluginType type, bool is32Bit) override;
    bool supports32BitPlugins() override;
    bool isRememberMeEnabled() override;
    void setRememberMeEnabled(bool enabled) override;
    juce::Rectangle<int> getWindowBounds() override;
    void setWindowBounds(juce::Rectangle<int> bounds) override;
    bool isAdminPanelShown() override;
    void setAdminPanelShown(bool shown) override;
    bool getSkipUpdates() override;
    void setSkipUpdates(bool skip) override;
    void setAdminData(const juce::String& key, const juce::String& value) override;
    juce::String getAdminData(const juce::String& key) override;
    bool isHelloDone() override;
    bool hasLibraryData() override;
    bool isUpdateRequired() override;
    bool librariesNeedOptimising(const std::vector<qwcore::OwnedLibrary>& libraries) override;
    void optimiseLibraries(const std::vector<qwcore::OwnedLibrary>& libraries, std::function<void(int, int)> progress,
                           std::function<void(qwcore::Orvane::VeltraneOptimiseResult)> done) override;
    bool isCloudFrontCdn() override;
    void setCdn(int index) override;
    int getCrashReportConsent() override;
    void setCrashReportConsent(bool consent) override;
    juce::String getCrashReportGuid() override;
    void regenerateCrashReportGuid() override;
    void hello(std::function<void(qwcore::HelloResponse)> callback) override;
    std::future<bool> isAdmin() override;
    bool hasLoginToken() override;
    bool isLoggedIn() override;
    qwcore::Tasks::AssessInstallLocationResponse assessInstallLocation(const qwcore::OwnedLibrary& library,
                                                                       const Path& location) override;
    qwcore::Tasks::AssessInstallLocationResponse
    assessInstallLocations(const std::vector<std::uint64_t>& libraryVersionIds, const Path& location) override;
    void loginFromToken(std::function<void(qwcore::SimpleResponse)> callback, bool refresh) override;
    void login(const juce::String& email, const juce::String& password,
               std::function<void(qwcore::SimpleResponse)> callback, bool refresh) override;
    void logout() override;
    std::shared_ptr<qwcore::HdFolderBuilder> makeHdFolderBuilder(std::uint64_t mapId, const Path& source,
                                                                 const Path& destination,
                                                                 qwcore::HdFolderBuilder::CopyOrRename mode) override;
    std::shared_ptr<qwcore::PreparePayload>
    makePreparePayload(std::uint64_t libraryId, const juce::String& versionNumber, const Path& libraryFolder) override;
    std::shared_ptr<qwcore::SelfUpdate> makeSelfUpdate(const qwcore::AppUpdate& update) override;
    void pauseDownload(std::uint64_t libraryVersionId) override;
    void refreshLibraries(std::function<void()> callback) override;
    void relocateLibrary(const qwcore::OwnedLibrary& library, const Path& destination) override;
    void repairLibrary(const qwcore::OwnedLibrary& library, const Path& location, bool fullRepair) override;
    void resetLibrary(const qwcore::OwnedLibrary& library, bool resettable) override;
    void resumeDownload(std::uint64_t libraryVersionId) override;
    void setInstallLocation(const qwcore::OwnedLibrary& library, const Path& location,
                            std::function<void(qwcore::SetInstallLocationResponse)> callback) override;
    void setLibraryStatusUpdateCallback(std::uint64_t intervalMs, StatusCallback callback) override;
    void startDownload(const qwcore::OwnedLibrary& library, qwcore::DownloadType type) override;
    void runAsync(std::function<void()> job) override;
    std::string getStaticContentUrl() override;

private:
    // One optimisation run: a pool of its own, so that neither a library refresh nor a new product list
    // drops its jobs (which would leave its caller without an answer and the machine kept awake), and so
    // that the run, which empties its pool when it ends, never drops anybody else's work.
    struct OptimiseRun
    {
        juce::ThreadPool pool{ 2 };
        std::atomic<bool> finished{ false };
    };

    // The login check of the core's guarded calls: its hello and update guards, then "Login first".
    void requireLoggedIn();
    bool libraryNeedsOptimising(const qwcore::OwnedLibrary& library, const qwcore::PropertiesMap& properties);
    // Frees the pools of runs that have answered and whose jobs have all returned.
    void releaseFinishedRuns();

    std::unique_ptr<qwcore::App> core;
    juce::ThreadPool pool{ 2 };
    std::mutex refreshLock;
    std::mutex runsMutex;
    std::vector<std::unique_ptr<OptimiseRun>> optimiseRuns;
};
