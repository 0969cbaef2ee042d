/*
 * Collects the LED children of a template and switches their icons to show a proportion. Building
 * goes through addLed, which moves ownership into leds and files a raw pointer under the LED's
 * index; lightLeds then looks LEDs up by index and hands them to updateLed. The lowest and highest
 * index seen set how many steps the proportion is spread over.
 */
#include "orvane/widgets/LedSet.h"

#include "orvane/foundation/DebugLog.h"
#include "orvane/svg/SVGClass.h"
#include "orvane/svg/SVGDocument.h"
#include "orvane/svg/SVGNames.h"
#include "orvane/widgets/SVGDynamicIcon.h"

namespace Orvane
{
namespace
{
const juce::Identifier ledIconKey("icon");
const juce::Identifier ledKey(SVGNames::LedSlider::led);
const juce::Identifier topLedActiveKey(SVGNames::LedSlider::topLedActive);
} // namespace

juce::String LedSet::nameForLog(const juce::Component& child)
{
    // Built components carry their layer name as their ID, not always as their name.
    return child.getName().isNotEmpty() ? child.getName() : child.getComponentID();
}

LedSet::~LedSet()
{
    // The map holds raw pointers into leds, so it is emptied before the components are deleted.
    ledsByIndex.clear();
    while (!leds.isEmpty())
        leds.removeLast();
}

void LedSet::buildLeds(juce::Component& parent, const SVGManager& manager, const juce::XmlElement& templateRoot,
                       juce::Point<int> offset)
{
    for (const auto& name : collectGenreIDs(templateRoot, true))
    {
        std::unique_ptr<juce::Component> slot;
        SVGClass::createLayerComponent(parent, manager, templateRoot, name, offset, slot);
        if (slot == nullptr || dynamic_cast<SVGClass*>(slot.get()) == nullptr)
            continue; // a plain drawable is no LED
        if (!addLed(slot))
            debugLog("Error: LED index property is not set for : " + nameForLog(*slot));
    }
}

bool LedSet::addLed(std::unique_ptr<juce::Component>& child)
{
    auto* control = dynamic_cast<SVGClass*>(child.get());
    if (control == nullptr || !control->properties.hasProperty(SVGNames::LedSlider::index))
        return false;

    const int index = static_cast<int>(control->properties[SVGNames::LedSlider::index]);
    // The first LED replaces the initial range of 0 to -1; otherwise a set starting at 3 would
    // keep 0 as its lowest index.
    if (leds.isEmpty())
        lowestLedIndex = highestLedIndex = index;
    lowestLedIndex = juce::jmin(lowestLedIndex, index);
    highestLedIndex = juce::jmax(highestLedIndex, index);
    // With a duplicate index the later LED takes the map entry; the earlier one stays owned by
    // leds but is no longer lit or unlit.
    ledsByIndex.set(index, child.get());
    leds.add(child.release());
    return true;
}

int LedSet::getNumLeds() const { return juce::jmax(0, highestLedIndex - lowestLedIndex + 1); }

int LedSet::lightLeds(float proportion, const juce::ValueTree& properties, bool enabled)
{
    const float p = juce::jlimit(0.0f, 1.0f, proportion);
    int span = highestLedIndex - lowestLedIndex;
    if (span < 0)
        span = -1;
    // Rounds to the nearest count: indices 0 to 9 at 0.25 give 2.5 + 0.5, so 3 are lit. An empty
    // set has a span of -1 and gives 0.
    const int lit = static_cast<int>(static_cast<float>(span + 1) * p + 0.5f);
    for (int i = 0; i <= span; ++i)
        if (ledsByIndex.contains(i))
            updateLed(ledsByIndex[i], i < lit, i + 1 < lit, properties, enabled);
    return lit;
}

void LedSet::updateLed(juce::Component* led, bool lit, bool nextLit, const juce::ValueTree& properties, bool enabled)
{
    auto* icon = dynamic_cast<SVGDynamicIcon*>(led);
    if (icon == nullptr)
        return;

    const juce::String activeName = properties.hasProperty(ledKey) ? properties[ledKey].toString() : "active";
    juce::String name = "on";
    if (!lit)
        name = "off";
    else if (varToBool(properties[topLedActiveKey]) && !nextLit)
        name = activeName;
    else if (varToBool(properties[SVGNames::LedSlider::isOver]) && enabled)
        name = activeName;

    juce::NamedValueSet values;
    values.set(ledIconKey, name);
    icon->setProperties(values, nullptr);
}
} // namespace Orvane
