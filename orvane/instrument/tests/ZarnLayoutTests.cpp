/*
 * Builds layouts from small documents and checks the labels that name groups of rows beside the
 * grid. The fixture registers what the grid needs before a layout is made, because the layout
 * creates its grid from its document. Setting "brackets" creates the labels, while their places
 * and colours are checked after a paint.
 */
#include "orvane/instrument/ZarnLayout.h"

#include "orvane/instrument/ZarnGrid.h"
#include "orvane/instrument/tests/ZarnGridFixtures.h"
#include "orvane/instrument/tests/ZarnLayoutFixtures.h"
#include "orvane/instrument/tests/support/WidgetClassRegistration.h"
#include "orvane/svg/tests/support/ControlView.h"
#include "orvane/svg/tests/support/GuiTest.h"
#include "orvane/widgets/SVGLabel.h"

#include <gtest/gtest.h>

// The Zarn layout: finding its grid and style layer, and the bracket labels beside the grid's rows.
namespace
{
using Orvane::ZarnLayout;
using Orvane::Testing::array;
using Orvane::Testing::LogCapture;

struct ZarnLayoutTest : ::testing::Test
{
    ZarnLayoutTest()
    {
        Orvane::Testing::registerWidgetClasses(
            manager, { Orvane::Testing::zarnStepButtonGenre, Orvane::Testing::zarnRowIconGenre });
        manager.registerGenres(Orvane::Testing::zarnGridRowGenre(4));
        // The document's "zarnGrid" element is placed by a genre that names this class, so class
        // and genre are both registered before a layout is parsed.
        manager.registerClass<Orvane::ZarnGrid>();
        manager.registerGenres(Orvane::Testing::zarnGridGenre);
    }

    std::unique_ptr<ZarnLayout> makeLayout(bool withGrid = true, bool withStyleLabel = true)
    {
        std::shared_ptr<juce::XmlElement> document =
            juce::parseXML(Orvane::Testing::zarnLayoutDocument(withGrid, withStyleLabel));
        return std::make_unique<ZarnLayout>(manager, document, nullptr);
    }

    Orvane::SVGManager manager;
};

TEST_F(ZarnLayoutTest, AMissingGridOrStyleLayerIsReportedAndLeavesTheLayoutBare)
{
    struct Case
    {
        bool withGrid;
        bool withStyleLabel;
        const char* error;
    };
    // In the first case the document does have a style layer, yet styleLayer stays null: without a
    // grid it is not taken either.
    for (const auto& c :
         { Case{ false, true, "Error: 'zarnGrid' not found byt the ZarnLayout" },
           Case{ true, false, "Error: 'styleLabel' is required and must not be nullptr in this case" } })
    {
        LogCapture log;
        auto layout = makeLayout(c.withGrid, c.withStyleLabel);
        EXPECT_TRUE(log.contains(c.error)) << c.error;
        layout->setProperty("brackets", array({ "Low", 4 }));
        EXPECT_TRUE(layout->labels.isEmpty());
        EXPECT_EQ(layout->styleLayer, nullptr);
    }
}

TEST_F(ZarnLayoutTest, BracketLabelsSitLeftOfTheGridInTheColourOfTheirFirstRow)
{
    auto layout = makeLayout();
    ASSERT_NE(layout->grid, nullptr);
    ASSERT_EQ(layout->grid->rows, 8);
    const int gridX = layout->grid->getX();
    ASSERT_EQ(gridX, 120);
    layout->grid->setProperty("colourArray", array({ "argb#ffaa0000", 4, "argb#ff0000bb", -1 }));

    // Each text is followed by the row where its bracket stops. "Low" covers rows 0 to 3 and
    // "High" rows 4 to 7, with -1 stored as the row count, 8.
    layout->setProperty("brackets", array({ "Low", 4, "High", -1 })); // -1: up to the last row
    ASSERT_EQ(layout->labels.size(), 2);
    EXPECT_EQ(layout->bracketTexts, (std::map<int, juce::String>{ { 4, "Low" }, { 8, "High" } }));
    EXPECT_EQ(layout->labels[0]->SVGClass::properties["value"], juce::var("Low"));
    EXPECT_TRUE(layout->labels[0]->isVisible());

    layout->setSize(400, 300);
    const auto picture = layout->createComponentSnapshot(layout->getLocalBounds()); // runs paint
    for (int i = 0; i < 2; ++i)
    {
        auto& label = *layout->labels[i];
        // The text ends 23 px left of its first row's cell.
        const auto textWidth = label.getFont().getStringWidth(label.SVGClass::properties["value"].toString());
        EXPECT_GT(textWidth, 0);
        // The brackets start at rows 0 and 4. Only the width of the text counts, not that of the
        // label, so texts of different lengths end at the same distance from their cells.
        EXPECT_EQ(label.getX() + textWidth, gridX + layout->grid->getRowPosition(i == 0 ? 0 : 4).x - 23) << i;
        EXPECT_LT(label.getX() + textWidth, gridX) << i;
    }
    EXPECT_EQ(layout->labels[0]->SVGClass::properties["textColour"], juce::var("argb#ffaa0000"));
    EXPECT_EQ(layout->labels[1]->SVGClass::properties["textColour"], juce::var("argb#ff0000bb"));
    // The two brackets stack: the upper one's label sits higher.
    EXPECT_LT(layout->labels[1]->getY(), layout->labels[0]->getY());

    // Every change adds labels for all brackets; the earlier labels stay.
    auto* first = layout->labels[0];
    layout->setProperty("brackets", array({ "Mid", 2 }));
    // The new end 2 joins the stored 4 and 8, so three labels are added to the first two. The map
    // is sorted by end, which makes "Mid" the first of the new ones, at index 2.
    EXPECT_EQ(layout->labels.size(), 5);
    EXPECT_EQ(layout->labels[0], first);
    EXPECT_EQ(layout->labels[2]->SVGClass::properties["value"], juce::var("Mid"));
}
} // namespace
