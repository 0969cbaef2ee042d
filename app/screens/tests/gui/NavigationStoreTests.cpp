// The home screen's sign-in flow and links through the real core adapter, against the local test store over
// TLS on loopback.
#include "app/admin/HDDBuilderViewController.h"
#include "app/context/AppScreenFactory.h"
#include "app/context/QuarrowCore.h"
#include "app/screens/LoginController.h"
#include "app/screens/NavigationViewController.h"
#include "app/screens/OnboardingController.h"
#include "app/screens/ProductCell.h"
#include "app/screens/ProductStateController.h"
#include "app/screens/tests/gui/ScreenContext.h"
#include "app/shell/ConfirmationDialog.h"
#include "app/shell/SentryConsentController.h"
#include "app/screens/QWInstallerBase.h"

#include "orvane/widgets/RotaryDial.h"
#include "orvane/widgets/SVGFlexBox.h"
#include "orvane/widgets/SVGLabel.h"
#include "qwcore/api/tests/support/TestStore.h"
#include "qwcore/app/tests/support/CoreHarness.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

using ScreenTesting::waitFor;

namespace
{
// The demo account and an administrator; the store holds its privileges reply back for `privilegesDelayMs`.
nlohmann::json storeWith(int privilegesDelayMs)
{
    // Both accounts own map id 101 and differ in their admin flag, so the two privileges tests see
    // the same library. The delay is keyed by the API method name, the same name that requestsOf
    // counts.
    return {
        { "accounts",
          { { { "email", "demo@example.com" },
              { "password", "demo-password" },
              { "person_id", 501 },
              { "admin", false },
              { "resets_left", 1 },
              { "owns", { 101 } } },
            { { "email", "admin@example.com" },
              { "password", "admin-password" },
              { "person_id", 502 },
              { "admin", true },
              { "resets_left", 1 },
              { "owns", { 101 } } } } },
        { "libraries",
          { { { "download_library_map_id", 101 },
              { "library_id", 12 },
              { "product_id", 1001 },
              { "title_without_version_number", "Glass Piano" },
              { "installation_folder", "Glass Piano" },
              { "display_group", "Glass Piano" },
              { "sampler", 20 },
              { "files", nlohmann::json::array() } } } },
        { "api_delays_ms", { { "getPrivileges", privilegesDelayMs } } },
    };
}

// Timer callbacks run on the message thread, so ticks grows only while the message loop turns; a
// blocked message thread shows up as a low count.
struct Ticker : juce::Timer
{
    void timerCallback() override { ++ticks; }
    int ticks = 0;
};

class StoreNavigation : public testing::Test
{
protected:
    // The lambda holds a reference to storeData, and the default argument is a temporary, so the
    // lambda must not be used after the constructor has ended. The store comes before trust
    // because trust needs the path of the store's CA file.
    explicit StoreNavigation(const nlohmann::json& storeData = storeWith(0))
        : store([&storeData](
                    const std::filesystem::path& data) { std::ofstream(data / "store.json") << storeData.dump(2); },
                true),
          trust("VA_CA_FILE", store.caFile().string())
    {}

    void SetUp() override
    {
        // The endpoint is set before hello, so that the greeting already goes to the local store's
        // port. A failed ASSERT in SetUp keeps the test body from running.
        core->setApiEndpoint(qwcore::Http::Endpoint("localhost", std::to_string(store.port()), true));
        testsupport::Delivered<qwcore::HelloResponse> greeted;
        core->hello(greeted.callback());
        ASSERT_TRUE(greeted.get().success);
        context = std::make_unique<ShellTesting::MockContext>(core, false);
        // The view classes, product state and screen factory are put in the context here because
        // the tests build the home screen from that context in their own bodies.
        context->svgManager->registerClass<Orvane::RotaryDial>();
        context->svgManager->registerClass<Orvane::ProductCell>();
        ShellTesting::registerShellViews(*context->svgManager);
        context->productState = std::make_shared<ProductStateController>(core);
        context->screenFactory = std::make_shared<AppScreenFactory>();
        context->loadingFinished = [this] { ++loadingFinished; };
    }

