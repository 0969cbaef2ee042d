/*
 * Draws two sliders as pictures of their value: a filter curve that slides sideways and a sine
 * wave whose cycle count varies. Both constructors run setUpDisplaySlider first and stop there
 * without a template, then apply the properties and build their picture once by hand. After that a
 * value change rebuilds the cached path or samples and asks for a repaint, and paint only reads
 * what was cached. The waveform also caches one colour per sample, which must be rebuilt whenever
 * its base colour changes.
 */
#include "orvane/widgets/SVGFilterDisplay.h"

#include "orvane/foundation/DebugLog.h"
#include "orvane/svg/SVGDocument.h"
#include "orvane/svg/SVGManager.h"

#include <cmath>

namespace Orvane
{
namespace
{
const juce::Identifier filterStyleKey("style");
const juce::Identifier filterTypeKey("filterType");
const juce::Identifier filterReversedKey("reversed");
const juce::Identifier wvformColourKey("wvformColour");
const juce::Identifier filterReplaceColourKey("replaceColour");
const juce::Identifier minFreqKey("minFreq");
const juce::Identifier maxFreqKey("maxFreq");

// Writes the defaults that are absent, telling listeners; then the size of the whole template when its class is
// the keyword, and no text box. False without a template.
bool setUpDisplaySlider(SVGSliderBase& slider, const SVGManager& manager,
                        const std::shared_ptr<juce::XmlElement>& templateDocument,
                        std::initializer_list<std::pair<juce::Identifier, juce::var>> defaults,
                        const juce::String& keyword)
{
    if (templateDocument == nullptr)
    {
        debugLog("Error: svgClassElement is required and must not be nullptr in this case");
        return false;
    }
    // A value already in the tree wins over its default.
    for (const auto& [key, value] : defaults)
        if (!slider.props().hasProperty(key))
            slider.setProperty(key, value);
    const auto tag = templateDocument->getTagNameWithoutNamespace();
    if (tag == "svg" || tag == "g")
        takeWholeTemplateSize(slider, manager, *templateDocument, slider.props(), keyword);
    slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    return true;
}

// The colour of a two-entry "replaceColour": the second text read as hexadecimal digits.
bool replacementColour(const SVGManager& manager, const juce::var& value, juce::Colour& colour)
{
    // getArray returns null for a value that is not an array. On either failure the caller's
    // colour is left untouched.
    const auto* array = value.getArray();
    if (array == nullptr || array->size() != 2)
        return false;
    // The round trip through Colour drops characters that are not hexadecimal digits, so
    // "#ff102030" becomes "ff102030" before it is parsed. The first entry is counted but not read.
    const auto digits = juce::Colour::fromString((*array)[1].toString()).toString();
    colour = manager.parseColour(digits);
    return true;
}

bool readColour(const SVGManager& manager, const juce::var& value, juce::Colour& colour)
{
    // An absent or empty property keeps the colour already in use.
    const auto text = value.toString();
    if (text.isEmpty())
        return false;
    colour = manager.parseColour(text);
    return true;
}
} // namespace

SVGFilterDisplay::SVGFilterDisplay(const SVGManager& managerToUse,
                                   const std::shared_ptr<juce::XmlElement>& templateDocument,
                                   const juce::XmlElement* placingElement)
    : SVGSliderBase(managerToUse, templateDocument, placingElement)
{
    if (!setUpDisplaySlider(*this, managerToUse, templateDocument,
                            { { filterStyleKey, "hdial" }, { filterTypeKey, "lowPass" } }, classKeyword))
        return;
    valueTreePropertyChanged(props(), {});
    valueChanged();
}

void SVGFilterDisplay::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& name)
{
    SVGSliderBase::valueTreePropertyChanged(tree, name);
    if (tree != props())
        return;
    if (isProperty(filterReversedKey, name))
        inverted = varToBool(props()[filterReversedKey]);
    if (isProperty(wvformColourKey, name))
        readColour(*manager, props()[wvformColourKey], curveColour);
    // This writes the same curveColour as wvformColour above, so when both are handled in one call
    // a valid replacement wins.
    if (isProperty(filterReplaceColourKey, name)
        && replacementColour(*manager, props()[filterReplaceColourKey], curveColour))
        repaint();
}

void SVGFilterDisplay::resized()
{
    SVGSliderBase::resized();
    updateCurve();
}

void SVGFilterDisplay::valueChanged() { updateCurve(); }

void SVGFilterDisplay::updateCurve()
{
    const auto W = static_cast<float>(getWidth());
    const auto H = static_cast<float>(getHeight());
    const float m = H * 0.5f;
    // The flat part starts a quarter of the width outside the component, which is the furthest
    // that curveShift can pull that end inwards. Without this extra length a gap would open at the
    // edge.
    const float q = W * 0.25f;
    const auto type = props()[filterTypeKey].toString();
    curvePath.clear();
    // At 200x100 the low pass runs flat at y 50 from x -50 to 155, then bends down to (200, 100);
    // the high pass mirrors it from x 250 to 45 and down to (0, 100). The bend is 45 pixels wide
    // at any size. Another type leaves the path empty, so nothing is drawn.
    if (type == "lowPass")
    {
        curvePath.startNewSubPath(-q, m);
        curvePath.lineTo(W - 45.0f, m);
        curvePath.cubicTo(W - 22.5f, m, W - 22.5f, m, W, H);
    }
    else if (type == "highPass")
    {
        curvePath.startNewSubPath(W + q, m);
        curvePath.lineTo(45.0f, m);
        curvePath.cubicTo(22.5f, m, 22.5f, m, 0.0f, H);
    }
    repaint();
}

