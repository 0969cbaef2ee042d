/*
 * Drives the home screen against a mocked core and checks its tabs, search, sign-in, first-run
 * pages, status reports and links. The Home fixture keeps the core's answers in members that the
 * mock reads at the time of each call, so a test changes a member and then calls the screen to
 * make it look again. Answers and reports that come from other threads reach the screen through
 * the message loop, which is why many checks wait or let the loop run first. Install screens come
 * from a recording factory that notes which libraries were asked for. The last two tests call
 * static helpers of the screen and need no fixture.
 */
#include "app/admin/HDDBuilderViewController.h"
#include "app/context/AppScreenFactory.h"
#include "app/screens/DownloadsViewController.h"
#include "app/screens/LoginController.h"
#include "app/screens/NavigationViewController.h"
#include "app/screens/OB_LocationSelector.h"
#include "app/screens/OnboardingController.h"
#include "app/screens/PreferencesController.h"
#include "app/screens/ProductCell.h"
#include "app/screens/ProductStateController.h"
#include "app/screens/ProductsIndexViewController.h"
#include "app/screens/QWInstallerBase.h"
#include "app/screens/tests/gui/ScreenContext.h"
#include "app/shell/AlertDialogue.h"
#include "app/shell/ConfirmationDialog.h"
#include "app/shell/QuarrowMenu.h"
#include "app/shell/SentryConsentController.h"

#include "app/shell/tests/gui/ShellViews.h"
#include "app/shell/tests/support/MockQuarrowInterface.h"
#include "app/shell/tests/support/ProductRecords.h"
#include "orvane/svg/SVGControlTree.h"
#include "orvane/widgets/RotaryDial.h"
#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGComboBox.h"
#include "orvane/widgets/SVGFlexBox.h"
#include "orvane/widgets/SVGLabel.h"
#include "testsupport/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

using ScreenTesting::click;
using ScreenTesting::waitFor;
using testing::_;
using testing::NiceMock;
using testing::Return;

namespace
{
namespace fs = std::filesystem;
using Path = QuarrowInterface::Path;

// The future is ready when it is returned, so asking it never blocks. A future can be read once,
// so the mocks make a new one for each call.
std::future<bool> answered(bool value)
{
    std::promise<bool> promise;
    promise.set_value(value);
    return promise.get_future();
}

// An install screen as the factory hands it out: a plain view, and the handlers the home screen gave it.
class RecordingInstaller : public QWInstallerBase
{
public:
    explicit RecordingInstaller(QuarrowContext& context) : QWInstallerBase(context)
    {
        // The view gets its size before it is handed over, because ownership moves to the
        // controller with installView.
        auto view = std::make_unique<juce::Component>();
        view->setSize(400, 300);
        installView(std::move(view));
    }
    // These run the handlers that the home screen set on the install screen, so a test can end an
    // install without a real one.
    void cancel() { cancelHandler(); }
    void complete() { completionHandler({}); }
};

// A page that records the status reports it is given.
class RecordingPage : public QWViewControllerBase
{
public:
    explicit RecordingPage(QuarrowContext& context) : QWViewControllerBase(context)
    {
        auto view = std::make_unique<juce::Component>();
        view->setSize(400, 300);
        installView(std::move(view));
    }
    // Both lists grow by one for each report, so the same index in each belongs to the same report
    // until a test clears one of them.
    void libraryStatusChanged(std::uint64_t id, const qwcore::LibraryDownloaderStatus& status) override
    {
        seen.push_back(id);
        percents.push_back(status.downloadPercent);
    }
    std::vector<std::uint64_t> seen;
    std::vector<double> percents;
};

// The application's factory (the admin screens are real), with recorded install screens.
class TestFactory : public AppScreenFactory
{
public:
    std::shared_ptr<QWInstallerBase> makeBasicInstaller(QuarrowContext& context,
                                                        const qwcore::OwnedLibrary& library) override
    {
        return record(context, "basic", { library });
    }
    std::shared_ptr<QWInstallerBase> makeMultiInstaller(QuarrowContext& context,
                                                        const std::vector<qwcore::OwnedLibrary>& libraries) override
    {
        return record(context, "multi", libraries);
    }

