/*
 * Drives the control tree with mouse events handed to the peer of a real desktop window, so
 * hit-testing and mouse listeners take part. The fixture lays out a knob, a plain control and two
 * pop-ups, registers them, shows the window and attaches the tree; the tests then click or move at
 * view coordinates and read back visibility, positions and properties. Those coordinates follow
 * from the bounds set in the fixture, so moving a control there means recalculating them. Controls
 * that a test adds itself need another registerAll().
 */
#include "orvane/svg/SVGControlTree.h"

#include "orvane/svg/tests/support/ControlView.h"
#include "orvane/svg/tests/support/GuiTest.h"

#include <gtest/gtest.h>

// The view-wide mouse behaviours of the control tree, driven through a real window's peer on the test display.
namespace
{
using juce::ModifierKeys;
using Orvane::Testing::array;
using Orvane::Testing::ControlView;
using Orvane::Testing::TestButton;

// Sends mouse events to a window the way the windowing system does.
struct Pointer
{
    explicit Pointer(juce::Component& windowToUse) : window(windowToUse) {}

    // The flags hold mouse buttons and keyboard modifiers together. A button that the previous
    // event lacked makes this a press, and 0 makes it a release or a plain move.
    void send(juce::Point<float> position, int flags)
    {
        time += 1000; // never a double click
        // Events take their keyboard modifiers from the global state, which key events keep on a real display.
        ModifierKeys::currentModifiers = ModifierKeys(flags);
        window.getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position,
                                           ModifierKeys(flags), juce::MouseInputSource::defaultPressure,
                                           juce::MouseInputSource::defaultOrientation, time);
    }
    void move(juce::Point<float> position) { send(position, 0); }
    // Moves first with no button down, so the press comes from a pointer already over its target.
    // The flags replace the default, so a caller that passes keyboard modifiers must include a
    // button too, or nothing is pressed.
    void click(juce::Point<float> position, int flags = ModifierKeys::leftButtonModifier)
    {
        move(position);
        send(position, flags);
        send(position, 0);
    }

    juce::Component& window;
    juce::int64 time = juce::Time::currentTimeMillis();
};

// Every value written to one property of a control, as JSON.
struct PropertyLog : juce::ValueTree::Listener
{
    PropertyLog(TestButton& control, const juce::Identifier& key) : tree(control.SVGClass::properties), property(key)
    {
        tree.addListener(this);
    }
    ~PropertyLog() override { tree.removeListener(this); }

    // JUCE calls this for each write that changes the value, so values that are soon overwritten
    // are kept as well, in order. Writing an equal value again adds no entry.
    void valueTreePropertyChanged(juce::ValueTree& changed, const juce::Identifier& changedProperty) override
    {
        if (changedProperty == property)
            values.add(juce::JSON::toString(changed[property], true));
    }

    // JUCE attaches listeners to one ValueTree object, not to the data it shares with others, so
    // this copy must live as long as the log listens.
    juce::ValueTree tree;
    juce::Identifier property;
    juce::StringArray values;
};

struct TreeMouse : ::testing::Test
{
    // The member initialisers below have already added the controls when this body registers them.
    // The toggle starts switched on so that a test can see the pop-up's opening clear it.
    TreeMouse()
    {
        knob.setBounds(350, 250, 40, 40);
        other.setBounds(150, 150, 40, 40);
        midiPopup.setSize(100, 80);
        toggle.setToggleState(true, juce::dontSendNotification);
        toggle.setBounds(80, 60, 10, 10);
        midiPopup.addAndMakeVisible(toggle);
        odestPopup.setSize(60, 40);
        view.registerAll();

        view.view.setVisible(true);
        view.view.addToDesktop(0);
        view.tree->attachTo(&view.view);
        Orvane::Testing::runMessageLoopFor(100); // until the window is mapped and takes pointer events
    }

    // Takes the pointer out of the window while the view and its peer still exist.
    ~TreeMouse() override { pointer.move({ -10.0f, -10.0f }); }

