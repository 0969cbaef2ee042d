/*
 * These tests set stops and a value on a gradient LED and read the colour it settles on. Without
 * flashing, setting the value looks the colour up at once; with flashing, the colour changes only
 * on timer ticks, which the tests trigger by calling timerCallback themselves. No message loop
 * runs here, so the real timer adds no ticks of its own.
 */
#include "orvane/widgets/SVGGradientLed.h"

#include "orvane/svg/SVGManager.h"

#include <gtest/gtest.h>

// The gradient LED: a colour looked up between stops by value, or flashing through the stops.
namespace
{
using Orvane::SVGGradientLed;

// The properties are appended directly to the class name inside the id, so a non-empty argument
// has to start with "::". The circle is white, so any other colour at its centre comes from the
// lamp.
std::shared_ptr<juce::XmlElement> led(const juce::String& properties)
{
    return std::shared_ptr<juce::XmlElement>(
        juce::XmlDocument::parse("<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"Lamp::class:GradientLed" + properties
                                 + "\" width=\"20\" height=\"20\"><g id=\"led\"><circle cx=\"10\" cy=\"10\" r=\"8\" "
                                   "fill=\"#ffffff\"/></g></svg>")
            .release());
}

// A flat list in which each colour is followed by its position.
juce::var stops(std::initializer_list<juce::var> items) { return juce::var(juce::Array<juce::var>(items)); }

TEST(GradientLed, ValueIsLookedUpBetweenTheStops)
{
    Orvane::SVGManager manager;
    SVGGradientLed lamp(manager, led(""), nullptr);
    // The lamp must have found the layer with the id "led", or there is nothing to colour.
    ASSERT_NE(lamp.ledDrawable, nullptr);
    lamp.setProperty("colourArray", stops({ "argb#ffff0000", 0, "argb#ff00ff00", 100 }));

    const auto red = juce::Colour(0xffff0000), green = juce::Colour(0xff00ff00);
    // 50 is halfway between the stops and gives an even mix. Values outside the range take the
    // nearest end: -5 gives red and 150 green.
    const std::pair<int, juce::Colour> cases[] = {
        { 50, red.interpolatedWith(green, 0.5f) }, { -5, red }, { 150, green }, { 100, green }
    };
    for (const auto& [value, expected] : cases)
    {
        SCOPED_TRACE(value);
        lamp.setProperty("value", value);
        EXPECT_EQ(lamp.currentColour, expected);
    }

    // The LED's path takes the colour when painted.
    lamp.setProperty("value", 0);
    // The centre of the 20 by 20 picture, well inside the circle of radius 8.
    const auto image = lamp.createComponentSnapshot(lamp.getLocalBounds(), true, 1.0f);
    EXPECT_EQ(image.getPixelAt(10, 10), red);
}

TEST(GradientLed, FlashingStepsThroughAllStopsButTheLastUntilTheValueReachesHundred)
{
    Orvane::SVGManager manager;
    SVGGradientLed lamp(manager, led("::flashingToggle:1"), nullptr);
    // The property in the id is enough to start the timer during construction.
    EXPECT_TRUE(lamp.isTimerRunning());
    const auto a = juce::Colour(0xffff0000), b = juce::Colour(0xff00ff00), c = juce::Colour(0xff0000ff);
    lamp.setProperty("colourArray", stops({ "argb#ffff0000", 0, "argb#ff00ff00", 50, "argb#ff0000ff", 100 }));
    lamp.setProperty("value", 20);
    EXPECT_EQ(lamp.currentColour, juce::Colour(0x00000000)); // flashing: no colour from the value

    juce::Array<juce::Colour> shown;
    for (int i = 0; i < 4; ++i)
    {
        lamp.timerCallback();
        shown.add(lamp.currentColour);
    }
    // With three stops the cycle has two steps, so the colour at 100 is left out and the fourth
    // tick shows b again.
    EXPECT_EQ(shown, juce::Array<juce::Colour>({ a, b, a, b }));

    lamp.setProperty("value", 100);
    // Two ticks in a row, to show that the last colour stays and does not alternate with another.
    lamp.timerCallback();
    lamp.timerCallback();
    EXPECT_EQ(lamp.currentColour, c);
}

TEST(GradientLed, FlashingEdgeStops)
{
    Orvane::SVGManager manager;
    SVGGradientLed lamp(manager, led("::flashingToggle:1"), nullptr);

    // No stop at 100: a transparent one is added and shown.
    lamp.setProperty("colourArray", stops({ "argb#ffff0000", 0, "argb#ff00ff00", 50 }));
    lamp.setProperty("value", 100);
    // A marker colour that is in no stop, so the transparent result below must have been written
    // by the tick.
    lamp.currentColour = juce::Colour(0xff123456);
    lamp.timerCallback();
    EXPECT_EQ(lamp.colourStops.size(), 3u);
    EXPECT_EQ(lamp.currentColour, juce::Colour(0x00000000));

    // A single stop below 100 is shown steadily rather than dividing by zero.
    lamp.setProperty("colourArray", stops({ "argb#ff00ff00", 10 }));
    lamp.setProperty("value", 20);
    lamp.timerCallback();
    lamp.timerCallback();
    EXPECT_EQ(lamp.currentColour, juce::Colour(0xff00ff00));
    // With one stop, a cycle that leaves out the last has 1 - 1 = 0 steps, so the step has to stay
    // at 0.
    EXPECT_EQ(lamp.flashStep, 0);
}
} // namespace
