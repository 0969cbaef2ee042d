/*
 * Shows the login and crash-report consent screens over a dark backdrop and moves the user from
 * one to the other. The login controller's callbacks drive it: a start raises the context's
 * loading view, a failure ends it, and success runs signedIn(), which repopulates, refreshes the
 * menu and lets the login screen go. Both controllers are made when first needed.
 */
#include "app/application/SignInHomeScreen.h"

#include "app/screens/LoginController.h"
#include "app/shell/MainMenu.h"
#include "app/shell/QuarrowContext.h"
#include "app/shell/QuarrowInterface.h"
#include "app/shell/QuarrowMenu.h"
#include "app/shell/SentryConsentController.h"

#include <spdlog/spdlog.h>

namespace
{
// The home view's size and its dark fill.
class Backdrop : public juce::Component
{
public:
    Backdrop()
    {
        setSize(1024, 768);
        setAccessible(false);
    }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(38, 38, 38)); }
};
} // namespace

SignInHomeScreen::SignInHomeScreen(QuarrowContext& contextToUse)
    : Controller(*contextToUse.svgManager), context(contextToUse)
{
    setView("HomeView");
}

SignInHomeScreen::~SignInHomeScreen()
{
    *alive = false;
}

// The name is ignored: whichever view is asked for, a fresh Backdrop is installed.
void SignInHomeScreen::setView(const juce::String&)
{
    installView(std::make_unique<Backdrop>());
}

void SignInHomeScreen::repopulate()
{
    showSentryConsentController();
}

void SignInHomeScreen::showLoginView(bool animate)
{
    if (login == nullptr)
        login = std::make_unique<LoginController>(context);
    login->onLoginStarted = [this] {
        if (context.showLoading)
            context.showLoading(true);
    };
    login->onLoginFailed = [this] {
        if (context.loadingFinished)
            context.loadingFinished();
    };
    login->onLoginSuccess = [this] { signedIn(); };
    login->resetView();
    spdlog::info("Login screen shown");
    if (auto* view = login->getView())
    {
        view->setAlpha(0.0f);
        showComponent(view, animate);
    }
}

void SignInHomeScreen::hideLoginView(bool animate)
{
    if (login != nullptr && login->getView() != nullptr)
        hideComponent(login->getView(), animate);
}

void SignInHomeScreen::signedIn()
{
    // Comes before the login view is hidden, so a consent screen that is due is already up by
    // then.
    repopulate();
    installMainMenu(context.menu.get());
    context.menu->updateCommandStatus();
    hideLoginView(false);
    if (context.loadingFinished)
        context.loadingFinished();
    // The login screen is in the middle of its own handler: it goes once that has returned.
    std::weak_ptr<bool> stillHere = alive;
    // The flag is tested before any member is touched: if this screen is destroyed before the
    // message runs, the lock fails and login is left alone.
    juce::MessageManager::callAsync([this, stillHere] {
        if (auto flag = stillHere.lock(); flag != nullptr && *flag)
            login.reset();
    });
}

bool SignInHomeScreen::showSentryConsentController()
{
    // A stored consent of -1 means no answer yet; any other value, such as 0 or 1, ends here with
    // false.
    if (!context.core->isHelloDone() || !context.core->isLoggedIn()
        || context.core->getCrashReportConsent() != -1)
        return false;
    consent = std::make_unique<SentryConsentController>(context);
    // Hides the view but keeps the controller: resetting consent here would destroy the handler
    // while it runs.
    consent->completionHandler = [this](bool given) {
        context.core->setCrashReportConsent(given);
        if (consent != nullptr)
            hideComponent(consent->getView(), true);
    };
    if (auto* view = consent->getView())
        showComponent(view, false);
    return true;
}