    ControlView view;
    TestButton& knob = view.add("knob", { { "midi", true }, { "cc", 7 }, { "odest", true }, { "odestIndex", 2 } });
    TestButton& other = view.add("other");
    // From /V/midiPop the URL "../midiPop" leads back to the pop-up itself, so its click-away
    // forward writes false to its own "visible".
    TestButton& midiPopup = view.add(
        "midiPop",
        { { "midiPopup", true }, { "fwdClickAway", "sub" }, { "fwd", array({ "../midiPop", "visible", false }) } });
    TestButton& odestPopup = view.add("odestPop", { { "odestPopup", true } });
    juce::ToggleButton toggle;
    Pointer pointer{ view.view };
};

TEST_F(TreeMouse, ARightClickOpensTheMidiPopupInsideTheView)
{
    // The knob spans x 350 to 390 and y 250 to 290. The 100 by 80 pop-up ends at the pointer: 385
    // - 100 = 285 and 285 - 80 = 205.
    pointer.click({ 385.0f, 285.0f }, ModifierKeys::rightButtonModifier);
    ASSERT_TRUE(midiPopup.isVisible());
    EXPECT_TRUE(view.tree->isMidiPopupVisible());
    EXPECT_EQ(midiPopup.getPosition(), juce::Point<int>(285, 205)); // up and to the left of the pointer
    EXPECT_EQ(midiPopup.get("midiURL"), juce::var("/V/knob"));
    EXPECT_EQ(midiPopup.get("cc"), juce::var(7));
    EXPECT_FALSE(toggle.getToggleState());
}

TEST_F(TreeMouse, ClickAwayClosesThePopupOnlyForClicksOutsideIt)
{
    pointer.click({ 385.0f, 285.0f }, ModifierKeys::leftButtonModifier | ModifierKeys::ctrlModifier);
    ASSERT_TRUE(midiPopup.isVisible()); // the click that opened it does not close it

    pointer.click({ 290.0f, 210.0f }); // on the pop-up itself
    EXPECT_TRUE(midiPopup.isVisible());
    // The pop-up stands at (285, 205) and the toggle at (80, 60) inside it, so the toggle covers x
    // 365 to 375 and y 265 to 275 of the view.
    pointer.click({ 370.0f, 270.0f }); // on its unnamed toggle: no click-away at all
    EXPECT_TRUE(midiPopup.isVisible());

    pointer.click({ 160.0f, 160.0f });
    EXPECT_FALSE(midiPopup.isVisible());
    EXPECT_EQ(midiPopup.get("visible"), juce::var(false));
}

TEST_F(TreeMouse, ShiftWithARightClickOpensNoPopup)
{
    pointer.click({ 385.0f, 285.0f }, ModifierKeys::rightButtonModifier | ModifierKeys::shiftModifier);
    EXPECT_FALSE(midiPopup.isVisible());
    EXPECT_FALSE(odestPopup.isVisible());
}

TEST_F(TreeMouse, AltWithARightClickOpensTheOdestPopupWithSlotTargets)
{
    pointer.click({ 360.0f, 260.0f }, ModifierKeys::rightButtonModifier | ModifierKeys::altModifier);
    EXPECT_TRUE(odestPopup.isVisible());
    EXPECT_FALSE(midiPopup.isVisible());
    EXPECT_EQ(odestPopup.get("odestURL"), juce::var("/V/knob"));

    const auto* targets = odestPopup.get("targets").getArray();
    ASSERT_NE(targets, nullptr);
    ASSERT_EQ(targets->size(), 6);
    // Slot names count from 1 but "odestIndex" from 0: the knob's index 2 marks slot3Button, and
    // the other five get false.
    for (int k = 0; k < 6; ++k)
    {
        EXPECT_EQ((*targets)[k]["target"], juce::var("slot" + juce::String(k + 1) + "Button"));
        EXPECT_EQ((*targets)[k]["value"], juce::var(k == 2)) << k;
    }
}

