/*
 * These tests drive one SVGFlexBox through its public surface: each builds a BoxView, places a box
 * in it, fills or configures the box, then reads back cells, bounds, properties, scroll position
 * or log. Cells arrive as SVG layers, as data, from a resource or as ready components, and the box
 * numbers them and lays them out. Two fixtures share their setup, one with an empty box and one
 * with a box already filled and scrollable. Tests that look at URLs or sent commands must call
 * registerAll first, which ties the view to its control tree.
 */
#include "orvane/widgets/SVGFlexBox.h"

#include "orvane/svg/SVGControlTree.h"
#include "orvane/svg/tests/support/GuiTest.h"
#include "orvane/widgets/SVGDragAndDropFlexBox.h"
#include "orvane/widgets/SVGListBox.h"
#include "orvane/widgets/SVGPageSwitcher.h"
#include "orvane/widgets/WidgetBuiltIns.h"
#include "orvane/widgets/tests/BoxView.h"

#include <gtest/gtest.h>

#include <functional>

// Filling a flex box (data, resources, components, its template), its properties, frame and scrolling.
namespace
{
using Orvane::SVGFlexBox;
using Orvane::Testing::array;
using Orvane::Testing::BoxView;
using Orvane::Testing::CommandLog;
using Orvane::Testing::LogCapture;
using Orvane::Testing::TestButton;

// The var holds the new object by reference count, so the raw pointer needs no delete and the
// object goes with the last var that refers to it.
juce::var object(std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : properties)
        o->setProperty(key, value);
    return juce::var(o);
}

// Gives null when the text is not well-formed XML, so the literals passed here have to parse.
std::unique_ptr<juce::XmlElement> parse(const char* text) { return juce::XmlDocument::parse(text); }

TEST(WidgetBuiltIns, ManagersMadeAfterInstallingBuildEveryBox)
{
    // The order is the point: installing comes first, and the manager built afterwards knows the
    // keywords without any registering call of its own.
    Orvane::installWidgetBuiltIns();
    const Orvane::SVGManager manager;
    // Each check is a dynamic_cast, which also gives false for a null component, so a keyword that
    // builds nothing fails here as well.
    const std::pair<const char*, std::function<bool(juce::Component*)>> keywords[] = {
        { "FlexBox", [](auto* c) { return dynamic_cast<SVGFlexBox*>(c) != nullptr; } },
        { "DragAndDropFlexBox", [](auto* c) { return dynamic_cast<Orvane::SVGDragAndDropFlexBox*>(c) != nullptr; } },
        { "ListBox", [](auto* c) { return dynamic_cast<Orvane::SVGListBox*>(c) != nullptr; } },
        { "PageSwitcher", [](auto* c) { return dynamic_cast<Orvane::SVGPageSwitcher*>(c) != nullptr; } },
    };
    for (const auto& [keyword, isRightClass] : keywords)
    {
        EXPECT_TRUE(manager.hasGenre(keyword)) << keyword;
        const auto component = manager.createComponentForGenre(keyword, nullptr);
        EXPECT_TRUE(isRightClass(component.get())) << keyword;
    }
}

TEST(FlexBoxSetUp, AnIdPlacingTheBoxSetsItsProperties)
{
    BoxView view;
    // The text before the first "::" becomes the component ID and the rest are name:value pairs.
    // The colour has _x23_ in the place of a # and comes out as 0xff112233.
    auto& box = view.place<SVGFlexBox>("tabMenu::genre:FlexBox::horizontal:true::wrap:false::spacing:10::vBars:false"
                                       "::hBars:false::scrollThumbColour:argb_x23_ff112233");
    EXPECT_EQ(box.getComponentID(), "tabMenu");
    const auto* viewed = box.getViewedComponent();
    EXPECT_TRUE(viewed->horizontal);
    EXPECT_EQ(viewed->spacing, 10);
    EXPECT_FALSE(box.viewport.isVerticalScrollBarShown()); // the id overrides the class default
    EXPECT_EQ(box.getNumCells(), 0);
    // The id never mentions autoIncIds, so this value is the default, and it is what numbers the
    // cells in later tests.
    EXPECT_EQ(box.SVGClass::properties["autoIncIds"], juce::var(true));
    EXPECT_EQ(box.findColour(juce::ScrollBar::thumbColourId), juce::Colour(0xff112233)); // for the bars inside
}

