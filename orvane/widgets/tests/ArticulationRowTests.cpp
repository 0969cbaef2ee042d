/*
 * Builds articulation rows from small SVG templates and checks how the row reacts to its
 * properties and to a mouse press. The fixture prepares a manager that knows the genres, row()
 * makes the template with or without a highlight layer, and the tests construct the row directly
 * from these. No window or message loop is involved, since the effects are read straight after
 * each call.
 */
#include "orvane/widgets/ArticulationRow.h"

#include "orvane/svg/tests/support/ControlView.h"
#include "orvane/widgets/SVGDynamicIcon.h"
#include "orvane/widgets/WidgetBuiltIns.h"
#include "orvane/widgets/tests/WidgetTestSupport.h"

#include <gtest/gtest.h>

// The articulation row: its parts from the template, texts and icon from properties, the highlight from "value".
namespace
{
using Orvane::ArticulationRow;
using Orvane::Testing::LogCapture;

// RowIcon holds two drawings whose ids, "strings" and "brass", are the values the icon property
// picks from. RowText supplies the labels for both the instrument and the articulation.
const char* genres =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"Genres\">"
    "<g id=\"RowIcon::class:DynamicIcon\"><rect id=\"strings\" width=\"10\" height=\"10\" fill=\"#ff0000\"/>"
    "<rect id=\"brass\" width=\"10\" height=\"10\" fill=\"#00ff00\"/></g>"
    "<g id=\"RowText::class:Label\"><g id=\"text\"><rect width=\"60\" height=\"20\" fill=\"none\"/>"
    "<text x=\"0\" y=\"14\" font-family=\"DejaVu Sans\" font-size=\"14\" fill=\"#ffffff\">T</text></g></g>"
    "</svg>";

// The badge has an id that is none of the row's named parts, so the row should keep it among its
// extra components.
std::shared_ptr<juce::XmlElement> row(bool withHighlight)
{
    const juce::String text =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"Row::class:ArticulationRow\" width=\"200\" height=\"20\">"
        "<rect id=\"back\" width=\"200\" height=\"20\" fill=\"#202020\"/>"
        + juce::String(withHighlight ? "<rect id=\"highlight\" width=\"200\" height=\"20\" fill=\"#0000ff\"/>" : "")
        + "<g id=\"genreIcon::genre:RowIcon\"><rect width=\"10\" height=\"10\"/></g>"
          "<g id=\"instrument::genre:RowText\"><rect x=\"20\" width=\"60\" height=\"20\"/></g>"
          "<g id=\"articulation::genre:RowText\"><rect x=\"100\" width=\"60\" height=\"20\"/></g>"
          "<g id=\"badge::genre:RowIcon\"><rect x=\"180\" width=\"10\" height=\"10\"/></g>"
          "</svg>";
    return std::shared_ptr<juce::XmlElement>(juce::XmlDocument::parse(text).release());
}

struct ArticulationRowTest : ::testing::Test
{
    ArticulationRowTest()
    {
        // Goes before the manager is made, because the registrar applies to managers created after
        // this call.
        Orvane::installWidgetBuiltIns();
        manager = std::make_unique<Orvane::SVGManager>();
        // The dynamic icon is not among the widget built-ins, and the RowIcon genre names its
        // class.
        manager->registerClass<Orvane::SVGDynamicIcon>();
        manager->registerGenres(genres);
    }

    std::unique_ptr<Orvane::SVGManager> manager;
};

TEST_F(ArticulationRowTest, PartsFollowTheirProperties)
{
    ArticulationRow articulation(*manager, row(true), nullptr);
    EXPECT_EQ(articulation.getBounds(), juce::Rectangle<int>(0, 0, 200, 20));
    ASSERT_NE(articulation.background, nullptr);
    ASSERT_NE(articulation.highlight, nullptr);
    ASSERT_NE(dynamic_cast<Orvane::SVGDynamicIcon*>(articulation.genreIcon.get()), nullptr);
    auto* instrument = dynamic_cast<juce::Label*>(articulation.instrumentLabel.get());
    auto* name = dynamic_cast<juce::Label*>(articulation.articulationLabel.get());
    ASSERT_NE(instrument, nullptr);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(articulation.extraComponents.size(), 1); // the badge

    // The highlight is not part of the background and shows only while selected.
    const auto back =
        articulation.background->createComponentSnapshot(articulation.background->getLocalBounds(), true, 1.0f);
    // The highlight would paint the whole row blue, so the grey of "back" at this point shows that
    // it was kept out of the background.
    EXPECT_EQ(back.getPixelAt(100, 15), juce::Colour(0xff202020));
    EXPECT_FALSE(articulation.highlight->isVisible());

    articulation.setProperty("instrumentText", "Violins");
    articulation.setProperty("articulationText", "Pizzicato");
    articulation.setProperty("genreIcon", "brass");
    EXPECT_EQ(instrument->getText(), "Violins");
    EXPECT_EQ(name->getText(), "Pizzicato");
    EXPECT_EQ(dynamic_cast<Orvane::SVGDynamicIcon*>(articulation.genreIcon.get())
                  ->Orvane::SVGClass::properties["icon"]
                  .toString(),
              "brass");

    // A press alone selects the row; no mouse-up is sent.
    articulation.mouseDown(Orvane::Testing::mouseEvent(articulation, { 5.0f, 5.0f }, { 5.0f, 5.0f }));
    EXPECT_TRUE(static_cast<bool>(articulation.Orvane::SVGClass::properties["value"]));
    EXPECT_TRUE(articulation.highlight->isVisible());
    articulation.setProperty("value", false);
    EXPECT_FALSE(articulation.highlight->isVisible());
}

TEST_F(ArticulationRowTest, MissingHighlightOrTemplate)
{
    // With no highlight layer, setting "value" has nothing to show and must still be harmless.
    ArticulationRow plain(*manager, row(false), nullptr);
    plain.setProperty("value", true);
    EXPECT_EQ(plain.highlight, nullptr);

    // Starts capturing before the row is built, because the error is logged during construction.
    LogCapture log;
    ArticulationRow empty(*manager, nullptr, nullptr);
    EXPECT_EQ(empty.getNumChildComponents(), 0);
    EXPECT_TRUE(log.lines.contains("Error: svgClassElement is required and must not be nullptr in this case"));
}
} // namespace
