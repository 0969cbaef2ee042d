/*
 * Builds a dial whose value is mirrored by a set of LEDs, and a pop-over panel drawn from a
 * document of its own. The dial's constructor sorts the template's genre layers into a button, an
 * icon and LEDs, applies the properties, and adds a generated ring when the template has the layer
 * for it. Afterwards a value change turns the thumb through RotaryDial and then relights the LEDs.
 * Hover changes take the same path with skipRotation set, so only the LEDs follow.
 */
#include "orvane/widgets/ExpressionDial.h"

#include "orvane/foundation/DebugLog.h"
#include "orvane/svg/SVGDocument.h"
#include "orvane/svg/SVGManager.h"
#include "orvane/svg/SVGNames.h"

#include <cmath>

namespace Orvane
{
namespace
{
namespace Names = SVGNames;
const juce::Identifier ledAngleKey(Names::RotaryDial::ledAngle);
const juce::Identifier ledRadiusKey(Names::RotaryDial::ledRadius);
const juce::String expressionLedLayer("expressionLed");
} // namespace

ExpressionDial::ExpressionDial(const SVGManager& managerToUse,
                               const std::shared_ptr<juce::XmlElement>& templateDocument,
                               const juce::XmlElement* placingElement)
    : RotaryDial(managerToUse, templateDocument, placingElement)
{
    if (!beginTemplate(templateDocument))
        return;
    initialise(*this, managerToUse, templateDocument, placingElement);
    // Runs after initialise, so an angle or radius already among the properties wins over these
    // defaults.
    if (!props().hasProperty(ledAngleKey))
        setProperty(ledAngleKey, 3.0);
    if (!props().hasProperty(ledRadiusKey))
        setProperty(ledRadiusKey, 90.0);

    const auto tag = templateDocument->getTagNameWithoutNamespace();
    if (tag != "svg" && tag != "g")
        return;

    // One offset serves the genre layers here and the generated ring below, which keeps them
    // aligned with each other.
    const auto offset = takeWholeTemplateSize(*this, managerToUse, *templateDocument, props(), classKeyword);
    for (const auto& name : collectGenreIDs(*templateDocument, true))
    {
        std::unique_ptr<juce::Component> slot;
        createLayerComponent(*this, managerToUse, *templateDocument, name, offset, slot);
        if (auto* control = dynamic_cast<SVGClass*>(slot.get()))
        {
            // The class is tested before the name, so a Button called "genreIcon" still becomes
            // the button. The error branch dereferences slot, so addLed has to leave it filled
            // when it returns false. A layer that is no SVGClass is deleted with slot.
            if (control->properties[Names::Document::classKey].toString() == "Button")
                button = std::move(slot);
            else if (name == "genreIcon")
                genreIcon = std::move(slot);
            else if (!addLed(slot))
                debugLog("Error: LED index property is not set for : " + nameForLog(*slot));
        }
        hideLedsFromAccessibility();
    }

    // Has to come before buildLedRing, which works from the ledAngle and ledRadius fields that
    // this call fills from the properties.
    valueTreePropertyChanged(props(), {});
    valueChanged();
    createHitArea(templateDocument);

    // The drawable is thrown away at once; it only tells whether the layer can be drawn.
    if (managerToUse.createLayerDrawable(*templateDocument, expressionLedLayer) != nullptr)
        buildLedRing(managerToUse, *templateDocument, offset);
}

ExpressionDial::~ExpressionDial()
{
    // Cleared first because it holds plain pointers to components that leds owns.
    ledsByIndex.clear();
    leds.clear();
    button.reset();
    genreIcon.reset();
}

void ExpressionDial::buildLedRing(const SVGManager& managerToUse, const juce::XmlElement& templateRoot,
                                  juce::Point<int> offset)
{
    lowestLedIndex = 0;
    int n = 0;
    // The half turn converts dial angles, counted clockwise from the bottom, to angles clockwise
    // from the top, as the sine and cosine below expect. A startAngle of 45 gives 225; with a
    // radius of 90 the LED sits about 63.6 left of the centre and 63.6 below it.
    float a = startAngle + 180.0f;
    const float end = endAngle + 180.0f;
    // At least one degree per step, so the ring always ends.
    const float step = juce::jmax(1.0f, ledAngle);
    while (a < end)
    {
        std::unique_ptr<juce::Component> slot;
        createLayerComponent(*this, managerToUse, templateRoot, expressionLedLayer, offset, slot);
        if (dynamic_cast<SVGClass*>(slot.get()) != nullptr)
        {
            const auto centre = getAnchorCentre();
            const float radians = a * juce::MathConstants<float>::pi / 180.0f;
            const float x = centre.x + ledRadius * std::sin(radians);
            const float y = centre.y - ledRadius * std::cos(radians);
            // setCentrePosition takes whole pixels, so the fraction goes into the transform: x =
            // 100.7 becomes centre 100 and a shift of 0.7.
            const float fx = std::floor(x), fy = std::floor(y);
            slot->setCentrePosition(static_cast<int>(fx), static_cast<int>(fy));
            slot->setTransform(slot->getTransform().translated(x - fx, y - fy));
            // The index entry is made first, since slot is null once release has handed the LED to
            // leds.
            ledsByIndex.set(n, slot.get());
            leds.add(slot.release());
            a += step;
            ++n;
        }
        a += step;
    }
    highestLedIndex = n;
    hideLedsFromAccessibility();
}

void ExpressionDial::hideLedsFromAccessibility()
{
    for (auto* led : leds)
        led->setAccessible(false);
}

void ExpressionDial::valueChanged()
{
    if (!skipRotation)
        RotaryDial::valueChanged();
    // The flag lasts for one call, so the next real change of value turns the thumb again.
    skipRotation = false;
    // A reversed dial lights from the other end: a proportion of 0.25 becomes 0.75.
    auto p = static_cast<float>(valueToProportionOfLength(getValue()));
    if (isReversed)
        p = 1.0f - p;
    lightLeds(p, props(), isEnabled());
}

void ExpressionDial::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& name)
{
    RotaryDial::valueTreePropertyChanged(tree, name);
    const bool own = tree == props();
    if (own && isProperty(Keys::reversed, name))
        isReversed = varToBool(props()[Keys::reversed]);
    if (isProperty(ledAngleKey, name))
        ledAngle = varToFloatClamped(props()[ledAngleKey], 1.0f, 60.0f);
    if (isProperty(ledRadiusKey, name))
        ledRadius = varToFloatClamped(props()[ledRadiusKey], 1.0f, 120.0f);
    if (own && isProperty(Names::LedSlider::isOver, name))
    {
        // Set directly before valueChanged, which uses it up.
        skipRotation = true;
        valueChanged();
    }
}