    void TearDown() override
    {
        // The home screen goes first, then the message loop runs briefly, so that messages it left
        // in the queue are handled while the context, core and store still exist.
        home.reset();
        Orvane::Testing::runMessageLoopFor(20);
    }

    void signIn(const char* email, const char* password)
    {
        // Signs in through the core without the login screen, for tests that start signed in. The
        // helper returns void because ASSERT_TRUE needs that.
        testsupport::Delivered<qwcore::SimpleResponse> signedIn;
        core->login(email, password, signedIn.callback(), true);
        ASSERT_TRUE(signedIn.get().success);
    }

    int requestsOf(const std::string& method) const
    {
        // Counts over the whole life of the store. A test that wants the requests of one step must
        // take the count before it and compare. An entry without a method reads as empty text and
        // matches no named method.
        int count = 0;
        for (const auto& request : store.apiRequests())
            if (request.value("method", "") == method)
                ++count;
        return count;
    }

    // The order of these members matters: trust reads from store, and core is made from harness
    // after trust has set the environment variable. Destruction runs the other way, so the screen
    // and context go before the core, and the core before the store.
    testsupport::CoreHarness harness;
    testsupport::TestStore store;
    testsupport::ScopedEnvironment trust;
    std::shared_ptr<QuarrowCore> core = std::make_shared<QuarrowCore>(harness.makeApp());
    std::unique_ptr<ShellTesting::MockContext> context;
    std::unique_ptr<NavigationViewController> home;
    int loadingFinished = 0;
};

// The 2000 ms delay is the base for the limits in the tests below: at least 1500 ms elapsed, at
// least 20 ticks, and a 2500 ms wait before checking that nothing appeared.
class SlowPrivileges : public StoreNavigation
{
protected:
    SlowPrivileges() : StoreNavigation(storeWith(2000)) {}
};
} // namespace

// Follows one link through the whole sign-in: refused and held while signed out, still held while
// the first-run and consent screens are up, and acted on when the consent answer is given.
TEST_F(StoreNavigation, SignInOffersTheFirstRunAndConsentScreensThenTheHeldLink)
{
    home = std::make_unique<NavigationViewController>(*context);
    EXPECT_FALSE(home->getEmailLabel()->isVisible());
    // The link stands behind another argument, so it has to be found inside the text. The false
    // result means that it did not act now; the login screen comes up instead.
    const juce::String link = "--psn_0 veltraneaudio://open?screen_id=downloads";
    EXPECT_FALSE(home->handleUrlArguments(link));
    auto* login = home->getLoginController();
    ASSERT_NE(login, nullptr);

    // The customer signs in on the login screen.
    auto* view = login->getView();
    dynamic_cast<Orvane::SVGClass*>(view->findChildWithID("emailInput"))->setProperty("value", "demo@example.com");
    dynamic_cast<Orvane::SVGClass*>(view->findChildWithID("passwordInput"))->setProperty("value", "demo-password");
    login->didPressOkButton();
    // The sign-in goes over the network to the store, so the test polls with a long limit instead
    // of checking straight after the button press.
    ASSERT_TRUE(waitFor([&] { return home->getOnboardingController() != nullptr; }, 30000));
    ASSERT_NE(home->getSentryConsentController(), nullptr);

    // The trailing space belongs to the label's value.
    EXPECT_EQ(home->getEmailLabel()->Orvane::SVGClass::properties["value"].toString(), "demo@example.com ");
    EXPECT_TRUE(home->getEmailLabel()->isVisible());
    // A fresh installation: no content folder and no VST folder stored, the default content folder made now.
    ASSERT_NE(home->getOnboardingController(), nullptr);
    EXPECT_EQ(home->getOnboardingPages().size(), 2u);
    EXPECT_TRUE(core->getDefaultContentPath().isDirectory());
    // Taken after the sign-in, which may have asked for the libraries itself, so that the later
    // comparison sees the refresh made by the link.
    const int refreshesBefore = requestsOf("getLibraries");

    // The consent screen lies over the first-run screen; its answer is stored and the link acts.
    home->getSentryConsentController()->completionHandler(false);
    EXPECT_EQ(core->getCrashReportConsent(), 0);
    EXPECT_TRUE(home->getHeldDeepLink().isEmpty());
    // Tab 2 is the downloads tab. The loading count is compared with >= because the sign-in may
    // have ended a loading view before the link did.
    ASSERT_TRUE(
        waitFor([&] { return loadingFinished >= 1 && home->getCurrentPage() == home->getTabs()[2].page; }, 30000));
    EXPECT_GT(requestsOf("getLibraries"), refreshesBefore);
    // The login screen is released after the sign-in rather than within it, so its going has to be
    // waited for.
    EXPECT_TRUE(waitFor([&] { return home->getLoginController() == nullptr; }));
}

