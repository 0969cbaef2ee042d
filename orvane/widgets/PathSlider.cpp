/*
 * Implements a slider whose thumb travels along a path taken from its template, and a meter built
 * on top of it. updateThumbPosition turns the value into a point on the path, moves the thumb
 * there and prepares circular masks; paint only clips the track fill to those masks. Value changes
 * and the easing timer both lead to updateThumbPosition, so masks and thumb stay in step. The
 * meter polls a named source from its timer, using the level as slider value for the fill and
 * placing the thumb at the peak instead.
 */
#include "orvane/widgets/PathSlider.h"

#include "orvane/foundation/DebugLog.h"
#include "orvane/svg/SVGControlTree.h"
#include "orvane/svg/SVGDocument.h"
#include "orvane/svg/SVGDrawable.h"
#include "orvane/svg/SVGManager.h"
#include "orvane/svg/SVGNames.h"
#include "orvane/widgets/SVGButton.h"

#include <cmath>

namespace Orvane
{
namespace
{
namespace Names = SVGNames;
namespace PathKeys = SVGNames::PathSlider;
using Names::Addressing::replaceColour;
using Names::Control::value;

const juce::Identifier pathCentredKey(PathKeys::centred);
const juce::Identifier popupShiftKey(Names::Slider::popupShift);

juce::String templateName(const std::shared_ptr<juce::XmlElement>& templateDocument)
{
    // An id such as "Dial::blue" gives "Dial"; an id without "::" is returned whole.
    return templateDocument->getStringAttribute("id").upToFirstOccurrenceOf("::", false, false);
}

// At most one start of a sub-path and no close: a road the thumb can travel from one end to the other.
bool isSingleOpenStroke(const juce::Path& path)
{
    int starts = 0;
    for (juce::Path::Iterator it(path); it.next();)
    {
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
            ++starts;
        else if (it.elementType == juce::Path::Iterator::closePath)
            return false;
    }
    // An empty path passes too, so callers test for emptiness separately.
    return starts <= 1;
}
} // namespace

PathSlider::PathSlider(const SVGManager& managerToUse, const std::shared_ptr<juce::XmlElement>& templateDocument,
                       const juce::XmlElement* placingElement)
    : SVGSliderBase(managerToUse, templateDocument, placingElement)
{
    // Stopping here leaves the drawables null, which the other methods check for before using
    // them.
    if (!beginTemplate(templateDocument))
        return;

    const auto style = props()[PathKeys::style].toString();
    if (style == PathKeys::v)
        setSliderStyle(RotaryVerticalDrag);
    else if (style == PathKeys::h)
        setSliderStyle(RotaryHorizontalDrag);
    else if (style == PathKeys::r)
        setSliderStyle(Rotary);

    // The background and the path are looked up in this filtered copy, while the thumb and the two
    // fill tracks come from the whole template.
    const auto trackCopy = filterSVGLayers(*templateDocument, keepListedLayers, { "track" }, true, true);
    background = managerToUse.createLayerDrawable(*trackCopy, "background");
    if (background != nullptr)
    {
        // The background decides the slider's size. It is not added as a child: paint draws it
        // first, so the fill lands on top of it and the child components above both.
        setBounds(0, 0, background->getWidth(), background->getHeight());
        background->setTopLeftPosition(0, 0);
    }

    if (auto pathDrawable = managerToUse.createLayerDrawable(*trackCopy, "path"))
    {
        if (const auto* drawablePath = findFirstDrawablePath(pathDrawable.get()))
            trackPath = drawablePath->getPath();
        if (!trackPath.isEmpty() && isSingleOpenStroke(trackPath))
        {
            // The length is taken only from a path the thumb can travel. A rejected path still
            // stays in trackPath, which lets the messages below tell an invalid path from a
            // missing one.
            trackLength = trackPath.getLength();
            if (varToBool(props()[PathKeys::showTrackPath]))
            {
                // The geometry is already copied, so the drawable is kept only when it is to be
                // shown; otherwise it goes at the end of this block.
                trackPathDrawable = std::move(pathDrawable);
                addAndMakeVisible(*trackPathDrawable);
            }
        }
    }

    thumb = managerToUse.createLayerDrawable(*templateDocument, "thumb");
    if (thumb != nullptr)
    {
        // Centred on the origin, so that a translation to a track point alone puts the thumb's
        // centre on that point.
        thumb->setCentrePosition(0, 0);
        addAndMakeVisible(*thumb);
    }
    maskedTrack = managerToUse.createLayerDrawable(*templateDocument, "maskedTrack");
    activeTrack = managerToUse.createLayerDrawable(*templateDocument, "activeTrack");
    // Added without being made visible: its bounds serve as extended ends of the track, and paint
    // passes it to drawTrackFill.
    if (activeTrack != nullptr)
        addChildComponent(*activeTrack);

    isReversed = varToBool(props()[PathKeys::reversed]);
    isCentred = varToBool(props()[pathCentredKey]);
    isInverted = varToBool(props()[Names::Slider::inverted]);

    // Needs the track, the thumb and the three flags above, so it comes after all of them.
    updateThumbPosition();

    const auto name = templateName(templateDocument);
    if (background == nullptr)
        debugLog("Error: PathSlider: no valid 'track' found in " + name);
    if (thumb == nullptr)
        debugLog("Error: PathSlider: no valid 'thumb' found in " + name);
    if (trackPath.isEmpty())
        debugLog("Error: PathSlider: no 'path' found in 'track' of " + name);
    else if (!isSingleOpenStroke(trackPath))
        debugLog("Error: PathSlider: invalid 'path' found in 'track' of " + name);

    startTimer(100);
    createHitArea(templateDocument);
}

PathSlider::~PathSlider()
{
    // Stopped first, so no tick can reach the pieces released below.
    stopTimer();
    activeTrack.reset();
    maskedTrack.reset();
    background.reset();
    trackPathDrawable.reset();
    thumb.reset();
}

juce::DrawablePath* PathSlider::findFirstDrawablePath(juce::Component* drawable)
{
    if (drawable == nullptr)
        return nullptr;
    if (auto* path = dynamic_cast<juce::DrawablePath*>(drawable))
        return path;
    for (auto* child : drawable->getChildren())
        if (auto* found = findFirstDrawablePath(child))
            return found;
    return nullptr;
}

juce::Point<float> PathSlider::pointAlongTrack(float distance) const { return trackPath.getPointAlongPath(distance); }

void PathSlider::updateThumbPosition()
{
    if (thumb == nullptr || trackPath.isEmpty())
        return;

    // While animating, the thumb follows the eased value that timerCallback moves towards the real
    // one.
    const auto v =
        varToBool(props()[PathKeys::animate]) ? static_cast<double>(props()[PathKeys::fancyValue]) : getValue();
    const auto p = static_cast<float>(valueToProportionOfLength(v));

    auto start = pointAlongTrack(0.0f);
    // With an extended end, the fill is measured from a top corner of the active track instead of
    // the end of the path.
    if (varToBool(props()[PathKeys::extendStart]) && activeTrack != nullptr)
        start = activeTrack->getBounds().getTopLeft().toFloat();
    auto end = pointAlongTrack(trackLength);
    if (varToBool(props()[PathKeys::extendEnd]) && activeTrack != nullptr)
        end = activeTrack->getBounds().getTopRight().toFloat();

    // Reversed travel mirrors the proportion: 0.25 on a track of length 200 gives the point at
    // 150.
    const auto thumbPoint = pointAlongTrack((isReversed ? 1.0f - p : p) * trackLength);

    // The fill grows from this point. Reversing moves the thumb as well, while inverting keeps the
    // thumb's travel and only starts the fill from the other end.
    auto anchor = (isReversed || isInverted) ? end : start;
    // Switched off at run time, an old centre circle would go on limiting the fill.
    centreMask.clear();
    if (isCentred)
    {
        // Centred fill is the overlap of two circles. On a straight track from 0 to 200 with p at
        // 0.75, the thumb circle around 100 covers 50 to 150 and the centre circle around 200
        // covers 100 to 300, leaving 100 to 150 filled. Without the second circle the fill would
        // spread to both sides of the middle.
        const auto middle = pointAlongTrack(0.5f * trackLength);
        anchor = middle;
        const bool towardsEnd = (p >= 0.5f) != isReversed;
        const auto side = towardsEnd ? end : start;
        const auto radius = side.getDistanceFrom(middle);
        centreMask.addCentredArc(side.x, side.y, radius, radius, 0.0f, 0.0f, juce::MathConstants<float>::twoPi, true);
    }

    thumbMask.clear();
    // With the thumb exactly on the anchor the radius is 0, no arc is added and the mask stays
    // empty, so paint draws no fill.
    const auto radius = anchor.getDistanceFrom(thumbPoint);
    thumbMask.addCentredArc(anchor.x, anchor.y, radius, radius, 0.0f, 0.0f, juce::MathConstants<float>::twoPi, true);

    thumb->setTransform(juce::AffineTransform::translation(thumbPoint));
    repaint();
}

void PathSlider::paint(juce::Graphics& g)
{
    if (background != nullptr)
        background->drawAt(g, 0.0f, 0.0f, 1.0f);
    if (thumbMask.isEmpty() || maskedTrack == nullptr)
        return;

    juce::Graphics::ScopedSaveState state(g);
    g.reduceClipRegion(thumbMask);
    // Clip regions intersect, so this narrows the thumb circle to the half of the track the thumb
    // is on.
    if (!centreMask.isEmpty())
        g.reduceClipRegion(centreMask);
    g.reduceClipRegion(getLocalBounds());

    drawTrackFill(g, activeTrack.get(), *maskedTrack);
}

void PathSlider::valueChanged()
{
    // The value changes at once and only the notification is deferred, so the thumb is placed at
    // the limit below: with visibleMin 10, a value of 4 is already 10 by then.
    if (props().hasProperty(PathKeys::visibleMin) && static_cast<double>(props()[PathKeys::visibleMin]) > getValue())
        setValue(static_cast<double>(props()[PathKeys::visibleMin]), juce::sendNotificationAsync);
    if (props().hasProperty(PathKeys::visibleMax) && getValue() > static_cast<double>(props()[PathKeys::visibleMax]))
        setValue(static_cast<double>(props()[PathKeys::visibleMax]), juce::sendNotificationAsync);
    updateThumbPosition();
}

void PathSlider::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& name)
{
    if (tree == props())
    {
        if (isProperty(pathCentredKey, name))
            isCentred = varToBool(props()[pathCentredKey]);
        const bool recoloured =
            applyTrackColourKeys(name, activeTrack.get(), maskedTrack.get(), thumb.get(), background.get());
        if (recoloured || isProperty(Names::LedSlider::isOver, name))
            repaint();
    }
    SVGSliderBase::valueTreePropertyChanged(tree, name);
}

