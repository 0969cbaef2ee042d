/*
 * Exercises LoginController with a mocked core that keeps the login callback instead of answering,
 * so each test decides when a login ends and how. Fields are filled through their properties or,
 * where focus and keys matter, by real input from xdotool. The handlers for started, failed and
 * succeeded only count, and a test compares these counts with the message, the fields and the
 * buttons. A login must be pending before answer is called. Pages and folders go to a stub opener
 * that records its arguments, so no browser starts.
 */
#include "app/screens/CustomLabelAccessibilityHandler.h"
#include "app/screens/LoginController.h"
#include "app/screens/tests/gui/ScreenContext.h"

#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGLabel.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Xdotool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

using ScreenTesting::click;
using ScreenTesting::waitFor;
using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

namespace
{
// Shared by the tests so that one of them can search logs and accessible texts for it. It has to
// be a text that does not turn up there by chance.
const juce::String secret = "s3cr3t pass";

// Every test starts with a new screen, signed out, with a stored e-mail and no login running.
struct LoginScreen : ::testing::Test
{
    LoginScreen()
    {
        // The stubs come before the controller is built and reset, since the screen takes its
        // first e-mail from the core.
        ON_CALL(*core, getEmailAddress()).WillByDefault(Return(juce::String("stored@example.com")));
        ON_CALL(*core, isLoggedIn()).WillByDefault(Return(false));
        // Keeps the callback and returns, which leaves the login running until answer is called.
        // Tests that expect a login with EXPECT_CALL and name no action still get this behaviour.
        ON_CALL(*core, login(_, _, _, _))
            .WillByDefault([this](const juce::String&, const juce::String&,
                                  std::function<void(qwcore::SimpleResponse)> callback,
                                  bool) { pendingResult = std::move(callback); });
        screen = std::make_unique<LoginController>(*context);
        screen->onLoginStarted = [this] { ++started; };
        screen->onLoginFailed = [this] { ++failed; };
        screen->onLoginSuccess = [this] { ++succeeded; };
        screen->resetView();
    }

    // Throws on a missing or differently typed control, so a wrong id fails the test with its name
    // instead of ending in a null access.
    template <typename Widget>
    Widget& control(const juce::String& id)
    {
        auto* widget = dynamic_cast<Widget*>(screen->getView()->findChildWithID(id));
        if (widget == nullptr)
            throw std::runtime_error(("no control " + id).toStdString());
        return *widget;
    }
    Orvane::SVGLabel& label(const juce::String& id) { return control<Orvane::SVGLabel>(id); }
    Orvane::SVGButton& button(const juce::String& id) { return control<Orvane::SVGButton>(id); }
    static juce::var valueOf(Orvane::SVGClass& widget, const char* key = "value") { return widget.properties[key]; }

    // Sets the values without opening an editor, so neither focus nor keys play a part.
    void type(const juce::String& email, const juce::String& password)
    {
        label("emailInput").setProperty("value", email);
        label("passwordInput").setProperty("value", password);
    }

    // The store answers on a thread of the core, as the real one does.
    void answer(int success, const std::string& message)
    {
        // Stops here if no login was requested, as calling an empty function would throw.
        ASSERT_TRUE(pendingResult);
        // Joining means the callback has returned before the test goes on, although it ran on
        // another thread.
        std::thread([result = std::move(pendingResult), success, message] {
            result(qwcore::SimpleResponse(success, message));
        }).join();
        // A moved-from function may still hold something; clearing it makes a second answer
        // without a new login fail the check above.
        pendingResult = nullptr;
        // Work that the callback handed to the message thread runs only while the loop does, so
        // the widgets are up to date after this.
        Orvane::Testing::runMessageLoopFor(30);
    }

    // A button counts as enabled only if its "enable" property and its component state agree. The
    // order is login, forgotten password, new account.
    std::vector<bool> buttonsEnabled()
    {
        std::vector<bool> states;
        for (const char* id : { "loginButton", "forgotPasswordButton", "createAccountButton" })
            states.push_back(static_cast<bool>(valueOf(button(id), "enable")) && button(id).isEnabled());
        return states;
    }