// The two-second privileges reply must be waited for off the message thread. Elapsed time shows
// that the reply was really slow, and the tick count shows that the loop kept running.
TEST_F(SlowPrivileges, AnAdminLinkKeepsTheMessageThreadRunningUntilThePrivilegesArrive)
{
    // Signed in before the screen is built, so the link is accepted at once instead of being held.
    signIn("admin@example.com", "admin-password");
    Ticker ticker;
    ticker.startTimer(50);
    // The home screen asks at once for its admin tab; the link asks again: neither waits here.
    const auto started = juce::Time::getMillisecondCounter();
    home = std::make_unique<NavigationViewController>(*context);
    ASSERT_TRUE(home->handleUrlArguments("veltraneaudio://x?screen_id=hdbuilder&map_id=5"));
    ASSERT_TRUE(waitFor([&] { return home->getHddBuilder() != nullptr; }, 30000));
    // 1500 leaves 500 ms of slack under the store's 2000 ms delay.
    EXPECT_GE(juce::Time::getMillisecondCounter() - started, 1500u);
    // A 50 ms timer over a wait of about two seconds.
    EXPECT_GE(ticker.ticks, 20);
    auto* builder = dynamic_cast<HDDBuilderViewController*>(home->getHddBuilder().get());
    ASSERT_NE(builder, nullptr);
    EXPECT_EQ(builder->getView()->getParentComponent(), home->getView());
    // The administrator with the panel switched off: no admin tab.
    EXPECT_EQ(home->getTabMenu()->getNumCells(), 4);
}

TEST_F(SlowPrivileges, ANonAdminAccountGetsNoAdminTool)
{
    signIn("demo@example.com", "demo-password");
    // With the panel switched on, the missing admin tab can come only from the privileges answer.
    core->setAdminPanelShown(true);
    home = std::make_unique<NavigationViewController>(*context);
    ASSERT_TRUE(home->handleUrlArguments("veltraneaudio://x?screen_id=payloadbuilder&library_id=12"));
    // First the question must have reached the store, then 2500 ms covers its 2000 ms delay.
    // Without both waits the checks for nothing could pass before any answer had arrived.
    ASSERT_TRUE(waitFor([&] { return requestsOf("getPrivileges") >= 1; }, 30000));
    Orvane::Testing::runMessageLoopFor(2500);
    EXPECT_EQ(home->getPayloadBuilder(), nullptr);
    EXPECT_EQ(home->getTabMenu()->getNumCells(), 4);
}

namespace
{
// The application's factory with the install screens recorded: which one, for which library ids.
class InstallRecorder : public AppScreenFactory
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

    // One entry for each screen made, with the library ids in the order the home screen gave them.
    std::vector<std::pair<std::string, std::vector<std::uint64_t>>> calls;

private:
    struct Screen : QWInstallerBase
    {
        explicit Screen(QuarrowContext& context) : QWInstallerBase(context)
        {
            installView(std::make_unique<juce::Component>());
            getView()->setSize(400, 300);
        }
    };
    std::shared_ptr<QWInstallerBase> record(QuarrowContext& context, const std::string& screen,
                                            const std::vector<qwcore::OwnedLibrary>& libraries)
    {
        std::vector<std::uint64_t> ids;
        for (const auto& library : libraries)
            ids.push_back(library.library_id);
        // A screen is still returned after the call is noted, because the home screen goes on to
        // show what the factory gives it.
        calls.emplace_back(screen, ids);
        return std::make_shared<Screen>(context);
    }
};

