/*
 * Drives the main content and the main window with a mocked core and a home screen that only
 * records calls. A test sets the core's answers, builds the content or the window, then delivers
 * the core's callbacks from another thread and lets the message loop run, so that the effects
 * reach the components. What it checks afterwards is which view is shown, what the home screen was
 * asked and which quit hook ran. The core's default answers are read while the content is built
 * and again after each callback, so they must be set before the step that reads them.
 */
#include "app/application/MainContentComponent.h"
#include "app/application/MainWindow.h"

#include "app/shell/AlertDialogue.h"
#include "app/shell/Controller.h"
#include "app/shell/ErrorDialogue.h"
#include "app/shell/LoadingDialogue.h"
#include "app/shell/MainMenu.h"
#include "app/shell/tests/support/MockQuarrowInterface.h"
#include "app/shell/tests/support/TestContext.h"

#include "orvane/svg/tests/support/GuiTest.h"
#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGHtml.h"
#include "orvane/widgets/SVGLabel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

namespace
{
// A home screen that records what the main content asks of it and takes links only when told to.
class RecordingHome : public Controller, public HomeScreen
{
public:
    // The view is installed at once, because the content asks for the home screen's view as soon
    // as it has the screen.
    explicit RecordingHome(Orvane::SVGManager& manager) : Controller(manager) { setView("HomeView"); }
    // The view's name does not matter here. Its height of 768 differs from the 760 of the content,
    // so the test of the scaling has something to see.
    void setView(const juce::String&) override
    {
        auto view = std::make_unique<juce::Component>();
        view->setSize(1024, 768);
        installView(std::move(view));
    }
    void repopulate() override { ++repopulated; }
    Controller& getController() override { return *this; }
    void showLoginView(bool) override { ++loginShown; }
    void hideLoginView(bool) override { ++loginHidden; }
    // Answers that no onboarding was shown. The count tells a test that the signed-in path came
    // this far.
    bool showOnboardingController() override
    {
        ++onboardingOffered;
        return false;
    }
    // The text is recorded even when it is refused, so a test can count how often a link was
    // offered.
    bool handleUrlArguments(const juce::String& text) override
    {
        offeredLinks.add(text);
        return acceptLinks;
    }

    int repopulated = 0, loginShown = 0, loginHidden = 0, onboardingOffered = 0;
    bool acceptLinks = false;
    juce::StringArray offeredLinks;
};

// Runs the message loop in steps of 10 ms until the condition holds, for about five seconds at
// most. It returns without a word when the time is up, so the caller has to check the condition
// again afterwards.
void waitUntil(const std::function<bool()>& condition)
{
    for (int waited = 0; waited < 5000 && !condition(); waited += 10)
        Orvane::Testing::runMessageLoopFor(10);
}

// Plays a click by setting the widget's clicked property on and off again, then runs the message
// loop so that work the click posted is done. The assertion ends this function only; the test that
// called it goes on.
void press(juce::Component* button)
{
    auto* control = dynamic_cast<Orvane::SVGClass*>(button);
    ASSERT_NE(control, nullptr);
    control->setProperty("clicked", true);
    control->setProperty("clicked", false);
    Orvane::Testing::runMessageLoopFor(20);
}

// The members are destroyed in reverse order, so the content goes before the context it refers to,
// and the context before the test lets go of its core. The home pointer does not own the screen
// and holds only as long as the content, or the window of the derived fixture, keeps it.
struct MainContent : ::testing::Test
{
    MainContent()
    {
        // The greeting is held back instead of answered: its callback is stored, and a test
        // decides when and how the store replies. These are defaults, and a later ON_CALL for the
        // same method takes precedence, which is how tests change the core's state halfway
        // through.
        ON_CALL(*core, hello(_)).WillByDefault([this](std::function<void(qwcore::HelloResponse)> callback) {
            helloCallback = std::move(callback);
        });
        ON_CALL(*core, isHelloDone()).WillByDefault(Return(true));
        ON_CALL(*core, getCrashReportConsent()).WillByDefault(Return(1));
    }

