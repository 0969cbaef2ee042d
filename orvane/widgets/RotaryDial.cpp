/*
 * Draws and drives the circular slider. The constructor takes the layers from the template, rests
 * the thumb below the pivot and runs the property handler once with an empty name, so that the
 * angles, flags and colours are read at the start. Later a value change or a matching property
 * change leads to updateRotation(), which stores the angle in currentAngle and turns the thumb.
 * paint() ends the revealed slice of the track at that same angle, so thumb and fill stay
 * together. A timer keeps the value pop-up going.
 */
#include "orvane/widgets/RotaryDial.h"

#include "orvane/foundation/DebugLog.h"
#include "orvane/svg/SVGDocument.h"
#include "orvane/svg/SVGDrawable.h"
#include "orvane/svg/SVGManager.h"
#include "orvane/svg/SVGNames.h"
#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGFlexBox.h"

#include <cmath>

namespace Orvane
{
namespace
{
namespace Names = SVGNames;
namespace DialKeys = SVGNames::RotaryDial;
const juce::Identifier dialCentredKey(DialKeys::centred);
const juce::Identifier startAngleKey(DialKeys::startAngle);
const juce::Identifier endAngleKey(DialKeys::endAngle);
const juce::Identifier cellCountKey("cellCount");
constexpr float degrees = juce::MathConstants<float>::pi / 180.0f;
} // namespace

RotaryDial::RotaryDial(const SVGManager& managerToUse, const std::shared_ptr<juce::XmlElement>& templateDocument,
                       const juce::XmlElement* placingElement)
    : SVGSliderBase(managerToUse, templateDocument, placingElement)
{
    // When this fails the dial stays bare, with no layers, hit area or running timer, which is one
    // reason the other methods test their drawables for null.
    if (!beginTemplate(templateDocument))
        return;

    // The layers come from the template's shared copies: dials are made again with every cell of a list.
    const auto track = managerToUse.getTemplateLayers(templateDocument, keepListedLayers, { "track" });
    background = managerToUse.createTemplateLayerDrawable(track, "background");
    if (background != nullptr)
    {
        setBounds(0, 0, background->getWidth(), background->getHeight());
        background->setTopLeftPosition(0, 0);
    }

    thumb = managerToUse.createTemplateLayerDrawable(templateDocument, "thumb");
    if (thumb != nullptr)
        addAndMakeVisible(*thumb);
    maskedTrack = managerToUse.createTemplateLayerDrawable(templateDocument, "maskedTrack");
    activeTrack = managerToUse.createTemplateLayerDrawable(templateDocument, "activeTrack");
    // Added without being made visible here: paint() hands it to drawTrackFill() under the slice
    // clip.
    if (activeTrack != nullptr)
        addChildComponent(*activeTrack);
    // Not added as a child: only its bounds are used, as the pivot of both the thumb and the
    // slice.
    anchor = managerToUse.createTemplateLayerDrawable(templateDocument, "anchor");

    if (anchor != nullptr && thumb != nullptr)
    {
        // The thumb rests straight below the pivot; angles turn it from there.
        const auto centre = getAnchorCentre();
        const auto thumbCentre = thumb->getBounds().toFloat().getCentre();
        const auto radius = centre.getDistanceFrom(thumbCentre);
        const auto pi = juce::MathConstants<float>::pi;
        // Keeps the thumb's distance from the pivot but not its direction in the template: with
        // the pivot at (50, 50) and a distance of 40 the thumb's centre lands at (50, 90).
        thumb->setCentrePosition(juce::roundToInt(centre.x + radius * std::sin(pi)),
                                 juce::roundToInt(centre.y - radius * std::cos(pi)));
    }

    const auto name = templateDocument->getStringAttribute("id").upToFirstOccurrenceOf("::", false, false);
    if (background == nullptr)
        debugLog("Error: RotaryDial: no valid 'background' found in " + name);
    if (maskedTrack == nullptr)
        debugLog("Error: RotaryDial: no valid 'maskedTrack' found in " + name);
    if (thumb == nullptr)
        debugLog("Error: RotaryDial: no valid 'thumb' found in " + name);
    if (anchor == nullptr)
        debugLog("Error: RotaryDial: no valid 'anchor' found in " + name);

    // Has to come after the layers are made, because the colour keys are applied to them.
    valueTreePropertyChanged(props(), {});
    createHitArea(templateDocument);
    if (!props().hasProperty(Names::PathSlider::style))
        props().setProperty(Names::PathSlider::style, Names::Slider::dial, nullptr);
    startTimer(100);
}

RotaryDial::~RotaryDial()
{
    activeTrack.reset();
    anchor.reset();
    thumb.reset();
    maskedTrack.reset();
    background.reset();
    stopTimer();
}

// The pivot in the dial's own coordinates, or (0, 0) without an anchor. Halves are kept, so an
// anchor 15 wide puts it 7.5 from its left edge.
juce::Point<float> RotaryDial::getAnchorCentre() const
{
    if (anchor == nullptr)
        return {};
    const auto bounds = anchor->getBounds().toFloat();
    return { bounds.getX() + bounds.getWidth() * 0.5f, bounds.getY() + bounds.getHeight() * 0.5f };
}

void RotaryDial::updateRotation()
{
    if (thumb != nullptr)
    {
        auto p = static_cast<float>(valueToProportionOfLength(getValue()));
        if (isReversed)
            p = 1.0f - p;
        const auto a0 = startAngle * degrees;
        // Clockwise as the value grows, whichever angle is larger.
        const auto range = std::abs(endAngle - startAngle) * degrees;
        // With angles 45 and 315 the range is 270 degrees, so a proportion of 0.25 gives 112.5,
        // and 247.5 when reversed. Both branches give the same angle; centring only moves the
        // start of the slice in clipToTrackArc().
        currentAngle = isCentred ? a0 + 2.0f * p * range / 2.0f : a0 + p * range;
        const auto centre = getAnchorCentre();
        // Replaces the previous transform, so the angle counts from the rest position and turns do
        // not add up.
        thumb->setTransform(juce::AffineTransform::rotation(currentAngle, centre.x, centre.y));
    }
    repaint();
}

void RotaryDial::valueChanged() { updateRotation(); }

// Reduces the clip to the pie slice between the start angle and currentAngle. The caller must have
// checked maskedTrack and saved the graphics state, as the clip stays reduced.
void RotaryDial::clipToTrackArc(juce::Graphics& g)
{
    const auto outline = maskedTrack->getOutlineAsPath();
    const auto middle = outline.getPointAlongPath(outline.getLength() * 0.5f);
    const auto centre = getAnchorCentre();
    const auto radius = middle.getDistanceFrom(centre);

    auto a = startAngle * degrees;
    // With angles 45 and 315 the slice then starts at 180, straight up, and a thumb below the
    // middle value makes the arc run backwards from there.
    if (isCentred)
        a += std::abs(endAngle - startAngle) * degrees * 0.5f;

    const auto pi = juce::MathConstants<float>::pi;
    juce::Path slice;
    slice.startNewSubPath(centre);
    slice.lineTo(centre.x + radius * std::sin(a - pi), centre.y - radius * std::cos(a - pi));
    // The arc's own zero is at the top, so it is rotated by pi to share the thumb's zero at the
    // bottom; the line before subtracts pi for the same reason.
    slice.addCentredArc(centre.x, centre.y, radius, radius, pi, a, currentAngle, false);
    slice.lineTo(centre);
    g.reduceClipRegion(slice);
}

void RotaryDial::paint(juce::Graphics& g)
{
    if (background != nullptr)
        background->drawAt(g, 0.0f, 0.0f, 1.0f);
    if (maskedTrack == nullptr)
        return;
    juce::Graphics::ScopedSaveState state(g);
    clipToTrackArc(g);
    drawTrackFill(g, activeTrack.get(), *maskedTrack);
}

void RotaryDial::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& name)
{
    SVGSliderBase::valueTreePropertyChanged(tree, name);
    // The base has seen the change by now; the dial's own keys count only on its own tree.
    if (tree != props())
        return;

    bool matched = false;
    if (matchProperty(Keys::reversed, name, matched))
        isReversed = varToBool(props()[Keys::reversed]);
    if (matchProperty(dialCentredKey, name, matched))
        isCentred = varToBool(props()[dialCentredKey]);
    if (matchProperty(startAngleKey, name, matched))
        startAngle = varToFloatClamped(props()[startAngleKey], 0.0f, 360.0f);
    if (matchProperty(endAngleKey, name, matched))
        endAngle = varToFloatClamped(props()[endAngleKey], 0.0f, 720.0f);

    if (applyTrackColourKeys(name, activeTrack.get(), maskedTrack.get(), thumb.get(), background.get()))
        matched = true;

    if (matched)
    {
        repaint();
        updateRotation();
    }
}

