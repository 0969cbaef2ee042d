#include "orvane/instrument/ZarnGrid.h"

#include "orvane/instrument/tests/ZarnGridFixtures.h"
#include "orvane/instrument/tests/support/WidgetClassRegistration.h"
#include "orvane/svg/tests/support/ControlView.h"
#include "orvane/svg/SVGDocument.h"
#include "orvane/svg/tests/support/GuiTest.h"
#include "orvane/widgets/SVGButton.h"

#include <gtest/gtest.h>

#include "testsupport/Xdotool.h"

#include <functional>
#include <string>
#include <thread>
#include <vector>

// The Zarn grid: rows built from the row genre, one selection per column written back as "zarnState", lines
// and whole rows by modifier clicks, row colours, the keyboard colouring and the held-key highlight.
namespace
{
using Orvane::SVGButton;
using Orvane::ZarnGrid;
using Orvane::Testing::array;
using Orvane::Testing::runMessageLoopFor;

// A grid whose clicks see the modifier keys the test holds.
struct ClickableGrid : ZarnGrid
{
    using ZarnGrid::ZarnGrid;
    // Set by click() before each click and kept until the next one.
    juce::ModifierKeys held;
    // Replaces the grid's own reading of the modifiers, so the outcome doesn't depend on the keys
    // held on the machine running the tests.
    juce::ModifierKeys readModifiers() const override { return held; }
};

// Carried by the buttons of a column while one of its rows is selected and no colourArray has been
// given.
const juce::String rowColour{ "argb#ff00e1b2" };
// Carried by all buttons of a column whose last selected cell was switched off.
const juce::String noSelection{ "argb#1affffff" };
// Replaces the row colour in a whole column while a key of its zone is held.
const juce::String heldColour{ "argb#ffbdccd4" };

struct ZarnGridTest : ::testing::Test
{
    // The default argument lets TEST_F construct the fixture without arguments, while a derived
    // fixture can ask for wider rows.
    explicit ZarnGridTest(int buttonsPerRow = 4)
    {
        Orvane::Testing::registerWidgetClasses(
            manager, { Orvane::Testing::zarnStepButtonGenre, Orvane::Testing::zarnRowIconGenre });
        // The row document names the step button and icon genres, so all three are in the manager
        // before a grid is made.
        manager.registerGenres(Orvane::Testing::zarnGridRowGenre(buttonsPerRow));
    }

    // Properties travel in the placing ID after "::", as in "grid::numRows:3". The grid outlives
    // the placing element, which is destroyed when this method returns.
    std::unique_ptr<ClickableGrid> makeGrid(const juce::String& placingID = "grid")
    {
        const auto placing = juce::parseXML("<g id=\"" + placingID + "\"/>");
        auto grid = std::make_unique<ClickableGrid>(manager, nullptr, placing.get());
        grid->setComponentID("grid");
        grid->setSize(300, grid->getHeight());
        return grid;
    }

    // The selection entry of one column, as JSON.
    static juce::String entry(const ZarnGrid& grid, int column)
    {
        // Entry 0 of the state is unused, so column 2 is read from element 3. The SVGClass
        // qualifier picks the property tree, since juce::Component has a member of the same name.
        return juce::JSON::toString(grid.SVGClass::properties["zarnState"][column + 1], true);
    }

    // A missing button ends only this helper, not the calling test, because a fatal gtest
    // assertion just returns from its own function.
    static void click(ClickableGrid& grid, int row, int column, juce::ModifierKeys modifiers = {})
    {
        auto* button = grid.getButton(row, column);
        ASSERT_NE(button, nullptr) << row << "," << column;
        grid.held = modifiers;
        // triggerClick only posts a message; the button toggles and the grid reacts while the loop
        // below runs. Without that pause the caller would still see the old state.
        button->triggerClick();
        runMessageLoopFor(30);
    }

    // The rows whose button of the column is on.
    static juce::Array<int> onRows(const ZarnGrid& grid, int column)
    {
        // Read from the buttons in ascending row order, independently of "zarnState", so a test
        // can check that both agree.
        juce::Array<int> rows;
        for (int r = 0; r < grid.rows; ++r)
            if (grid.getButton(r, column)->getToggleState())
                rows.add(r);
        return rows;
    }

    // Gives an empty string for a button that has not been coloured yet, since a missing property
    // is void.
    static juce::String buttonColour(const ZarnGrid& grid, int row, int column)
    {
        return grid.getButton(row, column)->SVGClass::properties["buttonColour"].toString();
    }

