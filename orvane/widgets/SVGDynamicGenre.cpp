/*
 * Swaps one child component for another as the genre text changes and keeps the outgoing ones
 * hidden for reuse. A property change reaches valueTreePropertyChanged, which hands the text to
 * setSource; that stashes the current child, takes a stashed or newly created one and ends in
 * resized, where a transform fits it. Ownership moves between child and cachedChildren, so one of
 * them at a time holds a component, while its JUCE parent link stays in place.
 */
#include "orvane/widgets/SVGDynamicGenre.h"

#include "orvane/svg/SVGControlTree.h"
#include "orvane/svg/SVGManager.h"
#include "orvane/svg/SVGNames.h"

namespace Orvane
{
namespace
{
namespace Names = SVGNames;
const juce::String emptySource("<empty>");
const juce::Identifier scalingKey(Names::Button::scaling);
} // namespace

// For a 100x50 child in a 200x200 area, fill scales by 4 and lets 100 hang over on the left and
// right, while centre and raw both scale by 2. Raw still scales, then; it differs from centre only
// in pinning the result to the top left.
int placementForScaling(const juce::String& text, int current)
{
    if (text == Names::DynamicGenre::fill)
        return juce::RectanglePlacement::fillDestination;
    if (text == Names::Button::centre)
        return juce::RectanglePlacement::centred;
    if (text == Names::Button::raw)
        return juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yTop;
    if (text == Names::Button::stretched)
        return juce::RectanglePlacement::stretchToFit;
    return current;
}

SVGDynamicGenre::SVGDynamicGenre(const SVGManager& managerToUse,
                                 const std::shared_ptr<juce::XmlElement>& templateDocument,
                                 const juce::XmlElement* placingElement)
    : SVGControl(managerToUse),
      ResizeToFitContent(this)
{
    initialise(*this, managerToUse, templateDocument, placingElement);
    valueTreePropertyChanged(SVGClass::properties, {});
    createHitArea(templateDocument);
    forwardProperties = varToBool(SVGClass::properties[Names::Generic::forward]);
}

SVGDynamicGenre::~SVGDynamicGenre()
{
    // The children are deleted while the members and bases of their parent still exist.
    cachedChildren.clear();
    child.reset();
}

void SVGDynamicGenre::setScaling(const juce::String& text)
{
    placement = placementForScaling(text, placement);
    resized();
}

void SVGDynamicGenre::setSource(const juce::String& genre)
{
    if (genre.isEmpty() || genre == emptySource)
    {
        child.reset();
        return;
    }

    if (child != nullptr)
    {
        // Asking for the genre already shown also passes through here: the child is hidden,
        // stashed and taken straight back, provided its component ID equals the text.
        child->setVisible(false);
        const auto key = child->getComponentID();
        auto entry = std::find_if(cachedChildren.begin(), cachedChildren.end(),
                                  [&key](const CachedChild& cached) { return cached.key == key; });
        // Refilling an existing entry keeps each key in the list once.
        if (entry != cachedChildren.end())
            entry->component = std::move(child);
        else
            cachedChildren.push_back({ key, std::move(child) });
    }

    // An entry whose child was taken out (and then deleted by an empty source) holds nothing to reuse.
    auto entry = std::find_if(cachedChildren.begin(), cachedChildren.end(), [&genre](const CachedChild& cached) {
        return cached.key == genre && cached.component != nullptr;
    });
    if (entry != cachedChildren.end())
        child = std::move(entry->component);
    else
        child = manager->createComponentForGenre(genre, nullptr);

    if (child == nullptr)
        return;
    addAndMakeVisible(child.get());
    if (const auto controlTree = getControlTree())
        controlTree->registerComponentTree(child.get());
    resized();
}

void SVGDynamicGenre::resized()
{
    // An empty area would give a scale of zero, and such a transform cannot be inverted.
    if (child == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;
    child->setTransform(juce::RectanglePlacement(placement).getTransformToFit(child->getLocalBounds().toFloat(),
                                                                              getLocalBounds().toFloat()));
}

void SVGDynamicGenre::valueTreePropertyChanged(juce::ValueTree& changed, const juce::Identifier& key)
{
    auto& props = SVGClass::properties;
    // ValueTree compares by shared data, not by content. Listeners also hear about changes in
    // child trees, and those stop here.
    if (changed != props)
        return;

    if (isProperty(scalingKey, key))
        setScaling(props[scalingKey].toString());
    if (isProperty(Names::DynamicGenre::source, key))
        setSource(props[Names::DynamicGenre::source].toString());
    if (isProperty(Names::Control::listen, key))
        updatePropertyListeners();
    if (isContentFitProperty(key))
        refreshContentFit();
    // Updated before the test below, so the write that switches forwarding on is itself passed on,
    // while the one that switches it off is not.
    if (isProperty(Names::Generic::forward, key))
        forwardProperties = varToBool(props[Names::Generic::forward]);

    applyProperty(*this, key, true);

    if (!forwardProperties || key.isNull() || key == Names::ObjectBase::bounds)
        return;
    const auto value = props[key];
    // Stashed children are still children of this component, so the hidden ones receive the write
    // too and are up to date when shown again.
    juce::Array<juce::Component::SafePointer<juce::Component>> children;
    for (auto* each : getChildren())
        children.add(each);
    // A forwarded write runs the child's listeners, which may rearrange the genre's children.
    for (auto& each : children)
        if (auto* control = dynamic_cast<SVGControl*>(each.getComponent()))
            control->properties.setProperty(key, value, nullptr);
}
} // namespace Orvane