TEST(FlexBoxSetUp, TheTemplateSizesTheBoxAndItsCellsGroupMakesTheCells)
{
    BoxView view;
    std::shared_ptr<juce::XmlElement> document = parse(R"(
        <svg xmlns="http://www.w3.org/2000/svg" width="300" height="120" id="tabs::class:FlexBox::horizontal:true::vBars:false">
          <rect width="300" height="120" fill="#202020"/>
          <g id="cells">
            <g id="one::genre:Cell"><rect x="0" y="0" width="40" height="20"/></g>
            <g id="two::genre:Cell"><rect x="0" y="0" width="60" height="30"/></g>
            <g id="three::genre:Nowhere"><rect x="0" y="0" width="10" height="10"/></g>
          </g>
        </svg>)");
    // The document goes straight to the constructor, with no genre lookup, so the size and the
    // cells below can only come from this template.
    SVGFlexBox box(view.manager, document, nullptr);

    EXPECT_EQ(box.getBounds(), juce::Rectangle<int>(0, 0, 300, 120));
    // All three layers count, even the one with an unknown genre. A layer has its own picture to
    // fall back on, whereas a data element with an unknown genre makes no cell.
    ASSERT_EQ(box.getNumCells(), 3);
    EXPECT_EQ(box.SVGClass::properties["cellCount"], juce::var(3));
    EXPECT_NE(dynamic_cast<TestButton*>(box.getCell(0)), nullptr);
    EXPECT_NE(dynamic_cast<TestButton*>(box.getCell(1)), nullptr);
    EXPECT_NE(dynamic_cast<juce::Drawable*>(box.getCell(2)), nullptr); // no class: the layer's picture itself
    // The layers' sizes, laid out in a row; numbered, since "autoIncIds" is on.
    EXPECT_EQ(box.getCell(0)->getBounds(), juce::Rectangle<int>(0, 0, 40, 20));
    // With no spacing set, a cell starts where the one before it ends: the second at 40, the third
    // at 40 + 60 = 100.
    EXPECT_EQ(box.getCell(1)->getBounds(), juce::Rectangle<int>(40, 0, 60, 30));
    EXPECT_EQ(box.getCell(2)->getX(), 100);
    EXPECT_EQ(BoxView::layoutOrder(box), juce::StringArray({ "0", "1", "2" }));
}

// Starts each test with an empty, unregistered box whose scroll bars are off, so they take no room
// from the cells.
struct FlexBoxData : ::testing::Test
{
    BoxView view;
    // Members are initialised in the order of declaration and this one calls into view, so view
    // has to stay above it.
    SVGFlexBox& box = view.addBox("box", { { "vBars", false }, { "hBars", false } });
};

TEST_F(FlexBoxData, DataElementsBecomeCellsWithTheirProperties)
{
    box.setCellData(array({ BoxView::cell(40, 20), 7, BoxView::cell(40, 20, "Nowhere"),
                            object({ { "genre", "Cell" }, { "label", "second" }, { "size", array({ 50, 30 }) } }) }));

    ASSERT_EQ(box.getNumCells(), 2); // a number and an unknown genre make no cell
    EXPECT_EQ(box.SVGClass::properties["cellCount"], juce::var(2));
    auto* second = dynamic_cast<TestButton*>(box.getCell(1));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->get("label"), juce::var("second"));
    EXPECT_EQ(second->get("genre"), juce::var("Cell"));
    // The width comes from the first element of the "size" array, 50 by 30.
    EXPECT_EQ(second->getWidth(), 50);
    // IDs count the cells made and not the places in the array: this element is fourth in the data
    // but the second to become a cell, hence "1".
    EXPECT_EQ(second->getComponentID(), "1");
}

TEST_F(FlexBoxData, AnObjectWithCellsFillsLikeItsArrayAndOtherDataOnlyEmptiesTheBox)
{
    box.setCellData(
        object({ { "cells", array({ BoxView::cell(10, 10), BoxView::cell(10, 10), BoxView::cell(10, 10) }) } }));
    EXPECT_EQ(box.getNumCells(), 3);
    EXPECT_EQ(box.SVGClass::properties["cellCount"], juce::var(3));

    // A number is neither an array nor an object with "cells". The old cells go, but the property
    // is not written again, so only getNumCells gives the live count after this.
    box.setCellData(42);
    EXPECT_EQ(box.getNumCells(), 0);
    EXPECT_EQ(box.SVGClass::properties["cellCount"], juce::var(3)); // kept
}