    const std::vector<bool> allEnabled{ true, true, true };
    // Members are initialised in this order: the context is made from the core, so the core has to
    // come first.
    std::shared_ptr<NiceMock<MockQuarrowInterface>> core = std::make_shared<NiceMock<MockQuarrowInterface>>();
    std::unique_ptr<ShellTesting::MockContext> context = ScreenTesting::makeContext(core);
    std::unique_ptr<LoginController> screen;
    std::function<void(qwcore::SimpleResponse)> pendingResult;
    int started = 0, failed = 0, succeeded = 0;
};

TEST_F(LoginScreen, StartsWithTheStoredEmailAnEmptyPasswordAndNoMessage)
{
    EXPECT_EQ(valueOf(label("emailInput")).toString(), "stored@example.com");
    EXPECT_EQ(valueOf(label("passwordInput")).toString(), "");
    EXPECT_FALSE(label("errorMessage").isVisible());
    // The hidden message must be hidden from screen readers too, not just from sight.
    EXPECT_FALSE(label("errorMessage").isAccessible());
    EXPECT_EQ(buttonsEnabled(), allEnabled);
}

TEST_F(LoginScreen, ABlankFieldIsRefusedWithoutAskingTheCore)
{
    struct Case
    {
        const char* email;
        const char* password;
        const char* message;
    };
    // The cases run on the same screen without a reset, so the last one also shows that a new
    // message replaces the old one.
    const std::vector<Case> cases{
        { "", "", "Email cannot be blank." }, // the e-mail is looked at first
        { "", "pw", "Email cannot be blank." },
        { "a@b.c", "", "Password cannot be blank." },
    };
    EXPECT_CALL(*core, login(_, _, _, _)).Times(0);
    for (const auto& testCase : cases)
    {
        type(testCase.email, testCase.password);
        screen->didPressOkButton();
        EXPECT_EQ(valueOf(label("errorMessage")).toString(), testCase.message) << testCase.email;
        EXPECT_TRUE(label("errorMessage").isVisible());
        EXPECT_EQ(buttonsEnabled(), allEnabled);
    }
    // A blank field is no login attempt: it is neither reported as started nor as failed.
    EXPECT_EQ(started + failed + succeeded, 0);
}

TEST_F(LoginScreen, SpacesAreContentAndTheNextPressAfterABlankFieldLogsInAtOnce)
{
    // Two spaces pass as an e-mail, so the complaint is about the password: the fields are not
    // trimmed before the check.
    type("  ", "");
    screen->didPressOkButton();
    ASSERT_EQ(valueOf(label("errorMessage")).toString(), "Password cannot be blank.");

    // The spaces have to reach the core unchanged as well. No answer follows, so the login is
    // still running when the buttons are checked.
    EXPECT_CALL(*core, login(juce::String("  "), juce::String(" "), _, true));
    label("passwordInput").setProperty("value", " ");
    screen->didPressOkButton();
    EXPECT_EQ(started, 1);
    EXPECT_FALSE(label("errorMessage").isVisible());
    EXPECT_EQ(buttonsEnabled(), std::vector<bool>({ false, false, false })); // while the login runs
}

TEST_F(LoginScreen, ARefusedLoginShowsTheStoresMessageAndEmptiesOnlyThePassword)
{
    type("me@example.com", secret);
    click(&button("loginButton"));
    ASSERT_EQ(started, 1);
    // A success value of 0 is a refusal. Its message is shown as it came, and the e-mail stays so
    // that only the password has to be typed again.
    answer(0, "Incorrect username or password.");

    EXPECT_EQ(valueOf(label("errorMessage")).toString(), "Incorrect username or password.");
    EXPECT_TRUE(label("errorMessage").isVisible());
    EXPECT_EQ(valueOf(label("passwordInput")).toString(), "");
    EXPECT_EQ(valueOf(label("emailInput")).toString(), "me@example.com");
    EXPECT_EQ(buttonsEnabled(), allEnabled);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(succeeded, 0);

    // The screen is ready for the next attempt.
    label("passwordInput").setProperty("value", secret);
    click(&button("loginButton"));
    // The second start proves that the refusal ended the first login; otherwise the button would
    // still be disabled.
    EXPECT_EQ(started, 2);
}

TEST_F(LoginScreen, AGoodLoginClearsTheMessageAndReportsSuccess)
{
    // Brings up a message first, so that its disappearance can be seen later.
    type("me@example.com", "");
    screen->didPressOkButton();
    ASSERT_TRUE(label("errorMessage").isVisible());

    label("passwordInput").setProperty("value", secret);
    screen->didPressOkButton();
    answer(1, "Welcome");
    EXPECT_EQ(succeeded, 1);
    EXPECT_EQ(failed, 0);
    // The text that comes with a success is not displayed; the label is emptied as well as hidden.
    EXPECT_EQ(valueOf(label("errorMessage")).toString(), "");
    EXPECT_FALSE(label("errorMessage").isVisible());
}

TEST_F(LoginScreen, ACoreThatIsNotReadyFailsTheLoginSilently)
{
    // Both the signed-in question and the login itself refuse before the greeting.
    const std::vector<std::function<void()>> refusals{
        [this] {
            ON_CALL(*core, isLoggedIn()).WillByDefault([]() -> bool { throw std::logic_error("Say hello first"); });
        },
        [this] {
            ON_CALL(*core, login(_, _, _, _)).WillByDefault([](auto&&...) {
                throw std::logic_error("Say hello first");
            });
        },
    };
    for (size_t i = 0; i < refusals.size(); ++i)
    {
        refusals[i]();
        type("me@example.com", secret);
        // Reset in each round, so the count of 1 belongs to this refusal alone.
        failed = 0;
        EXPECT_NO_THROW(screen->didPressOkButton()) << i;
        EXPECT_EQ(failed, 1) << i;
        EXPECT_FALSE(label("errorMessage").isVisible()) << i;
        EXPECT_EQ(buttonsEnabled(), allEnabled) << i;
        // Undoes the first refusal; otherwise the second round would stop at the question again
        // and never get to the login.
        ON_CALL(*core, isLoggedIn()).WillByDefault(Return(false));
    }
}

TEST_F(LoginScreen, AResultAfterTheScreenHasGoneIsDropped)
{
    type("me@example.com", secret);
    screen->didPressOkButton();
    ASSERT_TRUE(pendingResult);
    int calledAfterwards = 0;
    // Counts in a local variable, which outlives the screen and can still be read after the screen
    // is gone.
    screen->onLoginFailed = [&calledAfterwards] { ++calledAfterwards; };
    // The callback outlives the screen that passed it to the core. When the answer comes it must
    // notice this and touch neither widgets nor handlers.
    screen.reset();
    answer(0, "late");
    EXPECT_EQ(calledAfterwards, 0);
}

TEST_F(LoginScreen, RememberMeShowsTheStoredValueAndStoresEveryChangeAtOnce)
{
    ON_CALL(*core, isRememberMeEnabled()).WillByDefault(Return(true));
    // Building the screen may read the stored value but must not write it back. This is checked
    // and cleared before the clicks.
    EXPECT_CALL(*core, setRememberMeEnabled(_)).Times(0);
    // A new controller is needed, because the one from the fixture was built before the stub
    // returned true.
    screen = std::make_unique<LoginController>(*context);
    auto& toggle = button("rememberMeButton");
    EXPECT_TRUE(toggle.getToggleState());
    ::testing::Mock::VerifyAndClearExpectations(core.get());

    ::testing::InSequence order;
    // The toggle starts on, so the first click stores false and the second true. The sequence
    // makes the order count, not just the two calls.
    EXPECT_CALL(*core, setRememberMeEnabled(false));
    EXPECT_CALL(*core, setRememberMeEnabled(true));
    click(&toggle);
    EXPECT_FALSE(toggle.getToggleState());
    click(&toggle);
    EXPECT_EQ(started, 0); // no login for it
}

TEST_F(LoginScreen, TheFieldsSpeakTheirTitlesAndOfferAPressThatOpensTheEditor)
{
    // JUCE hands out an accessibility handler only for a component inside a native window, so the
    // view goes on the desktop first.
    screen->getView()->addToDesktop(0);
    screen->getView()->setVisible(true);
    Orvane::Testing::runMessageLoopFor(100);

    // Gives the password field content, so that the checks for missing value and text interfaces
    // concern a field that has something to reveal.
    label("passwordInput").setProperty("value", secret);
    const std::vector<std::pair<const char*, const char*>> fields{ { "emailInput", "Enter Email" },
                                                                   { "passwordInput", "Enter Password" } };
    for (const auto& [id, title] : fields)
    {
        auto& field = label(id);
        auto* handler = field.getAccessibilityHandler();
        ASSERT_NE(dynamic_cast<Accessibility::CustomLabelAccessibilityHandler*>(handler), nullptr) << id;
        EXPECT_EQ(handler->getTitle(), title);
        // A static text without value or text interface lets a screen reader speak the title but
        // not read what was typed.
        EXPECT_EQ(handler->getRole(), juce::AccessibilityRole::staticText);
        EXPECT_EQ(handler->getValueInterface(), nullptr);
        EXPECT_EQ(handler->getTextInterface(), nullptr);

        EXPECT_EQ(field.getCurrentTextEditor(), nullptr);
        ASSERT_TRUE(handler->getActions().invoke(juce::AccessibilityActionType::press)) << id;
        EXPECT_NE(field.getCurrentTextEditor(), nullptr) << id;
        // Discards the edit and closes the editor, so the next field starts without one open.
        field.hideEditor(true);
    }
    // A label that cannot be edited offers nothing to press.
    EXPECT_FALSE(Accessibility::CustomLabelAccessibilityHandler(label("errorMessage"), "Error")
                     .getActions()
                     .contains(juce::AccessibilityActionType::press));
}

// The screen as a window of its own in front, where the keys and clicks of xdotool reach it.
void showLoginForInput(juce::Component& view)
{
    // Keyboard focus and real clicks need a native window that is showing. A failed ASSERT leaves
    // only this helper, so callers check HasFatalFailure before they go on.
    view.addToDesktop(0);
    view.setVisible(true);
    ASSERT_TRUE(waitFor([&view] { return view.isShowing(); }));
    Orvane::Testing::runMessageLoopFor(150);
    view.toFront(true);
}

TEST_F(LoginScreen, KeysOnAFocusedFieldOpenItsEditorAndReturnWhileTypingLogsIn)
{
    showLoginForInput(*screen->getView());
    if (HasFatalFailure())
        return;
    // Asking for the version is a harmless way to find out whether the tool can be run at all;
    // without it the test is skipped, not failed.
    if (!testsupport::xdotool({ "version" }))
        GTEST_SKIP() << "xdotool is not installed";

    // Space on the focused field opens its editor.
    auto& email = label("emailInput");
    // Focus is awaited before the key is sent, since xdotool types into whatever has the focus at
    // that moment.
    email.grabKeyboardFocus();
    ASSERT_TRUE(waitFor([&email] { return email.hasKeyboardFocus(true); }));
    testsupport::xdotool({ "key", "space" });
    ASSERT_TRUE(waitFor([&email] { return email.getCurrentTextEditor() != nullptr; }));

    // Return while typing the password starts the login like a click.
    auto& password = label("passwordInput");
    // Keeps the editor's content. The login below expects the stored address unchanged, so the
    // space that opened the editor must not have been typed into it.
    email.hideEditor(false);
    password.showEditor();
    ASSERT_NE(password.getCurrentTextEditor(), nullptr);
    // The password exists only in the open editor when Return is pressed, so it has to be taken
    // over before the login reads it.
    EXPECT_CALL(*core, login(juce::String("stored@example.com"), juce::String("pw"), _, true));
    testsupport::xdotool({ "type", "pw" });
    testsupport::xdotool({ "key", "Return" });
    EXPECT_TRUE(waitFor([this] { return started == 1; }));
}

TEST_F(LoginScreen, LeavingAFieldByMouseOrTabNeverSignsInAndRememberMeStaysClickable)
{
    showLoginForInput(*screen->getView());
    if (HasFatalFailure())
        return;
    if (!testsupport::xdotool({ "version" }))
        GTEST_SKIP() << "xdotool is not installed";
    EXPECT_CALL(*core, login(_, _, _, _)).Times(0);
    // Moves the real pointer to the middle of the component in screen coordinates. The loop runs
    // afterwards because the click arrives as a window event.
    const auto clickOn = [](juce::Component& target) {
        const auto centre = target.getScreenBounds().getCentre();
        testsupport::xdotool({ "mousemove", std::to_string(centre.x), std::to_string(centre.y) });
        testsupport::xdotool({ "click", "1" });
        Orvane::Testing::runMessageLoopFor(100);
    };

    // From the e-mail field into the password field by mouse: the address is taken, nothing is asked.
    auto& email = label("emailInput");
    auto& password = label("passwordInput");
    email.showEditor();
    ASSERT_NE(email.getCurrentTextEditor(), nullptr);
    // Replaces the whole address in the open editor; it becomes the field's value only when the
    // editor is left.
    email.getCurrentTextEditor()->setText("new@example.com", true);
    clickOn(password);
    EXPECT_EQ(valueOf(email).toString(), "new@example.com");
    // The password is still empty here, so a login attempt on leaving the field would show up as a
    // message about it.
    EXPECT_FALSE(label("errorMessage").isVisible()) << label("errorMessage").getText();

    // Tab after the password takes it and signs nobody in.
    if (password.getCurrentTextEditor() == nullptr)
        password.showEditor();
    // The click may or may not have opened this editor, so it is opened only if needed and then
    // required.
    ASSERT_NE(password.getCurrentTextEditor(), nullptr);
    testsupport::xdotool({ "type", "pw" });
    testsupport::xdotool({ "key", "Tab" });
    Orvane::Testing::runMessageLoopFor(150);
    // Tab takes the password like Return does, but only Return may start the login.
    EXPECT_EQ(started, 0);

    // Remember me takes the mouse after the password was typed.
    password.showEditor();
    testsupport::xdotool({ "type", "x" });
    auto& rememberMe = button("rememberMeButton");
    // The value is read just before the click, so the test does not depend on what was stored.
    const bool before = static_cast<bool>(valueOf(rememberMe));
    clickOn(rememberMe);
    // One click has to both end the editing and reach the button; if the open editor swallowed it,
    // the value would stay the same.
    EXPECT_NE(static_cast<bool>(valueOf(rememberMe)), before);
    EXPECT_EQ(started, 0);
}

// A stand-in for the desktop opener, first in PATH: it writes its argument count and arguments to a file.
struct StubOpener
{
    // Writes a small shell script named like the desktop opener and puts its folder at the front
    // of PATH, so a lookup by name finds it before the real one.
    StubOpener()
    {
        const auto script = folder / "xdg-open";
        // The script writes to a ".tmp" file and renames it at the end. The rename makes the
        // result appear in one step, so a test waiting for the file cannot read half of it.
        std::ofstream(script) << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > \""
                              << output.string() << ".tmp\" && mv \"" << output.string() << ".tmp\" \""
                              << output.string() << "\"\n";
        // The script must be executable, or the search through PATH would not run it.
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        // The old PATH is kept behind it, because the script itself needs mv.
        path.set("PATH", folder.path().string() + ":" + std::getenv("PATH"));
    }

