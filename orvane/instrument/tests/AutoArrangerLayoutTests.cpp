/*
 * Builds arrangers through AutoArrangerView, changes them by properties, direct selection or
 * simulated clicks, and reads their members to see the result. An instrument list yields one curve
 * per entry plus a button where the genre allows it, and expectSelected ties these to the single
 * selected index. The multi-voice switch feeds the "isPoly" property, which in turn sets the hard
 * edges of every curve. Each test makes its own view, so no selection or colour carries over from
 * one to the next.
 */
#include "orvane/instrument/AutoArrangerLayout.h"

#include "orvane/instrument/tests/AutoArrangerLayoutFixture.h"
#include "orvane/instrument/tests/support/InstrumentTestSupport.h"
#include "orvane/svg/tests/support/GuiTest.h"

#include <gtest/gtest.h>

// The automatic arranger: instrument rows, selection, the multi-voice switch and the layout.
namespace
{
using Orvane::Testing::array;
using Orvane::Testing::AutoArrangerView;

// The curve colours as long as neither "activeColour" nor "lineColour" has been set.
// expectSelected compares against these two, so it suits only arrangers that still have them.
const juce::Colour selectedColour{ 0xffc91f36 };
const juce::Colour unselectedColour{ 0xffaea486 };

// Instrument k's curve is drawn in the active colour on top of the others, its button alone is on.
void expectSelected(const Orvane::AutoArrangerLayout& arranger, int k)
{
    // Keeps the indexing by k below in range. A fatal failure here leaves only this helper; the
    // calling test carries on.
    ASSERT_TRUE(juce::isPositiveAndBelow(k, arranger.curves.size()));
    EXPECT_EQ(arranger.selectedIndex, k);
    // JUCE paints children in order, so the last child is the one in front.
    EXPECT_EQ(arranger.noteRangesContainer->getChildren().getLast(), arranger.curves[k]);
    for (int i = 0; i < arranger.curves.size(); ++i)
    {
        EXPECT_EQ(arranger.curves[i]->colour, i == k ? selectedColour : unselectedColour) << i;
        EXPECT_EQ(arranger.curves[i]->selected, i == k) << i;
    }
    // With no buttons this loop checks nothing, which lets tests whose genre makes none share the
    // helper.
    for (int i = 0; i < arranger.instrumentButtons.size(); ++i)
        EXPECT_EQ(arranger.instrumentButtons[i]->getToggleState(), i == k) << i;
}

TEST(AutoArrangerLayout, BuildsACurvePerInstrumentAndAButtonOnlyWhenItsGenreMakesOne)
{
    // The two ways to get no button: a genre name that was never registered, and one that is
    // registered but is a Panel instead of a Button.
    for (const char* genre : { "Unregistered", "NotAButton" })
    {
        SCOPED_TRACE(genre);
        AutoArrangerView view;
        auto& arranger = view.make({ { "buttonGenre", genre }, { "instruments", array({ "a", "b" }) } });
        ASSERT_EQ(arranger.curves.size(), 2);
        EXPECT_EQ(arranger.curves[1]->getComponentID(), "1");
        EXPECT_EQ(arranger.noteRangesContainer->getComponentID(), "NoteRanges");
        EXPECT_TRUE(arranger.instrumentButtons.isEmpty());
        // An empty stack: the multi-voice row starts 15 pixels below the middle.
        ASSERT_NE(arranger.polyphonicLabel, nullptr);
        EXPECT_EQ(arranger.polyphonicLabel->getY(), 100 + 15);
        expectSelected(arranger, 0);
    }
}

TEST(AutoArrangerLayout, ButtonsSelectTheirInstrumentAndARebuildSelectsTheFirstAgain)
{
    AutoArrangerView view;
    auto& arranger = view.make({ { "instruments", array({ "strings", "brass" }) } });
    ASSERT_EQ(arranger.instrumentButtons.size(), 2);
    // The text is the instrument's name in capitals, although the property holds it in lower case.
    EXPECT_EQ(arranger.instrumentButtons[0]->getButtonText(), "STRINGS");
    EXPECT_EQ(arranger.instrumentButtons[1]->getButtonText(), "BRASS");
    expectSelected(arranger, 0);

    Orvane::Testing::clickWith(*arranger.instrumentButtons[1]);
    expectSelected(arranger, 1);

    // Index 1 is selected before this and would still be valid among three instruments, so finding
    // 0 afterwards shows that the rebuild resets the selection.
    arranger.setProperty("instruments", array({ "x", "y", "z" }));
    ASSERT_EQ(arranger.curves.size(), 3);
    expectSelected(arranger, 0);

    // An empty list keeps the rows there are.
    const auto* first = arranger.curves[0];
    arranger.setProperty("instruments", array({}));
    EXPECT_EQ(arranger.curves.size(), 3);
    // The same pointer, not just the same count: the curve object itself was kept.
    EXPECT_EQ(arranger.curves[0], first);
}

TEST(AutoArrangerLayout, ColourChangesLeaveTheOtherKindOfCurveAlone)
{
    AutoArrangerView view;
    auto& arranger = view.make({ { "instruments", array({ "a", "b", "c" }) } });
    // Selecting the middle one leaves an unselected curve on either side, so a line colour has to
    // reach both and skip the one between.
    arranger.selectInstrument(1);

    arranger.setProperty("lineColour", "ff0000ff");
    EXPECT_EQ(arranger.curves[0]->colour, juce::Colour(0xff0000ff));
    EXPECT_EQ(arranger.curves[2]->colour, juce::Colour(0xff0000ff));
    EXPECT_EQ(arranger.curves[1]->colour, selectedColour);

    arranger.setProperty("activeColour", "ff00ff00");
    EXPECT_EQ(arranger.curves[1]->colour, juce::Colour(0xff00ff00));
    // Still the blue set above, so changing the active colour neither repaints the others nor
    // takes them back to their default.
    EXPECT_EQ(arranger.curves[0]->colour, juce::Colour(0xff0000ff));
}

TEST(AutoArrangerLayout, TheMultiVoiceStateSwitchesEveryCurveBetweenRampsAndHardEdges)
{
    AutoArrangerView view;
    auto& arranger = view.make({ { "instruments", array({ "a", "b" }) } });
    ASSERT_NE(arranger.polyphonicSwitch, nullptr);
    EXPECT_EQ(arranger.polyphonicSwitch->getComponentID(), "polyphonicSwitch");
    EXPECT_EQ(arranger.polyphonicLabel->getText(), "MULTI-VOICE");
    EXPECT_EQ(arranger.polyphonicLabel->getFont().getTypefaceName(), "ProximaNova-Regular");

    // The flag is inverted on its way to the curves: multi-voice off means hard edges. Setting
    // false and then true covers both directions without relying on the starting state.
    arranger.setProperty("isPoly", false);
    EXPECT_EQ(arranger.polyphonicStatusLabel->getText(), "OFF");
    for (auto* curve : arranger.curves)
        EXPECT_TRUE(curve->hardRange);
    arranger.setProperty("isPoly", true);
    EXPECT_EQ(arranger.polyphonicStatusLabel->getText(), "ON");
    for (auto* curve : arranger.curves)
        EXPECT_FALSE(curve->hardRange);

    // Registered in a control tree, the switch's own clicks drive "isPoly".
    view.registerAll();
    // "isPoly" is already true before this click, so it is the second click that shows the value
    // changing.
    Orvane::Testing::clickWith(*arranger.polyphonicSwitch);
    EXPECT_TRUE(arranger.polyphonicSwitch->getToggleState());
    EXPECT_TRUE(static_cast<bool>(arranger.SVGClass::properties["isPoly"]));
    Orvane::Testing::clickWith(*arranger.polyphonicSwitch);
    EXPECT_FALSE(static_cast<bool>(arranger.SVGClass::properties["isPoly"]));
    EXPECT_EQ(arranger.polyphonicStatusLabel->getText(), "OFF");
    EXPECT_TRUE(arranger.curves[0]->hardRange);
}

TEST(AutoArrangerLayout, WithoutASwitchTheMultiVoiceStateChangesNothing)
{
    AutoArrangerView view;
    auto& arranger = view.make({ { "switchGenre", "Unregistered" }, { "instruments", array({ "a" }) } });
    EXPECT_EQ(arranger.polyphonicSwitch, nullptr);
    EXPECT_EQ(arranger.polyphonicStatusLabel, nullptr);
    // With a switch present this would give hard edges; here the property is set but the curve
    // keeps its ramps.
    arranger.setProperty("isPoly", false);
    EXPECT_FALSE(arranger.curves[0]->hardRange);
    Orvane::Testing::snapshotOf(arranger); // paints without the multi-voice row
}

TEST(AutoArrangerLayout, InternalSetupReachesEveryCurve)
{
    AutoArrangerView view;
    auto& arranger = view.make({ { "instruments", array({ "a", "b" }) } });
    arranger.setProperty("internalSetup", true);
    // Six is the width that internal setup puts in place. The default nodes, at 20 and 24, would
    // have given 4.
    for (auto* curve : arranger.curves)
        EXPECT_TRUE(curve->internalSetup && curve->savedFadeInWidth == 6.0f);
    arranger.setProperty("internalSetup", false);
    EXPECT_FALSE(arranger.curves[1]->internalSetup);
}

TEST(AutoArrangerLayout, LaysOutButtonsUpwardFromTheMiddleAndCurvesRightOf280)
{
    struct Case
    {
        int width;
        juce::Rectangle<int> container;
    };
    // The container starts at 280 and takes what is left: 600 - 280 = 320. The other two widths
    // are below 280, where the subtraction gives -1 and -180, and the width must stop at 0.
    const Case cases[] = { { 600, { 280, 0, 320, 200 } }, { 279, { 280, 0, 0, 200 } }, { 100, { 280, 0, 0, 200 } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.width);
        AutoArrangerView view;
        auto& arranger = view.make({ { "instruments", array({ "a", "b" }) } }, c.width, 200);
        EXPECT_EQ(arranger.noteRangesContainer->getBounds(), c.container);
        for (auto* curve : arranger.curves)
            EXPECT_EQ(curve->getBounds(), c.container.withPosition(0, 0));
    }

    // Two buttons of 30 in 200: the stack ends at 60 + 70 = 130, the first button lowest; the row 15 below.
    AutoArrangerView view;
    // The stack is centred: two buttons take 60, half of the remaining 140 is 70, so it runs from
    // 70 to 130. Instruments fill it from the bottom, which puts button 1 above button 0.
    auto& arranger = view.make({ { "instruments", array({ "a", "b" }) } });
    EXPECT_EQ(arranger.instrumentButtons[0]->getBounds(), juce::Rectangle<int>(0, 100, 100, 30));
    EXPECT_EQ(arranger.instrumentButtons[1]->getBounds(), juce::Rectangle<int>(0, 70, 100, 30));
    // The row's parts touch from left to right: the label from 0 to 100, the status from 100 to
    // 140, and the switch from 140 at the 40 by 20 of its genre.
    EXPECT_EQ(arranger.polyphonicLabel->getBounds(), juce::Rectangle<int>(0, 145, 100, 20));
    EXPECT_EQ(arranger.polyphonicSwitch->getBounds(), juce::Rectangle<int>(140, 145, 40, 20));
    EXPECT_EQ(arranger.polyphonicStatusLabel->getBounds(), juce::Rectangle<int>(100, 145, 40, 20));
}
} // namespace
