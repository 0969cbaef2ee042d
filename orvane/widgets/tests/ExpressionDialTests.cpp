/*
 * Checks how an expression dial lights its LEDs for a value, where it puts the LEDs it generates,
 * and what it reports about layers it cannot use; the pop-over is checked for splitting a document
 * into a background and child controls. Each test writes an SVG document as text, with properties
 * carried in the element IDs, and builds the component from it. The fixture registers the icon
 * class and the LED genre first, because LED layers refer to that genre by name.
 */
#include "orvane/widgets/ExpressionDial.h"

#include "orvane/svg/tests/support/ControlView.h"
#include "orvane/widgets/SVGDynamicIcon.h"

#include <gtest/gtest.h>

#include <cmath>

// The expression dial: a rotary dial whose LEDs (drawn or generated around the pivot) show the value.
namespace
{
using Orvane::ExpressionDial;
using Orvane::Testing::LogCapture;

// The layer IDs off, on and active are the icon names that icons() returns. All three squares have
// the same size, so changing the state only changes the colour.
const char* ledGenre =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"ExpressionLed::class:DynamicIcon\" width=\"4\" height=\"4\">"
    "<rect id=\"off\" width=\"4\" height=\"4\" fill=\"#000000\"/>"
    "<rect id=\"on\" width=\"4\" height=\"4\" fill=\"#00ff00\"/>"
    "<rect id=\"active\" width=\"4\" height=\"4\" fill=\"#ff0000\"/></svg>";

// A 100 x 100 dial pivoting at (50, 50) with the given extra layers.
std::shared_ptr<juce::XmlElement> dial(const juce::String& properties, const juce::String& layers)
{
    // The properties are appended to the root's ID, so a non-empty text has to begin with "::".
    // The pivot is the centre of the anchor, 40 + 20 / 2 = 50 both ways, and the thumb is drawn 30
    // below it.
    const juce::String text =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"Dial::class:ExpressionDial" + properties
        + "\" width=\"100\" height=\"100\" viewBox=\"0 0 100 100\">"
          "<g id=\"track\"><rect id=\"background\" width=\"100\" height=\"100\" fill=\"#000000\"/></g>"
          "<rect id=\"maskedTrack\" width=\"100\" height=\"100\" fill=\"#ff0000\"/>"
          "<circle id=\"thumb\" cx=\"50\" cy=\"80\" r=\"3\" fill=\"none\"/>"
          "<rect id=\"anchor\" x=\"40\" y=\"40\" width=\"20\" height=\"20\" fill=\"none\"/>"
        + layers + "</svg>";
    return std::shared_ptr<juce::XmlElement>(juce::XmlDocument::parse(text).release());
}

juce::String drawnLeds(int count)
{
    // Rows of 25 squares fill the dial's width of 100. LED 26, for example, gets x = 26 % 25 * 4 =
    // 4 and y = 26 / 25 * 4 = 4. The index in the ID is what assigns an LED its number.
    juce::String layers;
    for (int i = 0; i < count; ++i)
        layers << "<g id=\"led" << i << "::genre:ExpressionLed::index:" << i << "::\"><rect x=\"" << i % 25 * 4
               << "\" y=\"" << i / 25 * 4 << "\" width=\"4\" height=\"4\" fill=\"#000000\"/></g>";
    return layers;
}

struct ExpressionDialTest : ::testing::Test
{
    ExpressionDialTest()
    {
        manager.registerClass<Orvane::SVGDynamicIcon>();
        manager.registerGenres(ledGenre);
    }

    // Indices without a dynamic icon are skipped, so a position in the result equals the LED index
    // only when the indices start at 0 and have no gaps.
    static juce::StringArray icons(ExpressionDial& dial)
    {
        juce::StringArray result;
        for (int i = dial.lowestLedIndex; i <= dial.highestLedIndex; ++i)
            if (auto* led = dynamic_cast<Orvane::SVGDynamicIcon*>(dial.ledsByIndex[i]))
                result.add(led->Orvane::SVGClass::properties["icon"].toString());
        return result;
    }