// Derives the other values from the library id: library 12 gets product id 1012 and the title
// "Library 12", which also serves as folder and group.
nlohmann::json libraryOf(int mapId, int libraryId, int orderId, bool installed)
{
    const auto title = "Library " + std::to_string(libraryId);
    return { { "download_library_map_id", mapId },
             { "library_id", libraryId },
             { "product_id", 1000 + libraryId },
             { "order_id", orderId },
             { "title_without_version_number", title },
             { "installation_folder", title },
             { "display_group", title },
             { "sampler", 20 },
             { "is_installed", installed },
             { "files", nlohmann::json::array() } };
}

nlohmann::json linksStore()
{
    // Map ids are the library id plus 100, and the account owns map ids: 112 stands for library
    // 12. Order 777 covers 16, 17 and 18, of which 16 is already installed.
    return {
        { "accounts",
          { { { "email", "demo@example.com" },
              { "password", "demo-password" },
              { "person_id", 501 },
              { "admin", false },
              { "resets_left", 1 },
              { "owns", { 112, 115, 116, 117, 118 } } } } },
        { "libraries",
          { libraryOf(112, 12, 500, false), libraryOf(115, 15, 501, false), libraryOf(116, 16, 777, true),
            libraryOf(117, 17, 777, false), libraryOf(118, 18, 777, false) } },
    };
}

class StoreLinks : public StoreNavigation
{
protected:
    StoreLinks() : StoreNavigation(linksStore()) {}
};
} // namespace

// Runs installer links against libraries that the store delivers, with the recorder standing in
// for the install screens.
TEST_F(StoreLinks, InstallerLinksInstallOrOfferTheResetOfTheStoresLibraries)
{
    auto recorder = std::make_shared<InstallRecorder>();
    context->screenFactory = recorder;
    signIn("demo@example.com", "demo-password");
    home = std::make_unique<NavigationViewController>(*context);
    using Calls = std::vector<std::pair<std::string, std::vector<std::uint64_t>>>;
    // Clears the recorder and notes the loading count first, so that the wait ends on this link's
    // own loading and the returned calls belong to this link alone.
    const auto follow = [&](const char* query) {
        recorder->calls.clear();
        const int finished = loadingFinished;
        EXPECT_TRUE(home->handleUrlArguments(juce::String("veltraneaudio://x?") + query)) << query;
        EXPECT_TRUE(waitFor([&] { return loadingFinished == finished + 1; }, 30000)) << query;
        return recorder->calls;
    };
    EXPECT_EQ(follow("screen_id=installer&library_ids=12,15"), (Calls{ { "multi", { 12, 15 } } }));
    // Order 777 names 16, 17 and 18; the installed 16 is left out, which leaves 17 and 18.
    EXPECT_EQ(follow("screen_id=installer&order_id=777"), (Calls{ { "multi", { 17, 18 } } }));

    // Library 16 is installed: the reset is offered, asked of the store, and the library installed again.
    EXPECT_TRUE(follow("screen_id=installer&library_id=16").empty());
    ASSERT_NE(home->getResetDialogue(), nullptr);
    ScreenTesting::click(home->getResetDialogue()->getView()->findChildWithID("actionButton1"));
    // The recorder was emptied by the last follow, which made no call, so an entry now can come
    // only from the install after the reset.
    ASSERT_TRUE(waitFor([&] { return !recorder->calls.empty(); }, 30000));
    EXPECT_EQ(recorder->calls, (Calls{ { "basic", { 16 } } }));
    EXPECT_EQ(requestsOf("resetLibrary"), 1);
}
