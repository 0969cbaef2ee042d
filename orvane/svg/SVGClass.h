#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Orvane
{
class SVGManager;

// Marks the component at the root of an SVG view; the component-tree queries below stop there.
class SVGBaseComponent
{
public:
    virtual ~SVGBaseComponent() = default;
};

// The base of every object built from an SVG document. Its property tree ("svgProperties") holds what the
// ids declare, what a properties file adds and what the application sets; the object listens to it, and a
// widget reacts in valueTreePropertyChanged. SVGClass is no component: the widget passes its own component to
// the operations that apply the shared keys (enabled state, visibility, buffering, mouse interception, sizes,
// automatic arrangement, targets).
class SVGClass : public juce::ValueTree::Listener
{
public:
    // Dimensions of automatic arrangement.
    enum Dimension
    {
        widthDimension = 0,
        centreDimension = 1,
        heightDimension = 2,
    };

    // One pair of "autoArrange": a dimension of this object's component follows one of another component.
    struct AutoArrangeEntry
    {
        // Null until resolved; a component that goes away reads as null again.
        juce::Component::SafePointer<juce::Component> other;
        juce::Component* self = nullptr;
        int otherDimension = widthDimension;
        int selfDimension = widthDimension;
    };

    SVGClass();
    ~SVGClass() override;
    SVGClass(const SVGClass&) = delete;
    SVGClass& operator=(const SVGClass&) = delete;

    // Set-up from the template root's id, the placing element's id and a "propertiesFile" resource, in that
    // order of rising precedence, without telling this object; then records "click" from the component and
    // applies every shared key.
    void initialise(juce::Component& component, const SVGManager& manager,
                    const std::shared_ptr<juce::XmlElement>& templateDocument, const juce::XmlElement* placingElement);
    // The same set-up for the given control.
    static void initialise(SVGClass& control, juce::Component& component, const SVGManager& manager,
                           const std::shared_ptr<juce::XmlElement>& templateDocument,
                           const juce::XmlElement* placingElement);

    // Applies the shared keys matching the name (an empty name applies all) to the component; "enable" only
    // with applyEnable set.
    void applyProperty(juce::Component& component, const juce::Identifier& name, bool applyEnable);

    // Whether the changed property is the key (an empty name stands for every key).
    static bool isProperty(const juce::Identifier& key, const juce::Identifier& changed);
    // As isProperty, also ORing the answer into the flag.
    static bool matchProperty(const juce::Identifier& key, const juce::Identifier& changed, bool& matched);

    // Sets one property; "absoluteURL", "tree" and "control" cannot be set this way. Every listener but the one
    // to skip is told.
    void setProperty(const juce::Identifier& key, const juce::var& value,
                     juce::ValueTree::Listener* listenerToSkip = nullptr);
    // Copy every property but "absoluteURL", "tree" and "control".
    void setPropertiesFromTree(const juce::ValueTree& tree, juce::ValueTree::Listener* listenerToSkip);
    void setProperties(const juce::NamedValueSet& values, juce::ValueTree::Listener* listenerToSkip);
    // When the value holds an object, copies its properties without telling this object.
    void setPropertiesFromObject(const juce::var& object);

    // For each {target, property, value} object: the direct child whose ID is the target, when it is a
    // control, gets the property set to the value.
    static void applyTargets(juce::Component& component, const juce::var& targets);

    // The component's alpha: "alphaDisabled" while it or an ancestor below the view root is disabled, else 1.
    void updateDisabledAlpha(juce::Component& component);

    // Control URLs: "/" and the non-empty component IDs from the outermost ancestor down to the component;
    // empty when the component's own ID is empty.
    static juce::String getURL(const juce::Component& component);
    // An absolute URL as it stands; otherwise appended to the base and its ".." segments resolved.
    static juce::String resolveURL(const juce::String& baseURL, const juce::String& url);
    // Removes every ".." segment with the segment before it (not "." segments), and trailing "/".
    static juce::String resolveEllipsesInURL(const juce::String& absoluteURL);
    // Adds "/" (unless there is one) and the segment without its leading "/"; nothing for an empty segment.
    static void appendURL(juce::String& url, const juce::String& segment);
    static juce::String resolveURLFromComponent(const juce::Component& component, const juce::String& url);

    // Builds the child for one named layer of the document into the slot (replacing what it held): the layer's
    // drawable, or, when the layer places a genre, that component, at the drawable's bounds moved by minus the
    // offset and added (hidden) to the parent.
    static void createLayerComponent(juce::Component& parent, const SVGManager& manager,
                                     const juce::XmlElement& document, const juce::String& layerName,
                                     juce::Point<int> offset, std::unique_ptr<juce::Component>& slot);

    // Parses "autoArrange" into entries appended to the earlier ones.
    void updateAutoArrange(juce::Component& component);
    // Applies the entries in order (the container widgets call it when they lay out).
    void applyAutoArrange();

    juce::ValueTree properties;
    juce::Array<AutoArrangeEntry> autoArrangeEntries;

private:
    // Asks the application, through the control tree's "getValueFromSettings" broadcaster, for the value of the
    // setting named by "settings".
    void requestSetting();
};

bool isSVGBaseComponent(const juce::Component* component);

// Whether the component, or an ancestor below the first view root (which is not examined), is an SVG object
// whose "enable" is false.
bool isDisabledByAncestor(const juce::Component& component);

// The position of the component relative to its view root (without one: the sum up to the top level).
juce::Point<int> getPositionInSVGBase(const juce::Component& component);
} // namespace Orvane