    // Kept out of the constructor so that a test can set the core's answers and expectations
    // first. The last assertion shows that building the content already sends the greeting.
    void build()
    {
        content = std::make_unique<MainContentComponent>(*context, [this](QuarrowContext& ctx) {
            auto made = std::make_shared<RecordingHome>(*ctx.svgManager);
            home = made.get();
            return made;
        });
        content->setSize(1024, 760);
        // The two ways to quit are counted apart: requestQuit still passes the guard against
        // running work, quitNow does not.
        content->requestQuit = [this] { ++quitRequests; };
        content->quitNow = [this] { ++quits; };
        ASSERT_TRUE(helloCallback != nullptr);
    }

    // The store's answer arrives on a core thread, as the real core delivers it.
    void answerHello(bool success, const std::string& message)
    {
        // The callback is moved out of the fixture, so one build serves one answer.
        auto callback = std::move(helloCallback);
        // After the join the callback has returned, but what it handed to the message thread has
        // not run yet; the loop below does that.
        std::thread([callback, success, message] { callback(qwcore::HelloResponse(success, message)); }).join();
        Orvane::Testing::runMessageLoopFor(30);
    }

    // A view counts as shown when it is a visible direct child of the content. A null view, or one
    // that was taken out of the content, counts as not shown.
    bool isShown(juce::Component* view) const
    {
        return view != nullptr && view->getParentComponent() == content.get() && view->isVisible();
    }
    bool loadingShown() const
    {
        return content->getLoadingDialogue() != nullptr && isShown(content->getLoadingDialogue()->getView());
    }
    // Looks among the direct children of the dialogue's view only, and gives null when none has
    // the ID.
    static juce::Component* child(Controller& dialogue, const char* id)
    {
        return dialogue.getView()->findChildWithID(id);
    }

