/*
 * Clicks the cells of a step row and compares the pattern text, the lit cells and the anchor kept
 * in lastIndex. Text and cells run in opposite directions: the last digit is step 0, which is the
 * leftmost cell. The modifier tests set the state and anchor first and then click, because the
 * outcome depends on both. The tests that go through several cases build a new view for each, so
 * no pattern carries over.
 */
#include "orvane/instrument/StepSequencerRow.h"

#include "orvane/instrument/tests/StepSequencerRowFixture.h"
#include "orvane/instrument/tests/support/InstrumentTestSupport.h"
#include "orvane/svg/tests/support/GuiTest.h"

#include <gtest/gtest.h>

// The step sequencer row: its cells, the pattern text and the edits of plain and modified clicks.
namespace
{
using Orvane::StepSequencerRow;
using Orvane::Testing::clickWith;
using Orvane::Testing::StepSequencerRowView;

// Reads the property itself, so it shows the text as the row wrote it back, not as it was given.
juce::String stateOf(const StepSequencerRow& row) { return row.SVGClass::properties["sequenceState"].toString(); }

// "1" for each cell that is on, "0" for each that is off, step 0 first.
juce::String cellsShown(const StepSequencerRow& row)
{
    // The result reads in the opposite direction to the state text: "101" shows as "1010" on four
    // cells.
    juce::String shown;
    for (auto* cell : row.cells)
        shown << (cell->getToggleState() ? "1" : "0");
    return shown;
}

constexpr int shift = juce::ModifierKeys::shiftModifier;
constexpr int command = juce::ModifierKeys::commandModifier;
constexpr int alt = juce::ModifierKeys::altModifier;

TEST(StepSequencerRow, LaysItsCellsSideBySideWithTheSpacingAfterEach)
{
    StepSequencerRowView view;
    auto& row = view.make();
    EXPECT_EQ(row.getBounds(), juce::Rectangle<int>(0, 0, 200, 20)); // the genre's own size
    ASSERT_EQ(row.cells.size(), 4);
    EXPECT_EQ(row.cellCount, 4);
    for (int j = 0; j < 4; ++j)
    {
        SCOPED_TRACE(j);
        auto* cell = row.cells[j];
        // Four cells share 200 px, so each gets 50: 48 for the cell and 2 for the gap after it,
        // the last one included.
        EXPECT_EQ(cell->getBoundsInParent(), juce::Rectangle<int>(50 * j, 0, 48, 20));
        EXPECT_EQ(static_cast<int>(cell->SVGClass::properties["index"]), j);
        EXPECT_EQ(cell->SVGClass::properties["scaling"].toString(), "stretched");
        EXPECT_TRUE(cell->isVisible());
    }
}

TEST(StepSequencerRow, CellCountIsKeptBetweenOneAndThirtyTwo)
{
    const std::pair<int, int> cases[] = { { 0, 1 }, { -3, 1 }, { 7, 7 }, { 32, 32 }, { 40, 32 } };
    for (const auto& [asked, built] : cases)
    {
        SCOPED_TRACE(asked);
        // A new row starts with 4 cells, so each case is a rebuild from that number.
        StepSequencerRowView view;
        auto& row = view.make();
        row.setProperty("cellCount", asked);
        EXPECT_EQ(row.cellCount, built);
        EXPECT_EQ(row.cells.size(), built);
        EXPECT_EQ(row.getNumChildComponents(), built); // a rebuild leaves nothing else behind
    }
}

TEST(StepSequencerRow, TheStateTextIsReadAsBitsAndWrittenBackInNormalForm)
{
    const std::pair<const char*, const char*> cases[] = {
        { "101", "101" }, { "000101", "101" }, { "1x0y1", "101" }, { "", "0" }, { "2", "0" },
    };
    // Leading zeros go, characters other than 0 and 1 are skipped, and text without a usable digit
    // becomes "0".
    for (const auto& [written, normal] : cases)
    {
        SCOPED_TRACE(written);
        StepSequencerRowView view;
        auto& row = view.make();
        row.setProperty("sequenceState", written);
        EXPECT_EQ(stateOf(row), normal);
    }

    StepSequencerRowView view;
    auto& row = view.make();
    row.setProperty("sequenceState", "101");
    EXPECT_EQ(cellsShown(row), "1010"); // step 0 is the rightmost digit
    // Step 3 is worth the fourth digit from the right, so 101 becomes 1101.
    clickWith(*row.cells[3]);
    EXPECT_EQ(stateOf(row), "1101");
    EXPECT_EQ(cellsShown(row), "1011");
    clickWith(*row.cells[0]); // switching off
    EXPECT_EQ(stateOf(row), "1100");
}

// Shift gives every step from lastIndex to the clicked one the clicked cell's new state, in either
// direction. From 1 to 5 this sets 111110; if cell 5 was on, the same steps are cleared and
// 11111111 becomes 11000001. Command inverts the whole 32-bit pattern, including steps that have
// no cell: 101 becomes 29 ones followed by 010.
TEST(StepSequencerRow, ModifiedClicksSetRangesOrInvertEveryStep)
{
    struct Case
    {
        const char* name;
        int cellCount;
        const char* state;
        int lastIndex;
        int clicked;
        int mods;
        const char* expected;
    };
    const Case cases[] = {
        { "shift from the last step", 8, "0", 1, 5, shift, "111110" },
        { "shift backwards", 8, "0", 6, 2, shift, "1111100" },
        { "shift switching off", 8, "11111111", 1, 5, shift, "11000001" },
        { "command inverts all 32 steps", 4, "101", 0, 1, command, "11111111111111111111111111111010" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StepSequencerRowView view;
        auto& row = view.make();
        row.setProperty("cellCount", c.cellCount);
        row.setProperty("sequenceState", c.state);
        // The anchor is set directly, so that the case does not need an earlier click that would
        // change the pattern.
        row.lastIndex = c.lastIndex;
        clickWith(*row.cells[c.clicked], c.mods);
        EXPECT_EQ(stateOf(row), c.expected);
        // The clicked step becomes the new anchor, after a command click as well.
        EXPECT_EQ(row.lastIndex, c.clicked);
    }
}

TEST(StepSequencerRow, AnAltClickEditsEveryRowBesideIt)
{
    StepSequencerRowView view;
    auto& first = view.make("a");
    auto& second = view.make("b");
    auto& third = view.make("c");
    second.setProperty("sequenceState", "1000");
    // A different anchor from the clicked step, so that the check below sees it move.
    third.lastIndex = 3;

    clickWith(*first.cells[2], alt);
    for (auto* row : { &first, &second, &third })
    {
        // Only the last three digits are compared, because the second row already had step 3 on.
        EXPECT_TRUE(stateOf(*row).endsWith("100")) << row->getComponentID();
        EXPECT_EQ(row->lastIndex, 2) << row->getComponentID();
    }
    // The edit is added to the row's own pattern: 1000 with step 2 switched on is 1100.
    EXPECT_EQ(stateOf(second), "1100");

    // A plain click edits its own row but moves every row's anchor.
    clickWith(*second.cells[0]);
    EXPECT_EQ(stateOf(second), "1101");
    EXPECT_EQ(stateOf(first), "100");
    // The third row was not clicked, yet its anchor went from 2 to 0.
    EXPECT_EQ(third.lastIndex, 0);
}

// Position 2 dims the third cell to half. -1, 4 and 31 match no cell in a row of four, so nothing
// is dimmed and no cell is looked up out of range.
TEST(StepSequencerRow, TheStepBeingPlayedIsDimmed)
{
    const std::pair<int, const char*> cases[] = {
        { 2, "1.0 1.0 0.5 1.0" }, { -1, "1.0 1.0 1.0 1.0" }, { 4, "1.0 1.0 1.0 1.0" }, { 31, "1.0 1.0 1.0 1.0" }
    };
    for (const auto& [position, alphas] : cases)
    {
        SCOPED_TRACE(position);
        StepSequencerRowView view;
        auto& row = view.make();
        row.setProperty("sequencePosition", position);
        juce::StringArray shown;
        for (auto* cell : row.cells)
            shown.add(juce::String(cell->getAlpha(), 1)); // alpha is kept in 8 bits
        // Half of 255 is not a whole number, so the stored alpha is slightly off 0.5; one decimal
        // place hides the difference.
        EXPECT_EQ(shown.joinIntoString(" "), alphas);
    }
}
} // namespace