    // Screen kind and library ids for each install asked for; tests clear it before a link to see
    // that link's calls alone.
    std::vector<std::pair<std::string, std::vector<std::uint64_t>>> calls;
    // Weak, so that the factory does not keep a screen alive: lock gives it back only while
    // someone else, here the home screen, still holds it.
    std::weak_ptr<RecordingInstaller> last;

private:
    std::shared_ptr<QWInstallerBase> record(QuarrowContext& context, const std::string& screen,
                                            const std::vector<qwcore::OwnedLibrary>& libraries)
    {
        std::vector<std::uint64_t> ids;
        for (const auto& library : libraries)
            ids.push_back(library.library_id);
        // The call is noted before the screen is built, and last is replaced each time, so it
        // refers to the newest install screen.
        calls.emplace_back(screen, ids);
        auto made = std::make_shared<RecordingInstaller>(context);
        last = made;
        return made;
    }
};

// Registers the application's two commands, as the application object does, so that the menu can show them.
class Commands : public juce::ApplicationCommandTarget
{
public:
    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands(juce::Array<juce::CommandID>& ids) override
    {
        // The menu takes its items from the command manager, so without this registration
        // accountMenu would have no names to read.
        ids.add(QuarrowMenu::logoutCommand);
        ids.add(QuarrowMenu::refreshCommand);
    }
    void getCommandInfo(juce::CommandID id, juce::ApplicationCommandInfo& info) override
    {
        // Anything but the logout id is named Refresh, which is enough for the two ids registered
        // above.
        info.setInfo(id == QuarrowMenu::logoutCommand ? "Logout" : "Refresh", {}, "Account", 0);
    }
    bool perform(const InvocationInfo&) override { return true; }
};

// Library 1 gets the id 101 (100 * 1 + 1), the number under which the status test reports and
// looks it up. The order id defaults to 1, so tests without order links can ignore it.
qwcore::OwnedLibrary record(std::uint64_t libraryId, const char* title, bool installed, bool kiln = false,
                            std::uint64_t orderId = 1)
{
    auto library =
        testsupport::makeLibrary({ 100 * libraryId + 1, libraryId, 1, installed, title, 1000, kiln, libraryId, title });
    library.order_id = orderId;
    library.sampler = 20;
    return library;
}

// A product with exactly one library, so a product in the grid stands for one library in these
// tests.
OwnedProduct product(const qwcore::OwnedLibrary& library)
{
    OwnedProduct made;
    made.setLibraries({ library });
    return made;
}

// Searches depth first and returns the first match, or null for a null root or when the field is
// not there yet, so it can be polled while a screen is still being filled.
juce::Component* findMapIdField(juce::Component* root)
{
    if (root == nullptr)
        return nullptr;
    for (auto* child : root->getChildren())
    {
        if (child->getComponentID() == "userMapID")
            return child;
        if (auto* found = findMapIdField(child))
            return found;
    }
    return nullptr;
}

// True only for a direct child of the home view. It says nothing about visibility, which a fading
// view may gain later.
bool isShownOver(juce::Component* view, juce::Component* home)
{
    return view != nullptr && view->getParentComponent() == home;
}

// Builds the mocked core and the context but not the screen, so that a test can change the answers
// before it calls open.
class Home : public testing::Test
{
protected:
    Home()
    {
        context->svgManager->registerClass<Orvane::RotaryDial>();
        context->svgManager->registerClass<Orvane::ProductCell>();
        context->screenFactory = factory;
        context->showLoading = [this](bool) { ++loadingShown; };
        context->loadingFinished = [this] { ++loadingFinished; };
        context->menu->getCommandManager()->registerAllCommandsForTarget(&commands);

        // One flag answers both questions, so the mock is either greeted and signed in or neither.
        // The lambdas read the member at each call; a Return would fix the value given here.
        ON_CALL(*core, isHelloDone()).WillByDefault([this] { return signedIn.load(); });
        ON_CALL(*core, isLoggedIn()).WillByDefault([this] { return signedIn.load(); });
        ON_CALL(*core, isAdmin()).WillByDefault([] { return answered(false); });
        ON_CALL(*core, isAdminPanelShown()).WillByDefault([this] { return adminPanel.load(); });
        ON_CALL(*core, getEmailAddress()).WillByDefault(Return("user@example.com"));
        ON_CALL(*core, getCrashReportConsent()).WillByDefault([this] { return consent.load(); });
        // The content folder is created at the end of this constructor, while the VST folder is
        // only named. That is enough for no first-run page to be due.
        ON_CALL(*core, getContentPath()).WillByDefault([this] {
            return std::optional<Path>(Path(folders.path() / "content"));
        });
        ON_CALL(*core, getPluginPath(_, _)).WillByDefault([this](qwcore::PluginType, bool) {
            return std::optional<Path>(Path(folders.path() / "vst"));
        });
        ON_CALL(*core, getOwnedProducts()).WillByDefault([this] { return products; });
        // Keeps the screen's callback, so that the tests can play the core's status thread and
        // report whatever they like.
        ON_CALL(*core, setLibraryStatusUpdateCallback(_, _))
            .WillByDefault([this](std::uint64_t interval, QuarrowInterface::StatusCallback callback) {
                statusInterval = interval;
                statusCallback = std::move(callback);
            });
        ON_CALL(*core, refreshLibraries(_)).WillByDefault([this](std::function<void()> done) {
            ++refreshes;
            // The core answers on a thread of its own.
            std::thread(std::move(done)).join();
        });
        fs::create_directories(folders.path() / "content");
    }

    ~Home() override
    {
        // Answers still held are given before the screen goes, so that nothing is left waiting for
        // them. The loop then runs while the fixture's members still exist.
        answerAll(false);
        home.reset();
        Orvane::Testing::runMessageLoopFor(20);
    }

    void open() { home = std::make_unique<NavigationViewController>(*context); }

    // The store's administrator answers, held until the test gives them.
    std::future<bool> lateAnswer()
    {
        // The mock may be asked on a background thread, hence the lock. The vector may move its
        // promises when it grows; the futures already handed out stay valid because they refer to
        // the shared state.
        std::lock_guard lock(answersMutex);
        pendingAnswers.emplace_back();
        return pendingAnswers.back().get_future();
    }
    void answerAll(bool admin)
    {
        std::lock_guard lock(answersMutex);
        // Answers just the questions asked so far; a later one waits for the next call. The list
        // is cleared because setting the same promise twice would throw.
        for (auto& answer : pendingAnswers)
            answer.set_value(admin);
        pendingAnswers.clear();
    }

    juce::String selectedTabURL() const { return home->getSelectedTabURL(); }
    std::shared_ptr<Controller> pageOf(const juce::String& id) const
    {
        // Compares the id exactly, unlike showTab, which ignores case. A tab that is not there
        // gives null, so tests compare against ids written as the screen holds them.
        for (const auto& tab : home->getTabs())
            if (tab.id == id)
                return tab.page;
        return nullptr;
    }
    ProductsIndexViewController* grid(const juce::String& id) const
    {
        // Null when the tab is missing or its page is not a product grid; shownNames needs a tab
        // that has one.
        return dynamic_cast<ProductsIndexViewController*>(pageOf(id).get());
    }
    juce::StringArray shownNames(const juce::String& id) const
    {
        juce::StringArray names;
        for (const auto& shown : grid(id)->getProducts())
            names.add(shown.getName());
        return names;
    }
    juce::StringArray accountMenu() const
    {
        juce::StringArray items;
        // Asks for the menu anew at each call, so the result follows the present sign-in state.
        const auto menu = context->menu->getMenuForIndex(0, "Account");
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            items.add(it.getItem().text);
        return items;
    }
    void typeSearch(const juce::String& text)
    {
        auto* field = home->getSearchField();
        ASSERT_NE(field, nullptr);
        // The label has a text editor only while it is being edited, so the editor is opened
        // first. The second argument of setText sends the change message, and the loop run
        // afterwards delivers it to the search.
        field->showEditor();
        auto* editor = field->getCurrentTextEditor();
        ASSERT_NE(editor, nullptr);
        editor->setText(text, true);
        Orvane::Testing::runMessageLoopFor(20);
    }