// Turns the slider position into a sideways offset in pixels. At width 200 the offset t runs from
// -50 at proportion 0 to 130 at proportion 1. High pass uses it as it is; low pass negates it, so
// its curve moves left as the proportion grows.
float SVGFilterDisplay::curveShift()
{
    auto p = static_cast<float>(valueToProportionOfLength(getValue()));
    if (inverted)
        p = 1.0f - p;
    const auto W = static_cast<float>(getWidth());
    const float t = -0.25f * W + p * 0.9f * W;
    return props()[filterTypeKey].toString() == "lowPass" ? -t : t;
}

void SVGFilterDisplay::paint(juce::Graphics& g)
{
    // Only the drawing context is moved; the cached path keeps its unshifted coordinates.
    g.addTransform(juce::AffineTransform::translation(curveShift(), 0.0f));
    g.setColour(curveColour);
    g.strokePath(curvePath, juce::PathStrokeType(2.0f));
}

SVGWaveformDial::SVGWaveformDial(const SVGManager& managerToUse,
                                 const std::shared_ptr<juce::XmlElement>& templateDocument,
                                 const juce::XmlElement* placingElement)
    : SVGSliderBase(managerToUse, templateDocument, placingElement),
      samples(1, 256)
{
    if (!setUpDisplaySlider(*this, managerToUse, templateDocument,
                            { { filterStyleKey, "hdial" }, { minFreqKey, 2.0 }, { maxFreqKey, 24.0 } }, classKeyword))
        return;
    valueTreePropertyChanged(props(), {});
    // The loops take their length from this buffer, and updateWaveform writes to channel 0, so the
    // size must be settled before the two calls below.
    if (samples.getNumChannels() != 1 || samples.getNumSamples() != 256)
        samples.setSize(1, 256);
    updateSegmentColours();
    updateWaveform();
}

void SVGWaveformDial::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& name)
{
    SVGSliderBase::valueTreePropertyChanged(tree, name);
    if (tree != props())
        return;
    // The property test comes first so that the colour is read only when it is concerned, and the
    // cached segment colours are rebuilt only when a colour was really read.
    if (isProperty(wvformColourKey, name) && readColour(*manager, props()[wvformColourKey], waveColour))
        updateSegmentColours();
    if (isProperty(minFreqKey, name))
        minCycles = static_cast<float>(props()[minFreqKey]);
    if (isProperty(maxFreqKey, name))
        maxCycles = static_cast<float>(props()[maxFreqKey]);
    if (isProperty(filterReversedKey, name))
        inverted = varToBool(props()[filterReversedKey]);
    if (isProperty(filterReplaceColourKey, name)
        && replacementColour(*manager, props()[filterReplaceColourKey], waveColour))
    {
        updateSegmentColours();
        repaint();
    }
}

void SVGWaveformDial::valueChanged() { updateWaveform(); }

void SVGWaveformDial::updateWaveform()
{
    const int N = samples.getNumSamples();
    auto p = static_cast<float>(valueToProportionOfLength(getValue()));
    if (inverted)
        p = 1.0f - p;
    // With limits of 2 and 24 the wave has 2 cycles at proportion 0, 13 at a half and 24 at 1.
    // Whatever the limits, at least one cycle is shown.
    const float cycles = juce::jmax(1.0f, (maxCycles - minCycles) * p + minCycles);
    auto* data = samples.getWritePointer(0);
    // The factor 0.45 keeps the wave within 5 and 95 percent of the height once paint has centred
    // it. The quarter-turn phase makes it start at -0.45, which is at the top because y grows
    // downwards.
    for (int i = 0; i < N; ++i)
        data[i] = 0.45f
                  * std::sin(static_cast<float>(i) / static_cast<float>(N) * cycles * juce::MathConstants<float>::twoPi
                             - juce::MathConstants<float>::halfPi);
    repaint();
}

// Fades the wave in from the left edge and out again to the right. Position b becomes a triangle c
// that peaks in the middle, and two parabolas smooth it into the opacity d: of 256 samples, index
// 32 gives 0.125, index 64 gives 0.5, index 128 gives 1 and index 192 gives 0.5 again. The alpha
// of waveColour itself is replaced.
void SVGWaveformDial::updateSegmentColours()
{
    const int N = samples.getNumSamples();
    segmentColours.clearQuick();
    for (int i = 0; i < N; ++i)
    {
        const float b = static_cast<float>(i) / static_cast<float>(N);
        const float c = b < 0.5f ? 2.0f * b : 1.0f - 2.0f * (b - 0.5f);
        const float d = c <= 0.5f ? 2.0f * c * c : 1.0f - 2.0f * (c - 1.0f) * (c - 1.0f);
        segmentColours.add(waveColour.withAlpha(d));
    }
}

void SVGWaveformDial::paint(juce::Graphics& g)
{
    const int N = samples.getNumSamples();
    // A line needs two samples.
    if (N < 2)
        return;
    const auto W = static_cast<float>(getWidth());
    const auto H = static_cast<float>(getHeight());
    const float step = W / static_cast<float>(N);
    const float m = H * 0.5f;
    const auto* data = samples.getReadPointer(0);
    // Each segment joins sample i - 1 to sample i, hence the start at 1, and takes the colour of
    // its right end.
    for (int i = 1; i < N; ++i)
    {
        // getUnchecked does no range check, so the size is tested here; a segment without a colour
        // is drawn transparent.
        g.setColour(i < segmentColours.size() ? segmentColours.getUnchecked(i) : juce::Colour(0x00000000));
        g.drawLine(static_cast<float>(i - 1) * step, H * data[i - 1] + m, static_cast<float>(i) * step, H * data[i] + m,
                   1.0f);
    }
}
} // namespace Orvane
