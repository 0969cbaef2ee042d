/*
 * These tests check the positions a flex box gives its cells and the size its viewed component
 * ends up with. A table covers the combinations of direction, wrapping, centring, end packing and
 * padding, and single tests cover hidden cells, layouts that must do nothing, reversed order and
 * lookups. Cells are mostly plain components with a fixed size. They are usually handed over
 * before the box has a size, so it is the later resize that lays them out.
 */
#include "orvane/widgets/SVGFlexBox.h"

#include "orvane/svg/tests/support/GuiTest.h"
#include "orvane/widgets/tests/BoxView.h"

#include <gtest/gtest.h>

#include <vector>

// How a flex box lays its cells out: rows and columns, wrapping, centring, packing to the end, padding.
namespace
{
using Orvane::SVGFlexBox;
using Orvane::Testing::array;
using Orvane::Testing::BoxView;
using Orvane::Testing::TestButton;

// One line of the table: the properties to set, the box and cell sizes, and the layout that must
// result.
struct FlowCase
{
    const char* name;
    Orvane::Testing::ControlView::Properties properties;
    // Built from a width and a height alone, so the box sits at 0, 0.
    juce::Rectangle<int> boxSize;
    std::vector<juce::Point<int>> cellSizes; // width, height
    std::vector<juce::Point<int>> expectedPositions;
    // Width and height of the viewed component. Rows count the spacing after them: the wrapping
    // row is 2 * (20 + 10) = 60 high, and the single row is 20 + 10 = 30.
    juce::Point<int> expectedViewedSize;
};

// In the wrapping row two cells end at 40 + 10 + 40 = 90; a third would end at 140, past 100, so
// it starts a row at y 20 + 10 = 30. Packing to the end works backwards from the right: 300 - 50 =
// 250, then 250 - 10 - 50 = 190. Centring halves what is left over: (300 - 110) / 2 = 95. The
// wrapping column moves its third cell to x 50, because 3 * 40 = 120 exceeds 100.
TEST(FlowLayout, PlacesCellsAndSizesTheViewedComponent)
{
    // Scroll bars off, so the main length is the box's own width (row) or height (column).
    const FlowCase cases[] = {
        { "wrapping row",
          { { "horizontal", true }, { "wrap", true }, { "spacing", 10 } },
          { 100, 200 },
          { { 40, 20 }, { 40, 20 }, { 40, 20 } },
          { { 0, 0 }, { 50, 0 }, { 0, 30 } },
          { 100, 60 } },
        { "column",
          { { "spacing", 0 } },
          { 300, 400 },
          { { 200, 50 }, { 200, 50 }, { 200, 50 } },
          { { 0, 0 }, { 0, 50 }, { 0, 100 } },
          { 200, 150 } },
        { "column with top padding",
          { { "topPadding", 8 } },
          { 300, 400 },
          { { 200, 50 }, { 200, 50 }, { 200, 50 } },
          { { 0, 8 }, { 0, 58 }, { 0, 108 } },
          { 200, 158 } },
        { "packed to the end",
          { { "horizontal", true }, { "alignFlexEnd", true }, { "spacing", 10 } },
          { 300, 100 },
          { { 50, 20 }, { 50, 20 }, { 50, 20 } },
          { { 250, 0 }, { 190, 0 }, { 130, 0 } },
          { 300, 100 } },
        { "centred",
          { { "horizontal", true }, { "centre", true }, { "spacing", 10 } },
          { 300, 100 },
          { { 50, 20 }, { 50, 20 } },
          { { 95, 0 }, { 155, 0 } },
          { 300, 30 } },
        // A single row is one row deep: its deepest cell and the spacing.
        { "row",
          { { "horizontal", true }, { "spacing", 10 } },
          { 300, 100 },
          { { 40, 20 }, { 40, 20 }, { 40, 20 } },
          { { 0, 0 }, { 50, 0 }, { 100, 0 } },
          { 140, 30 } },
        { "wrapping column",
          { { "wrap", true } },
          { 300, 100 },
          { { 50, 40 }, { 50, 40 }, { 50, 40 } },
          { { 0, 0 }, { 0, 40 }, { 50, 0 } },
          { 100, 100 } },
        // Centring gives way to wrapping.
        { "centred and wrapping",
          { { "horizontal", true }, { "wrap", true }, { "centre", true } },
          { 100, 100 },
          { { 60, 10 }, { 60, 10 } },
          { { 0, 0 }, { 0, 10 } },
          { 100, 20 } },
    };

    for (const auto& c : cases)
    {
        // A new view for each case, so no property set by one case reaches the next.
        BoxView view;
        auto& box = view.addBox("box", { { "vBars", false }, { "hBars", false } });
        for (const auto& [key, value] : c.properties)
            box.setProperty(key, value);

        juce::Array<juce::Component*> cells;
        for (const auto& size : c.cellSizes)
        {
            cells.add(new juce::Component());
            cells.getLast()->setSize(size.x, size.y);
        }
        box.setCellComponents(cells);
        // Comes last because a box without a size lays nothing out; this call runs the layout with
        // all properties and cells in place.
        box.setBounds(c.boxSize);

        for (size_t i = 0; i < c.expectedPositions.size(); ++i)
        {
            EXPECT_EQ(box.getCell(static_cast<int>(i))->getPosition(), c.expectedPositions[i])
                << c.name << " cell " << i;
            // The layout moves cells but leaves their widths alone.
            EXPECT_EQ(box.getCell(static_cast<int>(i))->getWidth(), c.cellSizes[i].x) << c.name;
        }
        const auto* viewed = box.getViewedComponent();
        EXPECT_EQ(juce::Point<int>(viewed->getWidth(), viewed->getHeight()), c.expectedViewedSize) << c.name;
    }
}

TEST(FlowLayout, AZeroSizeControlIsShrunkAndLeftOut)
{
    BoxView view;
    auto& box = view.addBox("box", { { "horizontal", true }, { "vBars", false }, { "hBars", false } });
    auto* first = new TestButton(view.manager, nullptr, nullptr);
    auto* hidden = new TestButton(view.manager, nullptr, nullptr);
    auto* last = new juce::Component();
    // The casts give the braced list a single element type; with TestButton and Component pointers
    // mixed, its type could not be deduced.
    for (auto* c : { static_cast<juce::Component*>(first), static_cast<juce::Component*>(hidden), last })
        c->setSize(30, 10);
    hidden->setProperty("zeroSize", true);
    box.setCellComponents({ first, hidden, last });
    box.setSize(200, 50);

    EXPECT_EQ(hidden->getBounds().getWidth(), 0);
    EXPECT_EQ(hidden->getBounds().getHeight(), 0);
    // Directly after the first cell's 30 pixels. Had the hidden cell kept its place, this would be
    // 60.
    EXPECT_EQ(last->getPosition(), juce::Point<int>(30, 0));
}

TEST(FlowLayout, ALayoutWithoutLengthOrCellsChangesNothing)
{
    BoxView view;
    auto& box = view.addBox("box", { { "horizontal", true } });
    auto* cell = new juce::Component();
    // An odd position that no layout would choose, so a cell that gets moved is noticed.
    cell->setBounds(7, 9, 30, 10);
    box.setCellComponents({ cell }); // the box has no size yet
    EXPECT_EQ(cell->getPosition(), juce::Point<int>(7, 9));

    auto* viewed = box.getViewedComponent();
    viewed->clearCells();
    viewed->setSize(50, 60);
    // Called directly, with a negative first argument and no cells left; the size set by hand just
    // above must survive.
    viewed->layout(-1, 100, 100);
    EXPECT_EQ(viewed->getWidth(), 50);
    EXPECT_EQ(viewed->getHeight(), 60);
}

TEST(FlowLayout, ReversedCellsKeepTheirOwnIndexAsID)
{
    BoxView view;
    auto& box = view.addBox("box", { { "reversed", true } });
    auto *a = new juce::Component(), *b = new juce::Component(), *c = new juce::Component();
    box.setCellComponents({ a, b, c });

    // Only the order is turned round. The component handed over third now comes first but keeps
    // the ID "2" from its place in the list.
    EXPECT_EQ(box.getCell(0), c);
    EXPECT_EQ(box.getCell(2), a);
    EXPECT_EQ(BoxView::layoutOrder(box), juce::StringArray({ "2", "1", "0" }));
    EXPECT_EQ(box.SVGClass::properties["cellCount"], juce::var(3));
}

TEST(FlowLayout, CellQueriesFindCellsByPositionAndByDescendant)
{
    BoxView view;
    auto& box =
        view.addBox("box", { { "horizontal", true }, { "spacing", 10 }, { "vBars", false }, { "hBars", false } });
    auto *a = new juce::Component(), *b = new juce::Component();
    a->setSize(40, 20);
    b->setSize(40, 20);
    // Declared after view, so it is destroyed first, and a JUCE component takes itself out of its
    // parent when destroyed.
    juce::Component inner;
    b->addAndMakeVisible(inner);
    box.setCellComponents({ a, b });
    box.setSize(200, 50);
    const auto* viewed = box.getViewedComponent();

    // The first cell covers x 0 to 39 and the second 50 to 89. The ten pixels of spacing between
    // them belong to no cell, and neither does x 90, just past the end.
    const std::pair<juce::Point<int>, juce::Component*> hits[] = {
        { { 0, 0 }, a },  { { 39, 19 }, a }, { { 40, 0 }, nullptr },
        { { 50, 0 }, b }, { { 89, 5 }, b },  { { 90, 5 }, nullptr },
    };
    for (const auto& [point, expected] : hits)
        EXPECT_EQ(viewed->getCellAt(point), expected) << point.toString();

    // A component nested inside a cell counts as that cell. Null and the box itself lie in no cell
    // and give -1.
    EXPECT_EQ(box.getCellIndexOf(&inner), 1);
    EXPECT_EQ(box.getCellIndexOf(nullptr), -1);
    EXPECT_EQ(box.getCellIndexOf(&box), -1);
    // The whole part picks the cell and the fraction goes along its width: 50 + 0.5 * 40 = 70. An
    // index of 2 is past the last cell and gives 0, 0.
    EXPECT_EQ(viewed->getPositionForIndex(1.5f), juce::Point<int>(70, 0));
    EXPECT_EQ(viewed->getPositionForIndex(2.0f), juce::Point<int>(0, 0));
    EXPECT_EQ(box.getCell(5), nullptr);
    EXPECT_EQ(box.getCellControl(0), nullptr); // a plain component is no control
}
} // namespace
