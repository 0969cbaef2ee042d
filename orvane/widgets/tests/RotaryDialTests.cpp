/*
 * Builds rotary dials from a small SVG text and checks what their value does to the angle, the
 * thumb, the painted fill and the value pop-up. A test picks the dial's options through the
 * properties in the SVG id, sets the value, then reads the dial's state or a snapshot of it. The
 * pop-up tests place the dial inside a view and call showValuePopup or the timer callback
 * directly, so they need no running message loop.
 */
#include "orvane/widgets/RotaryDial.h"

#include "orvane/svg/tests/support/ControlView.h"
#include "orvane/widgets/SVGButton.h"

#include <gtest/gtest.h>

// The rotary dial: angles from the value, the pie-slice fill and the pop-up above the pivot.
namespace
{
using Orvane::RotaryDial;
using Orvane::Testing::LogCapture;

// A 100 x 100 dial: black background, a red fill over the whole face, a thumb 30 px below a pivot at (50, 50).
std::shared_ptr<juce::XmlElement> dial(const juce::String& properties, bool withPopup = false)
{
    // The properties are joined straight onto the id, so a non-empty string must begin with "::".
    // The anchor's centre, (40 + 10, 40 + 10), is the pivot. Thumb and anchor have no fill, so
    // they cannot hide the colours a snapshot is tested for.
    const juce::String text =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"Dial::class:RotaryDial" + properties
        + "\" width=\"100\" height=\"100\" viewBox=\"0 0 100 100\">"
          "<g id=\"track\"><rect id=\"background\" width=\"100\" height=\"100\" fill=\"#000000\"/></g>"
          "<rect id=\"maskedTrack\" width=\"100\" height=\"100\" fill=\"#ff0000\"/>"
          "<circle id=\"thumb\" cx=\"50\" cy=\"80\" r=\"3\" fill=\"none\"/>"
          "<rect id=\"anchor\" x=\"40\" y=\"40\" width=\"20\" height=\"20\" fill=\"none\"/>"
        + juce::String(withPopup ? "<g id=\"valuePopup\"><rect width=\"20\" height=\"8\"/></g>" : "") + "</svg>";
    // The parser hands over a unique_ptr; its element passes to the shared_ptr, which then owns
    // it.
    return std::shared_ptr<juce::XmlElement>(juce::XmlDocument::parse(text).release());
}

TEST(RotaryDial, AngleFollowsTheValueClockwiseFromTheStartAngle)
{
    struct Case
    {
        const char* properties;
        double value;
        float expectedDegrees;
    };
    // At 0.25 of a 360 degree range the angle is 180 + 90 = 270, or 540 - 90 = 450 when reversed.
    // From 300 to 100 the range is the difference of 200, added to the start: 300 + 200 = 500.
    const Case cases[] = {
        { "::startAngle:180.f::endAngle:540.f::centred:false", 0.25, 270.0f },
        { "::startAngle:180.f::endAngle:540.f::centred:false::reversed:true", 0.25, 450.0f },
        { "::startAngle:300::endAngle:100", 1.0, 500.0f }, // a 200 degree range, still clockwise
        { "::startAngle:400::endAngle:-10", 1.0, 720.0f }, // limited to 360 and 0: a full turn from 360
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.properties);
        Orvane::SVGManager manager;
        // The variable hides the function of the same name, hence the leading "::".
        RotaryDial dial(manager, ::dial(c.properties), nullptr);
        dial.setProperty("value", c.value);
        EXPECT_NEAR(dial.currentAngle, c.expectedDegrees * juce::MathConstants<float>::pi / 180.0f, 1e-4f);
    }
}

