/*
 * Runs the application's life from launch to exit. A launch either passes its arguments to the
 * instance already running, or builds the context, the look and feel and then a main window or a
 * single command-line run. The early exits in the start-up leave the context and the window null,
 * so the later entry points check both before using them. Links reach the main content by one
 * route, whether they come from this launch or a later one. Failures go to a message box in window
 * mode and to standard error in headless mode.
 */
#include "app/application/VAApplication.h"

#include "app/admin/CommandLine.h"
#include "app/application/FlexBoxLF.h"
#include "app/application/MainWindow.h"
#include "app/context/AppScreenFactory.h"
#include "app/shell/AppConstants.h"
#include "app/shell/MainMenu.h"
#include "app/shell/QuarrowContext.h"
#include "app/shell/QuarrowInterface.h"
#include "app/shell/QuarrowMenu.h"

#include "orvane/widgets/WidgetBuiltIns.h"
#include "platform/SingleInstance.h"
#include "qwcore/core/HelperInstaller.h"
#include "qwcore/core/XPCClient.h"
#include "qwcore/http/Endpoint.h"
#include "qwcore/http/UrlParts.h"
#include "vacore/Log.h"
#include "vacore/Sentry/Sentry.h"

#include "BinaryData.h"

#include <spdlog/spdlog.h>

#include <cstdlib>
#include <iostream>

namespace
{
// An X display this process can open. Without DISPLAY the framework would try ":0", which may be another
// session's display.
bool displayAvailable()
{
    const char* name = std::getenv("DISPLAY");
    // An empty DISPLAY counts as unset. The test comes before Desktop is touched, because asking
    // for its displays already makes the framework open one.
    if (name == nullptr || *name == '\0')
        return false;
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}
} // namespace

// In headless mode `closed` runs before this returns; in window mode it runs later from the
// message loop. Callers must be correct with either order.
void VAApplication::showWarning(const juce::String& title, const juce::String& message, std::function<void()> closed)
{
    if (headless)
    {
        std::cerr << title << ": " << message << std::endl;
        if (closed)
            closed();
        return;
    }
    // JUCE's font list is not locked: no typeface is made while the scan still fills it.
    fontScan.wait();
    const auto options = juce::MessageBoxOptions()
                             .withIconType(juce::MessageBoxIconType::WarningIcon)
                             .withTitle(title)
                             .withMessage(message)
                             .withButton("OK");
    // showAsync returns at once, so the callback is moved into the lambda and lives as long as the
    // box does.
    juce::NativeMessageBox::showAsync(options, [closed = std::move(closed)](int) {
        if (closed)
            closed();
    });
}

VAApplication::VAApplication() = default;

// The context was built with a reference to the command manager, so it goes first. After a normal
// run, shutdown has already released the main window, which in turn refers to the context.
VAApplication::~VAApplication()
{
    context.reset();
    commandManager.reset();
    mainWindow.reset();
    lookAndFeel.reset();
}

const juce::String VAApplication::getApplicationName() { return "Veltrane Audio"; }

const juce::String VAApplication::getApplicationVersion() { return AppConstants::applicationVersion; }

bool VAApplication::moreThanOneInstanceAllowed() { return true; }

juce::String VAApplication::joinArguments(const juce::StringArray& arguments)
{
    // The two arguments --a and b c become --a "b c". The quotes let linkArguments split the line
    // again without breaking the second argument in two.
    juce::StringArray quoted;
    for (const auto& argument : arguments)
        quoted.add(argument.containsChar(' ') ? argument.quoted() : argument);
    return quoted.joinIntoString(" ");
}

juce::String VAApplication::linkArguments(const juce::String& commandLine)
{
    juce::StringArray arguments;
    // Blanks inside double quotes do not split a token; the quotes stay on it and are removed in
    // the loop.
    arguments.addTokens(commandLine, " ", "\"");
    juce::StringArray links;
    for (auto argument : arguments)
    {
        argument = argument.unquoted();
        // Text before the scheme is cut off: in a token that starts with --open= the link is found
        // at index 7, and substring(7) drops the option name. A token without the scheme gives -1
        // and is skipped.
        const auto at = argument.indexOfIgnoreCase("veltraneaudio://");
        if (at >= 0)
            links.add(argument.substring(at));
    }
    return links.joinIntoString(" ");
}

