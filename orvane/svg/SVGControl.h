#pragma once

#include "orvane/svg/SVGClass.h"

#include <memory>

namespace Orvane
{
class SVGManager;
class SVGControlTree;
class ScriptEngine;

// The base of every widget class: an SVG object that takes part in a control tree. Driven by properties:
// "listen" binds properties of this control to properties of other registered controls (optionally through a
// script function), "fwd" sets a property of another control on request, "cmd"/"cmdURL" send a value to the
// application through a named command broadcaster of the tree, and "hit" names the layer whose outline is the
// control's hit area. Nothing but the hit area works before the tree has registered the control.
class SVGControl : public SVGClass
{
public:
    // Stored in the "control" property at registration, so code holding only a property tree reaches the
    // control and its component. Both read as null once their object has gone.
    class Holder : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<Holder>;

        Holder(SVGControl* controlToHold, juce::Component* componentToHold)
            : control(controlToHold),
              component(componentToHold)
        {}

        juce::WeakReference<SVGControl> control;
        juce::Component::SafePointer<juce::Component> component;
    };

    // One "listen" binding: a property of the control at sourceURL, copied (through the script's "property"
    // function when there is one) into a property of the owner whenever it changes.
    class PropertyListener : public juce::ValueTree::Listener
    {
    public:
        PropertyListener(SVGControl& owner, SVGControlTree& tree, const juce::String& sourceURL,
                         const juce::Identifier& sourceProperty, const juce::Identifier& targetProperty,
                         const juce::String& scriptName);
        ~PropertyListener() override;

        void valueTreePropertyChanged(juce::ValueTree& changedTree, const juce::Identifier& property) override;

        SVGControl* owner;
        juce::WeakReference<SVGControlTree> tree;
        juce::String sourceURL;
        juce::Identifier sourceProperty;
        juce::Identifier targetProperty;
        std::unique_ptr<ScriptEngine> script;

    private:
        void loadScript(const juce::String& scriptName);
        void apply(const juce::ValueTree& source, juce::ValueTree::Listener* excluded);

        JUCE_DECLARE_NON_COPYABLE(PropertyListener)
    };

    explicit SVGControl(const SVGManager& managerToUse);
    ~SVGControl() override;

    // The tree that registered this control, or null.
    juce::ReferenceCountedObjectPtr<SVGControlTree> getControlTree() const;

    // -1 without a hit area; else 1 when the point lies inside the hit area's outline (under the transform),
    // 0 when it does not.
    int hitTestHitArea(int x, int y, const juce::AffineTransform& transform) const;
    // (Re)builds the hit area from the template layer named by "hit"; null when the layer does not exist.
    void createHitArea(const std::shared_ptr<juce::XmlElement>& document);

    // Rebuilds every binding from "listen".
    void updatePropertyListeners();
    // Performs "fwd" [target URL or "tree", property, value] once; a value text starting with "!" sends this
    // control's own "value".
    void forward();
    // Sends the value on the command broadcaster named by "cmd", created when missing.
    void sendCommand(const juce::var& value);
    // Sets the own "value" to true.
    void trigger();

    const SVGManager* manager;
    juce::OwnedArray<PropertyListener> propertyListeners;
    std::unique_ptr<juce::Drawable> hitArea;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE(SVGControl)
};

// The offset of a widget that takes its whole template's size: its bounds become the template drawing's size
// and the drawing's top-left is returned (0, 0 when the template's "class" is not the keyword).
juce::Point<int> takeWholeTemplateSize(juce::Component& component, const SVGManager& manager,
                                       const juce::XmlElement& templateRoot, const juce::ValueTree& properties,
                                       const juce::String& keyword);
} // namespace Orvane
