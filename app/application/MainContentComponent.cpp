/*
 * Hosts the application's screens as layers and decides which one shows from start to sign-in. The
 * constructor installs the context's hooks, covers the window with the loading view, makes the
 * home screen and sends the core's hello, whose answer reaches helloFinished on the message
 * thread. From there the path leads to an alert, a required update, the home view or the login
 * view, with checkLoginResult judging a stored login or a library retry. Each dialogue is held by
 * a member, and its view must leave this component before that member is replaced. Asynchronous
 * callbacks hold the component weakly and do nothing once it has gone.
 */
#include "app/application/MainContentComponent.h"

#include "app/admin/AmazonS3Core.h"
#include "app/application/AutomationHandler.h"
#include "app/application/HomeScreenFactory.h"
#include "app/application/LaunchOptions.h"
#include "app/screens/AutoUpdateDialogue.h"
#include "app/screens/ProductCell.h"
#include "app/shell/AlertDialogue.h"
#include "app/shell/Controller.h"
#include "app/shell/ErrorDialogue.h"
#include "app/shell/LoadingDialogue.h"
#include "app/shell/MainMenu.h"
#include "app/shell/QuarrowContext.h"
#include "app/shell/QuarrowInterface.h"
#include "app/shell/QuarrowMenu.h"

#include "orvane/svg/SVGManager.h"
#include "orvane/widgets/ArticulationRow.h"
#include "orvane/widgets/ExpressionDial.h"
#include "orvane/widgets/PathSlider.h"
#include "orvane/widgets/RotaryDial.h"
#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGComboBox.h"
#include "orvane/widgets/SVGDynamicGenre.h"
#include "orvane/widgets/SVGDynamicIcon.h"
#include "orvane/widgets/SVGFileChooserButton.h"
#include "orvane/widgets/SVGGeneric.h"
#include "orvane/widgets/SVGGradientLed.h"
#include "orvane/widgets/SVGIconButton.h"
#include "orvane/widgets/SVGLedSlider.h"
#include "orvane/widgets/SVGListBox.h"
#include "orvane/widgets/SVGSliderBase.h"
#include "orvane/widgets/WidgetBuiltIns.h"

#include "BinaryData.h"

#include <spdlog/spdlog.h>

#include <stdexcept>

namespace
{
const juce::String libraryTimeoutText = "Unable to obtain your libraries - Timeout Error";
}

// Registers the widget classes, then the genres of every SVG among the embedded resources, and
// returns how many documents were read.
int MainContentComponent::setupSVGManager(Orvane::SVGManager& manager)
{
    Orvane::registerWidgetBuiltIns(manager);
    manager.registerClass<Orvane::SVGGeneric>();
    manager.registerClass<Orvane::SVGLedSlider>();
    manager.registerClass<Orvane::SVGButton>();
    manager.registerClass<Orvane::SVGIconButton>();
    manager.registerClass<Orvane::SVGFileChooserButton>();
    manager.registerClass<Orvane::SVGGradientLed>();
    manager.registerClass<Orvane::SVGListBox>();
    manager.registerClass<Orvane::SVGDynamicIcon>();
    manager.registerClass<Orvane::SVGDynamicGenre>();
    manager.registerClass<Orvane::StandardSlider>();
    manager.registerClass<Orvane::PathSlider>();
    manager.registerClass<Orvane::RotaryDial>();
    manager.registerClass<Orvane::ArticulationRow>();
    manager.registerClass<Orvane::ExpressionDial>();
    manager.registerClass<Orvane::SVGComboBox>();
    manager.registerClass<Orvane::ProductCell>();

    int documents = 0;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const juce::String name = BinaryData::namedResourceList[i];
        // Tested without a dot, because JUCE's resource names are identifiers in which the dot of
        // a file name has become an underscore, as in "logo_svg".
        if (!name.endsWithIgnoreCase("svg"))
            continue;
        auto stream = manager.getResourceStream(name);
        if (stream == nullptr)
            continue;
        manager.registerGenres(stream->readEntireStreamAsString());
        ++documents;
    }
    return documents;
}

