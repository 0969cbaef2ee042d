/*
 * Drives a single note-range curve through properties, simulated mouse events and typed labels,
 * then reads its nodes, saved widths and path. Horizontal drags become notes by way of the curve's
 * width, and each result is held by the node's own limits and by its neighbours. Hard range hides
 * the two inner nodes and keeps the ramp widths so they can be restored later. The node points are
 * computed while painting, so a test that reads them has to paint first.
 */
#include "orvane/instrument/NoteRangeCurveComponent.h"

#include "orvane/instrument/tests/support/InstrumentTestSupport.h"
#include "orvane/svg/SVGManager.h"
#include "orvane/svg/tests/support/GuiTest.h"

#include <gtest/gtest.h>

#include <limits>

// The note-range curve with its nodes, note-name labels and curvature holders.
namespace
{
using Curve = Orvane::NoteRangeCurveComponent;
using Orvane::Testing::mouseEventWith;
using Orvane::Testing::snapshotOf;

// Holds a visible 400 by 200 curve and the helpers that act on it. The width matters to the drag
// tests, as their expected notes come from 90 notes spread over 400 pixels.
struct NoteRangeCurve : ::testing::Test
{
    NoteRangeCurve()
    {
        curve.setBounds(0, 0, 400, 200);
        curve.setVisible(true);
    }

    Orvane::NoteRangeCurveNodeComponent& node(int index) { return *curve.nodes[static_cast<size_t>(index)]; }
    float noteOf(int index) { return node(index).note; }

    // A drag of the node by dx pixels, as one move after the press.
    void drag(int index, float dx)
    {
        // Both events carry the same press point, so the drag distance is exactly dx. No release
        // is sent, so what the tests see is the effect of the drag itself.
        auto& n = node(index);
        const juce::Point<float> press{ 8.0f, 8.0f };
        n.mouseDown(mouseEventWith(n, press, press));
        n.mouseDrag(mouseEventWith(n, press.translated(dx, 0.0f), press, 0, true));
    }

    // Computes the node points as a paint does.
    void paintOnce() { snapshotOf(curve); }

    // Height of the path where it crosses x (the first crossing in path order).
    static float yAt(const juce::Path& path, float x)
    {
        // Flattening turns the curve into short straight segments, and the height is interpolated
        // within the one that spans x. Requiring x2 > x1 skips vertical segments, which would
        // divide by zero, and those that run right to left.
        juce::PathFlatteningIterator it(path);
        while (it.next())
            if ((it.x1 <= x && x <= it.x2) && it.x2 > it.x1)
                return it.y1 + (it.y2 - it.y1) * (x - it.x1) / (it.x2 - it.x1);
        // Not a number fails both a less-than and a greater-than check, so a path that never
        // reaches x cannot pass either way.
        return std::numeric_limits<float>::quiet_NaN();
    }

    // Declared before the curve, which is constructed with it; members are destroyed in reverse
    // order, so the manager also outlives the curve.
    Orvane::SVGManager manager;
    Curve curve{ manager, "0" };
};

TEST_F(NoteRangeCurve, StartsWithFourNodesOnTheDefaultTrapezoidAndBentRamps)
{
    const char* ids[] = { "fadeInStartNode", "fadeInEndNode", "fadeOutStartNode", "fadeOutEndNode" };
    const char* labels[] = { "fadeInStartLabel", "fadeInEndLabel", "fadeOutStartLabel", "fadeOutEndLabel" };
    const float notes[] = { 20.0f, 24.0f, 96.0f, 108.0f }; // the first clamped up from 12 into 20..110
    const float levels[] = { 0.0f, 1.0f, 1.0f, 0.0f };
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(ids[i]);
        EXPECT_EQ(node(i).getComponentID(), ids[i]);
        EXPECT_EQ(curve.nodeLabels[static_cast<size_t>(i)]->getComponentID(), labels[i]);
        EXPECT_FLOAT_EQ(noteOf(i), notes[i]);
        EXPECT_FLOAT_EQ(node(i).level, levels[i]);
    }
    EXPECT_FLOAT_EQ(curve.fadeInCurve->value, -1.76f);
    EXPECT_FLOAT_EQ(curve.fadeOutCurve->value, 1.76f);
    EXPECT_EQ(curve.fadeInCurve->getComponentID(), "fadeInCurve");
    EXPECT_FALSE(curve.fadeOutCurve->isVisible());
    // Note 60 is C3, and 96 lies 36 semitones higher, which is three octaves.
    EXPECT_EQ(node(2).getNoteText(), "C6"); // 96, with middle C as C3