TEST_F(FlexBoxData, CellDataComesFromThePropertyOrFromAResource)
{
    // Setting the property fills the box at once, with no separate call to setCellData.
    box.setProperty("cellData", array({ BoxView::cell(10, 10) }));
    EXPECT_EQ(box.getNumCells(), 1);

    // The resource's cells name themselves by "componentID" when numbering is off.
    box.setProperty("autoIncIds", false);
    box.setProperty("usePropertyForIDs", true);
    // A string is taken as the name of a resource to read the cells from. Both ID settings above
    // must be in place by now, because the cells are named as they are made.
    box.setProperty("cellData", "CellData.json");
    EXPECT_EQ(BoxView::layoutOrder(box), juce::StringArray({ "first", "second" }));

    LogCapture log;
    // The failure is found before anything is cleared. This differs from the plain number in the
    // test above, which empties the box.
    box.setProperty("cellData", "Missing.json");
    EXPECT_TRUE(log.contains("Error: attempting to populate a container with nonexistent stream"));
    EXPECT_EQ(box.getNumCells(), 2); // left as they were
}

TEST_F(FlexBoxData, CellsJoinTheControlTreeUnderTheBoxsURL)
{
    // The box joins the tree while it is still empty, so the cells made afterwards must be
    // registered by the box itself.
    view.registerAll();
    box.setCellData(array({ BoxView::cell(10, 10), BoxView::cell(10, 10) }));
    // getChildWithProperty gives an invalid tree when nothing matches, so isValid tells whether
    // the URL is known.
    const auto registered = [this](const juce::String& url) {
        return view.tree->registry.getChildWithProperty("absoluteURL", url).isValid();
    };
    EXPECT_TRUE(registered("/V/box/0"));
    EXPECT_TRUE(registered("/V/box/1"));

    // An appended cell is numbered after the others rather than taking the first one's URL.
    auto* extra = new TestButton(view.manager, nullptr, nullptr);
    // Two cells are there already, with the IDs 0 and 1, so the next one gets "2" and its URL ends
    // the same way.
    box.addCell(extra);
    EXPECT_EQ(extra->getComponentID(), "2");
    EXPECT_EQ(extra->get("absoluteURL"), juce::var("/V/box/2"));

    // Components the application wires itself stay out of the tree.
    box.setAutoRegisterCells(false);
    auto* own = new TestButton(view.manager, nullptr, nullptr);
    box.setCellComponents({ own });
    // A void property means that registration never wrote a URL to this cell.
    EXPECT_TRUE(own->get("absoluteURL").isVoid());
}

TEST_F(FlexBoxData, ResizeToFitContentGivesTheBoxItsContentsSize)
{
    box.setProperty("resizeToFitContent", true);
    // Smaller than the content in both directions, so the box has to grow to reach the sizes
    // expected below.
    box.setSize(50, 50);
    box.setCellData(array({ BoxView::cell(100, 30), BoxView::cell(100, 30), BoxView::cell(100, 30) }));
    // The cells form a column: the width is that of one cell, 100, and the height is 3 * 30 = 90.
    EXPECT_EQ(box.getWidth(), 100);
    EXPECT_EQ(box.getHeight(), 90);
    EXPECT_EQ(box.viewport.getBounds(), juce::Rectangle<int>(0, 0, 100, 90));

    // Not while scrolling is allowed.
    box.setProperty("vScroll", true);
    // This cell alone would fit a height of 30, so a box that stays at 90 shows that no fitting
    // took place.
    box.setCellData(array({ BoxView::cell(100, 30) }));
    EXPECT_EQ(box.getHeight(), 90);
}

TEST_F(FlexBoxData, AWrappingRowThatFitsItsContentKeepsItsWidth)
{
    // The row's content is as wide as the box less its scroll bar: fitting the box to it must not start a
    // chain of layouts that narrows the box to nothing.
    box.setProperty("horizontal", true);
    box.setProperty("wrap", true);
    box.setProperty("spacing", 10);
    box.setProperty("vBars", true);
    box.setProperty("resizeToFitContent", true);
    box.setCellData(array({ BoxView::cell(80, 20), BoxView::cell(80, 20), BoxView::cell(80, 20) }));
    box.setSize(300, 200);

    // Read from the viewport and not written as a number, since the default thickness comes from
    // the look and feel.
    const int bar = box.viewport.getScrollBarThickness();
    EXPECT_EQ(box.getWidth(), 300 - bar);
    // Each step along the row is a cell and the spacing, 80 + 10, so the third cell starts at 180.
    // On a second row it would be at x 0 and further down.
    EXPECT_EQ(box.getCell(2)->getPosition(), juce::Point<int>(180, 0)); // still one row
}

