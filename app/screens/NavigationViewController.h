#pragma once

#include "app/screens/HomeNavigation.h"
#include "app/shell/HomeScreen.h"
#include "app/shell/QWViewControllerBase.h"

#include "qwcore/library/LibraryDownloaderStatus.h"
#include "qwcore/library/OwnedLibrary.h"
#include "vacore/Filesystem/Path.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class AlertDialogue;
class ConfirmationDialog;
class HDDBuilderViewController;
class LoginController;
class OnboardingController;
class OnboardingPage;
class QWInstallerBase;
class SentryConsentController;

namespace Orvane
{
class SVGComboBox;
class SVGFlexBox;
class SVGLabel;
} // namespace Orvane

// The home screen: the window's header (tab menu, search field, e-mail label, admin highlight) over a content
// area that shows the page of the selected tab. It forwards the search text to the page, carries out the
// application's Logout and Refresh commands, hands the core's periodic library status to the product list and
// the shown page, and offers the admin tab to administrators who switched the admin panel on. It also puts the
// login, first-run and crash-report consent screens over the home view, and reads the application's links
// ("veltraneaudio://...") to install libraries, offer a reset, open the admin tools or show a tab.
// Message thread only; core answers and status reports are posted back and dropped once the screen has gone.
class NavigationViewController : public QWViewControllerBase,
                                 public HomeScreen,
                                 public HomeNavigation,
                                 public juce::ApplicationCommandManagerListener
{
public:
    struct NavigationTab
    {
        juce::String title;
        juce::String id;
        std::shared_ptr<Controller> page;
        bool hidden = false;
    };

    // A default folder offered by a first-run page, and whether the page had to create it.
    struct DefaultFolder
    {
        juce::String path;
        bool created = false;
    };

    // A link's request, read from its query.
    struct DeepLinkRequest
    {
        juce::String screenId;
        std::int64_t orderId = -1;
        std::vector<std::int64_t> libraryIds;
        std::vector<std::uint32_t> mapIds;
    };

    explicit NavigationViewController(QuarrowContext& context);
    ~NavigationViewController() override;

    // HomeNavigation
    bool showTab(const juce::String& id) override;
    void showTabController(std::shared_ptr<Controller> page) override;
    void updateAdminTab() override;

    void repopulate() override;
    void didSelectSetting(const juce::String& text);
    void updateEmailLabel();

    void applicationCommandInvoked(const juce::ApplicationCommandTarget::InvocationInfo& info) override;
    void applicationCommandListChanged() override {}

    // HomeScreen
    Controller& getController() override { return *this; }

    // Sign-in, first run and consent.
    void showLoginView(bool animate) override;
    void hideLoginView(bool animate) override;
    bool showOnboardingController() override;
    bool showSentryConsentController();
    static void createDefaultDirectory(DefaultFolder& folder);
    static juce::File nearestExistingFolder(const juce::String& path);

    // Links.
    bool handleUrlArguments(const juce::String& text) override;
    static DeepLinkRequest readDeepLinkRequest(const juce::URL& url);
    bool showOrderScreen(const juce::String& screenId, std::int64_t orderId,
                         const std::vector<std::int64_t>& libraryIds);
    bool downloadAllKilnLibraries(const juce::String& screenId);
    void installLibraries(const std::vector<qwcore::OwnedLibrary>& libraries);
    void resetLibrary(const qwcore::OwnedLibrary& library, std::function<void()> then);
    void showResetLibraryError(const juce::String& message);
    void presentHDDBuilder(const std::vector<std::uint32_t>& mapIds);
    void presentPayloadBuilder(const std::vector<std::int64_t>& libraryIds);

    // What tests and the window look at.
    const std::vector<NavigationTab>& getTabs() const { return tabs; }
    std::shared_ptr<Controller> getCurrentPage() const { return currentPage; }
    // The tab button the tab menu's radio group has selected, by control URL.
    juce::String getSelectedTabURL() const;
    const juce::String& getSearchText() const { return searchText; }
    const juce::String& getHeldDeepLink() const { return heldDeepLink; }
    Orvane::SVGFlexBox* getTabMenu() const { return tabMenu; }
    Orvane::SVGLabel* getEmailLabel() const { return emailLabel; }
    Orvane::SVGLabel* getSearchField() const { return searchField; }
    juce::Component* getSearchArea() const { return searchArea; }
    juce::Component* getAdminHighlight() const { return adminHighlight; }
    juce::Component* getContentView() const { return contentView; }
    LoginController* getLoginController() const { return loginController.get(); }
    OnboardingController* getOnboardingController() const { return onboardingController.get(); }
    SentryConsentController* getSentryConsentController() const { return sentryConsentController.get(); }
    ConfirmationDialog* getResetDialogue() const { return resetDialogue.get(); }
    AlertDialogue* getResetErrorAlert() const { return resetErrorAlert.get(); }
    std::shared_ptr<QWInstallerBase> getInstaller() const { return installer; }
    std::shared_ptr<QWInstallerBase> getHddBuilder() const { return hddBuilderScreen; }
    std::shared_ptr<QWInstallerBase> getPayloadBuilder() const { return payloadBuilder; }
    const std::vector<std::shared_ptr<OnboardingPage>>& getOnboardingPages() const { return onboardingPages; }

private:
    void setupTabMenu();
    void addTab(const juce::String& titleKey, const juce::String& id,
                const std::function<std::shared_ptr<Controller>()>& makePage, bool hidden);
    void rebuildTabMenu();
    void selectTabAtIndex(int index);
    void showDefaultTab();
    void placeInContentView(Controller& page);
    NavigationTab* findTab(const juce::String& id);
    void queueAdminCheck();
    void adminCheckAnswered(bool shown);
    void setupSearchField();
    void setupSettingsMenu();
    void setupQWStatusListener();
    // Takes every status report the core's status thread has gathered since the last time.
    void libraryStatusesArrived();
    void libraryStatusArrived(std::uint64_t libraryVersionId, const qwcore::LibraryDownloaderStatus& status);
    void resetMainMenu();
    bool isSignedIn() const;
    void signInSucceeded();
    void dispatchDeepLink(const DeepLinkRequest& request);
    // Waits for the core's administrator answer off the message thread, then runs `then` with it here.
    void whenAdmin(std::function<void()> then);
    void resetFinished(const qwcore::OwnedLibrary& library, const std::function<void()>& then, bool failed,
                       const juce::String& error);

    // Where the core's status thread leaves the reports that changed, for one message at a time to take.
    struct StatusMailbox;
    std::shared_ptr<StatusMailbox> statusMailbox;
    std::vector<NavigationTab> tabs;
    std::shared_ptr<Controller> currentPage;
    juce::Component* contentView = nullptr;
    Orvane::SVGFlexBox* tabMenu = nullptr;
    juce::Component* adminHighlight = nullptr;
    juce::Component* searchArea = nullptr;
    Orvane::SVGLabel* searchField = nullptr;
    Orvane::SVGComboBox* settingsButton = nullptr;
    Orvane::SVGLabel* emailLabel = nullptr;
    juce::String searchText;
    juce::String heldDeepLink;
    // The tab a link is showing while the link is being acted on; the refresh at its end keeps it.
    juce::String tabNamedByLink;

    std::unique_ptr<LoginController> loginController;
    std::shared_ptr<OnboardingController> onboardingController;
    std::vector<std::shared_ptr<OnboardingPage>> onboardingPages;
    std::unique_ptr<SentryConsentController> sentryConsentController;
    std::unique_ptr<ConfirmationDialog> resetDialogue;
    std::unique_ptr<AlertDialogue> resetErrorAlert;
    std::shared_ptr<QWInstallerBase> installer;
    std::shared_ptr<HDDBuilderViewController> hddBuilder;
    std::shared_ptr<QWInstallerBase> hddBuilderScreen;
    std::shared_ptr<QWInstallerBase> payloadBuilder;
    bool resetRunning = false;
    // Set while the sign-in sequence runs the loading view's end, right after it repopulated.
    bool signInRepopulated = false;
};