MainContentComponent::MainContentComponent(QuarrowContext& contextToUse, HomeScreenMaker makeHome)
    : context(contextToUse)
{
    setAccessible(false);
    // The two ways out differ: requestQuit goes through the application's own systemRequestedQuit,
    // which may hold the quit back, while quitNow stops the message loop without asking.
    requestQuit = [] {
        if (auto* application = juce::JUCEApplication::getInstance())
            application->systemRequestedQuit();
    };
    quitNow = [] { juce::JUCEApplicationBase::quit(); };

    const auto registrationStart = juce::Time::getMillisecondCounterHiRes();
    const int documents = setupSVGManager(*context.svgManager);
    spdlog::info("Screen documents registered: {} in {:.1f} ms", documents,
                 juce::Time::getMillisecondCounterHiRes() - registrationStart);

    // Copied into each hook and callback below. It turns null when this component is deleted, so a
    // late call finds nothing to act on.
    juce::WeakReference<MainContentComponent> self(this);
    context.onQuitWhileBusy = [self] {
        if (auto* content = self.get())
            content->setupErrorDialogue(content->context.quitGuardText);
    };
    context.showLoading = [self](bool animate) {
        if (auto* content = self.get())
            content->showLoadingView(animate);
    };
    context.loadingFinished = [self] {
        if (auto* content = self.get())
            content->hideLoadingView();
    };

    // The result may be null, which is why the deferred call below tests it as well as the
    // component.
    testingHandler = makeAutomationHandler(-1);
    // Deferred to the message loop, so that the handler receives its root after this constructor
    // has returned.
    juce::MessageManager::callAsync([self] {
        if (auto* content = self.get(); content != nullptr && content->testingHandler != nullptr)
            content->testingHandler->setRoot(*content);
    });

    // Comes before the home screen is made; navigation is still null here, which showLoadingView
    // allows for. The home view joins only later, through showHomeView.
    showLoadingView(true);
    // An empty maker stands for the default home screen; passing another lets a caller put its own
    // in place.
    createNavigation(makeHome ? makeHome : HomeScreenMaker(makeHomeScreen));

    if (context.menu != nullptr && context.menu->getCommandManager() != nullptr)
    {
        // Kept in a member, so that the destructor can remove the same listener again.
        keyMappings = context.menu->getCommandManager()->getKeyMappings();
        addKeyListener(keyMappings);
    }

    // Whichever thread the answer arrives on, its fields are copied out and handed to the message
    // thread, where components may be touched.
    context.core->hello([self](qwcore::HelloResponse response) {
        const bool success = response.success;
        const auto message = juce::String::fromUTF8(response.message.c_str());
        const auto update = response.requiredUpdate;
        juce::MessageManager::callAsync([self, success, message, update] {
            if (auto* content = self.get())
                content->helloFinished(success, message, update);
        });
    });
}

MainContentComponent::~MainContentComponent()
{
    // Stopped first, so that the watch cannot reach for the error dialogue while the views are
    // being taken down.
    quitGuardWatch.stopTimer();
    AmazonS3Core::shutdownApi();
    if (keyMappings != nullptr)
        removeKeyListener(keyMappings);
    // The hooks hold this component weakly; they are cleared too, so that nothing calls into a window that has
    // gone while the context lives on.
    context.onQuitWhileBusy = nullptr;
    context.showLoading = nullptr;
    context.loadingFinished = nullptr;
    // Views of the dialogues leave this component before their controllers delete them.
    removeAllChildren();
}

// Ignores null, so callers can pass a dialogue's getView() directly. A newly added view lands in
// front of its siblings, except those set always on top, so the order of calls decides what covers
// what.
void MainContentComponent::addLayer(juce::Component* view)
{
    if (view == nullptr)
        return;
    addAndMakeVisible(view);
}

void MainContentComponent::createNavigation(const HomeScreenMaker& makeHome)
{
    // The maker may return null; the other methods then skip the home screen, which is why they
    // test navigation.
    navigation = makeHome(context);
    if (navigation != nullptr)
        navigation->getController().setParentView(this);
}