// Ten cells of 100 by 50 in a box of 100 by 100: the content is 500 high, so the view can scroll
// down by at most 500 - 100 = 400.
struct FlexBoxScrolling : ::testing::Test
{
    // The members below are initialised before this body runs, so box is ready for use here.
    FlexBoxScrolling()
    {
        box.setSize(100, 100);
        juce::Array<juce::var> cells;
        for (int i = 0; i < 10; ++i)
            cells.add(BoxView::cell(100, 50));
        box.setCellData(cells);
        view.registerAll();
    }

    BoxView view;
    SVGFlexBox& box = view.addBox("box", { { "vBars", false }, { "hBars", false } });
};

TEST_F(FlexBoxScrolling, ViewPosEndsOnePixelBelowTheRequestedPosition)
{
    // One pixel is added to y: 120 becomes 121, and the empty array further down counts as 0, 0
    // and ends at 1. The cells are as wide as the viewport, so x has no room to move.
    box.setProperty("viewPos", array({ 0, 120 }));
    EXPECT_EQ(box.viewport.getViewPosition(), juce::Point<int>(0, 121));
    box.setProperty("viewPos", array({}));
    EXPECT_EQ(box.viewport.getViewPosition(), juce::Point<int>(0, 1)); // missing elements count 0
}

TEST_F(FlexBoxScrolling, SendPosSendsEveryMoveButTheFirstFromTheTop)
{
    // Must exist before the moves below, as it can only collect commands sent while it is there.
    CommandLog commands(*view.tree, "sendPos");
    box.setProperty("cmd", "sendPos");
    // This move leaves y 0 and sends nothing. The next one starts at 40 and is sent with the new
    // position as text.
    box.viewport.setViewPosition(0, 40);
    EXPECT_TRUE(commands.values.isEmpty());
    box.viewport.setViewPosition(0, 80);
    EXPECT_EQ(commands.values, juce::StringArray({ "[0, 80]" }));
    EXPECT_EQ(commands.broadcaster->url, "/V/box");

    box.viewport.setViewPosition(0, 80); // no move
    EXPECT_EQ(commands.values.size(), 1);
}

TEST_F(FlexBoxScrolling, ScrollToCellJumpsOrSlides)
{
    // A duration of zero jumps at once. Two cells of 50 lie before cell 2, which gives 100; cell 4
    // gives 200 in the same way.
    box.scrollToCell(2, 0.0f);
    EXPECT_EQ(box.viewport.getViewPosition(), juce::Point<int>(0, 100));
    box.setProperty("scrollCellID", 4);
    EXPECT_EQ(box.viewport.getViewPosition(), juce::Point<int>(0, 200));
    box.setProperty("scrollCellID", 40); // no such cell
    EXPECT_EQ(box.viewport.getViewPosition(), juce::Point<int>(0, 200));
    // The end is the content's height less the viewport's, 500 - 100 = 400.
    box.scrollToEnd();
    EXPECT_EQ(box.viewport.getViewPosition(), juce::Point<int>(0, 400));

    // Sliding moves the viewed component by the heights of the cells before, spacing left out.
    box.setProperty("spacing", 5);
    // The target is 3 * 50 = 150, seen as y -150 on the viewed component. Counting the spacing
    // would give 165.
    box.scrollToCell(3, 0.3f);
    auto* viewed = box.getViewedComponent();
    // Right after the call the slide has not arrived; a jump would already be at -150.
    EXPECT_NE(viewed->getY(), -150);
    // The slide needs a running message loop to advance. Short turns of 50 ms end the wait soon
    // after arrival, and 3000 ms caps it if the target is never reached.
    for (int waited = 0; waited < 3000 && viewed->getY() != -150; waited += 50)
        Orvane::Testing::runMessageLoopFor(50);
    EXPECT_EQ(viewed->getY(), -150);
}

