#pragma once

#include "app/shell/Controller.h"
#include "app/shell/HomeScreen.h"

#include <memory>

class LoginController;
class QuarrowContext;
class SentryConsentController;

// The home screen of a build without the tabbed one: an empty dark view over which the login screen and the
// crash-report consent screen are put as the tabbed home screen would put them. It takes no links and offers
// no first-run pages; the signed-in view stays empty.
class SignInHomeScreen : public Controller, public HomeScreen
{
public:
    explicit SignInHomeScreen(QuarrowContext& context);
    ~SignInHomeScreen() override;

    void setView(const juce::String& viewName) override;
    void repopulate() override;

    Controller& getController() override { return *this; }
    void showLoginView(bool animate) override;
    void hideLoginView(bool animate) override;
    bool showOnboardingController() override { return false; }
    bool handleUrlArguments(const juce::String&) override { return false; }

    LoginController* getLoginController() const { return login.get(); }
    SentryConsentController* getConsentController() const { return consent.get(); }

private:
    void signedIn();
    bool showSentryConsentController();

    QuarrowContext& context;
    std::unique_ptr<LoginController> login;
    std::unique_ptr<SentryConsentController> consent;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};