    // Outlives the grids, which are locals of the test bodies and hold on to this manager's
    // genres.
    Orvane::SVGManager manager;
};

TEST_F(ZarnGridTest, RowCountFollowsNumRowsUpTo64)
{
    struct Case
    {
        const char* placingID;
        int rows;
    };
    // No numRows gives 16 rows, 100 is capped at 64, and an explicit 0 means an empty grid rather
    // than the default.
    for (const auto& c : { Case{ "grid", 16 }, Case{ "grid::numRows:100", 64 }, Case{ "grid::numRows:0", 0 } })
    {
        SCOPED_TRACE(c.placingID);
        const auto grid = makeGrid(c.placingID);
        EXPECT_EQ(grid->rows, c.rows);
        EXPECT_EQ(grid->getNumCells(), c.rows);
        const auto* cellData = grid->SVGClass::properties["cellData"].getArray();
        ASSERT_NE(cellData, nullptr);
        EXPECT_EQ(cellData->size(), c.rows);
        // A fresh selection state: one [-1] entry per column, plus the unused entry 0.
        const auto* state = grid->SVGClass::properties["zarnState"].getArray();
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->size(), grid->columns + 1);
        // Holds for the grid without rows too: the column entries do not depend on there being any
        // cells.
        EXPECT_EQ(entry(*grid, 0), "[-1]");
    }
}

TEST_F(ZarnGridTest, RowZeroIsTheLastCellAndCarriesNumberOne)
{
    const auto grid = makeGrid("grid::numRows:3::gridName:Strings");
    ASSERT_EQ(grid->getNumCells(), 3);
    auto* rowZero = dynamic_cast<Orvane::SVGClass*>(grid->getCell(2));
    ASSERT_NE(rowZero, nullptr);
    EXPECT_EQ(grid->getRowCell(0), grid->getCell(2));
    EXPECT_EQ(rowZero->properties["info"].toString(), "Zarn 1 - Strings");
    const auto* targets = rowZero->properties["targets"].getArray();
    ASSERT_NE(targets, nullptr);
    // Four leading targets are followed by sixteen button targets, although these rows have only
    // four buttons. Index 19 is therefore 4 + 15, the sixteenth button.
    ASSERT_EQ(targets->size(), 4 + 16);
    EXPECT_EQ(juce::JSON::toString((*targets)[0], true),
              R"({"target": "rowNumberLabel", "property": "value", "value": 1})");
    EXPECT_EQ((*targets)[19]["target"].toString(), "zarnRowButton16");
    // The row's step buttons took its row id through the targets.
    EXPECT_EQ(grid->getButton(0, 3)->SVGClass::properties["zarnId"], juce::var(1));
    // The id is the row plus one, so row 2 carries 3.
    EXPECT_EQ(grid->getButton(2, 0)->SVGClass::properties["zarnId"], juce::var(3));
    EXPECT_EQ(grid->rowHeight, 12);
    EXPECT_EQ(grid->columns, 4);
}

TEST_F(ZarnGridTest, RowIconsGoToEachRowsIcon)
{
    const auto grid = makeGrid("grid::numRows:3");
    // Element k names the icon of row k, counted from row 0 and not from the first cell.
    grid->setProperty("zarnRowIcon", array({ "cello", "violin" }));
    const auto icon = [&grid](int row) {
        return dynamic_cast<Orvane::SVGClass*>(grid->getRowCell(row)->findChildWithID("zarnRowIcon"))
            ->properties["icon"];
    };
    EXPECT_EQ(icon(0), juce::var("cello"));
    EXPECT_EQ(icon(1), juce::var("violin"));
    EXPECT_TRUE(icon(2).isVoid()); // no element for it
}

// Rows of twenty buttons, four more than the grid takes.
struct WideRowGrid : ZarnGridTest
{
    WideRowGrid() : ZarnGridTest(20) {}
};

