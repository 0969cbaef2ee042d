// A small application hosting a test centre and a few components, for driving the automation channel from a
// controller process. Options (besides the channel's own launch option):
//   --centre-port=N    the port the program hands the test centre (default -1: only the launch option counts)
//   --quit-disabled    "quit" is answered but does not quit
//   --verbose          the test centre logs commands and answers (standard error)
//   --answer-quit      the program's own handler answers "quit" as well
// Its own handler answers "big-answer" with "bytes" characters of text. It prints "port N" (the test centre's
// port) once started and "shut down" when it ends normally; it runs on a private X display of its own.
#include "e2e/ComponentFinder.h"
#include "e2e/E2ETestCentre.h"
#include "orvane/svg/tests/support/PrivateDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <iostream>

namespace
{
using namespace quillfen::e2e;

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
            return Response().withData("text", juce::String::repeatedString("x", command.getArg("bytes").getIntValue()));
        return std::nullopt;
    }

    bool answerQuit = false;
};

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
        setSize(400, 300);
    }
    void resized() override
    {
        button.setBounds(20, 20, 200, 40);
        label.setBounds(button.getLocalBounds());
    }

    juce::TextButton button{ "Create account" };
    juce::Label label{ {}, "Create account" };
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

        window = std::make_unique<juce::DocumentWindow>("E2E Test Program", juce::Colours::white,
                                                        juce::DocumentWindow::allButtons);
        window->setUsingNativeTitleBar(true);
        window->setContentNonOwned(&view, true);
        window->setVisible(true);

        handler.answerQuit = arguments.contains("--answer-quit");
        centre = std::make_unique<E2ETestCentre>(port, arguments.contains("--quit-disabled"),
                                                 arguments.contains("--verbose") ? 1 : 0);
        centre->addCommandHandler(&handler);
        centre->setComponentFinder(std::make_shared<ProgramFinder>(&view));
        std::cout << "port " << centre->getPort() << std::endl;
    }

    void shutdown() override
    {
        centre.reset();
        window.reset();
        std::cout << "shut down" << std::endl;
    }

    void systemRequestedQuit() override { quit(); }
    void anotherInstanceStarted(const juce::String&) override {}

private:
    LoginView view;
    std::unique_ptr<juce::DocumentWindow> window;
    ProgramHandler handler;
    std::unique_ptr<E2ETestCentre> centre;
};
} // namespace

int main(int argc, char* argv[])
{
    std::signal(SIGPIPE, SIG_IGN); // a write to a closed peer fails instead of ending the program
    const Orvane::Testing::PrivateDisplay display;
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return new TestProgram(); };
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
