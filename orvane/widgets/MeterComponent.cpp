/*
 * Paints a level, a peak marker and a clip indicator from a ballistics record that it reads but
 * does not own. With numSegments above zero the meter is split into segments, otherwise it is one
 * continuous bar; both ways choose a clip region, which shared code at the end of paint fills and
 * outlines. The owner polls hasChanged to learn when a repaint is worthwhile. Clicking resets the
 * clip flag in the record itself, here and in the linked meters.
 */
#include "orvane/widgets/MeterComponent.h"

#include "orvane/foundation/MeterBallistics.h"

#include <cstring>

namespace Orvane
{
namespace
{
juce::uint32 bitsOf(float value)
{
    // Copied with memcpy because reading a float through an integer pointer would break the
    // aliasing rules.
    juce::uint32 bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}
} // namespace

MeterComponent::MeterComponent()
{
    for (const auto id : { levelColourId, peakColourId, clipColourId, clipOutlineColourId, noClipColourId })
        setColour(id, juce::Colour(0xff000000));
    setColour(backgroundColourId, juce::Colour(0xffffffff));
    setColour(unlitColourId, juce::Colour(0xffffffff));
}

MeterComponent::~MeterComponent()
{
    // The array holds plain pointers to heap-allocated weak references, so the cells are deleted
    // by hand; the linked components themselves are not owned.
    for (auto* cell : linkedComponents)
        delete cell;
}

void MeterComponent::addLinkedComponent(juce::Component* component)
{
    linkedComponents.add(new juce::WeakReference<juce::Component>(component));
}

void MeterComponent::removeLinkedComponent(juce::Component* component)
{
    // Runs backwards so that removing an entry does not shift those still to be checked. A cell
    // whose component is gone yields null, which is how a null argument matches it.
    for (int i = linkedComponents.size(); --i >= 0;)
    {
        auto* cell = linkedComponents.getUnchecked(i);
        if (cell->get() == component)
        {
            delete cell;
            linkedComponents.remove(i);
        }
    }
}

void MeterComponent::setShape(int newShape)
{
    if ((newShape != 0 && newShape != 1) || newShape == shape)
        return;
    shape = newShape;
    repaint();
}

void MeterComponent::setNumSegments(int count)
{
    if (count < 0 || count == numSegments)
        return;
    numSegments = count;
    repaint();
}

void MeterComponent::setMeter(MeterBallistics* newMeter)
{
    meter = newMeter;
    repaint();
}

void MeterComponent::resetClip()
{
    if (meter == nullptr)
        return;
    meter->resetClip();
    repaint();
}

bool MeterComponent::hasChanged()
{
    if (meter == nullptr)
        return false;
    // The clip flag sits in bit 1 so that the mask, which drops bit 0 (float noise), keeps it.
    const juce::uint32 sum = bitsOf(meter->bar) + bitsOf(meter->marker) + (meter->clip ? 2u : 0u);
    // The mask also drops the top bit, so the signature is never negative.
    const int signature = static_cast<int>(sum & 0x7FFFFFFEu);
    const bool changed = signature != changeSignature;
    changeSignature = signature;
    return changed;
}

void MeterComponent::paint(juce::Graphics& g)
{
    if (meter == nullptr)
        return;

    const auto colour = [this](int id) { return findColour(id, false); };
    const auto fillRounded = [&g](juce::Rectangle<float> area, float corner) {
        if (corner > 0.0f)
            g.fillRoundedRectangle(area, corner);
        else
            g.fillRect(area);
    };

    const float W = static_cast<float>(getWidth());
    const float H = static_cast<float>(getHeight());
    // A square meter counts as vertical.
    const bool horizontal = getWidth() > getHeight();
    const float level = meter->bar;
    const float peak = meter->marker;

    juce::Rectangle<float> clipRegion;
    float clipCorner = 0.0f;

    if (numSegments > 0)
    {
        const int N = numSegments;
        if (!colour(backgroundColourId).isTransparent())
        {
            g.setColour(colour(backgroundColourId));
            g.fillRect(getLocalBounds());
        }
        // Level 0.25 with 10 segments gives 2.5: segments 0 and 1 are solid and segment 2 is
        // blended at half strength.
        const float L = level * static_cast<float>(N);
        const int full = static_cast<int>(L);
        const float fraction = L - static_cast<float>(full);
        const int peakSegment = static_cast<int>(peak * static_cast<float>(N) + 0.5f);

        // Each step includes a one pixel gap: 100 pixels for 10 segments give steps of 10 and
        // segments 9 long. Vertical segments count up from the bottom, so segment 0 starts at y =
        // 90.
        const float s = (horizontal ? W : H) / static_cast<float>(N);
        const float corner = shape == 1 ? (horizontal ? H : W) / 3.0f : 0.0f;
        const auto segment = [&](int k) {
            return horizontal ? juce::Rectangle<float>(static_cast<float>(k) * s, 0.0f, s - 1.0f, H)
                              : juce::Rectangle<float>(0.0f, H - static_cast<float>(k + 1) * s, W, s - 1.0f);
        };

        g.setColour(colour(levelColourId));
        for (int k = 0; k < full; ++k)
            fillRounded(segment(k), corner);
        if (!colour(unlitColourId).isTransparent())
        {
            g.setColour(colour(unlitColourId));
            for (int k = full; k < N; ++k)
                fillRounded(segment(k), corner);
        }
        // Drawn over the unlit colour, so the partly lit segment fades between the two. At level 1
        // the index is one past the last segment, but the fraction is 0 and nothing shows.
        g.setColour(colour(levelColourId).withAlpha(fraction));
        fillRounded(segment(full), corner);
        if (meter->isPeakHeld())
        {
            g.setColour(colour(peakColourId));
            fillRounded(segment(peakSegment), corner);
        }

        // The same place as the last segment, so the indicator covers whatever level was painted
        // there.
        clipRegion = horizontal ? juce::Rectangle<float>(W - s, 0.0f, s - 1.0f, H)
                                : juce::Rectangle<float>(0.0f, 0.0f, W, s - 1.0f);
        clipCorner = corner;
    }
    else
    {
        // Only one ground is painted here: the unlit colour wins, and the background colour is
        // used when unlit is transparent.
        if (!colour(unlitColourId).isTransparent())
        {
            g.setColour(colour(unlitColourId));
            g.fillRect(getLocalBounds());
        }
        else if (!colour(backgroundColourId).isTransparent())
        {
            g.setColour(colour(backgroundColourId));
            g.fillRect(getLocalBounds());
        }

        // Four pixels at the far end are left for the clip strip: a width of 104 gives a span of
        // 100, and level 0.5 a bar of 50.
        const float span = (horizontal ? W : H) - 4.0f;
        const int d = static_cast<int>(level * span);
        const int p = static_cast<int>(peak * span);
        const float corner = shape == 1 ? (horizontal ? H : W) / 3.0f : 0.0f;
        if (d > 0)
        {
            g.setColour(colour(levelColourId));
            fillRounded(horizontal ? juce::Rectangle<float>(0.0f, 0.0f, static_cast<float>(d), H)
                                   : juce::Rectangle<float>(0.0f, H - static_cast<float>(d), W, static_cast<float>(d)),
                        corner);
        }
        if (p > 0)
        {
            g.setColour(colour(peakColourId));
            const float inset = shape == 1 ? (horizontal ? H : W) / 6.0f : 0.0f;
            if (horizontal)
            {
                g.drawLine(static_cast<float>(p), inset, static_cast<float>(p), H - 2.0f * inset);
                clipRegion = { W - 4.0f + 0.5f, 0.5f, 3.0f, H - 1.0f };
            }
            else
            {
                g.drawLine(inset, H - static_cast<float>(p), W - 2.0f * inset, H - static_cast<float>(p));
                clipRegion = { 0.5f, 0.5f, W - 1.0f, 3.0f };
            }
        }
    }

    // Without segments the region is set only together with a peak marker of at least one pixel,
    // so at a lower peak no indicator is drawn.
    if (clipRegion.isEmpty())
        return;
    const auto fill = colour(meter->clip ? clipColourId : noClipColourId);
    if (!fill.isTransparent())
    {
        g.setColour(fill);
        fillRounded(clipRegion, clipCorner);
    }
    if (!colour(clipOutlineColourId).isTransparent())
    {
        g.setColour(colour(clipOutlineColourId));
        g.drawRoundedRectangle(clipRegion, clipCorner, 0.5f);
    }
}

void MeterComponent::mouseUp(const juce::MouseEvent& e)
{
    // The release also arrives here after a drag that ended outside, and then it does not count as
    // a click.
    if (!getLocalBounds().contains(e.getPosition()))
        return;
    resetClip();
    // Resets the linked records directly and does not follow their own links, so two meters linked
    // to each other cannot loop. Cells whose component is gone fail the cast and are passed over.
    for (auto* cell : linkedComponents)
        if (auto* other = dynamic_cast<MeterComponent*>(cell->get()); other != nullptr && other->meter != nullptr)
        {
            other->meter->resetClip();
            other->repaint();
        }
}
} // namespace Orvane
