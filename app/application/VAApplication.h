#pragma once

#include "app/application/LaunchOptions.h"
#include "app/application/SystemFontScan.h"
#include "app/application/TerminationSignal.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class FlexBoxLF;
class MainWindow;
class QuarrowContext;

namespace platform
{
class SingleInstance;
}

// The application object: starts crash reporting, registers the Logout and Refresh commands, makes sure the
// privileged helper is installed, builds the context, the look and feel and the main window, hands the launch
// arguments to the main content and runs the headless command-line mode when asked. A later launch of the same
// user hands its arguments over and exits. Message thread only, except unhandledException.
class VAApplication : public juce::JUCEApplication
{
public:
    VAApplication();
    ~VAApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    // JUCE's own check is one lock for the whole machine that drops the later launch's arguments; the
    // application's per-user socket (started in initialise) takes its place.
    bool moreThanOneInstanceAllowed() override;
    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted(const juce::String& commandLine) override;
    void systemRequestedQuit() override;
    void unhandledException(const std::exception* exception, const juce::String& sourceFile, int line) override;

    void getAllCommands(juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform(const InvocationInfo& info) override;

    // False when the helper could not be installed: a box says so, and closing it quits with status 1.
    bool setupQWBless();

    // " " followed by the exception's message; empty without an exception.
    static juce::String unhandledExceptionText(const std::exception* exception);
    // The links of a command line, each from "veltraneaudio://" on: what the main content holds for the home
    // screen. The application's options are not links and would only be refused there again and again.
    static juce::String linkArguments(const juce::String& commandLine);
    // The launch arguments as one command line, quoted where an argument holds a blank (as JUCE gives it).
    static juce::String joinArguments(const juce::StringArray& arguments);

    MainWindow* getMainWindow() const { return mainWindow.get(); }
    QuarrowContext* getContext() const { return context.get(); }

protected:
    // The start-up steps; initialise turns an exception that leaves them into an unhandled-exception report.
    virtual void start(const juce::String& commandLine);

private:
    // Becomes the user's one instance; false when a running one took the arguments.
    bool claimSingleInstance(const juce::StringArray& arguments);
    // A warning for the user: a message box, or standard error in the headless mode. The box waits for the
    // font list (it makes typefaces); `closed`, when set, runs once the user has closed it.
    void showWarning(const juce::String& title, const juce::String& message, std::function<void()> closed = {});

    // Started before the window system and the core, waited for before the look and feel makes its typefaces.
    SystemFontScan fontScan;
    std::unique_ptr<FlexBoxLF> lookAndFeel;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<juce::ApplicationCommandManager> commandManager;
    std::unique_ptr<QuarrowContext> context;
    bool skipHelper = false;
    // The command-line mode: no window, no message box and no helper installation, so that it runs without
    // a display.
    bool headless = false;
    std::unique_ptr<platform::SingleInstance> singleInstance;
    // SIGTERM as the system's quit request, in the window mode (the command-line mode keeps its default).
    std::unique_ptr<TerminationSignal> terminationSignal;
};