// Picks the first screen by the first case that applies: failed hello, required update, existing
// session, stored login, and otherwise the login view. The order matters: a required update is
// shown even to a user who is already signed in.
void MainContentComponent::helloFinished(bool success, const juce::String& message,
                                         const std::optional<qwcore::AppUpdate>& update)
{
    if (!success)
    {
        if (navigation != nullptr)
            navigation->showLoginView(false);
        showHomeView();
        // The true makes the alert's button ask the application to quit, so a failed hello offers
        // no retry.
        showSomethingWentWrongView(message, true);
        return;
    }
    if (update.has_value())
    {
        // Must come before the dialogue is added: the loading view is always on top and would
        // cover it, and hiding it also brings in the home view, which has to lie beneath the
        // dialogue.
        hideLoadingView();
        showAutoUpdateDialogue(*update);
        return;
    }
    auto& core = *context.core;
    if (core.isLoggedIn())
    {
        hideLoadingView();
        showHomeView();
        if (navigation != nullptr)
            navigation->showOnboardingController();
        return;
    }
    // The loading view stays up during this sign-in; checkLoginResult takes it down.
    if (core.hasLoginToken() && core.isRememberMeEnabled())
    {
        juce::WeakReference<MainContentComponent> self(this);
        try
        {
            // The response itself is not read. checkLoginResult asks the core for its state
            // instead, so the answer and the exception below can share one path.
            core.loginFromToken(
                [self](qwcore::SimpleResponse) {
                    juce::MessageManager::callAsync([self] {
                        if (auto* content = self.get())
                            content->checkLoginResult();
                    });
                },
                true);
        }
        catch (const std::logic_error& error)
        {
            // A std::logic_error means the attempt did not start normally. It is not shown to the
            // user; the core's login state decides what comes next.
            spdlog::info("Stored login not used: {}", error.what());
            checkLoginResult();
        }
        return;
    }
    hideLoadingView();
    if (navigation != nullptr)
        navigation->showLoginView(false);
    showHomeView();
}

// Runs after a stored login and after each library retry. Not signed in leads to the login view,
// signed in with libraries to the home view, and signed in without them to an alert whose button
// tries again.
void MainContentComponent::checkLoginResult()
{
    auto& core = *context.core;
    if (!core.isLoggedIn())
    {
        hideLoadingView();
        if (navigation != nullptr)
            navigation->showLoginView(false);
        showHomeView();
        return;
    }
    if (core.hasLibraryData())
    {
        installMainMenu(context.menu.get());
        context.menu->updateCommandStatus();
        hideLoadingView();
        showHomeView();
        if (navigation != nullptr)
        {
            navigation->hideLoginView(false);
            navigation->showOnboardingController();
        }
        spdlog::info("Signed in with the stored login");
        return;
    }
    // Taken down before the alert, which then offers a retry (false) rather than quitting, since
    // the login itself succeeded.
    hideLoadingView();
    showSomethingWentWrongView(libraryTimeoutText, false);
}

void MainContentComponent::showLoadingView(bool animate)
{
    // The home view is taken out, not just covered; showHomeView adds it again later.
    if (navigation != nullptr && navigation->getController().getView() != nullptr)
        removeChildComponent(navigation->getController().getView());
    // The old view must go before the assignment below destroys the dialogue it belongs to.
    if (loadingDialogue != nullptr && loadingDialogue->getView() != nullptr)
        removeChildComponent(loadingDialogue->getView());
    loadingDialogue = std::make_unique<LoadingDialogue>(context);
    if (auto* view = loadingDialogue->getView())
    {
        addLayer(view);
        // Keeps the loading view in front of layers added while it is up, so whoever shows a
        // dialogue has to remove it first.
        view->setAlwaysOnTop(true);
    }
    if (animate)
        loadingDialogue->startAnimation(60.0, 4.5);
}

// Removes only the view; the dialogue object stays until the next showLoadingView replaces it.
// Ends by showing the home view, even when no loading view was up.
void MainContentComponent::hideLoadingView()
{
    if (loadingDialogue != nullptr)
    {
        loadingDialogue->stopAnimation();
        if (auto* view = loadingDialogue->getView())
            removeChildComponent(view);
    }
    showHomeView();
}