void ExpressionDial::mouseEnter(const juce::MouseEvent& event)
{
    SVGSliderBase::mouseEnter(event);
    skipRotation = true;
    valueChanged();
}

void ExpressionDial::mouseExit(const juce::MouseEvent& event)
{
    SVGSliderBase::mouseExit(event);
    skipRotation = true;
    valueChanged();
}

ExpressionDialPopOver::ExpressionDialPopOver(SVGManager& manager, const std::shared_ptr<juce::XmlElement>& document)
{
    if (document == nullptr)
    {
        debugLog("Error: svgClassElement is required and must not be nullptr in this case");
        return;
    }
    const auto tag = document->getTagNameWithoutNamespace();
    if (tag == "svg" || tag == "g")
    {
        const auto offset =
            takeWholeTemplateSize(*this, manager, *document, SVGClass::properties, "ExpressionDialPopOver");
        const auto genreLayers = collectGenreIDs(*document, true);
        // The genre layers are left out of the background because each becomes a child below and
        // would otherwise be drawn twice.
        if (auto plain = filterSVGLayers(*document, dropListedLayers, genreLayers, true, true))
            popOverBackground = manager.createDrawable(*plain);
        if (popOverBackground != nullptr)
        {
            // Shifted by the offset the children get, so both line up.
            popOverBackground->setBounds(popOverBackground->getBounds() - offset);
            addAndMakeVisible(*popOverBackground);
        }
        for (const auto& name : genreLayers)
        {
            std::unique_ptr<juce::Component> slot;
            createLayerComponent(*this, manager, *document, name, offset, slot);
            if (slot != nullptr)
                popOverChildren.add(slot.release());
        }
    }
    valueTreePropertyChanged(SVGClass::properties, {});
}

void ExpressionDialPopOver::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& name)
{
    // The qualification is needed: juce::Component has a private member with the same name.
    if (tree == SVGClass::properties)
        applyProperty(*this, name, true);
}
} // namespace Orvane