    Orvane::SVGManager manager;
};

TEST_F(ExpressionDialTest, DrawnLedsShowTheValue)
{
    // The leading "::" reaches the function, which the variable of the same name hides. The
    // indices run from 0 to 52, so a value of 0.5 falls on LED 26: it is the top one and active,
    // those below are on and those above are off.
    ExpressionDial dial(manager, ::dial("::topLedActive:true", drawnLeds(53)), nullptr);
    ASSERT_EQ(dial.leds.size(), 53);
    dial.setProperty("value", 0.5);
    const auto shown = icons(dial);
    EXPECT_EQ(shown.size(), 53);
    EXPECT_EQ(shown[25], "on");
    EXPECT_EQ(shown[26], "active");
    EXPECT_EQ(shown[27], "off");
}

TEST_F(ExpressionDialTest, GeneratedRingAdvancesTwoLedAnglesPerLed)
{
    const auto layer = juce::String(
        "<g id=\"expressionLed::genre:ExpressionLed\"><rect width=\"4\" height=\"4\" fill=\"#000000\"/></g>");
    // An LED angle of 10 puts the LEDs at 0, 20, 40, 60 and 80 degrees; the next would be at 100,
    // past the end angle. The highest index is 5 although the last LED has index 4, and icons()
    // skips the empty place.
    ExpressionDial dial(manager, ::dial("::startAngle:0::endAngle:90::ledAngle:10", layer), nullptr);
    ASSERT_EQ(dial.leds.size(), 5);
    EXPECT_EQ(dial.highestLedIndex, 5);

    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        // Angle 0 points straight down, hence the 180 degrees. LED 0 is expected at x = 50 and y =
        // 50 + 90 = 140, for a radius of 90.
        const float radians = (180.0f + 20.0f * static_cast<float>(i)) * juce::MathConstants<float>::pi / 180.0f;
        auto* led = dial.ledsByIndex[i];
        // getBounds() leaves the component's transform out, so it is applied here to get the place
        // in the dial.
        const auto centre = led->getBounds().getCentre().toFloat().transformedBy(led->getTransform());
        EXPECT_NEAR(centre.x, 50.0f + 90.0f * std::sin(radians), 1.0f);
        EXPECT_NEAR(centre.y, 50.0f - 90.0f * std::cos(radians), 1.0f);
    }

    dial.setProperty("value", 1.0);
    EXPECT_EQ(icons(dial).joinIntoString(" "), "on on on on on");
}

TEST_F(ExpressionDialTest, HoveringRelightsWithoutTurningTheThumb)
{
    ExpressionDial dial(manager, ::dial("", drawnLeds(4)), nullptr);
    dial.setProperty("value", 0.5);
    // The angle that belongs to 0.5, to be compared after the value has moved on to 0.9.
    const auto angle = dial.currentAngle;
    dial.setValue(0.9, juce::dontSendNotification); // a value not yet shown by the thumb
    dial.setProperty("isOver", true);
    // All four are lit, so the LEDs follow the new value of 0.9, and hovering shows lit ones as
    // active instead of on.
    EXPECT_EQ(icons(dial).joinIntoString(" "), "active active active active");
    EXPECT_EQ(dial.currentAngle, angle);
}

TEST_F(ExpressionDialTest, RadiusIsLimitedAndStrayChildrenReported)
{
    // Must exist before the dial, which reports stray layers while it is being built.
    LogCapture log;
    const auto layers = drawnLeds(2)
                        + "<g id=\"genreIcon::genre:ExpressionLed\"><rect width=\"4\" height=\"4\"/></g>"
                          "<g id=\"stray::genre:ExpressionLed\"><rect width=\"4\" height=\"4\"/></g>";
    ExpressionDial dial(manager, ::dial("::ledRadius:200", layers), nullptr);
    EXPECT_EQ(dial.ledRadius, 120.0f);
    // genreIcon has no index either, but its ID is recognised, so it is neither counted as an LED
    // nor reported. The layer called stray is left out of the LEDs and reported.
    EXPECT_NE(dial.genreIcon, nullptr);
    EXPECT_EQ(dial.leds.size(), 2);
    EXPECT_TRUE(log.lines.contains("Error: LED index property is not set for : stray"));
    EXPECT_FALSE(log.lines.joinIntoString("\n").contains("genreIcon"));
}

TEST_F(ExpressionDialTest, PopOverDrawsItsDocumentWithoutGenreLayersAndBuildsThemAsChildren)
{
    const auto document = std::shared_ptr<juce::XmlElement>(
        juce::XmlDocument::parse("<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"Panel\" width=\"40\" height=\"20\">"
                                 "<rect width=\"40\" height=\"20\" fill=\"#202020\"/>"
                                 "<g id=\"knob::genre:ExpressionLed::icon:on\"><rect x=\"20\" width=\"20\" "
                                 "height=\"20\" fill=\"#00ff00\"/></g>"
                                 "</svg>")
            .release());
    Orvane::ExpressionDialPopOver popOver(manager, document);
    ASSERT_NE(popOver.popOverBackground, nullptr);
    ASSERT_EQ(popOver.popOverChildren.size(), 1);
    EXPECT_NE(dynamic_cast<Orvane::SVGDynamicIcon*>(popOver.popOverChildren[0]), nullptr);
    const auto back =
        popOver.popOverBackground->createComponentSnapshot(popOver.popOverBackground->getLocalBounds(), true, 1.0f);
    // This pixel lies under the knob, which covers x from 20 to 40. It would be green if the genre
    // layer had been drawn into the background as well.
    EXPECT_EQ(back.getPixelAt(30, 10), juce::Colour(0xff202020));

    LogCapture log;
    // A null document is reported in the log, and construction still completes.
    Orvane::ExpressionDialPopOver empty(manager, nullptr);
    EXPECT_TRUE(log.lines.contains("Error: svgClassElement is required and must not be nullptr in this case"));
}
} // namespace