TEST(RotaryDial, ThumbAndFillShowTheQuarterFromTwelveToThree)
{
    Orvane::SVGManager manager;
    RotaryDial dial(manager, ::dial("::startAngle:180.f::endAngle:540.f::centred:false"), nullptr);
    // The points below are in dial coordinates and hold only for a dial of this size at the
    // origin.
    ASSERT_EQ(dial.getBounds(), juce::Rectangle<int>(0, 0, 100, 100));
    dial.setProperty("value", 0.25);

    // The thumb, 30 px below the pivot at rest, now points right.
    const auto thumbCentre = dial.thumb->getBounds().toFloat().getCentre().transformedBy(dial.thumb->getTransform());
    // At 270 degrees the thumb goes clockwise from six o'clock past nine and twelve to three, so
    // its centre moves from (50, 80) to (80, 50). getBounds leaves the transform out, so it is
    // applied by hand.
    EXPECT_NEAR(thumbCentre.x, 80.0f, 1.0f);
    EXPECT_NEAR(thumbCentre.y, 50.0f, 1.0f);

    const auto image = dial.createComponentSnapshot(dial.getLocalBounds(), true, 1.0f);
    // The fill has a red of 255 and the background 0, so 200 separates them even with some
    // blending.
    const auto isRed = [&image](int x, int y) { return image.getPixelAt(x, y).getRed() > 200; };
    EXPECT_TRUE(isRed(70, 20));
    EXPECT_TRUE(isRed(90, 45));
    // One point in each of the other three quarters, where the background must still show.
    EXPECT_FALSE(isRed(30, 20));
    EXPECT_FALSE(isRed(70, 80));
    EXPECT_FALSE(isRed(30, 80));
}

TEST(RotaryDial, ReportsMissingLayersInOrder)
{
    // Made before the dial, since the messages come from the dial's constructor.
    LogCapture log;
    Orvane::SVGManager manager;
    const auto document = std::shared_ptr<juce::XmlElement>(
        juce::XmlDocument::parse("<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"Bare::class:RotaryDial\"><rect "
                                 "width=\"5\" height=\"5\"/></svg>")
            .release());
    RotaryDial dial(manager, document, nullptr);
    EXPECT_EQ(log.lines, juce::StringArray({ "Error: RotaryDial: no valid 'background' found in Bare",
                                             "Error: RotaryDial: no valid 'maskedTrack' found in Bare",
                                             "Error: RotaryDial: no valid 'thumb' found in Bare",
                                             "Error: RotaryDial: no valid 'anchor' found in Bare" }));
    // Missing layers are reported but do not stop the construction: the style is set all the same.
    EXPECT_EQ(dial.props()["style"].toString(), "dial");
    EXPECT_EQ(dial.getSliderStyle(), juce::Slider::Rotary);
}

TEST(RotaryDial, PopupSitsAboveOrBelowThePivotAtHalfTheDialsHeight)
{
    for (const bool below : { false, true })
    {
        SCOPED_TRACE(below ? "below" : "above");
        Orvane::Testing::ControlView view;
        RotaryDial dial(view.manager, ::dial(below ? "::popupBottom:true" : "", true), nullptr);
        view.view.addAndMakeVisible(dial);
        // This puts the pivot at (150, 150) in the view.
        dial.setTopLeftPosition(100, 100);
        ASSERT_NE(dial.popupButton, nullptr);
        dial.popupButton->setSize(20, 8);
        dial.showValuePopup();
        ASSERT_TRUE(dial.popupButton->isVisible());
        EXPECT_EQ(dial.popupButton->getParentComponent(), &view.view);
        // The edge of the pop-up nearest the pivot: 100 above, 200 below. Above, the pop-up's own
        // height comes off too, so its top is at 92. In both cases x is 150 less half the width of
        // 20.
        const int y = 100 + 50 + (below ? 50 : -50);
        EXPECT_EQ(dial.popupButton->getBounds(), juce::Rectangle<int>(150 - 10, below ? y : y - 8, 20, 8));
    }
}

// A value changed while hovered shows the pop-up and the timer's tick keeps it; a later tick takes it away again
// when the mouse is not on the dial, whatever "isOver" says.
TEST(RotaryDial, PopupShownByAValueChangeLastsOneTickWithoutTheMouse)
{
    Orvane::Testing::ControlView view;
    RotaryDial dial(view.manager, ::dial("", true), nullptr);
    view.view.addAndMakeVisible(dial);
    ASSERT_NE(dial.popupButton, nullptr);
    dial.setProperty("isOver", true);
    // Sent synchronously, so the pop-up is already up on the next line.
    dial.setValue(0.75, juce::sendNotificationSync);
    ASSERT_TRUE(dial.popupButton->isVisible());
    dial.timerCallback();
    EXPECT_TRUE(dial.popupButton->isVisible());
    dial.timerCallback();
    EXPECT_FALSE(dial.popupButton->isVisible());
}
} // namespace