// Refreshes the home screen, offers it a waiting link and puts its view in place. Without a home
// screen it does nothing, and the link goes on waiting.
void MainContentComponent::showHomeView()
{
    if (navigation == nullptr)
        return;
    auto& controller = navigation->getController();
    controller.repopulate();
    if (pendingUrlArguments.isNotEmpty())
    {
        spdlog::info("Attempting to pass last url arguments {}",
                     LaunchOptions::forLog(pendingUrlArguments).toStdString());
        // The link is cleared only once it has been handled. A refused one stays and is offered
        // again the next time the home view is shown.
        if (navigation->handleUrlArguments(pendingUrlArguments))
        {
            pendingUrlArguments.clear();
            spdlog::info("Successfully handled url arguments");
        }
        else
            spdlog::error("Failed to handle url arguments");
    }
    if (auto* view = controller.getView())
    {
        addLayer(view);
        // Called by hand because adding a child does not resize this component, and the new view
        // still needs its scale.
        resized();
    }
}

void MainContentComponent::handleUrlArguments(const juce::String& text)
{
    spdlog::info("Received url arguments {}", LaunchOptions::forLog(text).toStdString());
    // Stored before the attempt, so that a link arriving too early is kept for showHomeView. Only
    // the latest link is held; a new one replaces it.
    pendingUrlArguments = text;
    if (navigation != nullptr && navigation->handleUrlArguments(text))
    {
        pendingUrlArguments.clear();
        spdlog::info("Successfully handled url agruments {}", LaunchOptions::forLog(text).toStdString());
    }
}

// Shows an alert with one button, which quits when quitOnAction is true and otherwise loads the
// libraries again. An alert already showing is replaced.
void MainContentComponent::showSomethingWentWrongView(const juce::String& message, bool quitOnAction)
{
    const auto title = context.strings.getString("SOMETHING_WENT_WRONG_ALERT_TITLE");
    const auto button = context.strings.getString(quitOnAction ? "SOMETHING_WENT_WRONG_BUTTON_TITLE"
                                                               : "SOMETHING_WENT_WRONG_BUTTON_TITLE_AGAIN");
    if (alertDialogue != nullptr && alertDialogue->getView() != nullptr)
        removeChildComponent(alertDialogue->getView());
    spdlog::warn("Alert \"{}\": {}", title.toStdString(), message.toStdString());
    alertDialogue = std::make_unique<AlertDialogue>(context);
    alertDialogue->setTitle(title);
    // The message comes from the store or the core: it is shown as plain text, never read as markup.
    alertDialogue->setSubtitlePlainText(message);
    alertDialogue->setIcon(0);
    alertDialogue->setActionButtonText(button);
    juce::WeakReference<MainContentComponent> self(this);
    alertDialogue->setActionHandler([self, quitOnAction] {
        auto* content = self.get();
        if (content == nullptr)
            return;
        if (quitOnAction)
        {
            if (content->requestQuit)
                content->requestQuit();
            return;
        }
        // Deferred because the reset below destroys the dialogue along with this very handler,
        // which must have returned by then.
        juce::MessageManager::callAsync([self] {
            auto* later = self.get();
            if (later == nullptr)
                return;
            if (later->alertDialogue != nullptr && later->alertDialogue->getView() != nullptr)
                later->removeChildComponent(later->alertDialogue->getView());
            later->alertDialogue.reset();
            later->showLoadingView(true);
            // Closes the retry loop: checkLoginResult shows the home view if the libraries have
            // arrived, or raises this alert once more.
            later->context.core->refreshLibraries([self] {
                juce::MessageManager::callAsync([self] {
                    if (auto* content = self.get())
                        content->checkLoginResult();
                });
            });
        });
    });
    addLayer(alertDialogue->getView());
    // The loading view is always on top and would hide the alert. hideLoadingView is not used, as
    // it would show the home view itself, which follows below anyway.
    if (loadingDialogue != nullptr)
    {
        loadingDialogue->stopAnimation();
        if (auto* view = loadingDialogue->getView())
            removeChildComponent(view);
    }
    showHomeView();
    // The home view went in front again: the alert stays above it.
    if (alertDialogue != nullptr && alertDialogue->getView() != nullptr)
        alertDialogue->getView()->toFront(false);
}

