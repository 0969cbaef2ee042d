/*
 * Runs the sign-in screen, from filling its controls to handing the typed fields to the core and
 * showing the answer. The constructor loads the view and looks up the controls; most may be
 * absent, so the methods test the pointers before use. didPressOkButton() checks the fields, locks
 * the buttons and starts the login; the answer arrives on a core thread and is passed to the
 * message thread, where loginFinished() ends the attempt. A login the core will not start ends in
 * loginRefused() instead. isLoggingIn marks the time in between.
 */
#include "app/screens/LoginController.h"

#include "app/screens/CustomLabelAccessibilityHandler.h"
#include "app/shell/MainMenu.h"
#include "app/shell/QuarrowContext.h"
#include "app/shell/QuarrowInterface.h"
#include "app/shell/QuarrowMenu.h"

#include "orvane/widgets/LinkOpener.h"
#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGLabel.h"
#include "qwcore/library/SettingsFolder.h"

#include <stdexcept>
#include <utility>

#ifndef VA_WEB_SHOP_URL
#error "VA_WEB_SHOP_URL names the maker's web shop"
#endif

namespace
{
const juce::String viewName = "LoginView";

// controlPath("loginButton") gives "/LoginView/loginButton". The paths begin with the name given
// to setView(), so both use the one constant.
juce::String controlPath(const juce::String& componentID) { return "/" + viewName + "/" + componentID; }

// The field's handler speaks the fixed title, never the field's text: the password must not be read out.
void giveFieldTitle(Orvane::SVGLabel* field, const juce::String& title)
{
    field->handlerFactory = [title](Orvane::SVGLabel* label) -> juce::AccessibilityHandler* {
        return new Accessibility::CustomLabelAccessibilityHandler(*label, title);
    };
    // Drops a handler that may already have been made, so that the next one comes from the factory
    // just set.
    field->invalidateAccessibilityHandler();
}

// The control must not be null; the callers return early when the view lacks it.
void describe(juce::Component* control, const juce::String& description, const juce::String& help)
{
    control->setDescription(description);
    control->setHelpText(help);
}
} // namespace

LoginController::LoginController(QuarrowContext& contextToUse)
    : QWViewControllerBase(contextToUse),
      webShopAddress(VA_WEB_SHOP_URL)
{
    // The view has to be loaded first, since the setup methods below look up their controls in it.
    setView(viewName);
    setupEmailField();
    setupPasswordField();
    setupErrorMessage();
    setupVersionLabel();
    setupLoginButton();
    setupForgotPasswordButton();
    setupCancelButton();
    setupRememberMeButton();
    setupCreateAccountButton();
    setupCreateShowLogsButton();
}

LoginController::~LoginController() = default;

void LoginController::setupEmailField()
{
    emailInput = findControl<Orvane::SVGLabel>("emailInput");
    if (emailInput == nullptr)
        return;
    emailInput->setProperty("value", context.core->getEmailAddress());
    emailInput->setExplicitFocusOrder(1);
    giveFieldTitle(emailInput, "Enter Email");
    returnStartsLogin("emailInput");
}

void LoginController::setupPasswordField()
{
    passwordInput = findControl<Orvane::SVGLabel>("passwordInput");
    if (passwordInput == nullptr)
        return;
    passwordInput->setProperty("value", juce::String());
    passwordInput->setExplicitFocusOrder(2);
    giveFieldTitle(passwordInput, "Enter Password");
    returnStartsLogin("passwordInput");
}

// The handler reads loginButton when the key is pressed, not when it is registered: the
// constructor calls this for both fields before setupLoginButton() has looked the button up.
void LoginController::returnStartsLogin(const juce::String& fieldID)
{
    // An open editor keeps the return key from the login button's shortcut; the field reports it once it has
    // taken the typed text, and the login then runs as the shortcut would, only while the button is enabled.
    handlePropertyChange(controlPath(fieldID), false, "enterPressed", [this](auto&&...) {
        if (loginButton != nullptr && loginButton->isEnabled())
            didPressOkButton();
    });
}

void LoginController::setupErrorMessage()
{
    errorMessage = findControl<Orvane::SVGLabel>("errorMessage");
    if (errorMessage == nullptr)
        return;
    errorMessage->setVisible(false);
    errorMessage->setProperty("value", juce::String());
    errorMessage->setAccessible(false);
}

