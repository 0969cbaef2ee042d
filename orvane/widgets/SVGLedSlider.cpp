/*
 * Turns a slider's value into light on child components. Both constructors take the same path:
 * they claim the template, build the children, run the stored properties through
 * valueTreePropertyChanged and then call valueChanged, so that the picture matches the starting
 * value. Later value changes, and changes of the isOver property, lead back to valueChanged, which
 * works out the value's proportion of the range. One class hands that proportion to lightLeds,
 * while the other turns it into a centre segment for glowAround. When the template cannot be
 * claimed, the constructor stops early and there are no children to light.
 */
#include "orvane/widgets/SVGLedSlider.h"

#include "orvane/foundation/DebugLog.h"
#include "orvane/svg/SVGDocument.h"
#include "orvane/svg/SVGDrawable.h"
#include "orvane/svg/SVGManager.h"
#include "orvane/svg/SVGNames.h"

#include <cmath>

namespace Orvane
{
namespace
{
namespace Names = SVGNames;
} // namespace

SVGLedSlider::SVGLedSlider(const SVGManager& managerToUse, const std::shared_ptr<juce::XmlElement>& templateDocument,
                           const juce::XmlElement* placingElement)
    : SVGSliderBase(managerToUse, templateDocument, placingElement)
{
    const auto offset = beginWholeTemplate(templateDocument, placingElement, classKeyword);
    if (!offset)
        return;
    buildLeds(*this, managerToUse, *templateDocument, *offset);

    valueTreePropertyChanged(props(), {});
    valueChanged();
    createHitArea(templateDocument);
}

SVGLedSlider::~SVGLedSlider() = default;

// The proportion comes from valueToProportionOfLength, so a skewed range is respected. When
// reversed, a proportion of 0.25 lights the LEDs as 0.75 otherwise would.
void SVGLedSlider::valueChanged()
{
    auto p = static_cast<float>(valueToProportionOfLength(getValue()));
    if (isReversed)
        p = 1.0f - p;
    lightLeds(p, props(), isEnabled());
}

void SVGLedSlider::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& name)
{
    SVGSliderBase::valueTreePropertyChanged(tree, name);
    // A ValueTree listener also hears of changes in subtrees, so changes that are not to this
    // slider's own properties stop here.
    if (tree != props())
        return;
    if (isProperty(Keys::reversed, name))
        isReversed = varToBool(props()[Keys::reversed]);
    if (isProperty(Names::LedSlider::isOver, name))
        valueChanged();
}

CrossFader::CrossFader(const SVGManager& managerToUse, const std::shared_ptr<juce::XmlElement>& templateDocument,
                       const juce::XmlElement* placingElement)
    : SVGSliderBase(managerToUse, templateDocument, placingElement)
{
    const auto offset = beginWholeTemplate(templateDocument, placingElement, classKeyword);
    if (!offset)
        return;
    // A segment's place in the glow is its position in this list, not its index property, so the
    // order of the names matters. A layer that is no SVGClass or has no index is destroyed
    // together with slot.
    for (const auto& name : collectGenreIDs(*templateDocument, true))
    {
        std::unique_ptr<juce::Component> slot;
        createLayerComponent(*this, managerToUse, *templateDocument, name, *offset, slot);
        auto* control = dynamic_cast<SVGClass*>(slot.get());
        if (control == nullptr)
            continue;
        if (!control->properties.hasProperty(Names::LedSlider::index))
        {
            debugLog("Error: LED index property is not set for : " + LedSet::nameForLog(*slot));
            continue;
        }
        const int index = static_cast<int>(control->properties[Names::LedSlider::index]);
        // The first segment sets both bounds, because the defaults 0 and -1 would distort the
        // count: indices 3 to 7 must give 5 segments, not 8.
        if (segments.isEmpty())
            lowestSegmentIndex = highestSegmentIndex = index;
        lowestSegmentIndex = juce::jmin(lowestSegmentIndex, index);
        highestSegmentIndex = juce::jmax(highestSegmentIndex, index);
        // Clicks on a segment have to reach the slider underneath.
        slot->setInterceptsMouseClicks(false, false);
        segments.add(slot.release());
    }

    if (!props().hasProperty(Names::PathSlider::style))
        setProperty(Names::PathSlider::style, "hlin");
    valueTreePropertyChanged(props(), {});
    valueChanged();
    createHitArea(templateDocument);
}

CrossFader::~CrossFader() { segments.clear(); }

int CrossFader::getNumSegments() const { return juce::jmax(0, highestSegmentIndex - lowestSegmentIndex + 1); }

void CrossFader::valueChanged()
{
    const auto p = static_cast<float>(valueToProportionOfLength(getValue()));
    const int n = segments.size();
    if (n == 0)
        return;
    // With 9 segments a proportion of 0.25 gives segment 2, and 1.0 gives the last one, 8.
    glowAround(juce::roundToInt(static_cast<float>(n - 1) * p));
}

void CrossFader::glowAround(int centre)
{
    const int n = segments.size();
    if (n == 0)
        return;
    const float half = static_cast<float>(n) * 0.5f;
    // k is 1 for a centre in the middle of the row and falls to 0.5 at its start, which makes the
    // glow wider there. With 10 segments, the neighbour of centre 5 gets t = exp(-0.5), about
    // 0.61, and the neighbour of centre 0 gets exp(-0.25), about 0.78.
    const float k = 1.0f - std::abs(half - static_cast<float>(centre)) * 0.5f / half;
    for (int i = 0; i < n; ++i)
    {
        const float t = std::exp(-std::abs(static_cast<float>(i - centre)) * k * 5.0f / static_cast<float>(n));
        const auto colour = dimmestColour.interpolatedWith(brightestColour, t);
        auto* segment = segments[i];
        if (auto* drawable = dynamic_cast<juce::Drawable*>(segment))
            recolourDrawable(colour, *drawable);
        else
            for (auto* child : segment->getChildren())
                if (auto* childDrawable = dynamic_cast<juce::Drawable*>(child))
                    recolourDrawable(colour, *childDrawable);
        segment->repaint();
    }
}

void CrossFader::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& name)
{
    SVGSliderBase::valueTreePropertyChanged(tree, name);
    if (tree != props())
        return;
    if (isProperty(Names::LedSlider::isOver, name))
        valueChanged();
    if (isProperty(Names::GradientLed::dimmestColour, name))
        dimmestColour = manager->parseColour(props()[Names::GradientLed::dimmestColour].toString());
    // Handled after the dimmest colour, so that one pass over both properties recolours the
    // segments with the two new values.
    if (isProperty(Names::GradientLed::brightestColour, name))
    {
        brightestColour = manager->parseColour(props()[Names::GradientLed::brightestColour].toString());
        // Just below opaque: recolouring then gives the segments this alpha instead of keeping their own.
        if (brightestColour.getAlpha() == 255)
            brightestColour = brightestColour.withAlpha(static_cast<juce::uint8>(254));
        valueChanged();
        repaint();
    }
}
} // namespace Orvane