    curve.setSelected(false);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(node(i).isVisible() || curve.nodeLabels[static_cast<size_t>(i)]->isVisible()) << i;
}

TEST_F(NoteRangeCurve, ARampIsStraightOnlyWhileItsCurvatureIsUnderTwoTenths)
{
    struct Case
    {
        double curvature;
        bool straight;
    };
    // The limit itself counts as bent: 0.19 of either sign is straight and 0.2 is not.
    const Case cases[] = { { 0.0, true },  { 0.19, true },   { -0.19, true },
                           { 0.2, false }, { -1.76, false }, { 3.0, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.curvature);
        curve.fadeInCurve->setProperty("value", c.curvature);
        EXPECT_FLOAT_EQ(curve.fadeInCurve->value, static_cast<float>(c.curvature));
        paintOnce();
        const auto a = curve.nodePoints[0];
        const auto b = curve.nodePoints[1];
        // On a very narrow ramp the bend would be too small to measure halfway along.
        ASSERT_GT(b.x - a.x, 10.0f);
        const float midX = (a.x + b.x) / 2.0f;
        // On a straight ramp the height halfway is the mean of the two end heights, so the
        // distance from that mean measures the bend.
        const float offLine = std::abs(yAt(curve.createCurvePath(), midX) - (a.y + b.y) / 2.0f);
        if (c.straight)
            EXPECT_LT(offLine, 0.01f);
        else
            EXPECT_GT(offLine, 1.0f);
    }
}

TEST_F(NoteRangeCurve, DragsKeepNodesBetweenTheirNeighboursAndWithinTheirLimits)
{
    // The curve is 400 pixels wide, so a pixel is 90 / 400 of a note.
    struct Case
    {
        const char* name;
        int index;
        const char* limitKey; // a limit set on the node first, or null
        double limit;
        float dx;
        float expected;
    };
    // A drag of 400 pixels is 90 notes. Fade-in end would go from 24 to 114 and stops at its
    // neighbour, 96; fade-out start would go from 96 to 6 and stops at 24. The outer nodes stop at
    // 20 and 110. With the maximum raised to 200, 800 pixels would give 108 + 180 = 288, and 127
    // still holds. The plain drag lands on 89.25 and rounds to 89.
    const Case cases[] = {
        { "fade-in end past fade-out start", 1, nullptr, 0, 400.0f, 96.0f },
        { "fade-out start back past fade-in end", 2, nullptr, 0, -400.0f, 24.0f },
        { "fade-in start below the lowest note", 0, nullptr, 0, -400.0f, 20.0f },
        { "fade-out end above the highest note", 3, nullptr, 0, 400.0f, 110.0f },
        { "fade-out end with its maximum above 127", 3, "max", 200, 800.0f, 127.0f },
        { "a plain drag, rounded", 2, nullptr, 0, -30.0f, 89.0f }, // 96 - 6.75
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new curve for each case, since a drag or a raised limit would otherwise change where
        // the next case starts.
        Curve fresh(manager, "1");
        fresh.setBounds(0, 0, 400, 200);
        auto& n = *fresh.nodes[static_cast<size_t>(c.index)];
        if (c.limitKey != nullptr)
            n.setProperty(c.limitKey, c.limit);
        const juce::Point<float> press{ 8.0f, 8.0f };
        n.mouseDown(mouseEventWith(n, press, press));
        n.mouseDrag(mouseEventWith(n, press.translated(c.dx, 0.0f), press, 0, true));
        EXPECT_FLOAT_EQ(n.note, c.expected);
        // The drag also stores the note as the node's "value" property, and the two must agree.
        EXPECT_EQ(static_cast<double>(n.SVGClass::properties["value"]), static_cast<double>(c.expected));
    }
}

