#pragma once

#include "orvane/svg/SVGControlTree.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <regex>

namespace Orvane
{
class SVGManager;
}

// The base of every screen controller: it owns one screen's view and the control tree through which the
// view's controls are known by their control URL ("/HomeView/tabMenu/tabMenuButton"), turns property changes of
// those controls into calls of the handlers the screen registered per exact path or per regular expression, and
// presents child components (dialogues, pages) over its view, optionally fading them in and out.
// Message thread only.
class Controller : public juce::ChangeListener, public juce::ValueTree::Listener
{
public:
    // (control path, the property's new value, the control's state tree)
    using Handler = std::function<void(const juce::String&, const juce::var&, juce::ValueTree&)>;
    using SelectionHandler = std::function<void(const juce::String&)>;
    using Completion = std::function<void(juce::Component*)>;

    struct PropertyHandler
    {
        Handler handler;
        juce::Identifier property;
        bool isPattern = false;
        // A pattern key is compiled once, when it is registered, so a change never pays for it.
        std::shared_ptr<const std::regex> pattern;
    };

    explicit Controller(Orvane::SVGManager& manager);
    ~Controller() override;
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // Runs the completions of the fades that have ended.
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    // Builds the view of that name and makes it the root view.
    virtual void setView(const juce::String& viewName) = 0;
    // Pages return to their initial state when shown again.
    virtual void resetView() {}
    // Pages reload their data from the core.
    virtual void repopulate() {}
    // Pages that filter by the home screen's search text.
    virtual void setSearchText(const juce::String& text);

    void valueTreePropertyChanged(juce::ValueTree& state, const juce::Identifier& property) override;
    void valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&) override {}
    void valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeChildOrderChanged(juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged(juce::ValueTree&) override {}

    juce::Component* getView() const { return rootView.get(); }
    // Hands the view over; the controller is left without one.
    std::unique_ptr<juce::Component> releaseView();

    // The parent view becomes the parent's root view when the parent is not null.
    void setParentController(Controller* parent);
    Controller* getParentController() const { return parentController; }
    void setParentView(juce::Component* host) { parentView = host; }
    juce::Component* getParentView() const { return parentView; }

    // Registers the handler under the key (an exact control path, or with isPattern an ECMAScript regular
    // expression that must match the whole path), replacing an entry of the same key. A pattern that does not
    // compile is refused and logged; the result says whether the handler was registered.
    bool handlePropertyChange(const juce::String& path, bool isPattern, const juce::Identifier& property,
                              Handler handler);
    // A handler of "clicked" that runs only when it becomes true.
    bool handleButtonClick(const juce::String& path, bool isPattern, Handler handler);
    bool handleButtonClick(const juce::String& path, bool isPattern, std::function<void()> handler);
    // The selection handler of the radio group at exactly that path.
    void handleSelectionChange(const juce::String& path, SelectionHandler handler);
    // Removes the property handler of exactly that key; selection handlers stay.
    bool removeHandler(const juce::String& path);

    // Starts a fade or move of the component; the completion (replacing an earlier one of that component) runs
    // once the animation has ended, with the component, or with null when the component has gone meanwhile.
    void animateComponent(juce::Component* component, juce::Rectangle<int> finalBounds, int durationMs, bool useProxy,
                          Completion completion, float finalAlpha, double startSpeed, double endSpeed);
    // Presents the component over the root view, centred on it; false only for null.
    bool showComponent(juce::Component* component, bool animate);
    // Removes the component (null: the presented one) from the root view, never deleting it; false when there
    // is nothing to hide.
    bool hideComponent(juce::Component* component, bool animate);

    juce::Component* getPresentedComponent() const { return presentedComponent.getComponent(); }
    bool isAnimating(juce::Component* component) const { return animator.isAnimating(component); }

protected:
    // Makes the view the root view (deleting the earlier one), registers its controls with the control tree
    // and starts listening to their state, so that the registered handlers hear them from now on.
    void installView(std::unique_ptr<juce::Component> view);

    Orvane::SVGControlTree& getControlTree() const { return *controlTree; }

private:
    void dispatchToPropertyHandlers(const juce::String& path, const juce::Identifier& property, juce::ValueTree& state);

    std::unique_ptr<juce::Component> rootView;
    Orvane::SVGControlTree::Ptr controlTree;
    juce::Component* parentView = nullptr;
    Controller* parentController = nullptr;
    std::map<juce::String, PropertyHandler> propertyHandlers;
    std::map<juce::String, SelectionHandler> selectionHandlers;
    juce::Component::SafePointer<juce::Component> presentedComponent;

    struct PendingCompletion
    {
        juce::Component::SafePointer<juce::Component> component;
        Completion completion;
    };
    std::map<juce::Component*, PendingCompletion> animationCompletions;
    juce::ComponentAnimator animator;

    JUCE_DECLARE_WEAK_REFERENCEABLE(Controller)
};