TEST_F(TreeMouse, ClickAwayDoesNotForwardForAClickOnItsOwnTarget)
{
    auto& menuButton = view.add("menuButton", { { "open", true } });
    auto& menu = view.add("menu", { { "fwdClickAway", "sub" }, { "fwd", array({ "../menuButton", "open", false }) } });
    menuButton.setBounds(10, 10, 20, 20);
    menu.setBounds(40, 10, 50, 50);
    view.registerAll();

    // This click is outside the menu but on the control its forward writes to. Forwarding here
    // would set "open" to false.
    pointer.click({ 20.0f, 20.0f });
    EXPECT_EQ(menuButton.get("open"), juce::var(true));
    pointer.click({ 160.0f, 160.0f });
    EXPECT_EQ(menuButton.get("open"), juce::var(false));
}

TEST_F(TreeMouse, HoveringShowsInfoAndThePitPopup)
{
    auto& panel = view.add("panel", { { "infoPanel", true } });
    auto& pit = view.add("pit", { { "pitPopup", true } });
    auto& preset = view.add("preset", { { "info", "tip" },
                                        { "genre", "PitButtonSmall" },
                                        { "presetName", array({ "Strings - ", "Long" }) },
                                        { "icon", "violin" } });
    panel.setBounds(0, 200, 10, 10);
    pit.setSize(100, 60);
    preset.setBounds(10, 50, 30, 30);
    view.registerAll();
    view.tree->setInfoText("TIP", "Preset,pick one");
    view.tree->setPresetInfoText("Strings - Long", "long notes");
    // The pop-up gets its targets in three successive writes to one property; reading it
    // afterwards would show the last one alone.
    PropertyLog targets(pit, "targets");

    pointer.move({ 20.0f, 60.0f });
    EXPECT_EQ(panel.get("value"), juce::var("<body><b>PRESET</b> - pick one</body>"));
    EXPECT_TRUE(pit.isVisible());
    // To the left, the 100 wide pop-up would start at 10 - 100 = -90. The button's right edge is
    // 10 + 30 = 40.
    EXPECT_EQ(pit.getPosition(), juce::Point<int>(40, 50)); // no room on the left: to the right of the button
    EXPECT_EQ(targets.values,
              juce::StringArray({ R"([{"target": "titleLabel", "property": "value", "value": "Long"}])",
                                  R"([{"target": "infoLabel", "property": "value", "value": "long notes"}])",
                                  R"([{"target": "instrumentIcon", "property": "icon", "value": "violin"}])" }));

    pointer.move({ 300.0f, 100.0f });
    EXPECT_FALSE(pit.isVisible());
}

TEST_F(TreeMouse, LateEventsAfterPopupsAndTheTreeWentAreHarmless)
{
    pointer.click({ 385.0f, 285.0f }, ModifierKeys::rightButtonModifier);
    ASSERT_TRUE(midiPopup.isVisible());

    // The references midiPopup and odestPopup must not be used after these two calls, as the
    // controls are gone.
    view.remove(midiPopup); // live pop-up and click-away control
    view.remove(odestPopup);
    pointer.click({ 385.0f, 285.0f }, ModifierKeys::rightButtonModifier);
    pointer.click({ 385.0f, 285.0f }, ModifierKeys::rightButtonModifier | ModifierKeys::altModifier);
    pointer.click({ 160.0f, 160.0f });
    EXPECT_EQ(view.tree->midiPopup.get(), nullptr);
    // getFirst() gives null for an empty list and for an entry whose control has gone, so either
    // passes.
    EXPECT_TRUE(view.tree->clickAwayControls.getFirst() == nullptr);

    // Without controls nothing holds the tree but the view's owner; its listener must leave with it.
    const juce::WeakReference<Orvane::SVGControlTree> tree(view.tree.get());
    // The controls go before the tree because they hold it as well. The view and its window stay,
    // so the events below would still reach a listener left behind.
    view.controls.clear();
    view.tree = nullptr;
    EXPECT_EQ(tree.get(), nullptr);
    pointer.click({ 160.0f, 160.0f });
    pointer.move({ 20.0f, 20.0f });
}
} // namespace