TEST_F(NoteRangeCurve, ADragOnACurveWithoutWidthChangesNothing)
{
    // JUCE turns a negative width into 0, so both cases leave no width to convert pixels by.
    for (const int width : { 0, -5 })
    {
        curve.setBounds(0, 0, width, 200);
        drag(1, 100.0f);
        EXPECT_FLOAT_EQ(noteOf(1), 24.0f) << width;
        // The missing property shows that the drag stored nothing at all, not merely that it
        // arrived at 24 again.
        EXPECT_FALSE(node(1).SVGClass::properties.hasProperty("value"));
    }
}

TEST_F(NoteRangeCurve, LimitsThatCrossPushEachOther)
{
    auto& n = node(2);
    // The note, at 96 until now, is pulled down with its limit. In the steps below the limit set
    // last wins and moves the other one. The notes used stay between the neighbours at 24 and 108,
    // so only the limits act.
    n.setProperty("max", 50);
    EXPECT_FLOAT_EQ(n.note, 50.0f);
    n.setProperty("min", 70); // above the maximum: the maximum follows
    EXPECT_FLOAT_EQ(n.lowerLimit, 70.0f);
    EXPECT_FLOAT_EQ(n.upperLimit, 70.0f);
    EXPECT_FLOAT_EQ(n.note, 70.0f);
    n.setProperty("max", 40); // below the minimum: the minimum follows
    EXPECT_FLOAT_EQ(n.lowerLimit, 40.0f);
    EXPECT_FLOAT_EQ(n.note, 40.0f);
}

TEST_F(NoteRangeCurve, ATypedNoteNameMovesTheNodeAndOneCharacterDoesNot)
{
    struct Case
    {
        const char* typed;
        float expected;
    };
    // Counting from C3 = 60, C2 is 48 and d#2 is three above it, 51; lower case is accepted. G8
    // reads as 127 but cannot pass fade-out end at 108.
    const Case cases[] = {
        { "C3", 60.0f },                    // middle C is C3 on these labels
        { "C", 96.0f },                     // too short to read: the note stays
        { "d#2", 51.0f }, { "G8", 108.0f }, // 127, kept below fade-out end
        { "zz", 96.0f },                    // refused as typed
    };
    curve.setSelected(true);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        // The cases share one curve, so the node goes back to 96 first; otherwise an entry that is
        // ignored would show the previous result.
        node(2).setNote(96.0f);
        auto& label = *curve.nodeLabels[2];
        label.mouseDoubleClick(mouseEventWith(label, { 5.0f, 5.0f }, { 5.0f, 5.0f }));
        auto* editor = label.label.getCurrentTextEditor();
        ASSERT_NE(editor, nullptr);
        // The editor opens blank instead of holding the current name, so the typed characters are
        // the whole text.
        EXPECT_TRUE(editor->getText().isEmpty());
        for (const auto character : juce::String(c.typed))
            editor->insertTextAtCaret(juce::String::charToString(character));
        // False means the contents are not discarded, so this commits the entry.
        label.label.hideEditor(false);
        EXPECT_FLOAT_EQ(noteOf(2), c.expected);
    }
}

TEST_F(NoteRangeCurve, HardRangeKeepsTheRampWidthsAndGivesThemBackScaledToTheRange)
{
    curve.setSelected(true);
    curve.setHardRange(true);
    EXPECT_FALSE(node(1).isVisible());
    EXPECT_TRUE(node(0).isVisible());
    // The widths come from the default nodes: 24 - 20 = 4 and 108 - 96 = 12.
    EXPECT_FLOAT_EQ(curve.savedFadeInWidth, 4.0f);
    EXPECT_FLOAT_EQ(curve.savedFadeOutWidth, 12.0f);

    curve.setHardRange(false); // nothing moved: the same widths
    EXPECT_TRUE(node(1).isVisible());
    EXPECT_FLOAT_EQ(noteOf(1), 24.0f);
    EXPECT_FLOAT_EQ(noteOf(2), 96.0f);

    curve.setHardRange(true);
    // 356 pixels are 80.1 notes, and 108 - 80.1 rounds to 28. That is far below 96, where fade-out
    // start stood, so the hidden node does not stop the drag in hard range.
    drag(3, -356.0f); // fade-out end to 28: the range now spans 8 notes, the ramps 16
    ASSERT_FLOAT_EQ(noteOf(3), 28.0f);
    curve.setHardRange(false);
    // The ramps of 4 and 12 are scaled by 8 / 16 to 2 and 6. Fade-in then ends at 20 + 2 and
    // fade-out starts at 28 - 6, so both meet at 22 without crossing.
    EXPECT_FLOAT_EQ(noteOf(1), 22.0f);
    EXPECT_FLOAT_EQ(noteOf(2), 22.0f);
    EXPECT_FLOAT_EQ(curve.savedFadeInWidth, 2.0f);
    EXPECT_FLOAT_EQ(curve.savedFadeOutWidth, 6.0f);
}

