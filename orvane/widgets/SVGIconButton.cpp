/*
 * Puts a separately built icon component in front of a button's own pictures. The constructor
 * makes the icon from a template layer and, when the button has an icon property, turns it into a
 * change listed under targets. Later property changes arrive in valueTreePropertyChanged, which
 * applies the targets and sets the icon's opacity from the button state, while resized gives the
 * icon the same transform as the picture.
 */
#include "orvane/widgets/SVGIconButton.h"

#include "orvane/foundation/ValueHelpers.h"
#include "orvane/svg/SVGNames.h"

namespace Orvane
{
namespace
{
namespace Names = SVGNames;
const juce::Identifier iconButtonIconKey(Names::PresetRows::icon);
const juce::Identifier iconAlphaKey(Names::Button::iconAlpha);
} // namespace

SVGIconButton::SVGIconButton(const SVGManager& managerToUse, const std::shared_ptr<juce::XmlElement>& templateDocument,
                             const juce::XmlElement* placingElement)
    : SVGButton(managerToUse, templateDocument, placingElement)
{
    if (templateDocument != nullptr)
        createLayerComponent(*this, managerToUse, *templateDocument, Names::StateLayers::dynamicIcon,
                             getLocalBounds().getPosition(), icon);

    auto& props = SVGClass::properties;
    if (props.hasProperty(iconButtonIconKey))
        props.setProperty(
            Names::Addressing::targets,
            juce::Array<juce::var>{ makePropertyChange(Names::StateLayers::dynamicIcon, iconButtonIconKey.toString(),
                                                       props[iconButtonIconKey]) },
            nullptr);
    // The state is announced although it has not changed, so that a button at rest can start with
    // its icon dimmed.
    if (props.hasProperty(iconAlphaKey))
        props.sendPropertyChangeMessage(Names::Button::buttonState);
    if (icon != nullptr)
        icon->setAlwaysOnTop(true);
}

SVGIconButton::~SVGIconButton() { icon.reset(); }

void SVGIconButton::resized()
{
    SVGButton::resized();
    if (icon != nullptr && getShownImage() != nullptr)
        icon->setTransform(getPictureTransform());
}

void SVGIconButton::valueTreePropertyChanged(juce::ValueTree& changed, const juce::Identifier& key)
{
    const juce::Component::SafePointer<juce::Component> alive(this);
    SVGButton::valueTreePropertyChanged(changed, key);
    if (alive == nullptr || changed != SVGClass::properties)
        return;

    if (isProperty(Names::Addressing::targets, key))
    {
        applyTargets(*this, SVGClass::properties[Names::Addressing::targets]);
        if (alive == nullptr)
            return;
        // The targets may have changed what the icon shows, so its transform is set again.
        resized();
    }

    if (isProperty(Names::Button::buttonState, key) && icon != nullptr)
    {
        const auto& props = SVGClass::properties;
        const bool resting = getState() == juce::Button::buttonNormal && !getToggleState();
        // With iconAlpha at 0.4 the icon has opacity 0.4 at rest and 1.0 when hovered, pressed or
        // toggled on.
        icon->setAlpha(resting && props.hasProperty(iconAlphaKey) ? static_cast<float>(props[iconAlphaKey]) : 1.0f);
    }
}
} // namespace Orvane