void PathSlider::timerCallback()
{
    if (varToBool(props()[PathKeys::animate]) && props()[PathKeys::fancyValue] != props()[value])
    {
        const auto f = static_cast<float>(props()[PathKeys::fancyValue]);
        const auto v = static_cast<float>(props()[value]);
        // Each tick closes a fifth of the gap: from 0 towards 100 the steps are 20, 36, 48.8 and
        // so on.
        props().setProperty(PathKeys::fancyValue, f + (v - f) / 5.0f, nullptr);
        updateThumbPosition();
    }

    tickValuePopup(true, true);
}

void PathSlider::showValuePopup()
{
    if (popupButton == nullptr || isDisabledByAncestor(*this))
        return;

    popupButton->setProperty(Keys::label, getValuePopupText(isInverted));
    const bool horizontal = props()[PathKeys::style].toString() == Names::Slider::hlin;

    float offset = 0.0f;
    if (thumb != nullptr)
    {
        // The thumb is moved by its transform alone, so the translation is its centre within the
        // slider.
        const auto transform = thumb->getTransform();
        offset = horizontal ? transform.getTranslationX() : transform.getTranslationY();
    }
    const bool left = props()[Keys::popupPos].toString() == Names::Slider::left;
    // A popupPos other than left is a share of the width that replaces the thumb's position: 0.5
    // on a width of 80 gives 40.
    if (props().hasProperty(Keys::popupPos) && !left)
        offset = static_cast<float>(getWidth()) * static_cast<float>(props()[Keys::popupPos]);

    // The popup becomes a child of the SVG base component found below, so its bounds need the
    // slider's position added to them.
    const auto origin = getPositionInSVGBase(*this);
    offset += static_cast<float>(horizontal ? origin.x : origin.y);

    const int w = popupButton->getWidth();
    const int h = popupButton->getHeight();
    const int shift = static_cast<int>(props().getProperty(popupShiftKey, 0));
    const int o = static_cast<int>(offset);

    int x = 0;
    int y = 0;
    if (horizontal)
    {
        x = (thumb != nullptr ? o : origin.x) - w / 2;
        y = origin.y + getHeight() + shift;
    }
    else
    {
        x = left ? origin.x - w - getWidth() / 4 : origin.x + getWidth();
        x += shift;
        y = (thumb != nullptr ? o : origin.y) - static_cast<int>(getPositionOfValue(getMaximum()));
    }
    popupButton->setBounds(x, y, w, h);

    juce::Component* root = nullptr;
    // The walk ends at the nearest such ancestor.
    for (auto* parent = getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
        if (isSVGBaseComponent(parent))
        {
            root = parent;
            break;
        }
    // Attaching happens once; later calls only make a hidden popup visible again.
    if (root != nullptr && !popupAttached)
    {
        root->addAndMakeVisible(*popupButton);
        popupAttached = true;
    }
    else if (!popupButton->isVisible())
    {
        popupButton->setVisible(true);
    }
}

SVGVUMeter::SVGVUMeter(const SVGManager& managerToUse, const std::shared_ptr<juce::XmlElement>& templateDocument,
                       const juce::XmlElement* placingElement)
    : PathSlider(managerToUse, templateDocument, placingElement)
{
    if (!beginTemplate(templateDocument))
        return;
    // While the base constructor runs, virtual calls do not reach this class, so the null name is
    // used here to read the meter name for the first time.
    valueTreePropertyChanged(props(), {});
    // Replaces the 100 ms interval set by the base constructor, so easing and popup ticks run at
    // this faster rate too.
    startTimer(40);
}

std::shared_ptr<SVGControlTree::MeterSource> SVGVUMeter::findSource() const
{
    // Looked up by name at each use instead of being stored; the returned shared pointer keeps the
    // source alive while the caller reads it.
    const auto tree = getControlTree();
    return tree != nullptr ? tree->getMeter(meterName) : nullptr;
}

void SVGVUMeter::updatePeakThumb()
{
    const auto source = findSource();
    if (source == nullptr || thumb == nullptr)
        return;
    // Same mapping as for the value in updateThumbPosition, but the masks are left alone, so the
    // fill goes on showing the level.
    const auto p = static_cast<float>(valueToProportionOfLength(source->peak));
    const auto point = pointAlongTrack((isReversed ? 1.0f - p : p) * trackLength);
    thumb->setTransform(juce::AffineTransform::translation(point));
}

void SVGVUMeter::refreshMeterName()
{
    meterName = props()[Names::Meter::meter].toString();
    updatePeakThumb();
}

void SVGVUMeter::valueChanged()
{
    // The base moves the thumb to the level, so the peak position has to be set after it.
    PathSlider::valueChanged();
    updatePeakThumb();
}

void SVGVUMeter::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& name)
{
    PathSlider::valueTreePropertyChanged(tree, name);
    if (tree != props())
        return;
    if (name.isNull() || name == Names::Meter::meter || name == Names::Control::tree)
        refreshMeterName();
    juce::Colour first, second;
    // Comes after the base handler, so the second colour of the pair is the last one applied to
    // the thumb and the masked track.
    if (isProperty(replaceColour, name) && colourPair(props()[replaceColour], first, second))
    {
        if (thumb != nullptr)
            recolourDrawable(second, *thumb);
        if (maskedTrack != nullptr)
            recolourDrawable(second, *maskedTrack);
        repaint();
    }
}

void SVGVUMeter::timerCallback()
{
    PathSlider::timerCallback();
    const auto source = findSource();
    if (source == nullptr)
        return;
    // Redrawing the fill is left to valueChanged, which the deferred notification calls when the
    // level differs from the current value.
    setValue(source->level, juce::sendNotificationAsync);
    // A level change already refreshes the thumb through valueChanged; this covers a peak that
    // moves while the level stands still. NaN never equals itself, so a NaN peak refreshes on
    // every tick.
    if (source->peak != lastPeak || std::isnan(source->peak) || std::isnan(lastPeak))
    {
        lastPeak = source->peak;
        updatePeakThumb();
    }
}
} // namespace Orvane