void RotaryDial::timerCallback() { tickValuePopup(false); }

void RotaryDial::showValuePopup()
{
    if (popupButton == nullptr || isDisabledByAncestor(*this))
        return;

    const auto text = getValuePopupText(isReversed);
    // Unchanged text needs no work unless the mouse is over the dial, in which case the pop-up is
    // still placed and shown.
    if (popupButton->SVGClass::properties[Keys::label].toString() == text && !isMouseOver(false))
        return;
    popupButton->setProperty(Keys::label, text);

    const bool below = varToBool(props()[DialKeys::popupBottom]);
    const auto centre = getAnchorCentre();
    int x = static_cast<int>(centre.x);
    // The edge of the pop-up nearest the dial sits half the dial's height above or below the
    // pivot.
    int y = static_cast<int>(centre.y) + (below ? getHeight() / 2 : -(getHeight() / 2));

    // Inside a flex box of dials the pop-up leans towards the middle of the row, 3 pixels per cell.
    float shift = 0.0f;
    juce::Component* root = nullptr;
    if (!isSVGBaseComponent(this))
    {
        // Adds up the offsets of each level, turning x and y from the dial's coordinates into
        // those of the base component that will hold the pop-up.
        for (juce::Component* component = this; component != nullptr; component = component->getParentComponent())
        {
            if (isSVGBaseComponent(component))
            {
                root = component;
                break;
            }
            x += component->getX();
            y += component->getY();
            // With 5 cells, cell 0 gives 7.5 and cell 4 gives -4.5, cut to 7 and -4 pixels when
            // placed. If flex boxes are nested, the outermost one below the base decides.
            if (auto* flexBox = dynamic_cast<SVGFlexBox*>(component->getParentComponent()))
                shift = (static_cast<float>(flexBox->SVGClass::properties[cellCountKey]) * 0.5f
                         - static_cast<float>(flexBox->getCellIndexOf(component)))
                        * 3.0f;
        }
    }

    const int w = popupButton->getWidth();
    const int h = popupButton->getHeight();
    popupButton->setTopLeftPosition(x + static_cast<int>(shift) - w / 2, below ? y : y - h);

    if (root != nullptr && !popupAttached)
    {
        // Done once; later calls only move the pop-up or make it visible again.
        root->addAndMakeVisible(*popupButton);
        popupAttached = true;
    }
    else if (!popupButton->isVisible())
    {
        popupButton->setVisible(true);
    }
}
} // namespace Orvane
