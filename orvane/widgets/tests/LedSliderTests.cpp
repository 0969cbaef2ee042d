/*
 * Builds small SVG documents as text, hands them to an LED slider or a cross-fader, sets
 * properties and reads back what each child shows. For the slider the result is the icon name held
 * by every LED, joined into one string so that a whole row compares at once. For the cross-fader
 * it is the fill colour of the first path in each segment. The fixture's manager must know the
 * icon class and the Led genre before a slider is built, because the LEDs are made from them in
 * the slider's constructor.
 */
#include "orvane/widgets/SVGLedSlider.h"

#include "orvane/svg/tests/support/ControlView.h"
#include "orvane/widgets/PathSlider.h"
#include "orvane/widgets/SVGDynamicIcon.h"

#include <gtest/gtest.h>

#include <cmath>

// The LED slider lights its LED children by the value's share; the cross-fader recolours its segments with a glow.
namespace
{
using Orvane::CrossFader;
using Orvane::SVGLedSlider;
using Orvane::Testing::LogCapture;

const char* ledGenre =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"Led::class:DynamicIcon\" width=\"10\" height=\"10\">"
    "<rect id=\"off\" width=\"10\" height=\"10\" fill=\"#000000\"/>"
    "<rect id=\"on\" width=\"10\" height=\"10\" fill=\"#00ff00\"/>"
    "<rect id=\"active\" width=\"10\" height=\"10\" fill=\"#ff0000\"/></svg>";

// LEDs with the given indices in a row, 10 px apart.
std::shared_ptr<juce::XmlElement> ledSlider(const juce::String& properties, std::initializer_list<int> indices)
{
    // The properties are pasted into the id, so each must begin with "::", as in
    // "::reversed:true"; an empty string adds nothing.
    juce::String text = "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"Leds::class:LedSlider" + properties
                        + "\" width=\"200\" height=\"10\">";
    for (const int index : indices)
        text << "<g id=\"led" << index << "::genre:Led::index:" << index << "::\"><rect x=\"" << index * 10
             << "\" width=\"10\" height=\"10\" fill=\"#000000\"/></g>";
    text << "</svg>";
    return std::shared_ptr<juce::XmlElement>(juce::XmlDocument::parse(text).release());
}

struct LedSlider : ::testing::Test
{
    LedSlider()
    {
        // The genre document names DynamicIcon as its class, so the manager is given both the
        // class and the document.
        manager.registerClass<Orvane::SVGDynamicIcon>();
        manager.registerGenres(ledGenre);
    }

    // Gives "(none)" when no dynamic icon sits at that index, so an absent LED reads differently
    // from one whose icon is "off".
    static juce::String iconOf(SVGLedSlider& slider, int index)
    {
        auto* led = dynamic_cast<Orvane::SVGDynamicIcon*>(slider.ledsByIndex[index]);
        return led == nullptr ? juce::String("(none)") : led->Orvane::SVGClass::properties["icon"].toString();
    }

    static juce::String icons(SVGLedSlider& slider, int from, int to)
    {
        juce::StringArray result;
        for (int i = from; i <= to; ++i)
            result.add(iconOf(slider, i));
        return result.joinIntoString(" ");
    }

    Orvane::SVGManager manager;
};

TEST_F(LedSlider, LightsTheValuesShareFromTheBottom)
{
    struct Case
    {
        const char* properties;
        const char* expected;
    };
    // Ten LEDs at 0.35 give 3.5, and the started LED counts as lit, so four are on. Reversed, the
    // share is 0.65, giving 6.5 and so seven. With topLedActive the fourth LED, the highest lit
    // one, shows "active", or the name given by "led" when that is set.
    const Case cases[] = {
        { "", "on on on on off off off off off off" },
        { "::topLedActive:true", "on on on active off off off off off off" },
        { "::reversed:true", "on on on on on on on off off off" },
        { "::topLedActive:true::led:glow", "on on on glow off off off off off off" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.properties);
        SVGLedSlider slider(manager, ledSlider(c.properties, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }), nullptr);
        // The icon string covers indices 0 to 9, so the count is settled before the LEDs are read.
        ASSERT_EQ(slider.leds.size(), 10);
        slider.setProperty("value", 0.35);
        EXPECT_EQ(icons(slider, 0, 9), c.expected);
    }
}

TEST_F(LedSlider, HoveringShowsTheActiveIconOnLitLedsWhileEnabled)
{
    SVGLedSlider slider(manager, ledSlider("", { 0, 1, 2, 3 }), nullptr);
    // Half of four LEDs lights exactly two, so hovering must change those two and leave the others
    // "off".
    slider.setProperty("value", 0.5);
    slider.setProperty("isOver", true);
    EXPECT_EQ(icons(slider, 0, 3), "active active off off");
    slider.setProperty("isOver", false);
    EXPECT_EQ(icons(slider, 0, 3), "on on off off");

    // The slider is disabled after the hover has ended, so the lit LEDs start from "on" and the
    // new hover must not turn them "active".
    slider.setEnabled(false);
    slider.setProperty("isOver", true);
    EXPECT_EQ(icons(slider, 0, 3), "on on off off");
}