    // The arguments of the one call, once it has been made.
    juce::StringArray arguments()
    {
        // The opener runs as a process of its own, so its file may appear some time after the
        // click.
        waitFor([this] { return std::filesystem::exists(output); });
        auto lines = juce::StringArray::fromLines(juce::String(testsupport::readFile(output)).trimEnd());
        // Removed after reading, so the next call waits for a new file and does not return the old
        // arguments.
        std::filesystem::remove(output);
        return lines;
    }

    // Comes before output, whose initial value is built from it.
    testsupport::TempFolder folder;
    std::filesystem::path output = folder / "arguments";
    testsupport::ScopedEnvironment path;
};

TEST_F(LoginScreen, TheShopPagesOpenThroughTheDesktopOpenerWithTheEmailAsTyped)
{
    StubOpener opener;
    // Nothing has to listen there: the address only reaches the stub and is compared as text.
    screen->webShopAddress = "http://127.0.0.1:9";
    // For the forgotten password the expected text is just the beginning, because the encoded
    // e-mail follows; for the new account it is the whole address.
    struct Case
    {
        const char* email;
        const char* button;
        juce::String expected;
    };
    const std::vector<Case> cases{
        { "a+b c@x.y", "forgotPasswordButton", "http://127.0.0.1:9/my-account/forgot-password/?email=" },
        { "", "forgotPasswordButton", "http://127.0.0.1:9/my-account/forgot-password/?email=" },
        { "&x=1#y;$(id)", "forgotPasswordButton", "http://127.0.0.1:9/my-account/forgot-password/?email=" },
        { "a@b.c", "createAccountButton", "http://127.0.0.1:9/register" },
    };
    for (const auto& testCase : cases)
    {
        label("emailInput").setProperty("value", juce::String::fromUTF8(testCase.email));
        click(&button(testCase.button));
        const auto arguments = opener.arguments();
        // Two lines mean the count and one argument. A shell splitting the address at a space or
        // ";" would give more arguments or a shorter one.
        ASSERT_EQ(arguments.size(), 2) << testCase.email;
        EXPECT_EQ(arguments[0], "1");
        const auto& url = arguments[1];
        ASSERT_TRUE(url.startsWith(testCase.expected)) << url;
        if (juce::String(testCase.button) == "forgotPasswordButton")
        {
            // Takes what follows the marker, which is the encoded e-mail alone. For "a+b c" the
            // plus has to become %2B and the space %20; a bare plus would be decoded as a space,
            // and the comparison with the input would fail.
            const auto query = url.fromFirstOccurrenceOf("?email=", false, false);
            EXPECT_FALSE(query.containsAnyOf(" +&#;$()")) << query; // nothing left that a browser or shell reads
            EXPECT_EQ(juce::URL::removeEscapeChars(query), juce::String::fromUTF8(testCase.email));
        }
        else
        {
            EXPECT_EQ(url, testCase.expected);
        }
    }
}

TEST_F(LoginScreen, ThePasswordReachesNoLogLineMessageOrAccessibleText)
{
    // Starts before the first attempt, so it sees both the refused and the successful login.
    testsupport::LogCapture log;
    screen->getView()->addToDesktop(0);
    type("me@example.com", secret);
    screen->didPressOkButton();
    answer(0, "Incorrect username or password.");
    type("me@example.com", secret);
    screen->didPressOkButton();
    answer(1, "Welcome");

    EXPECT_EQ(log.text().find(secret.toStdString()), std::string::npos);
    // The refusal empties the field, so the password is set once more; the walk below then looks
    // at a screen that does hold it.
    label("passwordInput").setProperty("value", secret);
    // A std::function and not a plain lambda, because it calls itself for each child and so
    // reaches the whole tree.
    std::function<void(juce::Component&)> visit = [&](juce::Component& component) {
        // Components without a handler are passed over, but their children are still visited.
        if (auto* handler = component.getAccessibilityHandler())
        {
            for (const auto& text : { handler->getTitle(), handler->getDescription(), handler->getHelp() })
                EXPECT_FALSE(text.contains(secret)) << component.getComponentID();
        }
        for (auto* child : component.getChildren())
            visit(*child);
    };
    visit(*screen->getView());
    EXPECT_FALSE(valueOf(label("errorMessage")).toString().contains(secret));
}
} // namespace

namespace
{
TEST_F(LoginScreen, ShowLogsOpensTheSettingsFolderThroughTheDesktopOpener)
{
    StubOpener opener;
    testsupport::TempFolder settings;
    // Set before the click, so the screen resolves the settings folder to this temporary one.
    testsupport::ScopedEnvironment place("VA_SETTINGS_DIR", settings.path().string());
    testsupport::writeFile(settings / "qw.log", "a line\n");

    auto& showLog = button("showLog");
    EXPECT_EQ(showLog.getDescription(), "Show Logs");
    click(&showLog);
    const auto arguments = opener.arguments();
    ASSERT_EQ(arguments.size(), 2);
    EXPECT_EQ(arguments[0], "1");
    // The folder is opened, not the log file in it, and again as a single argument.
    EXPECT_EQ(arguments[1], juce::String(settings.path().string()));
}
} // namespace
