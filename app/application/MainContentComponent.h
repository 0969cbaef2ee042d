#pragma once

#include "app/shell/HomeScreen.h"

#include "orvane/svg/SVGClass.h"
#include "qwcore/api/AppUpdate.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class AlertDialogue;
class AutoUpdateDialogue;
class AutomationHandler;
class ErrorDialogue;
class LoadingDialogue;
class QuarrowContext;

namespace Orvane
{
class SVGManager;
}

// Everything inside the main window: it prepares the SVG manager, shows the home screen and owns the
// full-window layers above it (loading view, something-went-wrong alert, quit-while-busy dialogue, self-update
// screen). At start it greets the store and decides between the self-update screen, a silent login with the
// stored token, the login screen and the signed-in home screen. Launch and deep-link arguments wait here until
// the home screen takes them. Message thread only.
class MainContentComponent : public juce::Component, public Orvane::SVGBaseComponent
{
public:
    using HomeScreenMaker = std::function<std::shared_ptr<HomeScreen>(QuarrowContext&)>;

    // The application's home screen unless another maker is given.
    explicit MainContentComponent(QuarrowContext& context, HomeScreenMaker makeHome = {});
    ~MainContentComponent() override;

    void handleUrlArguments(const juce::String& text);
    void showSomethingWentWrongView(const juce::String& message, bool quitOnAction);
    void setupErrorDialogue(const juce::String& what);
    void resized() override;

    // The application's quit request (through the quit guard) and its immediate quit; tests replace them.
    std::function<void()> requestQuit;
    std::function<void()> quitNow;

    // Registers the application's widget classes, then the genres of every embedded document whose name ends
    // in "svg" (any case); answers how many documents were read.
    static int setupSVGManager(Orvane::SVGManager& manager);

    HomeScreen* getHomeScreen() const { return navigation.get(); }
    AlertDialogue* getAlertDialogue() const { return alertDialogue.get(); }
    ErrorDialogue* getErrorDialogue() const { return errorDialogue.get(); }
    LoadingDialogue* getLoadingDialogue() const { return loadingDialogue.get(); }
    AutoUpdateDialogue* getAutoUpdateDialogue() const { return autoUpdateDialogue.get(); }
    const juce::String& getPendingUrlArguments() const { return pendingUrlArguments; }

private:
    void showLoadingView(bool animate);
    void hideLoadingView();
    void createNavigation(const HomeScreenMaker& makeHome);
    void showHomeView();
    void helloFinished(bool success, const juce::String& message, const std::optional<qwcore::AppUpdate>& update);
    void checkLoginResult();
    void showAutoUpdateDialogue(const qwcore::AppUpdate& update);
    void addLayer(juce::Component* view);

    // While the quit-while-busy dialogue is shown: closes it once the work it names has ended, so that it never
    // speaks of work that is no longer running.
    class QuitGuardWatch : public juce::Timer
    {
    public:
        explicit QuitGuardWatch(MainContentComponent& owner) : content(owner) {}
        void timerCallback() override;

    private:
        MainContentComponent& content;
    };

    std::unique_ptr<AutomationHandler> testingHandler;
    QuarrowContext& context;
    std::shared_ptr<HomeScreen> navigation;
    std::unique_ptr<AutoUpdateDialogue> autoUpdateDialogue;
    std::unique_ptr<AlertDialogue> alertDialogue;
    std::unique_ptr<LoadingDialogue> loadingDialogue;
    std::unique_ptr<ErrorDialogue> errorDialogue;
    juce::String pendingUrlArguments;
    juce::KeyListener* keyMappings = nullptr;
    QuitGuardWatch quitGuardWatch{ *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE(MainContentComponent)
};