void LoginController::setupLoginButton()
{
    loginButton = findControl<Orvane::SVGButton>("loginButton");
    if (loginButton == nullptr)
        return;
    loginButton->addShortcut(juce::KeyPress(juce::KeyPress::returnKey));
    loginButton->setWantsKeyboardFocus(true);
    loginButton->setExplicitFocusOrder(3);
    describe(loginButton, "Login", "Login");
    handleButtonClick(controlPath("loginButton"), false, [this] { didPressOkButton(); });
}

void LoginController::setupForgotPasswordButton()
{
    forgotPasswordButton = findControl<Orvane::SVGButton>("forgotPasswordButton");
    if (forgotPasswordButton == nullptr)
        return;
    describe(forgotPasswordButton, "Forgot Password", "Open web browser to forgotten password page");
    handleButtonClick(controlPath("forgotPasswordButton"), false, [this] { openForgotPasswordPage(); });
}

void LoginController::setupCancelButton()
{
    // Cancelling is reported through the same callback as a failed login, so the presenter cannot
    // tell the two apart by it.
    handleButtonClick(controlPath("cancelButton"), false, [this] {
        if (onLoginFailed)
            onLoginFailed();
    });
}

void LoginController::setupRememberMeButton()
{
    rememberMeButton = findControl<Orvane::SVGButton>("rememberMeButton");
    if (rememberMeButton == nullptr)
        return;
    rememberMeButton->setClickingTogglesState(true);
    rememberMeButton->setProperty("value", context.core->isRememberMeEnabled());
    // Registered after the first value, so only the customer's changes are stored.
    handlePropertyChange(controlPath("rememberMeButton"), false, "value",
                         [this](const juce::String&, const juce::var& value, juce::ValueTree&) {
                             context.core->setRememberMeEnabled(static_cast<bool>(value));
                         });
    describe(rememberMeButton, "Remember Me", "Toggle Remember me");
}

void LoginController::setupCreateAccountButton()
{
    createAccountButton = findControl<Orvane::SVGButton>("createAccountButton");
    if (createAccountButton == nullptr)
        return;
    handleButtonClick(controlPath("createAccountButton"), false, [this] { openCreateAccountPage(); });
    describe(createAccountButton, "Create Account", "Open web browser to create account page");
}

void LoginController::setupCreateShowLogsButton()
{
    auto* showLog = findControl<Orvane::SVGButton>("showLog");
    if (showLog == nullptr)
        return;
    handleButtonClick(controlPath("showLog"), false, [] { qwcore::revealSettingsFile("./qw.log"); });
    describe(showLog, "Show Logs", "Open File browser to logs directory");
}

void LoginController::openForgotPasswordPage()
{
    // Without an e-mail field the page opens with an empty address. In a typed address "a+b" is
    // sent as "a%2Bb", because a bare plus in a query may be read as a space.
    const auto email = emailInput != nullptr ? emailInput->SVGClass::properties["value"].toString() : juce::String();
    // Every character but the unreserved ones is escaped, so "+", "&" or "#" in an address stay its own.
    Orvane::openLinkInBrowser(webShopAddress
                              + "/my-account/forgot-password/?email=" + juce::URL::addEscapeChars(email, true, false));
}

void LoginController::openCreateAccountPage() { Orvane::openLinkInBrowser(webShopAddress + "/register"); }

void LoginController::resetView()
{
    if (passwordInput != nullptr)
        passwordInput->setProperty("value", juce::String());
    setButtonsEnabled(true);
}

// The cancel and remember-me buttons are left out, so this does not lock them while a login is
// running.
void LoginController::setButtonsEnabled(bool enabled)
{
    for (auto* button : { createAccountButton, forgotPasswordButton, loginButton })
        if (button != nullptr)
            button->setProperty("enable", enabled);
}

// An empty text is the way to clear the line: it hides the label, takes it out of the
// accessibility tree and announces nothing.
void LoginController::showErrorMessage(const juce::String& text)
{
    if (errorMessage == nullptr)
        return;
    errorMessage->setProperty("value", text);
    errorMessage->setAccessible(text.isNotEmpty());
    errorMessage->setVisible(text.isNotEmpty());
    if (text.isNotEmpty())
        juce::AccessibilityHandler::postAnnouncement(text, juce::AccessibilityHandler::AnnouncementPriority::high);
}

