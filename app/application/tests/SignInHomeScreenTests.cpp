/*
 * Takes the home screen through a sign-in against a mocked core: the login view's callbacks are
 * fired by hand, and the consent question follows when the core reports that none has been
 * answered. The fixture's context turns the loading callbacks into two counters, so a step can be
 * checked by the count it leaves. The core's answers have to be set before the call that moves the
 * screen on.
 */
#include "app/application/MainContentComponent.h"
#include "app/application/SignInHomeScreen.h"

#include "app/screens/LoginController.h"
#include "app/shell/SentryConsentController.h"
#include "app/shell/tests/support/MockQuarrowInterface.h"
#include "app/shell/tests/support/TestContext.h"

#include "orvane/svg/tests/support/GuiTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

namespace
{
struct SignInHome : ::testing::Test
{
    SignInHome()
    {
        MainContentComponent::setupSVGManager(*context->svgManager);
        context->showLoading = [this](bool) { ++loadingShown; };
        context->loadingFinished = [this] { ++loadingFinished; };
    }

    // Declared before the context, because members are initialised in this order and the context
    // is built from the core.
    std::shared_ptr<NiceMock<MockQuarrowInterface>> core = std::make_shared<NiceMock<MockQuarrowInterface>>();
    std::unique_ptr<ShellTesting::MockContext> context = std::make_unique<ShellTesting::MockContext>(core);
    int loadingShown = 0, loadingFinished = 0;
};

TEST_F(SignInHome, PresentsTheLoginScreenAndAfterASignInTheConsentQuestion)
{
    SignInHomeScreen home(*context);
    ASSERT_NE(home.getView(), nullptr);
    EXPECT_FALSE(home.handleUrlArguments("veltraneaudio://h?screen_id=downloads"));
    EXPECT_FALSE(home.showOnboardingController());

    home.showLoginView(false);
    auto* login = home.getLoginController();
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->getView()->getParentComponent(), home.getView());

    login->onLoginStarted();
    EXPECT_EQ(loadingShown, 1);
    login->onLoginFailed();
    EXPECT_EQ(loadingFinished, 1);

    ON_CALL(*core, isHelloDone()).WillByDefault(Return(true));
    ON_CALL(*core, isLoggedIn()).WillByDefault(Return(true));
    // With -1 the question is asked; the test below answers 1 and gets no consent controller.
    ON_CALL(*core, getCrashReportConsent()).WillByDefault(Return(-1));
    login->onLoginSuccess();
    // One finish came from the failure and one from the success, though loading was started only
    // once.
    EXPECT_EQ(loadingFinished, 2);
    auto* consent = home.getConsentController();
    ASSERT_NE(consent, nullptr);
    EXPECT_EQ(consent->getView()->getParentComponent(), home.getView());
    EXPECT_NE(home.getPresentedComponent(), login->getView());

    // The login screen goes once its own handler has returned.
    Orvane::Testing::runMessageLoopFor(30);
    // The raw login pointer must not be used from here on.
    EXPECT_EQ(home.getLoginController(), nullptr);

    // The expectation has to be in place before the handler runs.
    EXPECT_CALL(*core, setCrashReportConsent(false));
    consent->completionHandler(false);
}

TEST_F(SignInHome, AnAnsweredConsentIsNotAskedAgain)
{
    ON_CALL(*core, isHelloDone()).WillByDefault(Return(true));
    ON_CALL(*core, isLoggedIn()).WillByDefault(Return(true));
    ON_CALL(*core, getCrashReportConsent()).WillByDefault(Return(1));
    SignInHomeScreen home(*context);
    home.repopulate();
    EXPECT_EQ(home.getConsentController(), nullptr);
}
} // namespace