// False has one meaning, that a running instance took the arguments and this process must end.
// Having no folder or failing to start still gives true, so the launch goes on.
bool VAApplication::claimSingleInstance(const juce::StringArray& arguments)
{
    const auto folder = platform::SingleInstance::defaultFolder();
    if (!folder)
    {
        spdlog::warn("XDG_RUNTIME_DIR is not set: later launches start instances of their own");
        return true;
    }
    singleInstance = std::make_unique<platform::SingleInstance>(*folder);
    std::vector<std::string> handed;
    for (const auto& argument : arguments)
        handed.push_back(argument.toStdString());
    // The arguments travel as UTF-8 in both directions: toStdString writes it here and fromUTF8
    // reads it in the receiving instance.
    const auto role = singleInstance->start(handed, [](std::vector<std::string> received) {
        juce::StringArray later;
        for (const auto& argument : received)
            later.add(juce::String::fromUTF8(argument.c_str()));
        const auto commandLine = joinArguments(later);
        // Moves the work to the message thread, with the command line copied. The application is
        // looked up again when the message runs, since it may have ended by then.
        juce::MessageManager::callAsync([commandLine] {
            if (auto* application = dynamic_cast<VAApplication*>(juce::JUCEApplicationBase::getInstance()))
                application->anotherInstanceStarted(commandLine);
        });
    });
    switch (role)
    {
    case platform::SingleInstance::Role::primary: return true;
    case platform::SingleInstance::Role::handedOver: singleInstance.reset(); return false;
    case platform::SingleInstance::Role::failed: break;
    }
    // Without the socket the application still runs; only the hand-over of later launches is lost.
    spdlog::error("One instance per user is not ensured: {}", singleInstance->error());
    // Released after the log line above, which still reads the error from this object.
    singleInstance.reset();
    return true;
}

void VAApplication::initialise(const juce::String& commandLine)
{
    // The early returns in start also pass the wait below. In the handlers the wait comes before
    // the report, because the report may open a box and so make typefaces.
    try
    {
        start(commandLine);
        // Whatever way the start ended, no typeface is made before the font list is complete.
        fontScan.wait();
    }
    catch (const std::exception& error)
    {
        fontScan.wait();
        juce::JUCEApplicationBase::sendUnhandledException(&error, __FILE__, __LINE__);
    }
    catch (...)
    {
        fontScan.wait();
        juce::JUCEApplicationBase::sendUnhandledException(nullptr, __FILE__, __LINE__);
    }
}