    // The screen is declared last and so is destroyed first, before the context and core it was
    // built on. NiceMock keeps quiet about calls that a test sets no expectation for.
    std::shared_ptr<NiceMock<MockQuarrowInterface>> core = std::make_shared<NiceMock<MockQuarrowInterface>>();
    std::unique_ptr<ShellTesting::MockContext> context = ScreenTesting::makeContext(core);
    std::shared_ptr<TestFactory> factory = std::make_shared<TestFactory>();
    Commands commands;
    testsupport::TempFolder folders;
    // Atomic because the mock's answers may be read on another thread while the test changes them.
    std::atomic<bool> signedIn{ true };
    std::atomic<bool> adminPanel{ false };
    // 1 is given, 0 is refused and -1 is not answered yet; the last one brings up the consent
    // screen after a sign-in.
    std::atomic<int> consent{ 1 };
    std::vector<OwnedProduct> products;
    std::uint64_t statusInterval = 0;
    QuarrowInterface::StatusCallback statusCallback;
    int refreshes = 0;
    int loadingShown = 0;
    int loadingFinished = 0;
    std::mutex answersMutex;
    std::vector<std::promise<bool>> pendingAnswers;
    std::unique_ptr<NavigationViewController> home;
};
} // namespace

// Looks tabs up by name, first without and then with the admin tab, and checks that a refused name
// leaves the shown page alone.
TEST_F(Home, TabsAreFoundWithoutRegardToCaseAndTheAdminTabOnlyWhenShown)
{
    products = { product(record(1, "Alpha", false)) };
    open();
    EXPECT_EQ(home->getTabMenu()->getNumCells(), 4);

    EXPECT_TRUE(home->showTab("KILN"));
    EXPECT_EQ(home->getCurrentPage(), pageOf("kiln"));
    EXPECT_EQ(selectedTabURL(), "/HomeView/tabMenu/1");

    // Here "admin" is refused because its tab does not exist yet, and the empty text must not
    // match a tab by accident.
    for (const auto* refused : { "nothing", "admin", "" })
    {
        EXPECT_FALSE(home->showTab(refused)) << refused;
        EXPECT_EQ(home->getCurrentPage(), pageOf("kiln")) << refused;
    }

    // An administrator with the admin panel switched on: the tab is the fifth button.
    ON_CALL(*core, isAdmin()).WillByDefault([] { return answered(true); });
    adminPanel = true;
    // The screen asks the core again here, and the answer comes back through the message loop, so
    // the fifth tab has to be waited for.
    home->repopulate();
    ASSERT_TRUE(waitFor([&] { return home->getTabMenu()->getNumCells() == 5; }));
    EXPECT_TRUE(home->getAdminHighlight()->isVisible());
    EXPECT_EQ(home->getTabMenu()->getCell(4)->getTitle(), "Admin");
    EXPECT_EQ(home->getTabMenu()->getCell(4)->getDescription(), "Open Admin Page");
    ASSERT_NE(pageOf("admin"), nullptr);
    EXPECT_TRUE(home->showTab("admin"));
    EXPECT_EQ(selectedTabURL(), "/HomeView/tabMenu/4");
    EXPECT_EQ(home->getCurrentPage(), pageOf("admin"));
    EXPECT_FALSE(home->getSearchArea()->isVisible());

    // A click on a tab button shows its page.
    click(home->getTabMenu()->getCell(2));
    EXPECT_EQ(home->getCurrentPage(), pageOf("downloads"));
}

// The privileges answer arrives after the user has moved to another tab. Rebuilding the tab row
// must not throw the user back to the first page.
TEST_F(Home, ALateAdminAnswerRebuildsTheTabsAndKeepsTheShownPage)
{
    ON_CALL(*core, isAdmin()).WillByDefault([this] { return lateAnswer(); });
    adminPanel = true;
    open();
    ASSERT_TRUE(home->showTab("downloads"));
    EXPECT_EQ(home->getTabMenu()->getNumCells(), 4);

    // Until here the question is open and the screen shows four tabs, so the fifth can come only
    // from this answer.
    answerAll(true);
    ASSERT_TRUE(waitFor([&] { return home->getTabMenu()->getNumCells() == 5; }));
    EXPECT_EQ(home->getCurrentPage(), pageOf("downloads"));
    EXPECT_EQ(selectedTabURL(), "/HomeView/tabMenu/2");
    // The buttons are made anew with the tabs, so the new downloads button must be marked as
    // selected again.
    EXPECT_TRUE(dynamic_cast<juce::Button*>(home->getTabMenu()->getCell(2))->getToggleState());

    // The preferences page switches the admin panel off and on again: the preferences tab stays selected.
    ASSERT_TRUE(home->showTab("preference"));
    adminPanel = false;
    home->updateAdminTab();
    EXPECT_EQ(home->getTabMenu()->getNumCells(), 4);
    adminPanel = true;
    // No new answer is given between the switches, and the tab is back at once, so the screen must
    // use the administrator answer it already has.
    home->updateAdminTab();
    EXPECT_EQ(home->getTabMenu()->getNumCells(), 5);
    EXPECT_EQ(home->getCurrentPage(), pageOf("preference"));
    EXPECT_EQ(selectedTabURL(), "/HomeView/tabMenu/3");
}

// An administrator switching the admin panel on or off in the settings sees the admin band follow at once.
TEST_F(Home, TheAdminBandFollowsTheAdminPanelSwitch)
{
    ON_CALL(*core, isAdmin()).WillByDefault([] { return answered(true); });
    adminPanel = false;
    open();
    Orvane::Testing::runMessageLoopFor(50); // the store's answer arrives
    ASSERT_TRUE(home->showTab("preference"));
    EXPECT_EQ(home->getTabMenu()->getNumCells(), 4);
    EXPECT_FALSE(home->getAdminHighlight()->isVisible());

    // The loop does not run between the switch and the checks, so the tab and the band must change
    // within updateAdminTab itself.
    adminPanel = true;
    home->updateAdminTab();
    EXPECT_EQ(home->getTabMenu()->getNumCells(), 5);
    EXPECT_TRUE(home->getAdminHighlight()->isVisible());

    adminPanel = false;
    home->updateAdminTab();
    EXPECT_FALSE(home->getAdminHighlight()->isVisible());
}

