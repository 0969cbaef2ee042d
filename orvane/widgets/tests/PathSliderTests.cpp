/*
 * Drives a path slider, and the VU meter that shares its layers, through properties, timer ticks
 * and a meter source. Setting a value moves the thumb along the track and reshapes the mask that
 * clips the fill, so the tests read the thumb's translation and the pixels of a snapshot. The
 * timer carries the slower work: easing the animated thumb, showing and hiding the value pop-up,
 * taking over an edit made in the pop-up, and reading the meter. Most tests call the timer
 * callback by hand, so the number of ticks is exact.
 */
#include "orvane/widgets/PathSlider.h"
#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/WidgetBuiltIns.h"

#include "orvane/svg/SVGControlTree.h"
#include "orvane/svg/tests/support/ControlView.h"
#include "orvane/svg/tests/support/GuiTest.h"

#include <gtest/gtest.h>

// The path slider (thumb along the track, fill clipped up to it) and the VU meter.
namespace
{
using Orvane::PathSlider;
using Orvane::SVGVUMeter;
using Orvane::Testing::LogCapture;

// A 100 x 10 bar: black background, a straight track along its middle, a red fill and a small thumb.
std::shared_ptr<juce::XmlElement> bar(const juce::String& properties = {}, const juce::String& path = "M0 5 L100 5")
{
    // The view box equals the size and the track runs from x 0 to x 100, so one unit is one pixel
    // and a value of 0.5 puts the thumb at x 50. The thumb is drawn around the origin, which makes
    // its translation equal to its position on the track.
    const juce::String text = "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"Bar::class:PathSlider::style:hlin"
                              + properties
                              + "\" width=\"100\" height=\"10\" viewBox=\"0 0 100 10\">"
                                "<g id=\"track\"><rect id=\"background\" width=\"100\" height=\"10\" fill=\"#000000\"/>"
                                "<path id=\"path\" d=\""
                              + path
                              + "\" stroke=\"#ffffff\" fill=\"none\"/></g>"
                                "<rect id=\"maskedTrack\" width=\"100\" height=\"10\" fill=\"#ff0000\"/>"
                                "<circle id=\"thumb\" cx=\"0\" cy=\"0\" r=\"1\" fill=\"none\"/></svg>";
    return std::shared_ptr<juce::XmlElement>(juce::XmlDocument::parse(text).release());
}

// Samples row 5, where the white track line also runs. Asking for low green as well as high red
// keeps that line from passing as fill.
bool isRed(const juce::Image& image, int x)
{
    const auto pixel = image.getPixelAt(x, 5);
    return pixel.getRed() > 200 && pixel.getGreen() < 50;
}

TEST(PathSlider, FillIsClippedBetweenTheAnchorAndTheThumb)
{
    struct Case
    {
        const char* name;
        const char* properties;
        double value;
        float thumbX;
        std::vector<int> red;
        std::vector<int> black;
    };
    // The thumb is at value x 100, or 100 minus that when reversed: 0.25 gives x 75, and the fill
    // covers 75 to 100. When centred, the fill runs from x 50 to the thumb, so 0.75 fills 50 to
    // 75, and 0.5 fills nothing because both ends meet. The sampled columns keep 5 px away from
    // the edges, where smoothing could blur the colour.
    const Case cases[] = {
        { "half way", "", 0.5, 50.0f, { 5, 25, 45 }, { 55, 75, 95 } },
        { "empty", "", 0.0, 0.0f, {}, { 5, 50, 95 } },
        { "full", "", 1.0, 100.0f, { 5, 50, 95 }, {} },
        { "reversed", "::reversed:true", 0.25, 75.0f, { 80, 95 }, { 5, 50, 70 } },
        { "centred, middle", "::centred:true", 0.5, 50.0f, {}, { 5, 45, 55, 95 } },
        { "centred, three quarters", "::centred:true", 0.75, 75.0f, { 55, 70 }, { 5, 45, 80, 95 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Orvane::SVGManager manager;
        PathSlider slider(manager, bar(c.properties), nullptr);
        // The sampled columns and thumb positions hold just for this size, so a wrong size ends
        // the test here.
        ASSERT_EQ(slider.getWidth(), 100);
        ASSERT_EQ(slider.getHeight(), 10);
        slider.setProperty("value", c.value);
        EXPECT_NEAR(slider.thumb->getTransform().getTranslationX(), c.thumbX, 0.5f);

        const auto image = slider.createComponentSnapshot(slider.getLocalBounds(), true, 1.0f);
        for (const auto x : c.red)
            EXPECT_TRUE(isRed(image, x)) << "x " << x;
        for (const auto x : c.black)
            EXPECT_FALSE(isRed(image, x)) << "x " << x;
    }
}

TEST(PathSlider, SwitchingCentredOffDropsTheCentreCircle)
{
    Orvane::SVGManager manager;
    PathSlider slider(manager, bar("::centred:true"), nullptr);
    slider.setProperty("value", 0.75);
    // Makes sure the centre mask really existed, since otherwise its absence further down would
    // prove nothing.
    ASSERT_FALSE(slider.centreMask.isEmpty());

    slider.setProperty("centred", false);
    slider.setProperty("value", 0.8);
    EXPECT_TRUE(slider.centreMask.isEmpty());
    const auto image = slider.createComponentSnapshot(slider.getLocalBounds(), true, 1.0f);
    // x 10 lies left of the centre at 50, so it would stay dark if the fill still began there.
    EXPECT_TRUE(isRed(image, 10)); // the fill runs from the start again
    EXPECT_TRUE(isRed(image, 70));
}

TEST(PathSlider, ReportsMissingAndInvalidLayers)
{
    struct Case
    {
        const char* name;
        std::shared_ptr<juce::XmlElement> document;
        juce::StringArray expected;
    };
    // A usable track is one open line. The first two cases break that with a second sub-path and
    // with a closed outline. The last has no named layers at all and expects its three messages in
    // exactly this order.
    const Case cases[] = {
        { "two sub-paths",
          bar({}, "M0 5 L40 5 M60 5 L100 5"),
          { "Error: PathSlider: invalid 'path' found in 'track' of Bar" } },
        { "closed shape",
          bar({}, "M0 0 L100 0 L100 10 Z"),
          { "Error: PathSlider: invalid 'path' found in 'track' of Bar" } },
        { "empty template", nullptr, { "Error: svgClassElement is required and must not be nullptr in this case" } },
        { "nothing but a rectangle",
          std::shared_ptr<juce::XmlElement>(
              juce::XmlDocument::parse("<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"Empty::class:PathSlider\">"
                                       "<rect width=\"5\" height=\"5\"/></svg>")
                  .release()),
          { "Error: PathSlider: no valid 'track' found in Empty", "Error: PathSlider: no valid 'thumb' found in Empty",
            "Error: PathSlider: no 'path' found in 'track' of Empty" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Capturing starts before the slider is built, because the messages come from its
        // constructor.
        LogCapture log;
        Orvane::SVGManager manager;
        PathSlider slider(manager, c.document, nullptr);
        EXPECT_EQ(log.lines, c.expected);
        EXPECT_EQ(slider.trackLength, 0.0f);
        // The empty template and the lone rectangle have no thumb to move, so this part runs for
        // the two invalid paths.
        if (c.document != nullptr && slider.thumb != nullptr)
        {
            slider.setProperty("value", 0.8);
            EXPECT_EQ(slider.thumb->getTransform().getTranslationX(), 0.0f); // stuck at the first point
        }
        // The timer depends on having a document, not on a valid track: it runs even for the lone
        // rectangle.
        EXPECT_EQ(slider.isTimerRunning(), c.document != nullptr);
    }
}

TEST(PathSlider, AnimatedThumbEasesTowardsTheValue)
{
    Orvane::SVGManager manager;
    PathSlider slider(manager, bar("::animate:true"), nullptr);
    // Sets the starting point of the easing before the target, so that the steps below begin at
    // exactly 0.
    slider.setProperty("fancyValue", 0.0);
    slider.setProperty("value", 1.0);
    EXPECT_NEAR(slider.thumb->getTransform().getTranslationX(), 0.0f, 0.01f); // shows fancyValue

    // Each tick covers a fifth of the distance left: 0 + 0.2 x 1 = 0.2, then 0.2 + 0.2 x 0.8 =
    // 0.36, which puts the thumb at x 36.
    slider.timerCallback();
    EXPECT_NEAR(static_cast<double>(slider.props()["fancyValue"]), 0.2, 1e-6);
    slider.timerCallback();
    EXPECT_NEAR(static_cast<double>(slider.props()["fancyValue"]), 0.36, 1e-6);
    EXPECT_NEAR(slider.thumb->getTransform().getTranslationX(), 36.0f, 0.1f);
}

TEST(PathSlider, VisibleMinimumLiftsTheValue)
{
    Orvane::SVGManager manager;
    PathSlider slider(manager, bar("::visibleMin:0.1"), nullptr);
    slider.setProperty("value", 0.0);
    // The lifted value is read after the message loop has run, and it must show in the slider as
    // well as in the property, or the two would disagree.
    Orvane::Testing::runMessageLoopFor(50);
    EXPECT_DOUBLE_EQ(slider.getValue(), 0.1);
    EXPECT_DOUBLE_EQ(static_cast<double>(slider.props()["value"]), 0.1);
}

TEST(PathSlider, HorizontalPopupSitsUnderTheThumbAndHidesWhenLeft)
{
    const auto document = bar();
    document->addChildElement(
        juce::XmlDocument::parse("<g id=\"valuePopup\"><rect width=\"20\" height=\"8\"/></g>").release());
    Orvane::Testing::ControlView view;
    PathSlider slider(view.manager, document, nullptr);
    view.view.addAndMakeVisible(slider);
    slider.setTopLeftPosition(30, 40);
    ASSERT_NE(slider.popupButton, nullptr);
    // A fixed size makes the expected bounds independent of how the pop-up measures its content.
    slider.popupButton->setSize(20, 8);
    slider.setProperty("value", 0.5);

    slider.setProperty("isOver", true);
    // The pop-up is given five ticks to appear, while a single one must be enough to hide it
    // below.
    for (int i = 0; i < 5; ++i)
        slider.timerCallback();
    ASSERT_TRUE(slider.popupButton->isVisible());
    EXPECT_EQ(slider.popupButton->getParentComponent(), &view.view);
    // The pop-up is a child of the view, so its bounds are in view coordinates. The slider's left
    // edge 30 plus the thumb at 50 minus half the pop-up's width gives x 70, and the top 40 plus
    // the slider's height of 10 gives y 50.
    EXPECT_EQ(slider.popupButton->getBounds(), juce::Rectangle<int>(30 + 50 - 10, 40 + 10, 20, 8));

    slider.setProperty("isOver", false);
    slider.timerCallback();
    EXPECT_FALSE(slider.popupButton->isVisible());
}

TEST(PathSlider, TakenOverPopupEditSetsThePopupsLabelEvenWhenDisabled)
{
    const auto document = bar();
    document->addChildElement(
        juce::XmlDocument::parse("<g id=\"valuePopup\"><rect width=\"40\" height=\"20\"/>"
                                 "<g id=\"label::genre:Label\"><g id=\"text\"><rect width=\"40\" height=\"20\" "
                                 "fill=\"none\"/><text x=\"0\" y=\"14\" font-family=\"DejaVu Sans\" "
                                 "font-size=\"12\" fill=\"#000000\">T</text></g></g></g>")
            .release());
    for (const bool enabled : { true, false })
    {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        Orvane::Testing::ControlView view;
        Orvane::registerWidgetBuiltIns(view.manager); // the pop-up's label
        PathSlider slider(view.manager, document, nullptr);
        view.view.addAndMakeVisible(slider);
        ASSERT_NE(slider.popupButton, nullptr);
        auto* label = slider.popupButton->getLabel();
        ASSERT_NE(label, nullptr);
        // A known old text, so that a label left untouched would show up as "before".
        slider.popupButton->setProperty("label", "before");
        slider.setProperty("enable", enabled);

        label->setProperty("value", 0.8);
        // Sets the flag by hand in place of a real edit. The next tick takes the label's value
        // into the slider and clears the flag.
        slider.popupEditPending = true;
        slider.timerCallback();

        EXPECT_FALSE(slider.popupEditPending);
        EXPECT_DOUBLE_EQ(static_cast<double>(slider.props()["value"]), 0.8);
        // The value is taken over in both states, but the text differs: enabled shows 0.8 as "80",
        // disabled keeps the plain "0.8".
        EXPECT_EQ(slider.popupButton->SVGClass::properties["label"].toString(), enabled ? "80" : "0.8");
    }
}

// Adds nothing to the meter source; the test writes level and peak into it directly.
struct Level : Orvane::SVGControlTree::MeterSource
{};

TEST(VUMeter, FollowsTheLevelAndMarksThePeakOfItsSource)
{
    Orvane::Testing::ControlView view;
    SVGVUMeter meter(view.manager, bar("::meter:main"), nullptr);
    meter.setComponentID("m");
    view.view.addAndMakeVisible(meter);
    auto source = std::make_shared<Level>();
    source->level = 0.3f;
    source->peak = 0.8f;
    // The name matches the "meter:main" property in the id, and the source is in the tree before
    // registerAll is called.
    view.tree->addMeter("main", source);
    view.registerAll();

    EXPECT_TRUE(meter.isTimerRunning());
    // The tick reads the source, and the message loop then runs before the value is checked.
    meter.timerCallback();
    Orvane::Testing::runMessageLoopFor(20);
    EXPECT_NEAR(meter.getValue(), 0.3, 1e-6);
    EXPECT_NEAR(meter.thumb->getTransform().getTranslationX(), 80.0f, 0.5f);
    // The fill follows the level, not the peak.
    EXPECT_NEAR(meter.thumbMask.getBounds().getWidth(), 60.0f, 1.0f);

    // An unchanged peak leaves the thumb where it is, even when something else moved it.
    meter.thumb->setTransform({});
    // The thumb was just put back to the origin by hand, so staying at 0 shows that this tick did
    // not place it again. The new peak of 0.5 below then moves it to x 50.
    meter.timerCallback();
    EXPECT_EQ(meter.thumb->getTransform().getTranslationX(), 0.0f);
    source->peak = 0.5f;
    meter.timerCallback();
    EXPECT_NEAR(meter.thumb->getTransform().getTranslationX(), 50.0f, 0.5f);
}
} // namespace
