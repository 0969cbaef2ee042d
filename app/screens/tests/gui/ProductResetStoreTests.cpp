// The product page's reset through the real core adapter, against the local test store over TLS on loopback.
#include "app/context/QuarrowCore.h"
#include "app/screens/HomeNavigation.h"
#include "app/screens/ProductStateController.h"
#include "app/screens/ProductViewController.h"
#include "app/screens/tests/gui/ScreenContext.h"
#include "app/shell/AlertDialogue.h"
#include "app/shell/ConfirmationDialog.h"
#include "app/shell/DialogueText.h"

#include "orvane/svg/SVGClass.h"
#include "orvane/widgets/RotaryDial.h"
#include "orvane/widgets/SVGComboBox.h"
#include "qwcore/api/tests/support/TestStore.h"
#include "qwcore/app/tests/support/CoreHarness.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <future>

namespace
{
// Plays the page's parent controller. Navigation calls are accepted without effect, so the tests
// look only at which components the page has placed in this view.
class StoreHome : public QWViewControllerBase, public HomeNavigation
{
public:
    explicit StoreHome(QuarrowContext& contextToUse) : QWViewControllerBase(contextToUse)
    {
        installView(std::make_unique<juce::Component>());
        getView()->setSize(1024, 760);
    }
    bool showTab(const juce::String&) override { return true; }
    void showTabController(std::shared_ptr<Controller>) override {}
    void updateAdminTab() override {}
    // A component counts as presented while it is a direct child of the home view. Visibility is
    // not looked at, and null counts as not presented.
    bool presents(juce::Component* component) const
    {
        return component != nullptr && component->getParentComponent() == getView();
    }
};

// One installed library of the demo account; the store holds its reset reply back for `delayMs`.
nlohmann::json resetStoreWith(int resetsLeft, int delayMs)
{
    // The account's "owns" list points at the library through download_library_map_id 101, the
    // number the reset request must carry later. The library starts out installed, which gives a
    // reset something to change.
    return {
        { "accounts",
          { { { "email", "demo@example.com" },
              { "password", "demo-password" },
              { "person_id", 501 },
              { "admin", false },
              { "resets_left", resetsLeft },
              { "owns", { 101 } } } } },
        { "libraries",
          { { { "download_library_map_id", 101 },
              { "library_id", 11 },
              { "product_id", 1001 },
              { "title_without_version_number", "Glass Piano" },
              { "installation_folder", "Glass Piano" },
              { "display_group", "Glass Piano" },
              { "sampler", 20 },
              { "range_name", "Keys" },
              { "is_installed", true },
              { "files", nlohmann::json::array() } } } },
        { "api_delays_ms", { { "resetLibrary", delayMs } } },
    };
}

juce::String resetTextOf(juce::Component* view, const juce::String& id, const juce::String& property = "value")
{
    // A null view is caught before the search, and the cast passes on a control that was not found
    // as null. Both end as "(missing)", so a comparison fails with a readable text.
    auto* control =
        dynamic_cast<Orvane::SVGClass*>(view != nullptr ? Orvane::findChildByComponentID(view, id) : nullptr);
    return control != nullptr ? control->properties[juce::Identifier(property)].toString() : juce::String("(missing)");
}

// Counts its ticks on the message thread.
struct ResetTicker : juce::Timer
{
    // Only the times are kept: a stretch in which the message thread was held up shows as a wide
    // gap between two neighbours.
    void timerCallback() override { ticks.push_back(juce::Time::getMillisecondCounter()); }
    std::vector<juce::uint32> ticks;
};

// The page of the store's one product, the adapter signed in and its libraries loaded.
class StoreReset : public testing::Test
{
protected:
    // The store must exist before the trust setting, which reads the store's CA file. Members are
    // initialised in the order of their declaration, so `store` has to stay ahead of `trust`
    // below.
    explicit StoreReset(int resetsLeft, int delayMs)
        : store(
            [&](const std::filesystem::path& data) {
                std::ofstream(data / "store.json") << resetStoreWith(resetsLeft, delayMs).dump(2);
            },
            true),
          trust("VA_CA_FILE", store.caFile().string())
    {}

    // Each step needs the one before: greeting, login, library refresh, and then the product
    // state, which reads what the core now holds. Every answer is waited for, so no step starts
    // early.
    void SetUp() override
    {
        core->setApiEndpoint(qwcore::Http::Endpoint("localhost", std::to_string(store.port()), true));
        testsupport::Delivered<qwcore::HelloResponse> greeted;
        core->hello(greeted.callback());
        ASSERT_TRUE(greeted.get().success);
        testsupport::Delivered<qwcore::SimpleResponse> signedIn;
        core->login("demo@example.com", "demo-password", signedIn.callback(), false);
        ASSERT_TRUE(signedIn.get().success);
        std::promise<void> refreshed;
        core->refreshLibraries([&refreshed] { refreshed.set_value(); });
        ASSERT_EQ(refreshed.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);

        context = std::make_unique<ShellTesting::MockContext>(core, false);
        context->svgManager->registerClass<Orvane::RotaryDial>();
        ShellTesting::registerShellViews(*context->svgManager);
        context->productState = std::make_shared<ProductStateController>(core);
        context->productState->refresh();
        home = std::make_unique<StoreHome>(*context);
        auto* product = context->productState->findProduct(1101);
        ASSERT_NE(product, nullptr);
        // The slow test expects this flag to be false at its end, which proves a reset only if it
        // was true here.
        ASSERT_TRUE(product->getFirstLibrary().is_installed);
        page = std::make_unique<ProductViewController>(*context, *product);
        page->setParentController(home.get());
        home->getView()->addAndMakeVisible(page->getView());
    }