// Sets sort order and search text on the owned grid and then expects the free-line grid to show
// both, though neither was set there.
TEST_F(Home, TheSearchTextAndTheSortOrderGoWithTheSwitchToTheFreeLine)
{
    products = { product(record(1, "Alpha", false)), product(record(2, "Beta", false)),
                 product(record(3, "Kiln Alpha One", false, true)), product(record(4, "Kiln Alpha Two", false, true)),
                 product(record(5, "Kiln Beta", false, true)) };
    open();
    ASSERT_EQ(home->getCurrentPage(), pageOf("my_products"));
    EXPECT_TRUE(home->getSearchArea()->isVisible());
    // The change reaches the grid through the message loop, so the loop runs before the sort order
    // is read.
    grid("my_products")->getSortBox()->setProperty("selectedItem", "Alphabetically : Z - A");
    Orvane::Testing::runMessageLoopFor(20);
    ASSERT_EQ(grid("my_products")->getSortOrder(), "Alphabetically : Z - A");

    typeSearch("Alpha");
    EXPECT_EQ(home->getSearchText(), "Alpha");
    // The owned grid lists the free-line products too.
    EXPECT_EQ(shownNames("my_products"), juce::StringArray("Kiln Alpha Two", "Kiln Alpha One", "Alpha"));

    ASSERT_TRUE(home->showTab("kiln"));
    EXPECT_EQ(grid("kiln")->getSortOrder(), "Alphabetically : Z - A");
    // The same filter and order on the free line leave two of its three products.
    EXPECT_EQ(shownNames("kiln"), juce::StringArray("Kiln Alpha Two", "Kiln Alpha One"));
}

// Opening the screen already chooses the tab, so the products are set first and the screen is
// built anew for each case. With no products at all it stays on my_products.
TEST_F(Home, RepopulateEndsOnTheFreeLineOnlyWhenItAloneHasProducts)
{
    struct Case
    {
        const char* name;
        std::vector<OwnedProduct> products;
        const char* tab;
    };
    const std::vector<Case> cases{
        { "owned and free",
          { product(record(1, "Alpha", false)), product(record(3, "Kiln One", false, true)) },
          "my_products" },
        { "free line only", { product(record(3, "Kiln One", false, true)) }, "kiln" },
        { "nothing", {}, "my_products" },
    };
    for (const auto& each : cases)
    {
        products = each.products;
        open();
        EXPECT_EQ(home->getCurrentPage(), pageOf(each.tab)) << each.name;
        home.reset();
    }
}

// Takes one screen through signed out, signed in and signed out again, and checks the label, the
// account menu and the login screen at each stage.
TEST_F(Home, TheEmailLabelFollowsTheSignInAndLogoutShowsTheLoginScreen)
{
    signedIn = false;
    open();
    EXPECT_FALSE(home->getEmailLabel()->isVisible());
    EXPECT_EQ(accountMenu(), juce::StringArray("Refresh"));

    signedIn = true;
    home->repopulate();
    EXPECT_TRUE(home->getEmailLabel()->isVisible());
    EXPECT_EQ(home->getEmailLabel()->Orvane::SVGClass::properties["value"].toString(), "user@example.com ");
    EXPECT_EQ(accountMenu(), juce::StringArray("Logout", "Refresh"));

    // The mock's logout must clear the flag itself, as the screen reads the sign-in state from the
    // core again afterwards.
    EXPECT_CALL(*core, logout()).WillOnce([this] { signedIn = false; });
    juce::ApplicationCommandTarget::InvocationInfo logout(QuarrowMenu::logoutCommand);
    home->applicationCommandInvoked(logout);
    ASSERT_NE(home->getLoginController(), nullptr);
    EXPECT_TRUE(isShownOver(home->getLoginController()->getView(), home->getView()));
    EXPECT_TRUE(waitFor([&] { return home->getLoginController()->getView()->isVisible(); })); // faded in
    EXPECT_FALSE(home->getEmailLabel()->isVisible());
    EXPECT_EQ(accountMenu(), juce::StringArray("Refresh"));

    // Signed out, the commands do nothing.
    EXPECT_CALL(*core, logout()).Times(0);
    home->applicationCommandInvoked(logout);
    home->didSelectSetting("Refresh");
    // No loading view was shown at any point in this test, so the refused refresh did not start
    // one either.
    EXPECT_EQ(loadingShown, 0);
}

// Sends reports from another thread, as the core does, and follows one to the stored library and
// to the page, then sends one more after the screen has gone.
TEST_F(Home, EachStatusReportReachesTheProductListThenTheShownPageUntilTheScreenHasGone)
{
    products = { product(record(1, "Alpha", false)) };
    open();
    ASSERT_TRUE(statusCallback);
    EXPECT_EQ(statusInterval, 500u);
    // The page is shared with the test, so its list can still be read after the screen is
    // destroyed.
    auto page = std::make_shared<RecordingPage>(*context);
    home->showTabController(page);

    qwcore::LibraryDownloaderStatus running;
    running.runState = 1;
    running.phase = 5;
    running.bytesDownloaded = 10;
    running.bytesTotal = 100;
    // After the join the report has been handed over but the message thread has not run yet; the
    // waitFor below lets it through.
    std::thread([&] { statusCallback(101, running); }).join();
    ASSERT_TRUE(waitFor([&] { return page->seen.size() == 1; }));
    EXPECT_EQ(page->seen.front(), 101u);
    const auto* stored = context->productState->findLibrary(101);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->status.bytesDownloaded, 10u);

    // A copy, because the core may still hold the callback and use it after the screen has gone.
    // The late call must neither reach the page nor touch the destroyed screen.
    const auto callback = statusCallback;
    home.reset();
    std::thread([&] { callback(101, running); }).join();
    Orvane::Testing::runMessageLoopFor(50);
    EXPECT_EQ(page->seen.size(), 1u);
}

