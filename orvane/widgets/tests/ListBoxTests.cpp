/*
 * Checks how two box widgets turn data into cells. The list box receives rows through setCellData
 * and must stay a single column, whatever its properties say. The page switcher receives no rows
 * of its own: it listens to the cell count of another box, and that count together with a button
 * genre makes it build one radio button per page. In the fixture the chain therefore runs from
 * showPages through the bound count to the switcher's cells and their radio group.
 */
#include "orvane/widgets/SVGListBox.h"
#include "orvane/widgets/SVGPageSwitcher.h"

#include "orvane/svg/SVGControlTree.h"
#include "orvane/svg/tests/support/GuiTest.h"
#include "orvane/widgets/tests/BoxView.h"

#include <gtest/gtest.h>

// The list box (one vertical column) and the page switcher (one radio button per page of another box).
namespace
{
using Orvane::SVGFlexBox;
using Orvane::SVGListBox;
using Orvane::SVGPageSwitcher;
using Orvane::Testing::array;
using Orvane::Testing::BoxView;
using Orvane::Testing::TestButton;

TEST(ListBox, StaysOneColumnWhateverItsIdOrLaterPropertiesSay)
{
    BoxView view;
    auto& list = view.place<SVGListBox>("list::genre:ListBox::horizontal:true::wrap:true::vBars:false::hBars:false");
    // The same viewed component is watched throughout, so both the properties in the id and those
    // set later are checked against one object.
    const auto* viewed = list.getViewedComponent();
    EXPECT_FALSE(viewed->horizontal);
    EXPECT_FALSE(viewed->wrap);

    list.setProperty("horizontal", true);
    list.setProperty("wrap", true);
    EXPECT_FALSE(viewed->horizontal);
    EXPECT_FALSE(viewed->wrap);
    EXPECT_EQ(list.SVGClass::properties["horizontal"], juce::var(true)); // kept, though not obeyed

    // At 100 px wide, two cells of 50 px would fit side by side. The second one landing at (0,
    // 20), right under the first, shows that the column holds in the layout and not just in the
    // flags.
    list.setSize(100, 100);
    list.setCellData(array({ BoxView::cell(50, 20), BoxView::cell(50, 20) }));
    EXPECT_EQ(list.getCell(1)->getPosition(), juce::Point<int>(0, 20));
}

TEST(ListBox, RowsComeAsAnArrayOrUnderRows)
{
    BoxView view;
    auto& list = view.addBox<SVGListBox>("list");
    const auto rows = array({ BoxView::cell(50, 20), BoxView::cell(50, 20) });

    // The var made from this object shares ownership by reference count, so nothing deletes it by
    // hand.
    auto* wrapped = new juce::DynamicObject();
    wrapped->setProperty("rows", rows);
    list.setCellData(juce::var(wrapped));
    EXPECT_EQ(list.getNumCells(), 2);

    list.setCellData(rows);
    EXPECT_EQ(list.getNumCells(), 2);

    auto* cellsObject = new juce::DynamicObject(); // "cells" is the flex box's key, not the list's
    cellsObject->setProperty("cells", rows);
    // Two rows are still in place from the step before, so a count of 0 shows that the unknown key
    // empties the list and does not leave the old rows standing.
    list.setCellData(juce::var(cellsObject));
    EXPECT_EQ(list.getNumCells(), 0);
}

struct PageSwitcher : ::testing::Test
{
    PageSwitcher() { view.registerAll(); }

    void showPages(int count)
    {
        juce::Array<juce::var> pages;
        for (int i = 0; i < count; ++i)
            pages.add(BoxView::cell(300, 200));
        pagesBox.setCellData(pages);
    }

    // The buttons carry the radio path "../pageGroup", which resolves from a button to its
    // switcher, so the group is found under the switcher's own path.
    Orvane::SVGControlTree::RadioGroupController* pageGroup()
    {
        return view.tree->radioGroups["/V/progressSelector/pageGroup"].get();
    }

