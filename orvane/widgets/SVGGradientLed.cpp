/*
 * Keeps one current colour and paints it into the first path of the "led" drawable. The property
 * handler fills a map of colour stops sorted by position and, without flashing, picks the colour
 * there; with flashing, a timer picks it instead. Both store the colour and ask for a repaint, and
 * paint() puts it into the path. Lookup and flashing share colourStops, so a change to how stops
 * are stored touches both.
 */
#include "orvane/widgets/SVGGradientLed.h"

#include "orvane/foundation/DebugLog.h"
#include "orvane/svg/SVGManager.h"
#include "orvane/widgets/PathSlider.h"

#include <iterator>

namespace Orvane
{
namespace
{
const juce::Identifier gradientValueKey("value");
const juce::Identifier colourArrayKey("colourArray");
const juce::Identifier flashingToggleKey("flashingToggle");
} // namespace

SVGGradientLed::SVGGradientLed(const SVGManager& managerToUse,
                               const std::shared_ptr<juce::XmlElement>& templateDocument,
                               const juce::XmlElement* placingElement)
    : SVGControl(managerToUse)
{
    // Without a template the object stays an empty component: no drawable and no timer, and
    // paint() returns at once.
    if (templateDocument == nullptr)
    {
        debugLog("Error: svgClassElement is required and must not be nullptr in this case");
        return;
    }
    initialise(*this, managerToUse, templateDocument, placingElement);
    valueTreePropertyChanged(SVGClass::properties, {});
    createHitArea(templateDocument);

    const auto offset =
        takeWholeTemplateSize(*this, managerToUse, *templateDocument, SVGClass::properties, classKeyword);
    ledDrawable = managerToUse.createLayerDrawable(*templateDocument, "led");
    if (ledDrawable != nullptr)
    {
        ledDrawable->setBounds(ledDrawable->getBounds() - offset);
        addAndMakeVisible(*ledDrawable);
    }
    if (SVGClass::properties.hasProperty(flashingToggleKey))
        startTimer(40);
}

SVGGradientLed::~SVGGradientLed() { stopTimer(); }

// Values outside the stops take the nearest end stop. Between two stops the share t mixes them:
// with stops at 0 and 100, a value of 25 gives t = 0.25, a quarter of the way to the upper colour.
// Map keys are distinct, so the division never meets zero.
juce::Colour SVGGradientLed::colourForValue(int value) const
{
    if (colourStops.empty())
        return juce::Colour(0x00000000);
    const auto above = colourStops.lower_bound(value);
    if (above == colourStops.begin())
        return above->second;
    if (above == colourStops.end())
        return std::prev(above)->second;
    if (above->first == value)
        return above->second;
    const auto below = std::prev(above);
    const float t = static_cast<float>(value - below->first) / static_cast<float>(above->first - below->first);
    return below->second.interpolatedWith(above->second, t);
}

void SVGGradientLed::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& name)
{
    if (tree != SVGClass::properties)
        return;
    if (isProperty(gradientValueKey, name))
    {
        if (const auto* stops = SVGClass::properties[colourArrayKey].getArray())
        {
            colourStops.clear();
            for (int i = 0; i < stops->size(); i += 2)
            {
                // The array alternates colour and position; a last colour without a position goes
                // to 0, and a position given twice keeps the later colour.
                const int position = i + 1 < stops->size() ? static_cast<int>((*stops)[i + 1]) : 0;
                colourStops[position] = manager->parseColour((*stops)[i].toString());
            }
            if (!stops->isEmpty() && !SVGClass::properties.hasProperty(flashingToggleKey))
            {
                currentColour = colourForValue(static_cast<int>(SVGClass::properties[gradientValueKey]));
                repaint();
            }
        }
    }
    applyProperty(*this, name, true);
}

void SVGGradientLed::timerCallback()
{
    if (!SVGClass::properties.hasProperty(flashingToggleKey) || colourStops.empty())
        return;

    if (static_cast<float>(SVGClass::properties[gradientValueKey]) >= 100.0f)
    {
        // A missing stop at 100 is added as transparent, and shown.
        currentColour = colourStops.try_emplace(100, juce::Colour(0x00000000)).first->second;
    }
    else if (colourStops.size() < 2)
    {
        // One stop has no next step: it is shown and the step stays.
        currentColour = colourStops.begin()->second;
        flashStep = 0;
    }
    else if (flashStep < colourStops.size())
    {
        currentColour = std::next(colourStops.begin(), flashStep)->second;
        // With three or more stops the steps run through all but the last: for three stops
        // flashStep goes 0, 1, 0, 1. With two it stays 0.
        flashStep = static_cast<juce::uint8>((flashStep + 1) % (colourStops.size() - 1));
    }
    repaint();
}

void SVGGradientLed::paint(juce::Graphics&)
{
    if (ledDrawable == nullptr)
        return;
    // The layer comes wrapped in its groups: the first path below it, depth first.
    if (auto* path = PathSlider::findFirstDrawablePath(ledDrawable.get()))
        path->setFill(currentColour);
}
} // namespace Orvane