// Checks when a report is passed to the page and when it is dropped: merged while waiting, dropped
// when unchanged, and sent again for a new page, a new list or at every fourth report.
TEST_F(Home, ReportsWaitingTogetherArriveOnceWithTheirLatestAndUnchangedOnesAreNotPassedOn)
{
    open();
    ASSERT_TRUE(statusCallback);
    auto page = std::make_shared<RecordingPage>(*context);
    home->showTabController(page);

    constexpr int libraries = 300;
    // One tick of the core's status thread: every library reported, at that download percentage.
    const auto tick = [&](double percent) {
        std::thread([&] {
            for (std::uint64_t id = 1; id <= libraries; ++id)
            {
                qwcore::LibraryDownloaderStatus status;
                status.runState = 1;
                status.phase = 5;
                status.downloadPercent = percent;
                statusCallback(id, status);
            }
        }).join();
    };
    // Waiting for the expected number alone would miss surplus reports, so the loop runs 50 ms
    // longer before the exact count. With 0 expected the wait ends at once and that pause is the
    // real check.
    const auto settle = [&](RecordingPage& shown, std::size_t expected) {
        EXPECT_TRUE(waitFor([&] { return shown.seen.size() >= expected; }));
        Orvane::Testing::runMessageLoopFor(50);
        EXPECT_EQ(shown.seen.size(), expected);
    };

    // Three ticks before the message thread takes any: each library arrives once, with its last report.
    tick(1.0);
    tick(2.0);
    tick(3.0);
    // Three ticks make 900 reports, but 300 arrive, in the order 1 to 300 and with 3.0 as their
    // percentage; 1.0 and 2.0 were replaced before delivery.
    settle(*page, libraries);
    EXPECT_EQ(page->seen.front(), 1u);
    EXPECT_EQ(page->seen.back(), static_cast<std::uint64_t>(libraries));
    EXPECT_EQ(std::count(page->percents.begin(), page->percents.end(), 3.0), libraries);

    page->seen.clear();
    // The same 3.0 again differs from nothing the page was told, so it hears nothing.
    tick(3.0);
    settle(*page, 0);

    qwcore::LibraryDownloaderStatus changed;
    changed.runState = 1;
    changed.phase = 5;
    changed.downloadPercent = 4.0;
    // One library moves from 3.0 to 4.0, so one report arrives and the other 299 libraries stay
    // quiet.
    std::thread([&] { statusCallback(7, changed); }).join();
    settle(*page, 1);
    EXPECT_EQ(page->seen.front(), 7u);

    // Another page, or a list made anew, hears every library at the next tick.
    auto other = std::make_shared<RecordingPage>(*context);
    home->showTabController(other);
    tick(3.0);
    settle(*other, libraries);
    other->seen.clear();
    // A refreshed list has lost the reported states, so reports equal to the last ones must still
    // be passed on once.
    context->productState->refresh();
    tick(3.0);
    settle(*other, libraries);

    // Unchanged, each library is still passed on at every fourth report: the page then reads what no report
    // carries, such as an optimisation check that has answered.
    other->seen.clear();
    // The three ticks are sent before the loop runs and would merge into one delivery, yet the
    // next single tick counts as the fourth. So the reports themselves are counted, not the
    // deliveries.
    tick(3.0);
    tick(3.0);
    tick(3.0);
    settle(*other, 0);
    tick(3.0);
    settle(*other, libraries);
}

namespace
{
// The first-run pages' folder choices, as the core was told them.
struct StoredFolders
{
    std::vector<juce::String> content;
    std::vector<std::pair<bool, juce::String>> plugins; // (32 bit, folder)
};

// The mock keeps a reference to stored, so it must live as long as the core may still be told a
// folder. Plugin types other than VST are ignored here.
void recordFolders(NiceMock<MockQuarrowInterface>& core, StoredFolders& stored)
{
    ON_CALL(core, setContentPath(_)).WillByDefault([&stored](const Path& path) {
        stored.content.push_back(path.getFullPathName());
    });
    ON_CALL(core, setPluginPath(_, _, _))
        .WillByDefault([&stored](qwcore::PluginType type, bool is32Bit, const Path& path) {
            if (type == qwcore::PluginTypes::vst)
                stored.plugins.emplace_back(is32Bit, path.getFullPathName());
        });
}

OB_LocationSelector* pageAt(NavigationViewController& home, size_t index)
{
    const auto& pages = home.getOnboardingPages();
    // Null for an index past the end as well as for a page of another type.
    return index < pages.size() ? dynamic_cast<OB_LocationSelector*>(pages[index].get()) : nullptr;
}
} // namespace

// The stored content folder does not exist, so its page is offered with a default folder made on
// the spot. Choosing another folder stores that one and takes the unused default away.
TEST_F(Home, AContentFolderThatIsGoneBringsItsPageBackWithADefaultFolderThatIsRemovedWhenAnotherIsChosen)
{
    StoredFolders stored;
    recordFolders(*core, stored);
    const auto defaultFolder = folders.path() / "Default Content";
    const auto chosen = folders.path() / "chosen";
    fs::create_directories(chosen);
    ON_CALL(*core, getContentPath()).WillByDefault([this] {
        return std::optional<Path>(Path(folders.path() / "gone"));
    });
    ON_CALL(*core, getDefaultContentPath()).WillByDefault([defaultFolder] { return Path(defaultFolder); });
    // A stored VST folder that does not exist is accepted: no page for it.
    ON_CALL(*core, getPluginPath(_, _)).WillByDefault([this](qwcore::PluginType, bool) {
        return std::optional<Path>(Path(folders.path() / "no such vst folder"));
    });
    open();

    // True means that there was something to ask. Only the content page appears, since the missing
    // VST folder is accepted as stored.
    ASSERT_TRUE(home->showOnboardingController());
    ASSERT_EQ(home->getOnboardingPages().size(), 1u);
    EXPECT_TRUE(fs::is_directory(defaultFolder));
    EXPECT_TRUE(isShownOver(home->getOnboardingController()->getView(), home->getView()));

    // Selecting the folder is enough: the core is told and the default folder removed within this
    // call, without another step.
    pageAt(*home, 0)->setSelectedFilePath(juce::String(chosen.string()));
    ASSERT_FALSE(stored.content.empty());
    EXPECT_EQ(stored.content.back(), juce::String(chosen.string()));
    EXPECT_FALSE(fs::exists(defaultFolder));
    EXPECT_TRUE(stored.plugins.empty());

    // With both folders in place there is nothing to ask.
    fs::create_directories(folders.path() / "gone");
    EXPECT_FALSE(home->showOnboardingController());
}

// No VST folder is stored at all, unlike a stored one that is missing, so its page comes up. One
// choice must reach the core for both widths.
TEST_F(Home, AChosenVstFolderIsStoredFor64And32Bit)
{
    StoredFolders stored;
    recordFolders(*core, stored);
    const auto chosen = folders.path() / "plugins";
    fs::create_directories(chosen);
    ON_CALL(*core, getPluginPath(_, _)).WillByDefault(Return(std::nullopt));
    ON_CALL(*core, getDefaultPluginPath(_, _)).WillByDefault([this](qwcore::PluginType, bool) {
        return Path(folders.path() / "Default VST");
    });
    open();

    ASSERT_TRUE(home->showOnboardingController());
    ASSERT_EQ(home->getOnboardingPages().size(), 1u); // the content folder exists
    // Drops whatever was stored while the page came up, so that the comparison below sees the
    // choice alone.
    stored.plugins.clear();
    pageAt(*home, 0)->setSelectedFilePath(juce::String(chosen.string()));
    // The comparison includes the order: 64 bit first, then 32 bit, both with the same folder.
    const std::vector<std::pair<bool, juce::String>> expected{ { false, juce::String(chosen.string()) },
                                                               { true, juce::String(chosen.string()) } };
    EXPECT_EQ(stored.plugins, expected);
    EXPECT_FALSE(fs::exists(folders.path() / "Default VST"));
}