    std::shared_ptr<NiceMock<MockQuarrowInterface>> core = std::make_shared<NiceMock<MockQuarrowInterface>>();
    std::unique_ptr<ShellTesting::MockContext> context = std::make_unique<ShellTesting::MockContext>(core);
    std::function<void(qwcore::HelloResponse)> helloCallback;
    std::unique_ptr<MainContentComponent> content;
    RecordingHome* home = nullptr;
    int quitRequests = 0, quits = 0;
};

TEST_F(MainContent, StartsWithTheLoadingViewWhileTheGreetingRuns)
{
    build();
    EXPECT_TRUE(loadingShown());
    EXPECT_TRUE(content->getLoadingDialogue()->isAnimating());
    EXPECT_FALSE(isShown(home->getView()));
    // The content puts these hooks into the context itself, so screens can call on it without
    // knowing it.
    EXPECT_TRUE(context->showLoading != nullptr && context->loadingFinished != nullptr
                && context->onQuitWhileBusy != nullptr);
}

TEST_F(MainContent, OfflineStartShowsTheCoresMessageLiterallyAndQuitGoesThroughTheGuard)
{
    build();
    answerHello(false, "Could not reach <b>store</b> & co");

    auto* alert = content->getAlertDialogue();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(isShown(alert->getView()));
    EXPECT_FALSE(loadingShown());
    // The login view is opened beneath the alert, although the greeting failed.
    EXPECT_EQ(home->loginShown, 1);
    EXPECT_TRUE(isShown(home->getView()));
    // The alert lies above the home view.
    EXPECT_GT(content->getIndexOfChildComponent(alert->getView()), content->getIndexOfChildComponent(home->getView()));
    EXPECT_EQ(dynamic_cast<Orvane::SVGLabel*>(child(*alert, "TitleLabel"))->getText(), "Something went wrong");
    // The label can show markup, so the message must be escaped on its way in: the tags have to
    // appear as typed text and not as bold type.
    const auto shown = dynamic_cast<Orvane::SVGHtml*>(child(*alert, "SubTitleLabel"))->attributedText.getText();
    EXPECT_TRUE(shown.contains("Could not reach <b>store</b> & co")) << shown;
    auto* button = dynamic_cast<Orvane::SVGButton*>(child(*alert, "ActionButton"));
    EXPECT_EQ(button->getLabel()->getText(), "QUIT");

    press(button);
    // The button asks to quit and leaves the decision to the guard; quitNow must stay untouched.
    EXPECT_EQ(quitRequests, 1);
    EXPECT_EQ(quits, 0);
}

TEST_F(MainContent, StoredTokenWithRememberMeSignsInSilently)
{
    std::function<void(qwcore::SimpleResponse)> loginCallback;
    // The login's callback is kept, so the time between the request and its answer can be looked
    // at. The second argument must be true, which carries the remembered choice on into the new
    // login.
    EXPECT_CALL(*core, loginFromToken(_, true)).WillOnce([&](auto callback, bool) { loginCallback = callback; });
    ON_CALL(*core, hasLoginToken()).WillByDefault(Return(true));
    ON_CALL(*core, isRememberMeEnabled()).WillByDefault(Return(true));
    build();
    answerHello(true, "");
    ASSERT_TRUE(loginCallback != nullptr);
    EXPECT_TRUE(loadingShown()); // until the answer

    // The core reports the login and the libraries from here on, before the answer is sent,
    // because the content asks for both once the answer arrives.
    ON_CALL(*core, isLoggedIn()).WillByDefault(Return(true));
    ON_CALL(*core, hasLibraryData()).WillByDefault(Return(true));
    std::thread([loginCallback] { loginCallback(qwcore::SimpleResponse(true, "")); }).join();
    waitUntil([&] { return !loadingShown(); });

    EXPECT_FALSE(loadingShown());
    EXPECT_TRUE(isShown(home->getView()));
    EXPECT_EQ(home->loginShown, 0);
    EXPECT_EQ(home->loginHidden, 1);
    // The signed-in path hides the login view once and then offers the onboarding once; a second
    // offer would mean that the path ran twice.
    EXPECT_EQ(home->onboardingOffered, 1);
    EXPECT_EQ(content->getAlertDialogue(), nullptr);
    EXPECT_EQ(getInstalledMainMenu(), context->menu.get()); // installed again, so Account now offers Logout
}

TEST_F(MainContent, WithoutRememberMeTheTokenIsNotUsedAndTheLoginScreenShows)
{
    // A stored token alone is not enough. Without the remembered choice the core must not be asked
    // to use it, even though the greeting succeeded.
    EXPECT_CALL(*core, loginFromToken(_, _)).Times(0);
    ON_CALL(*core, hasLoginToken()).WillByDefault(Return(true));
    ON_CALL(*core, isRememberMeEnabled()).WillByDefault(Return(false));
    build();
    answerHello(true, "");
    EXPECT_EQ(home->loginShown, 1);
    EXPECT_FALSE(loadingShown());
    EXPECT_TRUE(isShown(home->getView()));
}

TEST_F(MainContent, ARefusedStoredLoginFallsBackToTheLoginScreenAtOnce)
{
    // The core refuses by throwing from the call itself, so no callback will ever come. The
    // content has to catch this and open the login screen, or the loading view would stay up for
    // good.
    EXPECT_CALL(*core, loginFromToken(_, _)).WillOnce([](auto, bool) -> void {
        throw std::logic_error("Update your quarrow to the latest version");
    });
    ON_CALL(*core, hasLoginToken()).WillByDefault(Return(true));
    ON_CALL(*core, isRememberMeEnabled()).WillByDefault(Return(true));
    build();
    answerHello(true, "");
    EXPECT_EQ(home->loginShown, 1);
    EXPECT_FALSE(loadingShown());
}

TEST_F(MainContent, SignedInWithoutLibrariesOffersARetryThatRefreshesAndChecksAgain)
{
    std::function<void()> refreshed;
    // Expected exactly once: the refresh belongs to the press of the button and must not start by
    // itself when the libraries turn out to be missing.
    EXPECT_CALL(*core, refreshLibraries(_)).WillOnce([&](std::function<void()> callback) { refreshed = callback; });
    std::function<void(qwcore::SimpleResponse)> loginCallback;
    ON_CALL(*core, loginFromToken(_, _)).WillByDefault([&](auto callback, bool) { loginCallback = callback; });
    ON_CALL(*core, hasLoginToken()).WillByDefault(Return(true));
    ON_CALL(*core, isRememberMeEnabled()).WillByDefault(Return(true));
    build();
    answerHello(true, "");
    // The login succeeds but brings no libraries. That is a state of its own, which leads to an
    // alert with a retry rather than to the login screen.
    ON_CALL(*core, isLoggedIn()).WillByDefault(Return(true));
    ON_CALL(*core, hasLibraryData()).WillByDefault(Return(false));
    std::thread([loginCallback] { loginCallback(qwcore::SimpleResponse(true, "")); }).join();
    waitUntil([&] { return content->getAlertDialogue() != nullptr; });

    auto* alert = content->getAlertDialogue();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(dynamic_cast<Orvane::SVGHtml*>(child(*alert, "SubTitleLabel"))
                    ->attributedText.getText()
                    .contains("Unable to obtain your libraries - Timeout Error"));
    auto* button = dynamic_cast<Orvane::SVGButton*>(child(*alert, "ActionButton"));
    EXPECT_EQ(button->getLabel()->getText(), "TRY AGAIN?");

    // The same alert button that quits after a failed greeting retries here: the alert closes, the
    // loading view returns and the core is asked to refresh.
    press(button);
    waitUntil([&] { return refreshed != nullptr; });
    ASSERT_TRUE(refreshed != nullptr);
    EXPECT_EQ(content->getAlertDialogue(), nullptr);
    EXPECT_TRUE(loadingShown());
    // Shows that the retry has replaced the quit action and was not added to it.
    EXPECT_EQ(quitRequests, 0);

    // Set before the refresh reports back, since the content looks for the libraries again at that
    // moment. Left at false, the check would end in the alert once more.
    ON_CALL(*core, hasLibraryData()).WillByDefault(Return(true));
    std::thread([refreshed] { refreshed(); }).join();
    waitUntil([&] { return !loadingShown(); });
    EXPECT_FALSE(loadingShown());
    EXPECT_EQ(home->loginHidden, 1);
}

TEST_F(MainContent, QuitWhileBusyNamesTheWorkAndOffersMinimiseOrQuit)
{
    build();
    answerHello(true, "");
    int minimised = 0;
    // Minimising goes through a hook of the context, which the test replaces by a counter because
    // there is no window here.
    context->minimiseWindow = [&] { ++minimised; };
    // The text names the work and becomes part of the title, giving "Active optimisation in
    // progress".
    context->quitGuardText = "optimisation";
    context->quitGuardActive = true;
    // Called directly, as the guard does when a request to quit meets running work.
    context->onQuitWhileBusy();

    auto* dialogue = content->getErrorDialogue();
    ASSERT_NE(dialogue, nullptr);
    EXPECT_TRUE(isShown(dialogue->getView()));
    EXPECT_EQ(dynamic_cast<Orvane::SVGLabel*>(child(*dialogue, "TitleLabel"))->getText(),
              "Active optimisation in progress");
    EXPECT_EQ(dynamic_cast<Orvane::SVGButton*>(child(*dialogue, "ActionButton1"))->getLabel()->getText(), "MINIMISE");
    EXPECT_EQ(dynamic_cast<Orvane::SVGButton*>(child(*dialogue, "ActionButton2"))->getLabel()->getText(),
              "QUIT ANYWAY");

    // Minimising also closes the dialogue, and the application keeps running.
    press(child(*dialogue, "ActionButton1"));
    EXPECT_EQ(minimised, 1);
    EXPECT_FALSE(isShown(dialogue->getView()));
    EXPECT_EQ(quits, 0);

    context->onQuitWhileBusy();
    // The dialogue is fetched from the content again instead of through the earlier pointer, as
    // raising it a second time may have made a new one.
    press(child(*content->getErrorDialogue(), "ActionButton2"));
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(quitRequests, 0); // the guard is not asked again
}

TEST_F(MainContent, TheQuitWhileBusyDialogueClosesWhenTheWorkEnds)
{
    build();
    answerHello(true, "");
    context->quitGuardText = "download";
    context->quitGuardActive = true;
    context->onQuitWhileBusy();
    auto* dialogue = content->getErrorDialogue();
    ASSERT_NE(dialogue, nullptr);
    ASSERT_TRUE(isShown(dialogue->getView()));

    // Still running: it stays.
    Orvane::Testing::runMessageLoopFor(500);
    EXPECT_TRUE(isShown(dialogue->getView()));

    // The download finished while the dialogue was open: it no longer claims one is in progress.
    context->quitGuardActive = false;
    // Nothing but the flag in the context changes, and no hook is called, so the content must
    // notice the end of the work by itself. The wait gives it time to do so.
    waitUntil([&] { return !isShown(dialogue->getView()); });
    EXPECT_FALSE(isShown(dialogue->getView()));
    // The end of the work closes the dialogue but does not carry out the quit that was asked for
    // earlier.
    EXPECT_EQ(quits, 0);
}

TEST_F(MainContent, ALinkWaitsUntilTheHomeScreenTakesIt)
{
    build();
    const juce::String link = "veltraneaudio://h?screen_id=downloads";
    // The link comes while the greeting still runs. The home screen refuses it, so the content
    // keeps it as pending.
    content->handleUrlArguments(link);
    EXPECT_EQ(content->getPendingUrlArguments(), link);

    answerHello(true, ""); // nobody signed in: the login screen, and the link is offered and refused again
    EXPECT_EQ(content->getPendingUrlArguments(), link);
    // At least one offer when the link came and one after the greeting; the exact number is left
    // open.
    EXPECT_GE(home->offeredLinks.size(), 2);

    home->acceptLinks = true;
    context->loadingFinished(); // what a sign-in ends with
    // An accepted link is forgotten, so a later end of loading does not open it a second time.
    EXPECT_TRUE(content->getPendingUrlArguments().isEmpty());
    EXPECT_EQ(home->offeredLinks[home->offeredLinks.size() - 1], link);
}

TEST_F(MainContent, TheHomeViewIsScaledToFillTheContent)
{
    build();
    answerHello(true, "");
    content->setSize(1024, 760);
    // The bounds in the parent include the view's transform: the view keeps its own 768 rows and
    // is drawn 760 high.
    const auto shownArea = home->getView()->getBoundsInParent().toFloat();
    EXPECT_NEAR(shownArea.getWidth(), 1024.0f, 1.0f);
    EXPECT_NEAR(shownArea.getHeight(), 760.0f, 1.0f);
}

TEST_F(MainContent, ItsHooksLeaveTheContextWithIt)
{
    build();
    content.reset();
    // The context outlives the content. A hook left behind would call into an object that is gone.
    EXPECT_TRUE(context->showLoading == nullptr);
    EXPECT_TRUE(context->loadingFinished == nullptr);
    EXPECT_TRUE(context->onQuitWhileBusy == nullptr);
    // The greeting's late answer finds no content and is dropped.
    std::thread([callback = helloCallback] { callback(qwcore::HelloResponse(false, "late")); }).join();
    Orvane::Testing::runMessageLoopFor(30);
}

// The window --------------------------------------------------------------------------------------------

TEST(MainWindowLimits, AspectRatioFollowsTheDesignUnlessTheDisplayIsNarrower)
{
    // Divided as floats and widened afterwards, like the 4:3 case below. The comparison allows
    // only a few units in the last place of a double, so 1024.0 / 760.0, which rounds differently,
    // would not pass.
    const double design = static_cast<double>(1024.0f / 760.0f);
    struct Case
    {
        juce::Rectangle<int> display;
        double ratio;
    };
    // The design's ratio is about 1.347. A 1024 x 768 display has 1.333, is narrower and keeps its
    // own. A 1080 x 1920 display is narrower still at 0.5625, yet it gets the design's ratio
    // because it stands upright.
    const std::vector<Case> cases{
        { { 0, 0, 1920, 1200 }, design },                               // 16:10
        { { 0, 0, 1920, 1080 }, design },                               // 16:9
        { { 0, 0, 1024, 768 }, static_cast<double>(1024.0f / 768.0f) }, // 4:3 keeps its own ratio
        { { 0, 0, 1080, 1920 }, design },                               // taller than wide
    };
    for (const auto& testCase : cases)
        EXPECT_DOUBLE_EQ(MainWindow::aspectRatioFor(testCase.display), testCase.ratio) << testCase.display.toString();
}

// Takes over the mocked core, the context and the stored greeting, but tests call make() instead
// of build(): the window creates its own content, and the inherited content pointer stays null.
struct Window : MainContent
{
    std::unique_ptr<MainWindow> make()
    {
        auto window = std::make_unique<MainWindow>(*context, "Veltrane Audio", [this](QuarrowContext& ctx) {
            auto made = std::make_shared<RecordingHome>(*ctx.svgManager);
            home = made.get();
            return made;
        });
        window->requestQuit = [this] { ++quitRequests; };
        // Lets the window finish the work it posted while it was made, before a test measures it.
        Orvane::Testing::runMessageLoopFor(50);
        return window;
    }
};

TEST_F(Window, OpensAtTheDesignSizeCentredWhenNothingWasSaved)
{
    // Empty bounds are the core's way to say that nothing was saved.
    ON_CALL(*core, getWindowBounds()).WillByDefault(Return(juce::Rectangle<int>()));
    auto window = make();
    // The content component is measured rather than the window, whose bounds also take in the menu
    // bar.
    const auto holder = window->getContentComponent()->getBounds();
    EXPECT_EQ(window->getName(), "Veltrane Audio");
    const auto display = window->getParentMonitorArea();
    // The design's width; its height follows the ratio this display allows (the design's unless the display is
    // narrower).
    EXPECT_EQ(holder.getWidth(), 1024);
    EXPECT_NEAR(holder.getHeight(), 1024.0 / MainWindow::aspectRatioFor(display), 1.0);
    EXPECT_NEAR(window->getBounds().getCentreX(), display.getCentreX(), 2);
    auto* constrainer = window->getWindowConstrainer();
    // The least size is half the design: 512 x 380 for 1024 x 760.
    EXPECT_EQ(constrainer->getMinimumWidth(), 512);
    EXPECT_EQ(constrainer->getMinimumHeight(), 380);
    EXPECT_EQ(constrainer->getMaximumWidth(), display.getWidth());
}

TEST_F(Window, IsMadeOnTheDisplayOnceFromStartToTheSignedInHome)
{
    // The core is signed in from the start, so the successful greeting leads to the home screen
    // without a token login.
    ON_CALL(*core, isLoggedIn()).WillByDefault(Return(true));
    ON_CALL(*core, hasLibraryData()).WillByDefault(Return(true));
    // Peers are numbered in the order they are made: one made just before the window tells how many came after.
    juce::Component probe;
    probe.setSize(10, 10);
    probe.addToDesktop(0);
    const auto before = probe.getPeer()->getUniqueID();
    probe.removeFromDesktop();

    auto window = make();
    auto* peer = window->getPeer();
    ASSERT_NE(peer, nullptr);
    // JUCE raises its peer number by two each time, so the first peer after the probe has before +
    // 2. A window put on the desktop twice would show before + 4.
    EXPECT_EQ(peer->getUniqueID(), before + 2) << "the window was put on the display more than once";
    EXPECT_TRUE(window->isShowing());
    EXPECT_TRUE(window->isUsingNativeTitleBar());
    EXPECT_TRUE(window->isResizable());

    ASSERT_TRUE(helloCallback != nullptr);
    auto callback = std::move(helloCallback);
    std::thread([callback] { callback(qwcore::HelloResponse(true, "")); }).join();
    waitUntil([this] { return home != nullptr && home->onboardingOffered > 0; });
    ASSERT_EQ(home->onboardingOffered, 1) << "the signed-in home was not reached";
    // Leaves time for a late change of the window's style or title bar, which would replace the
    // peer, before the pointers are compared.
    Orvane::Testing::runMessageLoopFor(100);
    EXPECT_EQ(window->getPeer(), peer);
    // Counts only the peers that belong to this window; menus or other components on the desktop
    // may have their own.
    int windowPeers = 0;
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (&juce::ComponentPeer::getPeer(i)->getComponent() == window.get())
            ++windowPeers;
    EXPECT_EQ(windowPeers, 1);
}

TEST_F(Window, ReopensAtExactlyTheSavedSizeWhenItFitsTheDisplay)
{
    // A first window is made just to learn the display's area and is closed again before the cases
    // run.
    juce::Rectangle<int> display;
    {
        auto probe = make();
        display = probe->getParentMonitorArea();
    }
    ASSERT_GT(display.getWidth(), 1000);
    struct Case
    {
        juce::Rectangle<int> saved;
        bool exact;
    };
    // The saved sizes are those of the whole window. Without the 24 rows of the menu bar, 808 x
    // 624 leaves 808 x 600, a ratio of 1.347 like the design's. In the same way 900 x 668 leaves
    // 900 x 644, a ratio of 1.398, and must still come back unchanged.
    const std::vector<Case> cases{
        { { 3, 4, 808, 624 }, true },  // the content's own ratio
        { { 3, 4, 900, 668 }, true },  // a size the window manager gave it, a little off the ratio
        { { 0, 0, 1024, 784 }, true }, // the design size with the menu bar
        { { 5, 5, 300, 200 }, false }, // below the least size: brought up to it
        { { 5, 5, display.getWidth() + 400, display.getHeight() + 400 }, false }, // larger than the display
    };
    for (const auto& c : cases)
    {
        // The saved bounds are read while the window is made, so they have to be in place before
        // make().
        ON_CALL(*core, getWindowBounds()).WillByDefault(Return(c.saved));
        auto window = make();
        const auto bounds = window->getBounds();
        if (c.exact)
        {
            EXPECT_EQ(bounds.getWidth(), c.saved.getWidth()) << c.saved.toString();
            EXPECT_EQ(bounds.getHeight(), c.saved.getHeight()) << c.saved.toString();
            EXPECT_NEAR(bounds.getCentreX(), display.getCentreX(), 2) << c.saved.toString();
        }
        else
        {
            // The limits hold for the content, so the frame and the menu bar are taken off before
            // comparing.
            const auto content = window->getContentComponentBorder().subtractedFrom(bounds);
            EXPECT_GE(content.getWidth(), 512) << c.saved.toString();
            EXPECT_GE(content.getHeight(), 380) << c.saved.toString();
            EXPECT_TRUE(display.contains(bounds)) << c.saved.toString() << " in " << display.toString();
        }
    }
}

TEST_F(Window, ReopensAtTheSavedSizeButNotAtTheSavedPlace)
{
    ON_CALL(*core, getWindowBounds()).WillByDefault(Return(juce::Rectangle<int>(3, 4, 808, 600)));
    auto window = make();
    EXPECT_NEAR(window->getWidth(), 808, 2);
    const auto display = window->getParentMonitorArea();
    EXPECT_NEAR(window->getBounds().getCentreX(), display.getCentreX(), 2);
    // At the saved x of 3 the centre would lie near 407. The window is centred on the display
    // instead, so only the size is taken from the saved bounds.
    EXPECT_NE(window->getX(), 3);
}

TEST_F(Window, TheCloseButtonStoresTheBoundsAndAsksToQuit)
{
    juce::Rectangle<int> stored;
    EXPECT_CALL(*core, setWindowBounds(_)).WillOnce([&](juce::Rectangle<int> bounds) { stored = bounds; });
    auto window = make();
    // The button stores the bounds and asks to quit, but does not destroy the window, which is why
    // its bounds can still be read below.
    window->closeButtonPressed();
    EXPECT_EQ(stored, window->getScreenBounds());
    EXPECT_EQ(quitRequests, 1);
}

TEST_F(Window, TheHolderStretchesTheContentInASmallWindowAndScalesItUniformlyInALargeOne)
{
    MainWindow::Holder holder(*context, 1024, 760, [this](QuarrowContext& ctx) {
        auto made = std::make_shared<RecordingHome>(*ctx.svgManager);
        home = made.get();
        return made;
    });
    const auto display = holder.getParentMonitorArea();
    // The sizes below need a display that is wider than tall; on an upright one the second half
    // would test something else.
    ASSERT_LT(display.getHeight(), display.getWidth());
    holder.setSize(800, display.getHeight() - 100); // short of the display's height: stretched to the exact size
    auto area = holder.content.getBoundsInParent().toFloat();
    // Width and height are scaled independently, so the content fills the holder exactly even when
    // the ratio differs from the design's.
    EXPECT_NEAR(area.getWidth(), 800.0f, 1.0f);
    EXPECT_NEAR(area.getHeight(), static_cast<float>(display.getHeight() - 100), 1.0f);

    holder.setSize(display.getWidth(), display.getHeight()); // as tall as the display: uniform and centred
    area = holder.content.getBoundsInParent().toFloat();
    EXPECT_NEAR(area.getWidth() / area.getHeight(), 1024.0f / 760.0f, 0.01f);
    // With one factor for both directions the content touches two opposite edges and leaves bars
    // at the others. On 1920 x 1080 it would be about 1455 x 1080.
    EXPECT_TRUE(std::abs(area.getWidth() - static_cast<float>(display.getWidth())) <= 1.0f
                || std::abs(area.getHeight() - static_cast<float>(display.getHeight())) <= 1.0f);
    EXPECT_NEAR(area.getCentreX(), display.getWidth() / 2.0f, 1.0f);
    EXPECT_NEAR(area.getCentreY(), display.getHeight() / 2.0f, 1.0f);
}

TEST_F(Window, LimitsApplyToTheContentBelowTheMenuBar)
{
    auto window = make();
    auto* constrainer = window->getWindowConstrainer();
    const auto parts = window->getContentComponentBorder();
    juce::Rectangle<int> tooSmall(100, 100, 300, 200);
    // The bounds are corrected in place. The four flags name the edges being dragged, in the order
    // top, left, bottom, right, so this plays a drag of the lower right corner.
    constrainer->checkBounds(tooSmall, window->getBounds(), window->getParentMonitorArea(), false, false, true, true);
    const auto content = parts.subtractedFrom(tooSmall);
    EXPECT_GE(content.getWidth(), 512);
    EXPECT_GE(content.getHeight(), 380);
    EXPECT_NEAR(static_cast<double>(content.getWidth()) / content.getHeight(),
                MainWindow::aspectRatioFor(window->getParentMonitorArea()), 0.01);
}
} // namespace
