/*
 * Builds a drawable from one layer of a template and paints it by hand, scaled to the component.
 * Property changes lead to showIcon, which makes, tints and fits a new picture, or to setScaling,
 * which refits the current one. The placement is shared between them: setScaling stores it even
 * when there is no picture yet, and the next showIcon uses it.
 */
#include "orvane/widgets/SVGDynamicIcon.h"

#include "orvane/foundation/DebugLog.h"
#include "orvane/svg/SVGDrawable.h"
#include "orvane/svg/SVGManager.h"
#include "orvane/svg/SVGNames.h"
#include "orvane/widgets/SVGDynamicGenre.h"

namespace Orvane
{
namespace
{
namespace Names = SVGNames;
const juce::Identifier dynIconScalingKey(Names::Button::scaling);
const juce::Identifier dynIconKey(Names::PresetRows::icon);
const juce::Identifier iconColourKey(Names::Further::iconColour);
} // namespace

SVGDynamicIcon::SVGDynamicIcon(const SVGManager& managerToUse,
                               const std::shared_ptr<juce::XmlElement>& templateDocument, const juce::XmlElement*)
    : SVGControl(managerToUse),
      iconDocument(templateDocument)
{
    // Clicks pass through to whatever lies beneath the icon.
    setInterceptsMouseClicks(false, false);
    if (templateDocument == nullptr)
    {
        debugLog("Error: svgClassElement is required and must not be nullptr in this case");
        return;
    }
    valueTreePropertyChanged(SVGClass::properties, {});
    createHitArea(templateDocument);
}

SVGDynamicIcon::~SVGDynamicIcon()
{
    iconDocument.reset();
    iconDrawable.reset();
}

void SVGDynamicIcon::setScaling(const juce::String& text)
{
    placement = placementForScaling(text, placement);
    if (iconDrawable != nullptr)
        iconDrawable->setTransformToFit(getLocalBounds().toFloat(), juce::RectanglePlacement(placement));
}

void SVGDynamicIcon::showIcon(const juce::String& layerName)
{
    // An empty name keeps the current picture, and so does a failed lookup below, because
    // iconDrawable is replaced only once the new picture is ready.
    if (iconDocument == nullptr || layerName.isEmpty())
        return;

    auto picture = manager->createLayerDrawable(*iconDocument, layerName);
    if (picture == nullptr)
    {
        debugLog("Error: invalid svg layer/group name");
        return;
    }

    // The text is read as hexadecimal alpha, red, green and blue, so ff00ff00 is opaque green.
    const auto colourText = SVGClass::properties[iconColourKey].toString();
    if (colourText.isNotEmpty())
        replaceColourIgnoringAlpha(*picture, juce::Colour::fromString("ffffffff"),
                                   juce::Colour::fromString(colourText));

    picture->setTransformToFit(getLocalBounds().toFloat(), juce::RectanglePlacement(placement));

    if (iconDrawable != nullptr)
        removeChildComponent(iconDrawable.get());
    iconDrawable = std::move(picture);
    // Added without being made visible, since paint draws it directly; draw applies the transform
    // that the fit stored in the picture.
    addChildComponent(iconDrawable.get());
    repaint();
}

void SVGDynamicIcon::paint(juce::Graphics& g)
{
    if (iconDrawable != nullptr)
        iconDrawable->draw(g, 1.0f);
}

void SVGDynamicIcon::valueTreePropertyChanged(juce::ValueTree& changed, const juce::Identifier& key)
{
    auto& props = SVGClass::properties;
    if (changed != props)
        return;

    if (isProperty(dynIconScalingKey, key))
        setScaling(props[dynIconScalingKey].toString());
    if (isProperty(dynIconKey, key))
        showIcon(props[dynIconKey].toString());
    if (isProperty(Names::Control::listen, key))
        updatePropertyListeners();
    // A tinted picture has lost the white that the tint looks for, so a new colour needs a fresh
    // picture from the template.
    if (isProperty(iconColourKey, key))
        showIcon(props[dynIconKey].toString());
    applyProperty(*this, key, true);
}
} // namespace Orvane