// Holds a link through both gates, the login and the consent answer, and counts refreshes to see
// that it acts at the second gate and not again.
TEST_F(Home, ALinkBeforeSignInWaitsForTheLoginAndTheConsentAnswerAndActsOnce)
{
    signedIn = false;
    consent = -1;
    // Writes the answer back to the member that getCrashReportConsent reads, so that the screen
    // finds the question answered afterwards.
    ON_CALL(*core, setCrashReportConsent(_)).WillByDefault([this](bool given) { consent = given ? 1 : 0; });
    open();
    const juce::String link = "veltraneaudio://open?screen_id=downloads";

    EXPECT_FALSE(home->handleUrlArguments(link));
    ASSERT_NE(home->getLoginController(), nullptr);
    EXPECT_TRUE(isShownOver(home->getLoginController()->getView(), home->getView()));
    EXPECT_EQ(home->getHeldDeepLink(), link);
    EXPECT_EQ(refreshes, 0);

    // The flag changes before the handler runs, because the screen asks the core whether it is
    // signed in.
    signedIn = true;
    home->getLoginController()->onLoginSuccess();
    EXPECT_EQ(loadingFinished, 1);
    ASSERT_NE(home->getSentryConsentController(), nullptr);
    EXPECT_TRUE(isShownOver(home->getSentryConsentController()->getView(), home->getView()));
    EXPECT_EQ(refreshes, 0); // the link waits for the answer

    // An expectation without an action falls back to the ON_CALL above, so the consent member is
    // still updated.
    EXPECT_CALL(*core, setCrashReportConsent(true));
    home->getSentryConsentController()->completionHandler(true);
    EXPECT_EQ(consent.load(), 1);
    // One refresh directly after the answer shows that the held link has started to act.
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(home->getHeldDeepLink().isEmpty());
    ASSERT_TRUE(waitFor([&] { return home->getCurrentPage() == pageOf("downloads"); }));
    // The login screen goes once its handler has returned.
    EXPECT_TRUE(waitFor([&] { return home->getLoginController() == nullptr; }));

    // Later offers find nothing.
    EXPECT_FALSE(home->handleUrlArguments(home->getHeldDeepLink()));
    EXPECT_EQ(refreshes, 1);
}

// The sign-in ends the loading view, whose handler repopulates the home screen in the middle of
// the sign-in. Together they must read the products once.
TEST_F(Home, TheSignInReadsTheProductListOnceThoughTheLoadingViewsEndShowsTheHomeAgain)
{
    signedIn = false;
    products = { product(record(1, "Alpha", false)), product(record(2, "Bravo", false)) };
    int reads = 0;
    ON_CALL(*core, getOwnedProducts()).WillByDefault([&] {
        ++reads;
        return products;
    });
    // As the main window's content does: the loading view's end shows the home view again.
    context->loadingFinished = [this] {
        ++loadingFinished;
        home->repopulate();
    };
    open();
    home->showLoginView(false);
    ASSERT_NE(home->getLoginController(), nullptr);

    signedIn = true;
    // Opening the screen and showing the login have read the list already; counting starts afresh
    // for the sign-in.
    reads = 0;
    home->getLoginController()->onLoginSuccess();
    EXPECT_EQ(loadingFinished, 1);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(shownNames("my_products"), juce::StringArray({ "Alpha", "Bravo" }));

    // Outside the sign-in, showing the home view again reads the list again.
    home->repopulate();
    // The one read of the sign-in plus one for this call makes 2.
    EXPECT_EQ(reads, 2);
}

// Feeds link texts to a signed-in screen. An accepted link shows loading, refreshes once and is
// cleared before the loading ends; a refused one stays held and starts nothing.
TEST_F(Home, LinksToTabsShowLoadingRefreshAndClearTheHeldLinkAtOnce)
{
    open();
    struct Case
    {
        const char* text;
        bool accepted;
        const char* tab;
    };
    // The host and the case of screen_id values do not matter, and other arguments may come first.
    // A link without a screen_id, or a text without the scheme, is refused.
    const std::vector<Case> cases{
        { "--other-argument veltraneaudio://x?screen_id=downloads", true, "downloads" },
        { "veltraneaudio://anyhost/?screen_id=Preference", true, "preference" },
        { "veltraneaudio://x?screen_id=Installer", true, "my_products" }, // no action and no tab
        { "veltraneaudio://x?order_id=12", false, nullptr },
        { "screen_id=downloads", false, nullptr },
    };
    for (const auto& each : cases)
    {
        // Starting from my_products makes sure that the tab seen at the end was reached by the
        // link and not left over from the case before.
        ASSERT_TRUE(home->showTab("my_products"));
        const int before = refreshes;
        const int shown = loadingShown;
        const int finished = loadingFinished;
        EXPECT_EQ(home->handleUrlArguments(each.text), each.accepted) << each.text;
        if (!each.accepted)
        {
            // The whole text is kept as given. The loop goes on to the next case here, so the null
            // tab of a refused link is not used.
            EXPECT_EQ(home->getHeldDeepLink(), each.text);
            EXPECT_EQ(refreshes, before);
            continue;
        }
        // Checked before the loop runs, so the held link must be cleared within the call and
        // cannot act a second time.
        EXPECT_TRUE(home->getHeldDeepLink().isEmpty()) << each.text;
        EXPECT_EQ(loadingShown, shown + 1);
        EXPECT_EQ(refreshes, before + 1);
        ASSERT_TRUE(waitFor([&] { return loadingFinished == finished + 1; })) << each.text;
        EXPECT_EQ(home->getCurrentPage(), pageOf(each.tab)) << each.text;
    }
}

