/*
 * Draws a ring and seven curved blades that turn as a numeric property changes. A property change
 * updates the opening, colour or thickness, and painting derives the geometry afresh from these
 * and the component's size. One blade is built as a curve, flattened to line segments, cut where
 * it meets its neighbour and turned back into a path. That single path is then stroked seven
 * times, rotated one step further each time.
 */
#include "orvane/instrument/ZedovadiLogoAnim.h"

#include "orvane/svg/SVGManager.h"

namespace Orvane
{
namespace
{
const juce::Identifier logoValueKey{ "value" };
const juce::Identifier logoLineColourKey{ "lineColour" };
const juce::Identifier lineThicknessKey{ "lineThickness" };

constexpr int bladeCount = 7;
constexpr float bladeAngle = 0.8975979685783386f; // 2 pi / 7
constexpr float degreesToRadians = 0.017453292f;
constexpr float openingPerValue = 38.0f;
// Subtracted from the opening, so value 0 turns a blade by -9 degrees and value 1 by 38 - 9 = 29.
constexpr float closedTurn = 9.0f; // degrees a blade turns back at opening 0
} // namespace

ZedovadiLogoAnim::ZedovadiLogoAnim(const SVGManager& managerToUse,
                                   const std::shared_ptr<juce::XmlElement>& templateDocument,
                                   const juce::XmlElement* placingElement)
    : SVGControl(managerToUse)
{
    initialise(*this, managerToUse, templateDocument, placingElement);
    valueTreePropertyChanged(SVGClass::properties, {});
    createHitArea(templateDocument);
}

ZedovadiLogoAnim::~ZedovadiLogoAnim() = default;

void ZedovadiLogoAnim::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree != SVGClass::properties) // juce::Component has a private member of that name
        return;
    const auto& props = SVGClass::properties;

    if (isProperty(logoValueKey, property))
    {
        opening = static_cast<float>(props[logoValueKey]) * openingPerValue; // a missing value reads as 0
        repaint();
    }
    // Without the property the current colour stays, and the same guard keeps the thickness at its
    // default of 2.3.
    if (isProperty(logoLineColourKey, property) && props.hasProperty(logoLineColourKey))
        lineColour = manager->parseColour(props[logoLineColourKey].toString());
    if (isProperty(lineThicknessKey, property) && props.hasProperty(lineThicknessKey))
        lineThickness = static_cast<float>(props[lineThicknessKey]);

    applyProperty(*this, property, true);
}

void ZedovadiLogoAnim::enablementChanged() { updateDisabledAlpha(*this); }

void ZedovadiLogoAnim::paint(juce::Graphics& g)
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    g.setColour(lineColour);
    g.drawEllipse(4.0f, 4.0f, w - 8.0f, h - 8.0f, lineThickness);

    const float cx = (w - 8.0f) * 0.5f + 4.0f;
    const float cy = (h - 8.0f) * 0.5f + 4.0f;
    // Truncated to whole pixels: a width of 101 gives 46.5, hence 46.
    const float r = static_cast<float>(static_cast<int>((w - 8.0f) * 0.5f)); // from the width alone

    auto blade = createBladePath(cx, cy, r);
    blade.applyTransform(juce::AffineTransform::rotation(startRotation, cx, cy));
    const juce::PathStrokeType stroke(lineThickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    for (int i = 0; i < bladeCount; ++i)
    {
        // The rotation accumulates in the same path, so blade i stands at startRotation + i *
        // bladeAngle.
        if (i > 0)
            blade.applyTransform(juce::AffineTransform::rotation(bladeAngle, cx, cy));
        g.strokePath(blade, stroke, {});
    }
}

juce::Path ZedovadiLogoAnim::createBladePath(float cx, float cy, float r) const
{
    juce::Path a;
    a.startNewSubPath(cx, cy - r);
    a.quadraticTo(cx - bulge * r, cy - 0.25f * r, cx, cy + r);
    // The pivot is the curve's starting point, so the outer end stays in place while the rest
    // swings.
    a.applyTransform(juce::AffineTransform::rotation((opening - closedTurn) * degreesToRadians, cx, cy - r));

    auto b = a;
    // By symmetry the neighbour is the same blade turned back one step, so it need not be built
    // separately.
    b.applyTransform(juce::AffineTransform::rotation(-bladeAngle, cx, cy));

    auto segmentsA = flattenToSegments(a);
    // The result is ignored: a blade that meets no neighbour keeps its full length.
    clipAtFirstCrossing(segmentsA, flattenToSegments(b));
    return pathFromSegments(segmentsA);
}

ZedovadiLogoAnim::SegmentList ZedovadiLogoAnim::flattenToSegments(const juce::Path& path)
{
    SegmentList list;
    juce::PathFlatteningIterator it(path, {}, 0.6f);
    while (it.next())
    {
        list.segments.add({ it.x1, it.y1, it.x2, it.y2 });
        ++list.count;
    }
    return list;
}

bool ZedovadiLogoAnim::clipAtFirstCrossing(SegmentList& a, const SegmentList& b)
{
    // A's segments form the outer loop, so the cut falls on the earliest segment of A that crosses
    // anything.
    for (int i = 0; i < a.count; ++i)
        for (int j = 0; j < b.count; ++j)
        {
            juce::Point<float> crossing;
            if (!a.segments[i].intersects(b.segments[j], crossing))
                continue;
            // Copied before the removal, which takes this segment out too. With 10 segments and a
            // crossing at i = 3, three stay, a shortened one is added and count becomes 4.
            const auto start = a.segments[i].getStart();
            a.segments.removeRange(i, a.segments.size() - i);
            a.segments.add({ start, crossing });
            a.count = i + 1;
            return true;
        }
    return false;
}

juce::Path ZedovadiLogoAnim::pathFromSegments(const SegmentList& list)
{
    juce::Path path;
    path.startNewSubPath(list.count > 0 ? list.segments[0].getStart() : juce::Point<float>());
    // Joining end points alone is enough because each segment starts where the previous one ended.
    for (int i = 0; i < list.count; ++i)
        path.lineTo(list.segments[i].getEnd());
    return path;
}
} // namespace Orvane