void VAApplication::start(const juce::String& commandLine)
{
    const auto arguments = juce::JUCEApplicationBase::getCommandLineParameterArray();
    const auto options = LaunchOptions::parse(arguments);
    // Set before anything can fail, because showWarning and unhandledException choose between a
    // box and standard error by this flag.
    headless = options.commandLine;

    // The command-line mode carries credentials: it never hands its arguments to a running window.
    if (!options.commandLine && !claimSingleInstance(arguments))
    {
        // quit only asks the message loop to stop, so the return is needed to keep the rest of the
        // start-up from running. This check precedes the display test: a launch without a display
        // can still hand its arguments over.
        setApplicationReturnValue(0);
        juce::JUCEApplicationBase::quit();
        return;
    }
    if (!headless)
    {
        fontScan.start();
        // SIGTERM takes the same path as a quit request from the system, so the busy guard in
        // systemRequestedQuit applies to it too.
        terminationSignal = std::make_unique<TerminationSignal>([] {
            spdlog::info("Quit requested by SIGTERM");
            if (auto* application = juce::JUCEApplicationBase::getInstance())
                application->systemRequestedQuit();
        });
    }
    if (!headless && !displayAvailable())
    {
        const juce::String text = "Veltrane Audio needs a graphical display (no X display could be opened; is "
                                  "DISPLAY set?). The staff's command-line mode runs without one: --commandLine.";
        std::cerr << text << std::endl; // before the core: no log file yet
        setApplicationReturnValue(1);
        juce::JUCEApplicationBase::quit();
        return;
    }

    // Consent is required until the stored answer is read: the core applies it when it starts.
    Orvane::Sentry::Options crashOptions;
    crashOptions.requireUserConsent = true;
    crashOptions.name = "veltrane-app";
    crashOptions.version = AppConstants::applicationVersion;
    Orvane::Sentry::getInstance().initialise(crashOptions, false);

    commandManager = std::make_unique<juce::ApplicationCommandManager>();
    // Calls back into getAllCommands and getCommandInfo of this object to learn the commands and
    // their keys.
    commandManager->registerAllCommandsForTarget(this);

    // The headless tool neither installs the helper nor asks it to shut down: a window of the same user may be
    // using it.
    skipHelper = options.skipHelper || headless;
    // Links are left out because linkArguments picks them up later. In command-line mode nothing
    // is logged here, since those arguments can hold credentials.
    for (const auto& ignored : options.ignored)
        if (!ignored.containsIgnoreCase("veltraneaudio://") && !options.commandLine)
            spdlog::info("Launch argument ignored: {}",
                         LaunchOptions::forLog(juce::StringArray(ignored)).toStdString());

    if (!skipHelper && !setupQWBless())
        return; // the failure's box quits once it is closed

    Orvane::installWidgetBuiltIns();
    context = std::make_unique<QuarrowContext>(*commandManager);
    context->screenFactory = std::make_shared<AppScreenFactory>();

    if (options.testingPort)
    {
        const auto url = "https://127.0.0.1:" + std::to_string(*options.testingPort);
        // Replaces the endpoint before the command-line run or the main window receives the core,
        // so neither starts with the default one.
        context->core->setApiEndpoint(qwcore::Http::Endpoint::fromUrl(qwcore::parseUrl(url)));
        spdlog::info("Store requests go to {}", url);
    }

    fontScan.wait();
    lookAndFeel = std::make_unique<FlexBoxLF>();
    lookAndFeel->addTypeface(BinaryData::ProximaNovaRegular_otf, BinaryData::ProximaNovaRegular_otfSize,
                             "ProximaNova-Regular", 0);
    lookAndFeel->addTypeface(BinaryData::OxygenMonoRegular_ttf, BinaryData::OxygenMonoRegular_ttfSize,
                             "OxygenMono-Regular", 0);
    // The default is set by plain pointer, before the window is built. The member keeps the object
    // alive until the destructor, after shutdown has released the window.
    juce::LookAndFeel::setDefaultLookAndFeel(lookAndFeel.get());

    // The context exists before the window and outlives it past shutdown, hence the null check.
    context->minimiseWindow = [this] {
        if (mainWindow != nullptr)
            mainWindow->setMinimised(true);
    };

    if (options.commandLine)
    {
        // Runs to its end inside start, and the result becomes the exit status: 0 for success, 1
        // for failure. No main window is made on this path.
        const bool succeeded = CommandLine::runCommandLine(arguments, *context->core);
        setApplicationReturnValue(succeeded ? 0 : 1);
        juce::JUCEApplicationBase::quit();
        return;
    }
    // The window must exist before the links are delivered, because its main content receives
    // them.
    mainWindow = std::make_unique<MainWindow>(*context, getApplicationName());
    if (auto* content = mainWindow->getMainContent())
        if (const auto links = linkArguments(commandLine); links.isNotEmpty())
            content->handleUrlArguments(links);
}

bool VAApplication::setupQWBless()
{
    VACore::PrivilegedHelper::HelperInstaller installer("QuarrowHelper");
    // An empty string means success; any other text is the reason shown to the user. The callback
    // lets the installer show warnings of its own through showWarning.
    const auto failure = installer.install(
        [this](const juce::String& title, const juce::String& message) { showWarning(title, message); });
    if (failure.isNotEmpty())
    {
        spdlog::error("Error installing Helper: {}", failure.toStdString());
        // The box is asynchronous, so false is returned while it is still open. The caller stops
        // the start-up, and the message loop keeps running until the box is closed.
        showWarning("Error installing Helper", failure, [] {
            juce::JUCEApplicationBase::getInstance()->setApplicationReturnValue(1);
            juce::JUCEApplicationBase::quit();
        });
        return false;
    }
    return true;
}

void VAApplication::shutdown()
{
    installMainMenu(nullptr);
    // A null context means the start ended early, for example after a hand-over. The helper is
    // then left running, as another instance may be using it.
    if (!skipHelper && context != nullptr)
    {
        if (auto client = VACore::PrivilegedHelper::createPrivilegedClient())
            VACore::PrivilegedHelper::Client::shutdown(*client, 500);
    }
    // A hand-over message still queued after this finds no window, and anotherInstanceStarted
    // returns. The context stays until the destructor.
    mainWindow.reset();
    singleInstance.reset();
    terminationSignal.reset();
}

