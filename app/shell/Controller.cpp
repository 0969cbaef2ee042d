/*
 * Connects a screen's view to its handlers and runs the fades of components shown over it. A
 * control's change arrives through the control tree's registry, goes first to at most one property
 * handler and then, for a radio group's selection, to the selection handler. Fades pair the
 * animator with a map of pending completions, which the animator's change message empties.
 * Handlers and completions may close the screen or register anew, so the code copies what it calls
 * and checks weak references afterwards.
 */
#include "app/shell/Controller.h"

#include "orvane/svg/SVGManager.h"

#include <spdlog/spdlog.h>

#include <utility>
#include <vector>

namespace
{
const juce::Identifier absoluteURL{ "absoluteURL" };
const juce::Identifier selectedURL{ "selectedURL" };
const juce::Identifier clicked{ "clicked" };

constexpr int fadeMs = 250;
// Speeds are relative to the middle of the animation: 0.2 starts gently, 1.0 ends without slowing
// down.
constexpr double fadeStartSpeed = 0.2;
constexpr double fadeEndSpeed = 1.0;
} // namespace

Controller::Controller(Orvane::SVGManager& manager) : controlTree(new Orvane::SVGControlTree(&manager, nullptr))
{
    // The animator reports ended animations through change messages, which is what gets the
    // completions run.
    animator.addChangeListener(this);
}

Controller::~Controller()
{
    // Stops state changes from reaching a controller that is being destroyed.
    controlTree->registry.removeListener(this);
    // Running fades stop here without their completions.
    animator.removeAllChangeListeners();
}

void Controller::setSearchText(const juce::String&) {}

void Controller::installView(std::unique_ptr<juce::Component> view)
{
    // Listening pauses while the views are exchanged, so state written by attachTo does not reach
    // the handlers. Handlers registered earlier stay and serve the new view.
    controlTree->registry.removeListener(this);
    rootView = std::move(view);
    if (rootView == nullptr)
        return;
    controlTree->attachTo(rootView.get());
    controlTree->registry.addListener(this);
}

std::unique_ptr<juce::Component> Controller::releaseView() { return std::move(rootView); }

// The parent's view is read once, here; a view the parent installs later is not picked up.
void Controller::setParentController(Controller* parent)
{
    parentController = parent;
    if (parent != nullptr)
        parentView = parent->getView();
}

bool Controller::handlePropertyChange(const juce::String& path, bool isPattern, const juce::Identifier& property,
                                      Handler handler)
{
    PropertyHandler entry{ std::move(handler), property, isPattern, nullptr };
    if (isPattern)
    {
        try
        {
            entry.pattern = std::make_shared<const std::regex>(path.toStdString());
        }
        catch (const std::regex_error& error)
        {
            // Returning before the map is touched leaves an earlier entry with the same key in
            // force.
            spdlog::error("Handler pattern \"{}\" is no valid regular expression ({}); not registered",
                          path.toStdString(), error.what());
            return false;
        }
    }
    // The path is the only key, so a path holds one property handler: registering a click replaces
    // a handler for another property.
    propertyHandlers.insert_or_assign(path, std::move(entry));
    return true;
}

bool Controller::handleButtonClick(const juce::String& path, bool isPattern, Handler handler)
{
    return handlePropertyChange(path, isPattern, clicked,
                                [handler = std::move(handler)](const juce::String& controlPath, const juce::var& value,
                                                               juce::ValueTree& state) {
                                    // The property also changes when it goes back to false;
                                    // without this test one click could call the handler twice.
                                    if (static_cast<bool>(value) && handler)
                                        handler(controlPath, value, state);
                                });
}

bool Controller::handleButtonClick(const juce::String& path, bool isPattern, std::function<void()> handler)
{
    return handleButtonClick(
        path, isPattern,
        Handler([handler = std::move(handler)](const juce::String&, const juce::var&, juce::ValueTree&) {
            if (handler)
                handler();
        }));
}

void Controller::handleSelectionChange(const juce::String& path, SelectionHandler handler)
{
    selectionHandlers.insert_or_assign(path, std::move(handler));
}

// A pattern entry is removed by its pattern text, not by a path it matches.
bool Controller::removeHandler(const juce::String& path) { return propertyHandlers.erase(path) > 0; }

void Controller::valueTreePropertyChanged(juce::ValueTree& state, const juce::Identifier& property)
{
    const auto path = state[absoluteURL].toString();
    // Becomes null if a handler deletes this controller, so it must be tested before any member is
    // used again.
    const juce::WeakReference<Controller> self(this);
    dispatchToPropertyHandlers(path, property, state);
    // A handler may have closed this screen.
    if (self == nullptr || property != selectedURL)
        return;
    const auto found = selectionHandlers.find(path);
    if (found == selectionHandlers.end() || !found->second)
        return;
    const auto handler = found->second; // the handler may replace itself
    handler(state[selectedURL].toString());
}