// The repopulate at the end of loading would normally go to the default tab; it must keep the tab
// that the link has just chosen.
TEST_F(Home, TheTabALinkNamesStaysShownThroughTheRefreshThatEndsTheLoading)
{
    open();
    // The window's content refreshes the home screen when the loading view goes, as the application does.
    context->loadingFinished = [this] {
        ++loadingFinished;
        home->repopulate();
    };
    for (const char* tab : { "preference", "downloads" })
    {
        ASSERT_TRUE(home->showTab("my_products"));
        const int finished = loadingFinished;
        EXPECT_TRUE(home->handleUrlArguments(juce::String("veltraneaudio://open?screen_id=") + tab));
        ASSERT_TRUE(waitFor([&] { return loadingFinished == finished + 1; })) << tab;
        // Gives the screen time for a late change of page, which a check straight after the
        // loading could miss.
        Orvane::Testing::runMessageLoopFor(20);
        EXPECT_EQ(home->getCurrentPage(), pageOf(tab)) << tab;
    }
    // A later refresh starts from the default tab again.
    home->repopulate();
    EXPECT_EQ(home->getCurrentPage(), pageOf("my_products"));
}

// Checks which install screen a link leads to: several libraries open the multi screen, one opens
// the basic screen, and an unknown id opens none although the link is accepted.
TEST_F(Home, InstallerLinksInstallTheNamedLibrariesThatAreNotInstalled)
{
    products = {
        product(record(12, "Twelve", false, false, 500)),   product(record(15, "Fifteen", false, false, 501)),
        product(record(16, "Sixteen", true, false, 777)),   product(record(17, "Seventeen", false, false, 777)),
        product(record(18, "Eighteen", false, false, 777)), product(record(20, "Twenty", false, false, 502))
    };
    open();
    using Calls = std::vector<std::pair<std::string, std::vector<std::uint64_t>>>;
    struct Case
    {
        const char* query;
        Calls calls;
    };
    // A comma list and a repeated library_id mean the same. Order 777 holds 16, 17 and 18, but 16
    // is installed, so 17 and 18 remain.
    const std::vector<Case> cases{
        { "screen_id=installer&library_ids=12,15", { { "multi", { 12, 15 } } } },
        { "screen_id=installer&library_id=12&library_id=15", { { "multi", { 12, 15 } } } },
        { "screen_id=installer&order_id=777", { { "multi", { 17, 18 } } } },
        { "screen_id=installer&library_id=20", { { "basic", { 20 } } } },
        { "screen_id=installer&library_id=99", {} },
    };
    for (const auto& each : cases)
    {
        factory->calls.clear();
        const int finished = loadingFinished;
        ASSERT_TRUE(home->handleUrlArguments(juce::String("veltraneaudio://x?") + each.query)) << each.query;
        // Exactly one more end of loading for each link, also for library 99, which installs
        // nothing.
        ASSERT_TRUE(waitFor([&] { return loadingFinished == finished + 1; })) << each.query;
        EXPECT_EQ(factory->calls, each.calls) << each.query;
    }

    // A completed install ends on the downloads tab; a cancelled one only closes.
    auto screen = factory->last.lock();
    ASSERT_NE(screen, nullptr);
    screen->complete();
    EXPECT_EQ(home->getCurrentPage(), pageOf("downloads"));
}

// A link to an installed library opens the reset dialogue instead of an install. After the button
// the reset runs in the background and the install follows.
TEST_F(Home, AnInstalledLibraryIsOfferedTheResetAndInstalledAfterEntireLibrary)
{
    products = { product(record(12, "Twelve", true, false, 500)) };
    open();
    // Starts as true so that the check below fails if the reset never runs. It is atomic because
    // the reset writes it from another thread.
    std::atomic<bool> resetOnMessageThread{ true };
    EXPECT_CALL(*core, resetLibrary(_, true)).WillOnce([&](const qwcore::OwnedLibrary& library, bool) {
        resetOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        EXPECT_EQ(library.library_id, 12u);
    });
    const int finished = loadingFinished;
    ASSERT_TRUE(home->handleUrlArguments("veltraneaudio://x?screen_id=installer&library_id=12"));
    ASSERT_TRUE(waitFor([&] { return loadingFinished == finished + 1; }));
    ASSERT_NE(home->getResetDialogue(), nullptr);
    // The loading has ended and the dialogue is up, yet nothing may be installed before the user
    // has answered.
    EXPECT_TRUE(factory->calls.empty());
    auto* dialogue = home->getResetDialogue()->getView();
    EXPECT_TRUE(isShownOver(dialogue, home->getView()));
    EXPECT_FALSE(dialogue->findChildWithID("actionButton2")->isVisible());

    click(dialogue->findChildWithID("actionButton1"));
    // The install screen is made after the reset has returned, so waiting for it also covers the
    // background call.
    ASSERT_TRUE(waitFor([&] { return !factory->calls.empty(); }));
    EXPECT_FALSE(resetOnMessageThread.load());
    using Calls = std::vector<std::pair<std::string, std::vector<std::uint64_t>>>;
    EXPECT_EQ(factory->calls, (Calls{ { "basic", { 12 } } }));
    // Answering has taken the dialogue out of the home view.
    EXPECT_NE(dialogue->getParentComponent(), home->getView());
}

// A refusal comes as an exception from the core. Its text must be shown as plain characters, and
// the install step given to resetLibrary must not run.
TEST_F(Home, ARefusedResetShowsTheCoresTextLiterally)
{
    products = { product(record(12, "Twelve", true, true, 500)) };
    open();
    ON_CALL(*core, resetLibrary(_, _)).WillByDefault([](const qwcore::OwnedLibrary&, bool) {
        throw std::logic_error("No resets <b>left</b>");
    });
    // Calls the reset directly, without a link; the second argument is what would follow a
    // successful reset, so running it fails the test.
    home->resetLibrary(record(12, "Twelve", true, true, 500), [] { ADD_FAILURE() << "no install after a refusal"; });
    click(home->getResetDialogue()->getView()->findChildWithID("actionButton1"));
    ASSERT_TRUE(waitFor([&] { return home->getResetErrorAlert() != nullptr; }));
    auto* alert = home->getResetErrorAlert()->getView();
    EXPECT_TRUE(isShownOver(alert, home->getView()));
    const auto* subtitle = dynamic_cast<Orvane::SVGClass*>(alert->findChildWithID("SubTitleLabel"));
    ASSERT_NE(subtitle, nullptr);
    const auto text = subtitle->properties["value"].toString();
    // The label's value is read as markup, so the angle brackets have to arrive escaped: "<b>"
    // becomes "&lt;b&gt;".
    EXPECT_TRUE(text.contains("&lt;b&gt;left")) << text;
    EXPECT_FALSE(text.contains("<b>")) << text;
    EXPECT_TRUE(factory->calls.empty());
}

