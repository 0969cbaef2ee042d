// A small application hosting a test centre and the framework's standard components, for driving the
// automation channel from a controller process. Options (besides the channel's own launch option):
//   --centre-port=N    the port the program hands the test centre (default -1: only the launch option counts)
//   --quit-disabled    "quit" is answered but does not quit
//   --verbose          the test centre logs commands and answers (standard error)
//   --answer-quit      the program's own handler answers "quit" as well
//   --no-finder        no component finder is ever set
// Its own handler answers "big-answer" with "bytes" characters of text, and "program-log" with the lines the
// components logged since the last time (clicks, mouse and key events, application commands). It prints
// "display :N" (its X display), "port N" (the test centre's port) once started, "focus settled" once its main
// view has the keyboard focus, "helper-output <JSON text>"
// whenever the helper window's output box changes, and "shut down" when it ends normally; it runs on a private
// X display of its own.
#include "e2e/ClickableComponent.h"
#include "e2e/ComponentFinder.h"
#include "e2e/E2ETestCentre.h"
#include "orvane/svg/tests/support/PrivateDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <cstdlib>
#include <iostream>

namespace
{
using namespace quillfen::e2e;

juce::StringArray programLog;

void log(const juce::String& line) { programLog.add(line); }

struct ProgramFinder : ComponentFinder
{
    explicit ProgramFinder(juce::Component* rootComponent) { root = rootComponent; }

    juce::Component* findComponent(const juce::String& id, int skip, bool allowHidden) override
    {
        return quillfen::e2e::findComponent(id, root, skip, allowHidden);
    }
    juce::Component* findWindow(const juce::String& windowId) override { return quillfen::e2e::findWindow(windowId); }
    juce::String getComponentId(juce::Component& component) override { return getTestId(component); }
};

struct ProgramHandler : CommandHandler
{
    std::optional<Response> process(const Command& command) override
    {
        if (command.type == "quit" && answerQuit)
            return Response().withData("handler", "program");
        if (command.type == "big-answer")
            return Response().withData("text",
                                       juce::String::repeatedString("x", command.getArg("bytes").getIntValue()));
        if (command.type == "program-log")
        {
            juce::Array<juce::var> lines;
            for (const auto& line : programLog)
                lines.add(line);
            programLog.clear();
            return Response().withData("log", lines);
        }
        return std::nullopt;
    }

    bool answerQuit = false;
};

juce::String describe(const juce::MouseEvent& event)
{
    return juce::String(event.position.x) + "," + juce::String(event.position.y) + " clicks "
           + juce::String(event.getNumberOfClicks());
}

// The login screen's few components, named as the application's control tree names them.
struct LoginView : juce::Component
{
    LoginView()
    {
        setComponentID("LoginView");
        setTestId(*this, "/LoginView");
        button.setComponentID("createAccountButton");
        setTestId(button, "/LoginView/createAccountButton");
        label.setComponentID("label");
        setTestId(label, "/LoginView/createAccountButton/label");
        button.addAndMakeVisible(label);
        addAndMakeVisible(button);
    }
    void resized() override
    {
        button.setBounds(0, 0, 200, 30);
        label.setBounds(button.getLocalBounds());
    }

    juce::TextButton button{ "Create account" };
    juce::Label label{ {}, "Create account" };
};

struct LoggingSlider : juce::Slider
{
    void mouseDown(const juce::MouseEvent& e) override
    {
        log("slider mouseDown " + describe(e));
        juce::Slider::mouseDown(e);
    }
    void mouseUp(const juce::MouseEvent& e) override
    {
        log("slider mouseUp");
        juce::Slider::mouseUp(e);
    }
    void mouseDoubleClick(const juce::MouseEvent& e) override
    {
        log("slider mouseDoubleClick " + describe(e));
        juce::Slider::mouseDoubleClick(e);
    }
    void mouseEnter(const juce::MouseEvent& e) override
    {
        log("slider mouseEnter " + describe(e));
        juce::Slider::mouseEnter(e);
    }
    void mouseExit(const juce::MouseEvent& e) override
    {
        log("slider mouseExit " + describe(e));
        juce::Slider::mouseExit(e);
    }
};

// Logs the mouse events it gets; holds one child.
struct Panel : juce::Component
{
    Panel() { addAndMakeVisible(pad); }
    void resized() override { pad.setBounds(10, 6, 40, 20); }
    void mouseDown(const juce::MouseEvent& e) override { log("panel mouseDown " + describe(e)); }
    void mouseUp(const juce::MouseEvent& e) override { log("panel mouseUp " + describe(e)); }