// Warns that quitting would interrupt the work named by `what`, offering to minimise, quit anyway
// or cancel. The text fills the one placeholder of both the title and the subtitle.
void MainContentComponent::setupErrorDialogue(const juce::String& what)
{
    const auto title = context.strings.getString("QUIT_ERROR_TITLE", { what }, 1);
    const auto subtitle = context.strings.getString("QUIT_ERROR_SUBTITLE", { what }, 1);
    if (errorDialogue != nullptr && errorDialogue->getView() != nullptr)
        removeChildComponent(errorDialogue->getView());
    errorDialogue = std::make_unique<ErrorDialogue>(context);
    errorDialogue->setTitle(title);
    errorDialogue->setSubtitle(subtitle);
    errorDialogue->setIcon(0);
    errorDialogue->setAction1Text(context.strings.getString("QUIT_MINIMISE_TITLE_BUTTON"));
    juce::WeakReference<MainContentComponent> self(this);
    // Shared by minimise and cancel. It removes the view but keeps the dialogue, since the handler
    // that is running belongs to it; the object goes when the next one replaces it.
    const auto removeView = [self] {
        if (auto* content = self.get(); content != nullptr && content->errorDialogue != nullptr)
        {
            content->quitGuardWatch.stopTimer();
            content->removeChildComponent(content->errorDialogue->getView());
        }
    };
    errorDialogue->setAction1Handler([self, removeView] {
        removeView();
        if (auto* content = self.get(); content != nullptr && content->context.minimiseWindow)
            content->context.minimiseWindow();
    });
    errorDialogue->setAction2Text(context.strings.getString("QUIT_QUIT_ANYWAY_TITLE"));
    // Uses quitNow, not requestQuit, so that the choice is not put through the application's quit
    // handling again.
    errorDialogue->setAction2Handler([self] {
        if (auto* content = self.get(); content != nullptr && content->quitNow)
            content->quitNow();
    });
    errorDialogue->setCancelHandler(removeView);
    addLayer(errorDialogue->getView());
    // Checks every 200 ms whether the work has ended, so that the warning can close by itself.
    quitGuardWatch.startTimer(200);
}

// Keeps polling while the quit guard is active. Once it is not, the timer stops and the warning's
// view goes, without quitting.
void MainContentComponent::QuitGuardWatch::timerCallback()
{
    if (content.context.quitGuardActive)
        return;
    stopTimer();
    if (content.errorDialogue != nullptr && content.errorDialogue->getView() != nullptr)
        content.removeChildComponent(content.errorDialogue->getView());
}

// The view is added before the update process begins, so the dialogue is on screen from the start
// of it.
void MainContentComponent::showAutoUpdateDialogue(const qwcore::AppUpdate& update)
{
    if (autoUpdateDialogue != nullptr && autoUpdateDialogue->getView() != nullptr)
        removeChildComponent(autoUpdateDialogue->getView());
    autoUpdateDialogue = std::make_unique<AutoUpdateDialogue>(context, update);
    addLayer(autoUpdateDialogue->getView());
    autoUpdateDialogue->beginSelfUpdateProcess();
}

void MainContentComponent::resized()
{
    if (navigation == nullptr)
        return;
    auto* view = navigation->getController().getView();
    // A view without a size yet is left alone, which also avoids dividing by zero below.
    if (view == nullptr || view->getWidth() <= 0 || view->getHeight() <= 0)
        return;
    // getWidth and getHeight of the view ignore its transform, so repeated calls do not add up.
    // The pivot 0, 0 keeps the top left corner in place.
    view->setTransform(juce::AffineTransform::scale(
        static_cast<float>(getWidth()) / static_cast<float>(view->getWidth()),
        static_cast<float>(getHeight()) / static_cast<float>(view->getHeight()), 0.0f, 0.0f));
}