void VAApplication::anotherInstanceStarted(const juce::String& commandLine)
{
    spdlog::info("App: anotherInstanceStarted");
    // Without a window, before it is built or after shutdown, the later launch's links are
    // dropped.
    if (mainWindow == nullptr)
        return;
    if (auto* content = mainWindow->getMainContent())
    {
        if (const auto links = linkArguments(commandLine); links.isNotEmpty())
            content->handleUrlArguments(links);
        // A launch without links still brings the window up. It is restored first and then raised
        // with the keyboard focus.
        mainWindow->setMinimised(false);
        mainWindow->toFront(true);
    }
}

void VAApplication::systemRequestedQuit()
{
    // While the guard is active and a handler is set, the request goes to that handler and the
    // application does not quit here. With either one missing it quits directly.
    if (context != nullptr && context->quitGuardActive && context->onQuitWhileBusy)
    {
        context->onQuitWhileBusy();
        return;
    }
    juce::JUCEApplicationBase::quit();
}

juce::String VAApplication::unhandledExceptionText(const std::exception* exception)
{
    // The leading blank joins the text to a prefix: "disk full" prints as "Error: disk full" in
    // headless mode. A null exception leaves just "Error:".
    return exception != nullptr ? " " + juce::String::fromUTF8(exception->what()) : juce::String();
}

void VAApplication::unhandledException(const std::exception* exception, const juce::String&, int)
{
    const auto text = unhandledExceptionText(exception);
    spdlog::error("{}", text.toStdString());
    // Flushed at once, because the process may end soon after this report.
    VACore::Log::flush();
    if (headless)
    {
        // No display to show a box on: the error goes to standard error and the run ends as failed.
        std::cerr << "Error:" << text << std::endl;
        // The message thread may be waiting in the command-line run for the job that just failed.
        CommandLine::jobFailed();
        // This may run on a thread other than the message thread, so the exit status and the quit
        // are posted there.
        juce::MessageManager::callAsync([] {
            if (auto* application = juce::JUCEApplicationBase::getInstance())
                application->setApplicationReturnValue(1);
            juce::JUCEApplicationBase::quit();
        });
        return;
    }
    // The application quits once the box is closed: quitting at once would take the box away before anyone
    // could read it.
    juce::MessageManager::callAsync([text] {
        juce::NativeMessageBox::showMessageBoxAsync(
            juce::MessageBoxIconType::WarningIcon, "Error", text, nullptr,
            juce::ModalCallbackFunction::create([](int) { juce::JUCEApplicationBase::quit(); }));
    });
}

void VAApplication::getAllCommands(juce::Array<juce::CommandID>& commands)
{
    commands.add(QuarrowMenu::logoutCommand);
    commands.add(QuarrowMenu::refreshCommand);
}

// Called for one command at a time; an unknown ID leaves the result as it came.
void VAApplication::getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    if (commandID == QuarrowMenu::logoutCommand)
    {
        result.setInfo("Logout", "Logout", "Account", 0);
        // commandModifier is Ctrl on Linux and Windows and the Command key on macOS.
        result.addDefaultKeypress('l', juce::ModifierKeys::commandModifier);
    }
    else if (commandID == QuarrowMenu::refreshCommand)
    {
        result.setInfo("Refresh", "Refresh", "Account", 0);
        result.addDefaultKeypress('r', juce::ModifierKeys::commandModifier);
    }
}

bool VAApplication::perform(const InvocationInfo& info)
{
    // The call sent again below arrives here as fromMenu and ends at this test, which keeps the
    // two from looping. True tells the command manager that the command was handled.
    if (info.invocationMethod != InvocationInfo::direct)
        return true;
    // Invoked again as from the menu, so that the command manager's listeners hear of it.
    InvocationInfo again(info);
    // `info` is const, so the method is changed on a copy. The false passed to invoke makes the
    // second call run before this one returns.
    again.invocationMethod = InvocationInfo::fromMenu;
    if (commandManager != nullptr)
        commandManager->invoke(again, false);
    return true;
}
