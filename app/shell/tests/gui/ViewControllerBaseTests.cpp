/*
 * Exercises the behaviour that screens inherit from their controller base, using an alert dialogue
 * as the sample screen, and then the consent screen. The fixture gives each test a new context
 * whose SVG manager already knows the embedded views. Button presses are imitated by setting the
 * "clicked" property on the control found in the view. Two tests destroy a screen while other code
 * still holds its alive flag, once through the message queue and once from a second thread.
 */
#include "app/shell/AlertDialogue.h"
#include "app/shell/SentryConsentController.h"
#include "app/shell/tests/gui/ShellViews.h"

#include "orvane/svg/tests/support/GuiTest.h"
#include "orvane/widgets/SVGHtml.h"
#include "orvane/widgets/SVGLabel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// The application's controller base (texts, row indices, the alive flag, view building) and the consent screen.
namespace
{
TEST(ViewControllerBase, IndexAtTheEndOfAPath)
{
    // The index is the leading integer after the last slash. "/list/7a" gives 7 because reading
    // stops at the letter, and "/Home/3/list/-2" gives -2 because the earlier number is ignored.
    // Text without digits counts as 0, while a path with no slash gives -1.
    const std::vector<std::pair<const char*, int>> cases{
        { "", -1 },       { "noSlash", -1 }, { "/list/12", 12 },        { "/list/", 0 },
        { "/list/x", 0 }, { "/list/7a", 7 }, { "/Home/3/list/-2", -2 }, { "/list/ 5", 5 },
    };
    for (const auto& [path, index] : cases)
        EXPECT_EQ(QWViewControllerBase::getIndexFromPath(path), index) << path;
}

struct ViewControllerBaseWithContext : ::testing::Test
{
    std::unique_ptr<ShellTesting::MockContext> context = ShellTesting::makeContext();
};

TEST_F(ViewControllerBaseWithContext, TextsComeFromTheStringTableOrAreTheKey)
{
    AlertDialogue alert(*context);
    EXPECT_EQ(alert.getString("SENTRY_CONSENT_GIVE_BUTTON_TEXT"), "ACCEPT");
    EXPECT_EQ(alert.getString("NO_SUCH_KEY_ANYWHERE"), "NO_SUCH_KEY_ANYWHERE");
    // Arguments for a key that is not in the table change nothing: the key itself still comes
    // back.
    EXPECT_EQ(alert.getString("NO_SUCH_KEY_ANYWHERE", { "a" }), "NO_SUCH_KEY_ANYWHERE");
}

TEST_F(ViewControllerBaseWithContext, SettingAViewAgainReplacesAndDeletesTheFirst)
{
    AlertDialogue alert(*context);
    // A SafePointer turns null when its component is deleted, so the test can observe the deletion
    // without touching freed memory.
    const juce::Component::SafePointer<juce::Component> first(alert.getView());
    ASSERT_NE(first.getComponent(), nullptr);
    alert.setView("ErrorDialouge");
    EXPECT_EQ(first.getComponent(), nullptr);
    ASSERT_NE(alert.getView(), nullptr);
    EXPECT_NE(alert.getView()->findChildWithID("ActionButton1"), nullptr);

    // The new view's controls reach the handlers.
    int runs = 0;
    // The path consists of the view's name and the control's ID, so it has to name the view that
    // was just set.
    alert.handleButtonClick("/ErrorDialouge/CancelButton", false, [&] { ++runs; });
    dynamic_cast<Orvane::SVGClass*>(alert.getView()->findChildWithID("CancelButton"))->setProperty("clicked", true);
    EXPECT_EQ(runs, 1);
}

TEST_F(ViewControllerBaseWithContext, ResultArrivingAfterTheScreenHasGoneDoesNothing)
{
    auto alert = std::make_unique<AlertDialogue>(*context);
    // The flag is taken while the screen exists and does not keep the screen alive. It is what a
    // late callback can still query afterwards.
    const auto flag = alert->weakAlive();
    EXPECT_TRUE(QWViewControllerBase::isAlive(flag));

    // A core result re-posted to the message thread, delivered after the screen has been closed.
    bool touched = false;
    // The lambda is only queued here and cannot run before the message loop does. By then the raw
    // screen pointer is dangling, so the flag must be tested before the pointer is used.
    juce::MessageManager::callAsync([flag, screen = alert.get(), &touched] {
        if (!QWViewControllerBase::isAlive(flag))
            return;
        screen->setTitle("late");
        touched = true;
    });
    alert.reset();
    Orvane::Testing::runMessageLoopFor(50);
    EXPECT_FALSE(touched);
    EXPECT_FALSE(QWViewControllerBase::isAlive(flag));
}

TEST_F(ViewControllerBaseWithContext, AliveFlagIsReadFromAPoolThreadWhileTheScreenCloses)
{
    auto alert = std::make_unique<AlertDialogue>(*context);
    const auto flag = alert->weakAlive();
    std::atomic<bool> sawGone{ false };
    // The thread owns a copy of the flag and never touches the dialogue, whose destruction runs at
    // the same time on the test's thread.
    std::thread job([flag, &sawGone] {
        while (QWViewControllerBase::isAlive(flag))
            std::this_thread::yield();
        sawGone = true;
    });
    // The screen has to go before the join: the loop in the thread ends only when the flag reports
    // it gone, so the reverse order would wait for ever.
    alert.reset();
    job.join();
    EXPECT_TRUE(sawGone);
}

struct Consent : ViewControllerBaseWithContext
{
    static void press(SentryConsentController& consent, const char* id)
    {
        // A failed assertion in this helper returns from the helper alone, and the calling test
        // carries on.
        auto* button = dynamic_cast<Orvane::SVGClass*>(consent.getView()->findChildWithID(id));
        ASSERT_NE(button, nullptr) << id;
        button->setProperty("clicked", true);
        // Returning the property to false completes the press and readies the button for another.
        // The tests expect one answer per press, so this second change must not report anything.
        button->setProperty("clicked", false);
    }
};

TEST_F(Consent, EveryPressReportsItsAnswer)
{
    SentryConsentController consent(*context);
    press(consent, "GiveButton"); // no handler yet: nothing happens
    std::vector<bool> answers;
    consent.completionHandler = [&](bool accepted) { answers.push_back(accepted); };
    press(consent, "GiveButton");
    press(consent, "RevokeButton");
    press(consent, "RevokeButton");
    press(consent, "GiveButton");
    EXPECT_EQ(answers, (std::vector<bool>{ true, false, false, true }));
}

TEST_F(Consent, ShowsTheTitleTheLinkedSubtitleAndTheButtonTexts)
{
    SentryConsentController consent(*context);
    auto* view = consent.getView();
    ASSERT_NE(view, nullptr);
    auto* title = dynamic_cast<Orvane::SVGLabel*>(view->findChildWithID("TitleLabel"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->getText(), "Help us improve our App and Plugins");

    auto* subtitle = dynamic_cast<Orvane::SVGHtml*>(view->findChildWithID("SubTitleLabel"));
    ASSERT_NE(subtitle, nullptr);
    // The expected text comes from the same string table the screen uses, so the check covers the
    // markup around it and not the wording.
    const auto text = context->strings.getString("SENTRY_CONSENT_SUBTITLE_TEXT");
    EXPECT_EQ(subtitle->Orvane::SVGClass::properties["value"].toString(),
              "<html>\n<body>\n<p>" + text + "<p></body>\n</html>");
    // The size is asserted fatally because the next line reads the first element.
    ASSERT_EQ(subtitle->linkTargets.size(), 1); // the privacy policy, a link of the control
    EXPECT_TRUE(subtitle->linkTargets[0].toString(false).startsWith("https://"));

    auto* give = dynamic_cast<Orvane::SVGButton*>(view->findChildWithID("GiveButton"));
    auto* revoke = dynamic_cast<Orvane::SVGButton*>(view->findChildWithID("RevokeButton"));
    ASSERT_NE(give, nullptr);
    ASSERT_NE(revoke, nullptr);
    EXPECT_EQ(give->getLabel()->getText(), "ACCEPT");
    EXPECT_EQ(revoke->getLabel()->getText(), "DECLINE");
    // The declining button has to lie to the left of the accepting one.
    EXPECT_LT(revoke->getX(), give->getX());
    // This screen starts with the icon's first layer, numbered from zero.
    EXPECT_EQ(dynamic_cast<Orvane::SVGClass*>(view->findChildWithID("DynamicIcon"))->properties["icon"].toString(),
              "0");
}
} // namespace