TEST_F(WideRowGrid, OnlyTheFirstSixteenButtonsOfARowAreTaken)
{
    const auto grid = makeGrid("grid::numRows:2");
    // Twenty buttons and the icon: the surplus buttons do exist in the cell, they are just not
    // taken by the grid.
    ASSERT_GT(grid->getRowCell(0)->getNumChildComponents(), 20);
    EXPECT_EQ(grid->columns, 16);
    EXPECT_EQ(grid->buttonPlaces.size(), 2 * 16);
    EXPECT_EQ(grid->getButton(0, 15)->getComponentID(), "zarnRowButton16");
    auto* seventeenth = dynamic_cast<SVGButton*>(grid->getRowCell(0)->findChildWithID("zarnRowButton17"));
    ASSERT_NE(seventeenth, nullptr);
    EXPECT_FALSE(grid->buttonPlaces.contains(seventeenth));
    // A click on it is not the grid's business.
    seventeenth->triggerClick();
    runMessageLoopFor(30);
    // Sixteen columns plus the unused entry 0.
    EXPECT_EQ(grid->SVGClass::properties["zarnState"].getArray()->size(), 17);
    EXPECT_EQ(entry(*grid, 15), "[-1]");
}

TEST_F(ZarnGridTest, OneRowPerColumnIsWrittenToTheState)
{
    auto grid = makeGrid();
    click(*grid, 5, 2);
    // Row r sits at element r + 1, so row 5 makes an entry of seven elements with the 1 at index
    // 6.
    EXPECT_EQ(entry(*grid, 2), "[0, 0, 0, 0, 0, 0, 1]");
    EXPECT_EQ(onRows(*grid, 2), juce::Array<int>{ 5 });

    click(*grid, 1, 2);
    // The entry keeps its seven elements when the selection moves to a lower row; only the 1
    // moves, to index 2.
    EXPECT_EQ(entry(*grid, 2), "[0, 0, 1, 0, 0, 0, 0]");
    EXPECT_EQ(onRows(*grid, 2), juce::Array<int>{ 1 });
    EXPECT_EQ(entry(*grid, 1), "[-1]"); // other columns untouched

    // Switching the selected cell off: its element goes to 0, the column shows "no selection".
    click(*grid, 1, 2);
    // A column that was switched off holds zeros, not the [-1] of a fresh one. Both mean that no
    // row is selected.
    EXPECT_EQ(entry(*grid, 2), "[0, 0, 0, 0, 0, 0, 0]");
    EXPECT_TRUE(onRows(*grid, 2).isEmpty());
    for (int r = 0; r < grid->rows; ++r)
        EXPECT_EQ(buttonColour(*grid, r, 2), noSelection) << r;
}

TEST_F(ZarnGridTest, EveryNotifiedChangeReachesTheTreesListeners)
{
    auto grid = makeGrid();
    juce::StringArray heard;
    struct Listener : juce::ValueTree::Listener
    {
        explicit Listener(juce::StringArray& into) : seen(into) {}
        void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& key) override
        {
            // Keeps only column 0's entry, as it stands at the moment of the notification. A
            // ValueTree stays silent when the new value equals the old one, so a state array
            // edited in place would go unheard here.
            if (key.toString() == "zarnState")
                seen.add(juce::JSON::toString(tree[key][1], true));
        }
        juce::StringArray& seen;
    } listener(heard);
    grid->SVGClass::properties.addListener(&listener);
    click(*grid, 2, 0);
    click(*grid, 3, 0);
    click(*grid, 3, 0);
    // The listener is a local that is destroyed before the grid, so it must leave the tree first.
    grid->SVGClass::properties.removeListener(&listener);
    // One notification per click: row 2 selected, the selection moved to row 3, then row 3
    // switched off.
    EXPECT_EQ(heard, juce::StringArray({ "[0, 0, 0, 1]", "[0, 0, 0, 0, 1]", "[0, 0, 0, 0, 0]" }));
}

TEST_F(ZarnGridTest, ShiftClickDrawsALineFromTheAnchor)
{
    auto grid = makeGrid();
    click(*grid, 0, 0);              // the anchor
    // Puts a 1 at element 4 of column 1, which the line has to turn back into 0.
    grid->setCell(3, 1, true, true); // to be cleared by the line
    click(*grid, 4, 2, juce::ModifierKeys::shiftModifier);

    EXPECT_TRUE(grid->shiftHeld);
    EXPECT_EQ(onRows(*grid, 0), juce::Array<int>{ 0 });
    // The line runs from row 0 in column 0 to row 4 in column 2, so column 1, half way, gets row
    // 2.
    EXPECT_EQ(onRows(*grid, 1), juce::Array<int>{ 2 });
    EXPECT_EQ(onRows(*grid, 2), juce::Array<int>{ 4 });
    EXPECT_EQ(entry(*grid, 1), "[0, 0, 0, 1, 0]");
    EXPECT_EQ(entry(*grid, 2), "[0, 0, 0, 0, 0, 1]");
    EXPECT_EQ(grid->lastRow, 0); // the anchor stays
    EXPECT_EQ(grid->lastColumn, 0);
}

