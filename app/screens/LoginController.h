#pragma once

#include "app/shell/QWViewControllerBase.h"

#include <functional>

namespace Orvane
{
class SVGButton;
class SVGLabel;
} // namespace Orvane

// The sign-in screen: takes the e-mail address and password, refuses blank fields, asks the core for a login
// and shows the store's answer. It also switches the stored remember-me setting, opens the web shop's
// forgotten-password and registration pages and shows the application log. What follows a login is the
// presenter's business: the screen only reports started, failed (or cancelled) and succeeded.
class LoginController : public QWViewControllerBase
{
public:
    explicit LoginController(QuarrowContext& context);
    ~LoginController() override;

    // Empties the password and enables the buttons; the e-mail and the error line keep their contents.
    void resetView() override;

    // The login action of the Login button and of the return key.
    void didPressOkButton();
    void setButtonsEnabled(bool enabled);
    // Shows the text in the error line, which is hidden (and silent) while empty; a text is also announced.
    void showErrorMessage(const juce::String& text);

    std::function<void()> onLoginFailed;
    std::function<void()> onLoginStarted;
    std::function<void()> onLoginSuccess;

    // The maker's web shop, whose pages the forgotten-password and registration buttons open.
    juce::String webShopAddress;

private:
    void setupEmailField();
    void setupPasswordField();
    void returnStartsLogin(const juce::String& fieldID);
    void setupErrorMessage();
    void setupLoginButton();
    void setupForgotPasswordButton();
    void setupCancelButton();
    void setupRememberMeButton();
    void setupCreateAccountButton();
    void setupCreateShowLogsButton();

    void openForgotPasswordPage();
    void openCreateAccountPage();
    void loginFinished(bool success, const juce::String& message);
    void loginRefused();

    Orvane::SVGLabel* emailInput = nullptr;
    Orvane::SVGLabel* passwordInput = nullptr;
    Orvane::SVGLabel* errorMessage = nullptr;
    Orvane::SVGButton* rememberMeButton = nullptr;
    Orvane::SVGButton* loginButton = nullptr;
    Orvane::SVGButton* forgotPasswordButton = nullptr;
    Orvane::SVGButton* createAccountButton = nullptr;
    bool isLoggingIn = false;
};
