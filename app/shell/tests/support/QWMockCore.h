#pragma once

#include "app/shell/QuarrowInterface.h"
#include "qwcore/selfupdate/SelfUpdateTrigger.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// A core that needs neither the core service nor a store: it answers from canned records and flags, is
// steered by command-line options, and feeds the status listener a simulated download progress from a
// thread of its own, so that screens can be exercised on their own. Test builds only.
//
// Options count only when the arguments hold "--mockMode" ("--firstItem" always counts); an option's value
// is the argument after it, empty when the option is last:
//   --mockIsGreeted, --mockIsAdmin, --mockIsLoggedIn, --requiresUpdate, --mockNoContent,
//   --mockIncludeWizard (every folder becomes the working folder), --mockPreviousEmail,
//   --mockAdminPanel true|..., --mockSkipUpdates true|..., --helloResponse true|false|update,
//   --firstItem orvaneNeedsUpdate|orvaneInstalled|orvaneNotinstalled|orvaneNotinstalledHDD|orvaneNoImage
class QWMockCore : public QuarrowInterface, public qwcore::SelfUpdateTrigger
{
public:
    // The mock's test account and fixed addresses. Obviously fake: nothing here reaches a real account.
    struct Settings
    {
        juce::String accountEmail;
        juce::String accountPassword;
        juce::String previousEmail;
        std::string staticContentUrl;
    };
    static const Settings settings;

    QWMockCore();
    explicit QWMockCore(const juce::StringArray& arguments);
    // Stops the progress thread and waits for it.
    ~QWMockCore() override;

    QWMockCore(const QWMockCore&) = delete;
    QWMockCore& operator=(const QWMockCore&) = delete;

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

    // The self-update trigger of the jobs made by makeSelfUpdate: installs nothing.
    void install(const VACore::Filesystem::Path& application) override;

    // The simulated download percentage that the status listener receives.
    double getSimulatedProgress() const { return progress.load(); }

private:
    void addFirstItem(const juce::String& kind);
    void addCannedProducts();
    void applyOptions(const juce::StringArray& arguments);
    void startProgressThread();
    void runProgress();
    std::optional<Path>* pluginPathSlot(qwcore::PluginType type, bool is32Bit);

    std::optional<Path> contentPath;
    // VST 32-bit, VST 64-bit, VST3 32-bit, VST3 64-bit.
    std::optional<Path> pluginPaths[4];
    std::atomic<bool> stopRequested{ false };
    int crashReportConsent = 1;
    bool admin = false;
    bool loggedIn = false;
    bool greeted = false;
    bool updateRequired = false;
    bool libraryData = true;
    bool cloudFront = true;
    std::atomic<bool> downloadStarted{ false };
    std::atomic<bool> paused{ false };
    std::atomic<bool> rememberMe{ false };
    std::atomic<bool> adminPanel{ false };
    std::atomic<bool> skipUpdates{ false };
    std::atomic<double> progress{ 0.0 };
    juce::String emailAddress;
    std::vector<OwnedProduct> products;
    // Replacing the listener waits for a call of the old one in progress, so a replaced listener is never
    // called again once the replacement returns.
    std::mutex listenerMutex;
    StatusCallback statusListener;
    std::shared_ptr<qwcore::Tasks::AssessInstallLocationResponse> cannedAssessment;
    std::shared_ptr<qwcore::SetInstallLocationResponse> cannedInstallLocationReply;
    std::shared_ptr<qwcore::HelloResponse> cannedHello;
    // The progress thread sleeps on this so the destructor need not wait out a whole second.
    std::mutex sleepMutex;
    std::condition_variable wake;
    std::thread progressThread;
};