TEST_F(ZarnGridTest, ShiftClickInTheAnchorsColumnIsUndone)
{
    auto grid = makeGrid();
    click(*grid, 0, 0);
    // The whole state is compared, so even trailing zeros added by the undone click would show.
    // Row 0 alone gives the entry [0, 1].
    const auto before = juce::JSON::toString(grid->SVGClass::properties["zarnState"], true);
    click(*grid, 3, 0, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ(onRows(*grid, 0), juce::Array<int>{ 0 });
    EXPECT_EQ(juce::JSON::toString(grid->SVGClass::properties["zarnState"], true), before);
}

TEST_F(ZarnGridTest, CtrlClickSetsTheWholeRow)
{
    auto grid = makeGrid();
    click(*grid, 6, 1, juce::ModifierKeys::ctrlModifier);
    EXPECT_TRUE(grid->controlHeld);
    // JUCE gives the command flag the value of Ctrl on Windows and Linux but a separate one on
    // macOS, so this line depends on the platform.
    EXPECT_TRUE(grid->commandHeld); // Ctrl is this platform's command key
    for (int c = 0; c < grid->columns; ++c)
    {
        EXPECT_EQ(onRows(*grid, c), juce::Array<int>{ 6 }) << c;
        EXPECT_EQ(entry(*grid, c), "[0, 0, 0, 0, 0, 0, 0, 1]") << c;
    }
    // Unlike a shift click, a ctrl click moves the anchor to the clicked cell.
    EXPECT_EQ(grid->lastRow, 6);
    EXPECT_EQ(grid->lastColumn, 1);
}

TEST_F(ZarnGridTest, AGivenStateSelectsItsRowsWithoutWritingBack)
{
    auto grid = makeGrid();
    // Column 0 gets row 2 from element 3, column 1 has no selection, and the string in column 2's
    // place must not stop column 3 from being read.
    const auto given = array({ 0, array({ 0, 0, 0, 1 }), array({ -1 }), "not an entry", array({ 0, 0, 1, 1 }) });
    grid->setProperty("zarnState", given);
    EXPECT_EQ(onRows(*grid, 0), juce::Array<int>{ 2 });
    EXPECT_TRUE(onRows(*grid, 1).isEmpty());
    EXPECT_EQ(onRows(*grid, 3), juce::Array<int>{ 1 }); // the first true element
    EXPECT_EQ(juce::JSON::toString(grid->SVGClass::properties["zarnState"], true), juce::JSON::toString(given, true));

    // The next click starts from the given state, whose arrays the caller's value keeps unchanged.
    click(*grid, 0, 0);
    EXPECT_EQ(entry(*grid, 0), "[0, 1, 0, 0]");
    // Copies of a juce::var share one array, so the grid has to duplicate an entry before changing
    // it; otherwise the click would show up here.
    EXPECT_EQ(juce::JSON::toString(given[1], true), "[0, 0, 0, 1]");
}

TEST_F(ZarnGridTest, ColourArraySetsRowColoursUpToEachEnd)
{
    struct Case
    {
        juce::var pairs;
        const char* fromFour; // rows 4 and up
    };
    // Each colour is followed by the row where it stops, that row excluded: 4 covers rows 0 to 3,
    // and -1 runs to the last row. In the second case the end 2 lies before the start 4, so the
    // pair colours nothing and rows 4 and up keep the default.
    const Case cases[] = { { array({ "argb#ffaa0000", 4, "argb#ff0000bb", -1 }), "argb#ff0000bb" },
                           { array({ "argb#ffaa0000", 4, "argb#ff0000bb", 2 }), "argb#ff00e1b2" } };
    for (const auto& c : cases)
    {
        auto grid = makeGrid();
        grid->setProperty("colourArray", c.pairs);
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(grid->getRowColour(r), "argb#ffaa0000") << r;
        for (int r = 4; r < grid->rows; ++r)
            EXPECT_EQ(grid->getRowColour(r), c.fromFour) << r;
        // Buttons take the colours when their column is restored.
        EXPECT_EQ(buttonColour(*grid, 5, 1), "");
        // One click in row 0 recolours the whole column, as the check of row 5 shows.
        click(*grid, 0, 1);
        EXPECT_EQ(buttonColour(*grid, 0, 1), "argb#ffaa0000");
        EXPECT_EQ(buttonColour(*grid, 5, 1), c.fromFour);
    }
}

// One element per MIDI key, holding the column number counted from 1, or 0 for no zone. Both ends
// of a zone are included, and a later zone overwrites an earlier one where they overlap.
juce::var ranges(std::initializer_list<std::tuple<int, int, int>> zones)
{
    juce::Array<juce::var> keys;
    for (int k = 0; k < 128; ++k)
        keys.add(0);
    for (const auto& [first, last, zone] : zones)
        for (int k = first; k <= last; ++k)
            keys.set(k, zone);
    return keys;
}

TEST_F(ZarnGridTest, ColourKeysColourEachZoneByItsColumn)
{
    auto grid = makeGrid();
    grid->setProperty("zarnRanges", ranges({ { 36, 47, 1 }, { 48, 59, 2 }, { 120, 127, 3 } }));
    click(*grid, 0, 0);
    // Triples of first key, last key and colour. Column 0 has row 0 selected, so zone 1 shows that
    // row's colour with alpha 6d in place of ff; the other columns have no selection and stay
    // transparent. Zone 3 ends at key 127, so a zone reaching the end of the list must be closed
    // too.
    EXPECT_EQ(juce::JSON::toString(grid->SVGClass::properties["colourKeys"], true),
              R"([36, 47, "argb#6d00e1b2", 48, 59, "argb#00000000", 120, 127, "argb#00000000"])");
}

TEST_F(ZarnGridTest, ColumnsLeftOutOfTheEnabledListLoseSelectionAndClicks)
{
    auto grid = makeGrid();
    click(*grid, 2, 1);
    click(*grid, 3, 0);
    // The list holds column numbers counted from 1, so columns 0 and 2 stay enabled while 1 and 3
    // are switched off.
    grid->setProperty("zarnEnabledColumns", array({ 1, 3 }));
    EXPECT_EQ(entry(*grid, 1), "[0, 0, 0, 0]");
    EXPECT_TRUE(onRows(*grid, 1).isEmpty());
    EXPECT_EQ(onRows(*grid, 0), juce::Array<int>{ 3 }); // column number 1 stays
    EXPECT_EQ(grid->getButton(0, 1)->SVGClass::properties["enable"], juce::var(false));
    // Selecting directly, without a click, is refused as well.
    grid->setCell(4, 1, true, true);
    EXPECT_TRUE(onRows(*grid, 1).isEmpty());
    EXPECT_EQ(entry(*grid, 1), "[0, 0, 0, 0]");
}

TEST_F(ZarnGridTest, AllowedCellsDisableTheRestWhenAColumnIsRestored)
{
    auto grid = makeGrid();
    ZarnGrid::AllowedCells allowed;
    allowed[1].set(1).set(2); // rows 0 and 1 of column number 1
    grid->setAllowedCells(allowed);
    EXPECT_EQ(grid->getButton(5, 0)->SVGClass::properties["enable"], juce::var(true)); // not applied yet
    // Restoring after this click applies the sets to the other columns too, which is why column 1
    // is checked below.
    click(*grid, 0, 0);
    EXPECT_EQ(grid->getButton(1, 0)->SVGClass::properties["enable"], juce::var(true));
    EXPECT_EQ(grid->getButton(2, 0)->SVGClass::properties["enable"], juce::var(false));
    EXPECT_EQ(grid->getButton(0, 1)->SVGClass::properties["enable"], juce::var(false)); // column without a set
}

TEST_F(ZarnGridTest, AHeldKeyLightsTheSelectedColumnOfItsZone)
{
    auto keyboard = std::make_shared<juce::MidiKeyboardState>();
    auto states = std::make_shared<Orvane::SVGControlTree::KeyboardStates>();
    states->set("main", keyboard);
    Orvane::SVGControlTree::Ptr tree(new Orvane::SVGControlTree(&manager, states));
    Orvane::Testing::ViewRootComponent view;
    view.setComponentID("V");

    // Declared after the view, so the grid is destroyed first and takes itself out of its parent;
    // addAndMakeVisible does not take ownership.
    auto grid = makeGrid();
    view.addAndMakeVisible(*grid);
    grid->setProperty("zarnRanges", ranges({ { 36, 47, 1 }, { 48, 59, 2 } }));
    grid->setProperty("keyboard", "main");
    tree->registerComponentTree(&view);
    // The property only names the keyboard; by now the grid must hold the very state object the
    // map knows as "main".
    ASSERT_EQ(grid->keyboardState, keyboard);

    // Key 40 lies in zone 1, keys 36 to 47, and so belongs to column 0. The join makes sure the
    // note has been played before the message loop runs.
    const auto fromAnotherThread = [&keyboard](bool on) {
        std::thread feeder([&keyboard, on] {
            if (on)
                keyboard->noteOn(1, 40, 1.0f);
            else
                keyboard->noteOff(1, 40, 0.0f);
        });
        feeder.join();
        runMessageLoopFor(150);
    };
    // The key reaches the grid through the message thread: a loaded machine may take longer than the pause above.
    const auto settles = [](const std::function<bool()>& condition) {
        for (int waited = 0; waited < 5000 && !condition(); waited += 10)
            runMessageLoopFor(10);
        return condition();
    };
    // True only if every row of the column has both the colour and the highlight, so a
    // half-updated column does not pass.
    const auto columnShows = [&grid](int column, const juce::String& colour, bool highlight) {
        for (int r = 0; r < grid->rows; ++r)
        {
            const auto& properties = grid->getButton(r, column)->SVGClass::properties;
            if (properties["buttonColour"].toString() != colour
                || Orvane::varToBool(properties["showHighlight"]) != highlight)
                return false;
        }
        return true;
    };

    fromAnotherThread(true); // nothing selected in column 0: nothing lights
    // Waiting for something not to happen has no end condition, so this check relies on the pause
    // alone.
    EXPECT_FALSE(columnShows(0, heldColour, true));
    fromAnotherThread(false);

    // Both columns get a selection, so that only the zone of the held key can decide which one
    // lights.
    click(*grid, 2, 0);
    click(*grid, 5, 1);
    fromAnotherThread(true);
    EXPECT_TRUE(settles([&] { return columnShows(0, heldColour, true); }));
    EXPECT_EQ(buttonColour(*grid, 5, 1), rowColour); // zone 2 holds no key

    fromAnotherThread(false);
    EXPECT_TRUE(settles([&] { return columnShows(0, rowColour, false); }));
    EXPECT_EQ(onRows(*grid, 0), juce::Array<int>{ 2 });
}
} // namespace

namespace
{
// xdotool on the test display, the window taking each event before the next.
bool xdotool(const std::vector<std::string>& arguments)
{
    return testsupport::xdotool(arguments, [] { runMessageLoopFor(80); });
}

TEST_F(ZarnGridTest, ARealShiftClickIsReadFromTheKeyboard)
{
    Orvane::Testing::ViewRootComponent view;
    view.setSize(300, 300);
    // A plain ZarnGrid, so that its own reading of the modifiers is what gets tested.
    auto grid = std::make_unique<ZarnGrid>(manager, nullptr, nullptr);
    grid->setBounds(0, 0, 300, 100); // lays the rows out
    grid->fitHeightToContent();
    // Row 0 is the last cell, so the end of the list has to be in view for the mouse to reach it.
    grid->scrollToEnd();
    view.addAndMakeVisible(*grid);
    view.addToDesktop(0);
    view.setVisible(true);
    runMessageLoopFor(150); // until the window is mapped

    const auto press = [&grid](int row, int column) {
        const auto centre = grid->getButton(row, column)->getScreenBounds().getCentre();
        return xdotool({ "mousemove", std::to_string(centre.x), std::to_string(centre.y) })
               && xdotool({ "click", "1" });
    };
    // The first press also sets the anchor for the line below, so nothing can be tested without
    // it.
    if (!press(0, 0))
        GTEST_SKIP() << "xdotool is not installed";
    ASSERT_EQ(onRows(*grid, 0), juce::Array<int>{ 0 });
    ASSERT_FALSE(grid->shiftHeld);

    xdotool({ "keydown", "shift" });
    press(4, 2);
    // Released before the checks, so that shift is not left down on the display. shiftHeld still
    // reports true because it stems from the click.
    xdotool({ "keyup", "shift" });
    EXPECT_TRUE(grid->shiftHeld);
    EXPECT_EQ(onRows(*grid, 1), juce::Array<int>{ 2 });
    EXPECT_EQ(onRows(*grid, 2), juce::Array<int>{ 4 });
}
} // namespace