void Controller::dispatchToPropertyHandlers(const juce::String& path, const juce::Identifier& property,
                                            juce::ValueTree& state)
{
    // The greatest matching pattern wins over any other pattern and over the exact entry.
    const auto pathText = path.toStdString();
    // Starts with the exact entry, which any matching pattern then replaces. The map is sorted by
    // key, so the last match is the greatest: for "/HomeView/tabMenu", the pattern
    // "/HomeView/tab.*" beats "/HomeView/.*", since "t" sorts after ".".
    auto due = propertyHandlers.find(path);
    for (auto entry = propertyHandlers.begin(); entry != propertyHandlers.end(); ++entry)
        if (entry->second.isPattern && std::regex_match(pathText, *entry->second.pattern))
            due = entry;
    // The property is compared only after the winner is chosen. If the winner waits for another
    // property, nothing runs, even when a losing entry would have fitted.
    if (due == propertyHandlers.end() || due->second.property != property || !due->second.handler)
        return;
    const auto handler = due->second.handler; // the handler may replace or remove its own entry
    handler(path, state[property], state);
}

void Controller::animateComponent(juce::Component* component, juce::Rectangle<int> finalBounds, int durationMs,
                                  bool useProxy, Completion completion, float finalAlpha, double startSpeed,
                                  double endSpeed)
{
    if (component == nullptr)
        return;
    // An empty completion replaces an earlier one too. Showing a component again with a fade while
    // it fades out thus drops the pending removal, and it stays in the view.
    animationCompletions.insert_or_assign(component, PendingCompletion{ component, std::move(completion) });
    animator.animateComponent(component, finalBounds, finalAlpha, durationMs, useProxy, startSpeed, endSpeed);
}

// One message can cover several animations and does not say which ended, so every pending entry is
// checked.
void Controller::changeListenerCallback(juce::ChangeBroadcaster*)
{
    // Finished entries leave the map before any completion runs, so a completion that starts another fade of its
    // component keeps the new completion.
    std::vector<PendingCompletion> finished;
    for (auto entry = animationCompletions.begin(); entry != animationCompletions.end();)
    {
        // A component deleted during its fade counts as finished; its completion then receives
        // null.
        if (entry->second.component != nullptr && animator.isAnimating(entry->second.component.getComponent()))
        {
            ++entry;
            continue;
        }
        finished.push_back(std::move(entry->second));
        entry = animationCompletions.erase(entry);
    }
    const juce::WeakReference<Controller> self(this);
    for (auto& done : finished)
    {
        // An earlier completion in this loop may have deleted the controller; the remaining ones
        // are then dropped.
        if (self == nullptr)
            return;
        if (done.completion)
            done.completion(done.component.getComponent());
    }
}

bool Controller::showComponent(juce::Component* component, bool animate)
{
    if (component == nullptr)
        return false;
    presentedComponent = component;
    // Adding the component or changing it can run callbacks that delete it, hence the repeated
    // checks. The result is still true in that case.
    const juce::Component::SafePointer<juce::Component> guard(component);

    component->setAlpha(0.0f);
    component->setPaintingIsUnclipped(false);
    if (rootView != nullptr)
    {
        const auto host = rootView->getBounds();
        component->setCentrePosition(host.getX() + host.getWidth() / 2, host.getY() + host.getHeight() / 2);
        rootView->addChildComponent(component);
        if (guard == nullptr)
            return true;
        component->setAlwaysOnTop(true);
    }
    if (guard == nullptr)
        return true;

    if (animate)
    {
        animateComponent(component, component->getBounds(), fadeMs, true, {}, 1.0f, fadeStartSpeed, fadeEndSpeed);
    }
    else
    {
        component->setAlpha(1.0f);
        if (guard != nullptr)
            component->setBounds(component->getBounds());
    }
    return true;
}

bool Controller::hideComponent(juce::Component* component, bool animate)
{
    // Null also comes back here when the presented component has been deleted, and the call then
    // returns false.
    if (component == nullptr)
        component = presentedComponent.getComponent();
    if (component == nullptr)
        return false;

    const juce::WeakReference<Controller> self(this);
    const auto removeFromView = [self](juce::Component* shown) {
        if (self == nullptr || shown == nullptr)
            return;
        // The root view may have been released while the fade ran; there is then nothing to remove
        // from.
        if (auto* view = self->rootView.get())
            view->removeChildComponent(shown);
        self->presentedComponent = nullptr;
    };

    // With a fade, the component remains a child of the view and the presented one until the fade
    // ends; true only means that hiding has begun.
    if (animate)
        animateComponent(component, component->getBounds(), fadeMs, true, removeFromView, 0.0f, fadeStartSpeed,
                         fadeEndSpeed);
    else
        removeFromView(juce::Component::SafePointer<juce::Component>(component).getComponent());
    return true;
}