TEST_F(NoteRangeCurve, DuringInternalSetupHardRangeOnlyChangesWhatIsShown)
{
    curve.setSelected(true);
    curve.setInternalSetup(true);
    EXPECT_FLOAT_EQ(curve.savedFadeInWidth, 6.0f);
    EXPECT_FLOAT_EQ(curve.savedFadeOutWidth, 6.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(node(i).bypassConstraint) << i;

    curve.setHardRange(true);
    EXPECT_FALSE(node(2).isVisible());
    curve.setHardRange(false);
    EXPECT_TRUE(node(2).isVisible());
    // The nodes have not moved. Had the saved widths of 6 been applied, they would stand at 26 and
    // 102.
    EXPECT_FLOAT_EQ(noteOf(1), 24.0f);
    EXPECT_FLOAT_EQ(noteOf(2), 96.0f);
    EXPECT_FLOAT_EQ(curve.savedFadeInWidth, 6.0f);
}

TEST_F(NoteRangeCurve, CurvatureDragsActOnlyWithAltHeld)
{
    // Fills in nodePoints, from which the middle is taken.
    paintOnce();
    // Halfway between the two inner nodes; the side on which the press falls decides which ramp is
    // bent.
    const float mid = (curve.nodePoints[1].x + curve.nodePoints[2].x) / 2.0f;
    struct Case
    {
        const char* name;
        int mods;
        float pressX;
        float fadeIn;
        float fadeOut;
    };
    const Case cases[] = {
        { "no modifier", 0, mid - 20.0f, -1.76f, 1.76f },
        { "shift", juce::ModifierKeys::shiftModifier, mid - 20.0f, -1.76f, 1.76f },
        { "alt, left of the middle", juce::ModifierKeys::altModifier, mid - 20.0f, -1.76f + 1.0f, 1.76f },
        { "alt, right of the middle", juce::ModifierKeys::altModifier, mid + 20.0f, -1.76f, 1.76f - 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        curve.fadeInCurve->setProperty("value", -1.76);
        curve.fadeOutCurve->setProperty("value", 1.76);
        const juce::Point<float> press{ c.pressX, 100.0f };
        // The first event sits on the press point and the second 10 pixels lower, for an expected
        // change of 1.0, or 0.1 a pixel. Dragging down adds to the fade-in value and subtracts
        // from the fade-out value, so they become -0.76 and 0.76.
        curve.mouseDrag(mouseEventWith(curve, press, press, c.mods, true));
        curve.mouseDrag(mouseEventWith(curve, press.translated(0.0f, 10.0f), press, c.mods, true)); // 10 pixels down
        EXPECT_NEAR(curve.fadeInCurve->value, c.fadeIn, 1e-5f);
        EXPECT_NEAR(curve.fadeOutCurve->value, c.fadeOut, 1e-5f);
        EXPECT_NEAR(static_cast<double>(curve.fadeInCurve->SVGClass::properties["value"]), c.fadeIn, 1e-5);
    }

    // The holders keep a curvature within their limits.
    curve.fadeInCurve->setProperty("max", 0.5);
    const juce::Point<float> press{ mid - 20.0f, 100.0f };
    curve.mouseDrag(mouseEventWith(curve, press, press, juce::ModifierKeys::altModifier, true));
    // The last case left fade-in at -1.76. Another 90 pixels would add 9 and give 7.24, so the new
    // maximum of 0.5 has to cut it.
    curve.mouseDrag(mouseEventWith(curve, press.translated(0.0f, 90.0f), press, juce::ModifierKeys::altModifier, true));
    EXPECT_FLOAT_EQ(curve.fadeInCurve->value, 0.5f);
}
} // namespace