    // Members are built in this order: the view first, as it places the other two, then the pages
    // box, which the switcher's listen entry refers to. That entry ties the box's cellCount to the
    // switcher's externalCellCount, so no test in this fixture sets the count by hand. The
    // constructor body registers everything once all three exist.
    BoxView view;
    SVGFlexBox& pagesBox = view.addBox("dynamicArea", { { "horizontal", true } });
    SVGPageSwitcher& switcher = view.place<SVGPageSwitcher>(
        "progressSelector::genre:PageSwitcher::horizontal:true::wrap:false::spacing:0::hBars:false::vBars:false"
        "::centre:true::buttonGenre:PageButton::listen:.._x2F_dynamicArea:cellCount:externalCellCount:");
};

TEST_F(PageSwitcher, BuildsOneRadioButtonPerPageOfTheBoundBox)
{
    showPages(4);
    EXPECT_EQ(switcher.SVGClass::properties["externalCellCount"], juce::var(4));
    ASSERT_EQ(switcher.getNumCells(), 4);
    for (int i = 0; i < 4; ++i)
    {
        auto* button = dynamic_cast<TestButton*>(switcher.getCell(i));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->getComponentID(), juce::String(i));
        EXPECT_EQ(button->get("radio"), juce::var("../pageGroup"));
        EXPECT_EQ(button->get("genre"), juce::var("PageButton"));
    }
    ASSERT_NE(pageGroup(), nullptr);
    EXPECT_EQ(pageGroup()->members.size(), 4);
    EXPECT_EQ(switcher.SVGClass::properties["cellCount"], juce::var(4));

    // Going back to no pages removes the buttons, yet the published cellCount stays at 4, so a
    // listener to it does not learn of the empty state.
    showPages(0);
    EXPECT_EQ(switcher.getNumCells(), 0);
    EXPECT_EQ(switcher.SVGClass::properties["cellCount"], juce::var(4)); // kept
}

TEST_F(PageSwitcher, AChangeOfButtonStateBuildsTheButtonsAfresh)
{
    showPages(2);
    auto* before = dynamic_cast<TestButton*>(switcher.getCell(1));
    ASSERT_NE(before, nullptr);
    // This label marks the old button. A rebuilt one starts from "class default" again, which is
    // firmer proof than comparing pointers, since a new button may get the old address. The old
    // pointer must not be used after the state change.
    before->setProperty("label", "pressed");

    switcher.setProperty("buttonState", "on");
    auto* after = dynamic_cast<TestButton*>(switcher.getCell(1));
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->get("label"), juce::var("class default"));
    EXPECT_EQ(switcher.getNumCells(), 2);

    // The genre alone does not rebuild.
    switcher.setProperty("buttonGenre", "Cell");
    EXPECT_EQ(dynamic_cast<TestButton*>(switcher.getCell(1))->get("genre"), juce::var("PageButton"));
}

TEST(PageSwitcherSetUp, NothingIsBuiltWithoutAGenreOrACount)
{
    BoxView view;
    auto& switcher = view.addBox<SVGPageSwitcher>("switcher");
    // The conditions are tried one at a time: a count with no genre, then an empty genre with a
    // state change that would otherwise rebuild, then a genre that yields no button.
    switcher.setProperty("externalCellCount", 3);
    EXPECT_EQ(switcher.getNumCells(), 0);
    switcher.setProperty("buttonGenre", "");
    switcher.setProperty("buttonState", 1);
    EXPECT_EQ(switcher.getNumCells(), 0);
    switcher.setProperty("buttonGenre", "Nowhere"); // builds nothing: no buttons
    switcher.setProperty("externalCellCount", 2);
    EXPECT_EQ(switcher.getNumCells(), 0);
    EXPECT_EQ(switcher.SVGClass::properties["cellCount"], juce::var(0));
}
} // namespace