    juce::Component pad;
};

struct Clickable : juce::Component, ClickableComponent
{
    void click() override { log("clickable click"); }
    void doubleClick() override { log("clickable doubleClick"); }
};

struct KeyTarget : juce::Component
{
    bool keyPressed(const juce::KeyPress& key) override
    {
        log("keyTarget " + key.getTextDescription());
        return true;
    }
};

// Everything the commands act on, below the finder's root.
struct MainView : juce::Component, juce::Button::Listener
{
    explicit MainView(TestCentre*& centreToUse) : centre(centreToUse)
    {
        setComponentID("main");
        setTestId(*this, "main");
        setWantsKeyboardFocus(true);
        addAndMakeVisible(login);

        const auto add = [this](juce::Component& component, const char* id) {
            component.setComponentID(id);
            setTestId(component, id);
            addAndMakeVisible(component);
        };
        add(toggle, "toggle");
        toggle.setClickingTogglesState(true);
        toggle.addListener(this);
        toggle.onClick = [this] {
            log(juce::String("toggle onClick ") + (toggle.getToggleState() ? "on" : "off"));
            if (centre != nullptr)
                centre->sendEvent(Event("toggle-clicked")); // goes out before the command's answer
        };
        add(plainButton, "plainButton");
        plainButton.addListener(this);
        add(panel, "panel");
        panel.pad.setComponentID("pad");
        add(slider, "slider");
        slider.setRange(0.0, 10.0);
        slider.setValue(2.0, juce::dontSendNotification);
        slider.setDoubleClickReturnValue(true, 8.0);
        slider.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
        add(label, "label");
        label.setEditable(true);
        add(fixedLabel, "fixedLabel");
        add(editor, "editor");
        editor.setText("plain text", false);
        add(password, "password");
        password.setPasswordCharacter(juce::juce_wchar('*'));
        password.setText(secret, false);
        password.setTitle("Password");
        add(combo, "combo");
        combo.addItem("Red", 1);
        combo.addItem("Green", 2);
        combo.addItem("Blue", 3);
        combo.setSelectedId(2, juce::dontSendNotification);
        add(clickable, "clickable");
        add(keyTarget, "keyTarget");
        add(blank, "blank");
        add(disabled, "disabled");
        disabled.setEnabled(false);
        setSize(600, 400);
    }
    ~MainView() override
    {
        toggle.removeListener(this);
        plainButton.removeListener(this);
    }

    void resized() override
    {
        login.setBounds(10, 10, 200, 30);
        toggle.setBounds(10, 50, 100, 30);
        plainButton.setBounds(120, 50, 100, 30);
        panel.setBounds(10, 90, 200, 40);
        slider.setBounds(20, 140, 200, 30);
        label.setBounds(10, 180, 150, 25);
        fixedLabel.setBounds(170, 180, 150, 25);
        editor.setBounds(10, 215, 150, 25);
        password.setBounds(170, 215, 150, 25);
        combo.setBounds(10, 250, 150, 25);
        clickable.setBounds(170, 250, 50, 25);
        keyTarget.setBounds(230, 250, 50, 25);
        blank.setBounds(290, 250, 50, 25);
        disabled.setBounds(350, 250, 80, 25);
    }

    void buttonClicked(juce::Button* button) override { log(button->getComponentID() + " buttonClicked"); }

    bool keyPressed(const juce::KeyPress& key) override
    {
        log("main " + key.getTextDescription());
        return false;
    }

    TestCentre*& centre;
    LoginView login;
    juce::TextButton toggle{ "Toggle" }, plainButton{ "Plain" };
    Panel panel;
    LoggingSlider slider;
    juce::Label label{ {}, "Hello" }, fixedLabel{ {}, "Fixed" };
    juce::TextEditor editor, password;
    juce::ComboBox combo;
    Clickable clickable;
    KeyTarget keyTarget;
    juce::Component blank;
    juce::TextButton disabled{ "Disabled" };

    // A fixed secret for the password editor.
    static inline const juce::String secret = "S3cret-Pa55";
};

// A second top-level window, named by its window-id.
struct SecondContent : juce::Component
{
    SecondContent()
    {
        setComponentID("secondContent");
        button.setComponentID("secondButton");
        addAndMakeVisible(button);
        setSize(200, 100);
    }
    void resized() override { button.setBounds(10, 10, 120, 30); }

    juce::TextButton button{ "Second" };
};

// The second window never takes the keyboard focus, which stays with the main view for the keys tests send.
struct SecondWindow : juce::DocumentWindow
{
    SecondWindow() : juce::DocumentWindow("Second Window", juce::Colours::white, juce::DocumentWindow::allButtons) {}
    int getDesktopWindowStyleFlags() const override
    {
        return juce::DocumentWindow::getDesktopWindowStyleFlags() | juce::ComponentPeer::windowIgnoresKeyPresses;
    }
};

// Prints the helper window's output box whenever it changes.
struct HelperOutputWatcher : juce::Timer
{
    void timerCallback() override
    {
        juce::String text;
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* window = juce::TopLevelWindow::getTopLevelWindow(i);
                window != nullptr && window->getName() == "Testing Helper Window")
                if (auto* output = dynamic_cast<juce::TextEditor*>(findOutput(*window)))
                    text = output->getText();
        if (text != last)
        {
            last = text;
            std::cout << "helper-output " << juce::JSON::toString(text, true).toStdString() << std::endl;
        }
    }

