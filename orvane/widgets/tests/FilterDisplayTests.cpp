/*
 * Checks the curve a filter display draws and how far it shifts with the value, and the wave and
 * fading colours of a waveform dial. Both controls are built from the same small SVG, whose root
 * ID carries the class and its properties, and are then driven through the "value" property.
 */
#include "orvane/widgets/SVGFilterDisplay.h"

#include "orvane/svg/SVGManager.h"

#include <gtest/gtest.h>

// The filter display's curve and shift, and the waveform dial's wave and fading colours.
namespace
{
using Orvane::SVGFilterDisplay;
using Orvane::SVGWaveformDial;

std::shared_ptr<juce::XmlElement> display(const juce::String& id)
{
    return std::shared_ptr<juce::XmlElement>(
        juce::XmlDocument::parse(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"" + id
            + "\" width=\"200\" height=\"40\"><rect width=\"200\" height=\"40\" fill=\"#000000\"/></svg>")
            .release());
}

TEST(FilterDisplay, CurveShapeAndShiftFollowTypeAndValue)
{
    struct Case
    {
        const char* properties;
        double value;
        bool drawn;
        float shift;
    };
    // Shifts are in pixels for a width of 200: a quarter is 50, and 0.9 widths are 180, so the
    // low-pass goes from 50 to 50 - 180 = -130. The reversed high-pass at 0 stands at -50 + 180 =
    // 130.
    const Case cases[] = {
        { "", 0.0, true, 50.0f },                       // low-pass knee a quarter width outside the right edge
        { "", 1.0, true, -130.0f },                     // moved left by 0.9 widths
        { "::filterType:highPass", 0.0, true, -50.0f }, // the other way
        { "::filterType:highPass::reversed:true", 0.0, true, 130.0f },
        { "::filterType:bandPass", 0.5, false, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.properties);
        Orvane::SVGManager manager;
        SVGFilterDisplay filter(
            manager, display(juce::String("Filter::class:FilterDisplay::wvformColour:argb#ffffffff") + c.properties),
            nullptr);
        ASSERT_EQ(filter.getBounds(), juce::Rectangle<int>(0, 0, 200, 40));
        EXPECT_EQ(filter.props()["style"].toString(), "hdial");
        filter.setProperty("value", c.value);
        EXPECT_EQ(!filter.curvePath.isEmpty(), c.drawn);
        // A band-pass has no curve, so the shift in its case is not compared.
        if (c.drawn)
        {
            EXPECT_NEAR(filter.curveShift(), c.shift, 0.01f);
        }
    }
}

int upwardCrossings(const juce::AudioBuffer<float>& samples)
{
    // Counts steps from below zero to zero or above, so a sample of exactly 0 is not counted
    // twice.
    int count = 0;
    for (int i = 1; i < samples.getNumSamples(); ++i)
        count += samples.getSample(0, i - 1) < 0.0f && samples.getSample(0, i) >= 0.0f ? 1 : 0;
    return count;
}

TEST(WaveformDial, CyclesFollowTheValueBetweenMinAndMaxFrequency)
{
    Orvane::SVGManager manager;
    SVGWaveformDial wave(manager, display("Wave::class:WaveformDial::wvformColour:argb#ffffffff"), nullptr);
    ASSERT_EQ(wave.samples.getNumSamples(), 256);
    wave.setProperty("value", 0.0);
    // The wave starts below zero, so its first rise lies within the buffer and is counted.
    EXPECT_NEAR(wave.samples.getSample(0, 0), -0.45f, 1e-5f);
    EXPECT_EQ(upwardCrossings(wave.samples), 2);
    wave.setProperty("value", 1.0);
    EXPECT_EQ(upwardCrossings(wave.samples), 24);

    // Faded in and out at the ends, opaque in the middle.
    EXPECT_EQ(wave.segmentColours.getFirst().getAlpha(), 0);
    EXPECT_EQ(wave.segmentColours.getLast().getAlpha(), 0);
    // Half of the 256 samples.
    EXPECT_EQ(wave.segmentColours[128].getAlpha(), 255);
}
} // namespace