void LoginController::didPressOkButton()
{
    // The question whether someone is logged in can itself throw when the core is not ready, so it
    // needs its own handler ahead of the one around login().
    try
    {
        if (isLoggingIn || context.core->isLoggedIn())
        {
            isLoggingIn = false;
            return;
        }
    }
    catch (const std::logic_error&)
    {
        // Asked before the greeting: the same refusal as from the login call itself.
        loginRefused();
        return;
    }
    // Each way out from here has to clear this flag again, since a press that finds it set starts
    // no login. The blank-field return below, loginRefused() and loginFinished() do so.
    isLoggingIn = true;
    setButtonsEnabled(true);

    const auto email = emailInput != nullptr ? emailInput->SVGClass::properties["value"].toString() : juce::String();
    const auto password =
        passwordInput != nullptr ? passwordInput->SVGClass::properties["value"].toString() : juce::String();

    // Only an exactly empty field is blank: spaces may be part of a password.
    const char* blankMessage = email.isEmpty()      ? "EMAIL_BLANK_MESSAGE"
                               : password.isEmpty() ? "PASSWORD_BLANK_MESSAGE"
                                                    : nullptr;
    // The e-mail is tested first, so with both fields empty only its message appears. This return
    // comes before onLoginStarted, so the presenter hears nothing of the attempt.
    if (blankMessage != nullptr)
    {
        setButtonsEnabled(true);
        showErrorMessage(getString(blankMessage));
        isLoggingIn = false;
        return;
    }

    // The old error is cleared, the buttons locked and the presenter told before the core is
    // called. A refusal thrown by login() then comes after the start it undoes, and onLoginFailed
    // follows onLoginStarted.
    showErrorMessage({});
    setButtonsEnabled(false);
    if (onLoginStarted)
        onLoginStarted();

    // The result comes on a core thread; the screen is touched only from the message thread, and not at all
    // once it has gone.
    auto alive = weakAlive();
    // The alive token travels through both lambdas and is tested only inside the posted one,
    // because the screen may go away between the core's answer and its turn on the message thread.
    // The response is moved along, as the core's call has ended by then.
    auto onResult = [this, alive](qwcore::SimpleResponse response) {
        juce::MessageManager::callAsync([this, alive, response = std::move(response)] {
            if (isAlive(alive))
                loginFinished(response.success != 0, juce::String::fromUTF8(response.message.data(),
                                                                            static_cast<int>(response.message.size())));
        });
    };
    try
    {
        context.core->login(email, password, std::move(onResult), true);
    }
    catch (const std::logic_error&)
    {
        loginRefused();
    }
}

void LoginController::loginRefused()
{
    // The core is not ready for a login (no greeting yet, say): nothing the customer could mend is shown.
    setButtonsEnabled(true);
    // Cleared before the callback, so a handler that tries again at once does not find the old
    // attempt still marked as running.
    isLoggingIn = false;
    if (onLoginFailed)
        onLoginFailed();
}

void LoginController::loginFinished(bool success, const juce::String& message)
{
    // After a success the buttons stay locked until resetView() or another
    // setButtonsEnabled(true). After a failure they are released here and the password is emptied
    // for retyping, while the e-mail stays.
    if (success)
    {
        // The callback has to leave this screen alive until the method returns: the error line,
        // the menu and isLoggingIn are still used after it.
        if (onLoginSuccess)
            onLoginSuccess();
        showErrorMessage({});
    }
    else
    {
        showErrorMessage(message);
        if (passwordInput != nullptr)
            passwordInput->setProperty("value", juce::String());
        setButtonsEnabled(true);
        if (onLoginFailed)
            onLoginFailed();
    }
    // A login changes what the Account menu offers.
    if (context.menu != nullptr)
    {
        // Done after a failure as well as a success; the menu is installed anew before the status
        // of its commands is updated.
        installMainMenu(context.menu.get());
        context.menu->updateCommandStatus();
    }
    isLoggingIn = false;
}