    static juce::Component* findOutput(juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (child->getComponentID() == "output")
                return child;
            if (auto* found = findOutput(*child))
                return found;
        }
        return nullptr;
    }

    juce::String last;
};

// Keeps the keyboard focus in the main view, so that keys reach its key listeners: asking before the window
// system has focused the window does nothing, and the first synthetic key event on a fresh display takes the
// focus away. Focus that has been nowhere (or on the main window itself) for a while goes back to the view;
// focus elsewhere (a component of the view, the helper window) is left alone. Prints "focus settled" once the
// view has first kept the focus for a moment.
struct FocusKeeper : juce::Timer
{
    FocusKeeper(juce::Component& viewToFocus, std::unique_ptr<juce::DocumentWindow>& mainWindow)
        : view(viewToFocus),
          window(mainWindow)
    {}
    void timerCallback() override
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        if (focused == nullptr || focused == window.get())
        {
            steadyTicks = 0;
            if (++lostTicks >= 5) // not just the moment between losing and regaining it
            {
                lostTicks = 0;
                view.grabKeyboardFocus();
            }
            return;
        }
        lostTicks = 0;
        if (!settled && view.hasKeyboardFocus(true) && ++steadyTicks == 10)
        {
            settled = true;
            std::cout << "focus settled" << std::endl;
        }
    }
    juce::Component& view;
    std::unique_ptr<juce::DocumentWindow>& window;
    int lostTicks = 0, steadyTicks = 0;
    bool settled = false;
};

class TestProgram : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "E2E Test Program"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String&) override
    {
        const auto arguments = getCommandLineParameterArray();
        int port = -1;
        for (const auto& argument : arguments)
            if (argument.startsWith("--centre-port="))
                port = argument.fromFirstOccurrenceOf("=", false, false).getIntValue();

        // The main window is shown last, so that it has the keyboard focus.
        second = std::make_unique<SecondWindow>();
        second->setUsingNativeTitleBar(true);
        setWindowId(*second, "second");
        second->setContentNonOwned(&secondContent, true);
        second->setTopLeftPosition(700, 0);
        second->setVisible(true);

        window = std::make_unique<juce::DocumentWindow>("E2E Test Program", juce::Colours::white,
                                                        juce::DocumentWindow::allButtons);
        window->setUsingNativeTitleBar(true);
        setWindowId(*window, "mainWindow");
        window->setContentNonOwned(&view, true);
        window->setTopLeftPosition(0, 0);
        window->setVisible(true);

        handler.answerQuit = arguments.contains("--answer-quit");
        auto* testCentre =
            new E2ETestCentre(port, arguments.contains("--quit-disabled"), arguments.contains("--verbose") ? 1 : 0);
        centre.reset(testCentre);
        centrePointer = testCentre;
        centre->addCommandHandler(&handler);
        if (!arguments.contains("--no-finder"))
            centre->setComponentFinder(std::make_shared<ProgramFinder>(&view));
        focusKeeper.startTimer(20);
        watcher.startTimer(50);
        if (const char* display = std::getenv("DISPLAY"))
            std::cout << "display " << display << std::endl;
        std::cout << "port " << centre->getPort() << std::endl;
    }

    void shutdown() override
    {
        watcher.stopTimer();
        focusKeeper.stopTimer();
        centrePointer = nullptr;
        centre.reset();
        second.reset();
        window.reset();
        std::cout << "shut down" << std::endl;
    }

    void systemRequestedQuit() override { quit(); }
    void anotherInstanceStarted(const juce::String&) override {}

    // The application's commands: 1 "Logout" and 2 "Refresh" besides the framework's own.
    void getAllCommands(juce::Array<juce::CommandID>& commands) override
    {
        juce::JUCEApplication::getAllCommands(commands);
        commands.add(1);
        commands.add(2);
    }

    void getCommandInfo(juce::CommandID id, juce::ApplicationCommandInfo& info) override
    {
        if (id == 1)
            info.setInfo("Logout", "Log out", "Account", 0);
        else if (id == 2)
            info.setInfo("Refresh", "Refresh the library list", "Account", 0);
        else
            return juce::JUCEApplication::getCommandInfo(id, info);
        info.addDefaultKeypress(id == 1 ? 'L' : 'R', juce::ModifierKeys::commandModifier);
    }

    bool perform(const InvocationInfo& info) override
    {
        if (info.commandID == 1 || info.commandID == 2)
        {
            log("command " + juce::String(info.commandID));
            return true;
        }
        return juce::JUCEApplication::perform(info);
    }

private:
    TestCentre* centrePointer = nullptr;
    MainView view{ centrePointer };
    SecondContent secondContent;
    std::unique_ptr<juce::DocumentWindow> window, second;
    ProgramHandler handler;
    std::unique_ptr<E2ETestCentre> centre;
    HelperOutputWatcher watcher;
    FocusKeeper focusKeeper{ view, window };
};
} // namespace

int main(int argc, char* argv[])
{
    std::signal(SIGPIPE, SIG_IGN); // a write to a closed peer fails instead of ending the program
    const Orvane::Testing::PrivateDisplay display;
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return new TestProgram(); };
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