    // Asks for the reset of the entire library, as the customer does.
    std::shared_ptr<ConfirmationDialog> resetEntireLibrary()
    {
        // Goes through the page's own command and the dialogue's second button. The dialogue is
        // returned after the click as well, so a test can press it again or see whether it is
        // still up; null means that none was opened.
        page->performCommand(page->getProduct().getFirstLibrary(), "Reset");
        auto dialogue = page->getResetDialogue();
        if (dialogue != nullptr)
            ScreenTesting::click(dialogue->getView()->findChildWithID("actionButton2"));
        return dialogue;
    }

    // The store's log may hold other calls too, so it is narrowed to the resets, in the order
    // logged. An entry without a method reads as "" and is left out.
    std::vector<nlohmann::json> resetRequests() const
    {
        std::vector<nlohmann::json> found;
        for (const auto& request : store.apiRequests())
            if (request.value("method", "") == "resetLibrary")
                found.push_back(request);
        return found;
    }

    // Destruction runs upwards from the last member: the page goes first, while the home screen
    // and the context it refers to still exist, and the store and harness go last.
    testsupport::CoreHarness harness;
    testsupport::TestStore store;
    testsupport::ScopedEnvironment trust;
    std::shared_ptr<QuarrowCore> core = std::make_shared<QuarrowCore>(harness.makeApp());
    std::unique_ptr<ShellTesting::MockContext> context;
    std::unique_ptr<StoreHome> home;
    std::unique_ptr<ProductViewController> page;
};

// One reset is left and the reply is held back for 2000 ms, long enough to look at the page while
// the reset runs.
class SlowStoreReset : public StoreReset
{
protected:
    SlowStoreReset() : StoreReset(1, 2000) {}
};

// No reset is left, so the store refuses, and without delay.
class RefusingStoreReset : public StoreReset
{
protected:
    RefusingStoreReset() : StoreReset(0, 0) {}
};
} // namespace

// Waiting for the reply on the message thread would stop the ticker for about two seconds, which
// the tick count and the longest gap would show.
TEST_F(SlowStoreReset, TheMessageThreadRunsWhileTheStoreTakesItsTime)
{
    ResetTicker ticker;
    ticker.startTimer(50);
    const auto started = juce::Time::getMillisecondCounter();
    auto dialogue = resetEntireLibrary();
    ASSERT_NE(dialogue, nullptr);
    EXPECT_TRUE(page->isResetRunning());
    // "ENTIRE LIBRARY" leaves the dialogue up while the store works; pressed again meanwhile, it asks nothing more.
    EXPECT_TRUE(home->presents(dialogue->getView()));
    ScreenTesting::click(dialogue->getView()->findChildWithID("actionButton2"));
    ASSERT_TRUE(ScreenTesting::waitFor([&] { return !page->isResetRunning(); }, 30000));
    const auto ended = juce::Time::getMillisecondCounter();
    ticker.stopTimer();

    // 1900 instead of 2000 leaves 100 ms for timer inaccuracy. A shorter run would mean that the
    // delayed reply was not awaited.
    EXPECT_GE(ended - started, 1900u);
    // A free message thread gives about 2000 / 50 = 40 ticks; ten allow for a slow machine and
    // also make sure that there are gaps to measure.
    ASSERT_GE(ticker.ticks.size(), 10u);
    juce::uint32 longestGap = 0;
    for (std::size_t i = 1; i < ticker.ticks.size(); ++i)
        longestGap = std::max(longestGap, ticker.ticks[i] - ticker.ticks[i - 1]);
    // Ten ticks may be late in a row, but a thread blocked for the whole delay would leave a gap
    // of about 2000 ms.
    EXPECT_LT(longestGap, 500u);

    const auto requests = resetRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["data"]["download_library_map_id"], 101);
    EXPECT_EQ(requests[0]["data"]["reset_entire_library"], 1);
    EXPECT_EQ(page->getResetErrorAlert(), nullptr);
    EXPECT_FALSE(home->presents(dialogue->getView()));
    // The page took the product again from the refreshed list: the reset library is no longer installed.
    EXPECT_FALSE(page->getProduct().getFirstLibrary().is_installed);
}

TEST_F(RefusingStoreReset, TheStoresRefusalShowsInTheAlert)
{
    auto dialogue = resetEntireLibrary();
    ASSERT_NE(dialogue, nullptr);
    ASSERT_TRUE(ScreenTesting::waitFor([&] { return page->getResetErrorAlert() != nullptr; }, 30000));
    auto* alert = page->getResetErrorAlert()->getView();
    EXPECT_TRUE(home->presents(alert));
    EXPECT_EQ(resetTextOf(alert, "TitleLabel"), "Reset Library");
    EXPECT_EQ(resetTextOf(alert, "SubTitleLabel"), DialogueText::plainMessageHtml("No resets left"));
    EXPECT_EQ(resetTextOf(alert, "ActionButton", "label"), "BACK");
    EXPECT_EQ(resetRequests().size(), 1u);

    // BACK takes away the alert alone. The dialogue behind it stays for another choice, and the
    // refused reset has left the library installed.
    ScreenTesting::click(alert->findChildWithID("ActionButton"));
    EXPECT_FALSE(home->presents(alert));
    EXPECT_TRUE(home->presents(dialogue->getView()));
    EXPECT_TRUE(page->getProduct().getFirstLibrary().is_installed);
}