TEST(FlexBoxFrame, EightPiecesAreFittedAroundTheViewport)
{
    BoxView view;
    auto& box = view.addBox("box", { { "vBars", false }, { "hBars", false } });
    box.setSize(200, 100);
    const auto piece = parse(
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10" fill="#ff0000"/></svg>)");
    juce::Array<juce::Component*> pieces;
    for (int i = 0; i < 8; ++i)
        pieces.add(view.manager.createDrawable(*piece).release());
    // All the numbers below are worked out from pieces of 10 by 10, so the test stops here if they
    // have another size.
    ASSERT_EQ(pieces[0]->getBounds(), juce::Rectangle<int>(0, 0, 10, 10));
    box.setBorderComponents(pieces);

    const auto check = [&] {
        // Top left, top right, bottom left, bottom right. The far corners sit at the box's size
        // less the piece, 200 - 10 = 190 and 100 - 10 = 90, except that the last is one pixel
        // higher, at 89.
        const juce::Point<int> corners[] = { { 0, 0 }, { 190, 0 }, { 0, 90 }, { 190, 89 } };
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(pieces[i]->getPosition(), corners[i]) << "corner " << i;
        // Top, left, right, bottom. Each edge overlaps the corners at its ends by one pixel: the
        // top one runs from 9 to 191, while its corners end at 10 and start at 190.
        const juce::Rectangle<int> edges[] = {
            { 9, 0, 182, 11 }, { 0, 9, 11, 82 }, { 189, 9, 11, 81 }, { 9, 89, 182, 10 }
        };
        // getBoundsInParent takes a component's transform into account, so this measures the
        // stretched piece as it appears in the box.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(pieces[4 + i]->getBoundsInParent(), edges[i]) << "edge " << i;
        EXPECT_EQ(box.borderLeft, 10);
        EXPECT_EQ(box.borderTop, 10);
        EXPECT_EQ(box.borderRight, 10);
        EXPECT_EQ(box.borderBottom, 10);
    };
    check();

    // Every later layout starts from the pieces' own sizes again.
    box.setSize(300, 150);
    // Back at the first size, the same numbers must come out. Stretching pieces that were already
    // stretched would let the error grow with each resize.
    box.setSize(200, 100);
    check();
    // The viewport gets what the borders leave: 200 - 10 - 10 = 180 wide and 100 - 10 - 10 = 80
    // high.
    EXPECT_EQ(box.viewport.getBounds(), juce::Rectangle<int>(10, 10, 180, 80));
}

TEST(FlexBoxFrame, AFrameOfAnotherCountIsShownButNotPlaced)
{
    BoxView view;
    auto& box = view.addBox("box", { { "vBars", false }, { "hBars", false } });
    box.setSize(200, 100);
    juce::Array<juce::Component*> pieces;
    // One piece short of the eight that a full frame has.
    for (int i = 0; i < 7; ++i)
    {
        pieces.add(new juce::Component());
        pieces.getLast()->setBounds(3, 4, 10, 10);
    }
    box.setBorderComponents(pieces);
    // A new width forces another layout with the pieces in place, so the checks below cover that
    // layout as well.
    box.setSize(210, 100);
    EXPECT_TRUE(pieces[6]->isVisible());
    EXPECT_EQ(pieces[6]->getParentComponent(), &box);
    // As part of a full frame this piece would be moved to the top right corner; here it keeps the
    // position it came with.
    EXPECT_EQ(pieces[1]->getPosition(), juce::Point<int>(3, 4));
    EXPECT_EQ(box.viewport.getBounds(), juce::Rectangle<int>(0, 0, 210, 100));
}

TEST(FlexBoxAccessibility, TheDescriptionGoesToTheScrollBarsAndTheBoxLeavesTheTree)
{
    BoxView view;
    auto& box = view.addBox("box");
    // The bars' texts are the description followed by a fixed ending. With an empty description
    // the space that joins them stays, hence the leading space below.
    box.setAccessibleDescription({});
    EXPECT_FALSE(box.isAccessible());
    EXPECT_FALSE(box.viewport.isAccessible());
    EXPECT_FALSE(box.getViewedComponent()->isAccessible());
    EXPECT_EQ(box.viewport.getDescription(), "");
    EXPECT_EQ(box.viewport.getVerticalScrollBar().getDescription(), " vertical scrollbar");
    EXPECT_EQ(box.viewport.getHorizontalScrollBar().getDescription(), " horizontal scrollbar");

    // A second call replaces the earlier text and does not add to it.
    box.setAccessibleDescription("Sort");
    EXPECT_EQ(box.viewport.getVerticalScrollBar().getDescription(), "Sort vertical scrollbar");
}
} // namespace