TEST_F(LedSlider, CountsFromIndexZeroSoAHigherFirstIndexLeavesTheTopLedOut)
{
    // Ten LEDs are counted, so the slider walks indices 0 to 9. Index 0 holds nothing here, and
    // index 10 lies beyond the walk even at full value.
    SVGLedSlider slider(manager, ledSlider("", { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }), nullptr);
    EXPECT_EQ(slider.getNumLeds(), 10);
    slider.setProperty("value", 1.0);
    EXPECT_EQ(icons(slider, 1, 9), "on on on on on on on on on");
    // Never visited: it keeps the icon it was built with.
    EXPECT_NE(iconOf(slider, 10), "on");
}

TEST_F(LedSlider, ChildrenWithoutIndexAreDroppedWithAnError)
{
    LogCapture log;
    auto document = ledSlider("", { 0, 1 });
    // The parent element takes ownership of the added child, hence the release().
    document->addChildElement(
        juce::XmlDocument::parse("<g id=\"stray::genre:Led\"><rect width=\"5\" height=\"5\"/></g>").release());
    SVGLedSlider slider(manager, document, nullptr);
    EXPECT_EQ(slider.leds.size(), 2);
    EXPECT_TRUE(log.lines.contains("Error: LED index property is not set for : stray"))
        << log.lines.joinIntoString("|");
}

TEST_F(LedSlider, WithoutATemplateReportsAndBuildsNothing)
{
    LogCapture log;
    SVGLedSlider slider(manager, nullptr, nullptr);
    EXPECT_TRUE(slider.leds.isEmpty());
    EXPECT_TRUE(log.lines.contains("Error: svgClassElement is required and must not be nullptr in this case"));
}

// Five white-ish segments between the dimmest (black) and brightest colour.
std::shared_ptr<juce::XmlElement> crossFader(const juce::String& properties)
{
    juce::String text =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"Fader::class:CrossFader::dimmestColour:argb#ff000000"
        + properties + "\" width=\"50\" height=\"10\">";
    for (int i = 0; i < 5; ++i)
        text << "<g id=\"seg" << i << "::genre:Led::icon:on::index:" << i << "::\"><rect x=\"" << i * 10
             << "\" width=\"10\" height=\"10\" fill=\"#808080\"/></g>";
    text << "</svg>";
    return std::shared_ptr<juce::XmlElement>(juce::XmlDocument::parse(text).release());
}

TEST_F(LedSlider, CrossFaderGlowsAroundTheSegmentNearestTheValue)
{
    struct Case
    {
        double value;
        std::array<float, 5> t;
    };
    // Each t is the share of the brightest colour. At 0.5 the middle segment is nearest and the
    // glow falls by a factor of exp(-0.9) per segment, to about 0.41 and 0.17. At 0.0 the first
    // segment is nearest and the factor is the gentler exp(-0.5), so the last of the five gets
    // exp(-2), about 0.14.
    const Case cases[] = {
        { 0.5, { std::exp(-1.8f), std::exp(-0.9f), 1.0f, std::exp(-0.9f), std::exp(-1.8f) } },
        { 0.0, { 1.0f, std::exp(-0.5f), std::exp(-1.0f), std::exp(-1.5f), std::exp(-2.0f) } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        CrossFader fader(manager, crossFader("::brightestColour:argb#ffffffff"), nullptr);
        ASSERT_EQ(fader.segments.size(), 5);
        EXPECT_EQ(fader.brightestColour, juce::Colour(0xfeffffff)); // stored just below opaque
        fader.setProperty("value", c.value);
        for (int i = 0; i < 5; ++i)
        {
            auto* path = Orvane::PathSlider::findFirstDrawablePath(fader.segments[i]);
            ASSERT_NE(path, nullptr);
            // The blend starts from the stored colour with alpha fe, not the opaque one in the id,
            // so that the rounding matches. Both ends are grey, which makes red enough to stand
            // for all three channels.
            const auto expected = juce::Colour(0xff000000).interpolatedWith(juce::Colour(0xfeffffff), c.t[(size_t)i]);
            EXPECT_EQ(path->getFill().colour.getRed(), expected.getRed()) << "segment " << i;
        }
    }
}

TEST_F(LedSlider, CrossFaderWithoutStyleIsHorizontal)
{
    CrossFader fader(manager, crossFader(""), nullptr);
    EXPECT_EQ(fader.props()["style"].toString(), "hlin");
    EXPECT_EQ(fader.getSliderStyle(), juce::Slider::LinearHorizontal);
}
} // namespace