// Holds the administrator answer for two seconds and counts timer ticks meanwhile. A wait on the
// message thread would stop the ticks.
TEST_F(Home, AnAdminLinkWaitsForThePrivilegesOffTheMessageThread)
{
    open();
    // Changed after open, so the question the screen asked while opening is already answered and
    // only the link's question is held.
    ON_CALL(*core, isAdmin()).WillByDefault([this] { return lateAnswer(); });
    struct Ticks : juce::Timer
    {
        void timerCallback() override { ++count; }
        int count = 0;
    } ticks;
    ticks.startTimer(50);

    const int finished = loadingFinished;
    ASSERT_TRUE(home->handleUrlArguments("veltraneaudio://x?screen_id=hdbuilder&map_id=5"));
    // The loading ends while the privileges are still unknown, so the tool appears later on its
    // own.
    ASSERT_TRUE(waitFor([&] { return loadingFinished == finished + 1; }));
    // The store answers after two seconds; the message loop runs meanwhile.
    std::thread store([this] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        answerAll(true);
    });
    const int before = ticks.count;
    const bool presented = waitFor([&] { return home->getHddBuilder() != nullptr; }, 10000);
    // Joined before the assertion, because a failed ASSERT leaves the function and destroying a
    // thread that is still joinable ends the program.
    store.join();
    ASSERT_TRUE(presented);
    // Two seconds at 50 ms make about 40 ticks; half of that is asked for, to leave room for a
    // slow machine.
    EXPECT_GE(ticks.count - before, 20);
    EXPECT_TRUE(isShownOver(home->getHddBuilder()->getView(), home->getView()));
    auto* builder = dynamic_cast<HDDBuilderViewController*>(home->getHddBuilder().get());
    ASSERT_NE(builder, nullptr);

    // A later link reuses the screen with the new map id.
    ASSERT_TRUE(home->handleUrlArguments("veltraneaudio://x?screen_id=hdbuilder&map_ids=7,8"));
    // Lets the second link put its question first, since answerAll serves only questions that are
    // already waiting.
    Orvane::Testing::runMessageLoopFor(50);
    answerAll(true);
    ASSERT_TRUE(waitFor([&] {
        // Looked up anew at each poll, because the field may not be there at once. Of the ids 7
        // and 8 the first is shown.
        auto* field = dynamic_cast<Orvane::SVGClass*>(findMapIdField(builder->getView()));
        return field != nullptr && field->properties["value"].toString() == "7";
    }));
    EXPECT_EQ(home->getHddBuilder().get(), builder);
}

// The links are accepted and their loading ends as usual, but no tool appears for an account
// without the privileges.
TEST_F(Home, AdminToolLinksGiveANonAdminNothing)
{
    open();
    for (const auto* link : { "veltraneaudio://x?screen_id=hdbuilder&map_id=5",
                              "veltraneaudio://x?screen_id=payloadbuilder&library_id=3" })
    {
        const int finished = loadingFinished;
        ASSERT_TRUE(home->handleUrlArguments(link));
        ASSERT_TRUE(waitFor([&] { return loadingFinished == finished + 1; }));
        // The administrator answer is taken up after the loading has ended, so the loop runs on to
        // give a wrongly opened tool time to appear.
        Orvane::Testing::runMessageLoopFor(100);
    }
    EXPECT_EQ(home->getHddBuilder(), nullptr);
    EXPECT_EQ(home->getPayloadBuilder(), nullptr);

    // An administrator gets the payload builder, once, for the first library id.
    ON_CALL(*core, isAdmin()).WillByDefault([] { return answered(true); });
    ASSERT_TRUE(home->handleUrlArguments("veltraneaudio://x?screen_id=payloadbuilder&library_ids=3,4"));
    ASSERT_TRUE(waitFor([&] { return home->getPayloadBuilder() != nullptr; }));
    EXPECT_TRUE(isShownOver(home->getPayloadBuilder()->getView(), home->getView()));
}

// Reads one crowded link. The last screen_id wins, singular and plural keys are joined in the
// order given, and keys are matched with their case, so Library_id=99 is ignored.
TEST(DeepLinkRequest, QueryKeysAreReadAsTheLinkGivesThem)
{
    const auto request = NavigationViewController::readDeepLinkRequest(
        juce::URL("veltraneaudio://x?screen_id=a&screen_id=installer&order_id=&library_id=12&library_ids=15,16&"
                  "map_id=7&map_ids=8,9&Library_id=99&library_id="));
    EXPECT_EQ(request.screenId, "installer");
    // The empty order_id counts as none and gives -1; likewise the empty library_id at the end
    // adds no entry to the list.
    EXPECT_EQ(request.orderId, -1);
    EXPECT_EQ(request.libraryIds, (std::vector<std::int64_t>{ 12, 15, 16 }));
    EXPECT_EQ(request.mapIds, (std::vector<std::uint32_t>{ 7, 8, 9 }));
    EXPECT_EQ(NavigationViewController::readDeepLinkRequest(juce::URL("veltraneaudio://x?order_id=777")).orderId, 777);
}

// Checks the two folder helpers behind the first-run pages on a temporary folder.
TEST(FirstRunFolders, TheNearestExistingFolderAndTheDefaultFolderRecord)
{
    testsupport::TempFolder folder;
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    const juce::String existing(folder.path().string());
    // Climbs from the missing c past b and a to the folder that exists. Empty text and the root
    // both give the user's home folder instead.
    EXPECT_EQ(NavigationViewController::nearestExistingFolder(existing + "/a/b/c"), juce::File(existing));
    EXPECT_EQ(NavigationViewController::nearestExistingFolder({}), home);
    EXPECT_EQ(NavigationViewController::nearestExistingFolder("/"), home);

    NavigationViewController::DefaultFolder record{ existing + "/Default", false };
    NavigationViewController::createDefaultDirectory(record);
    EXPECT_TRUE(record.created);
    EXPECT_TRUE(juce::File(record.path).isDirectory());
    // The folder exists by now, so created goes back to false: it tells whether the latest call
    // made the folder, not whether the folder is there.
    NavigationViewController::createDefaultDirectory(record);
    EXPECT_FALSE(record.created);
}
