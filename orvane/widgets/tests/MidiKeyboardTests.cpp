/*
 * Builds a keyboard from an SVG document with one layer per key shape and checks what it makes of
 * it. The layer widths set the key positions, and the range property decides which notes get a
 * button. Input comes from three sides: properties, mouse presses passed in directly, and notes
 * written into the shared keyboard state. The keys follow that state through the timer callback,
 * so a test either calls it by hand or lets the message loop run.
 */
#include "orvane/widgets/SVGMidiKeyboard.h"
#include "orvane/widgets/WidgetBuiltIns.h"

#include "orvane/svg/tests/support/GuiTest.h"
#include "orvane/widgets/tests/BoxView.h"
#include "orvane/widgets/tests/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

// The MIDI keyboard: key geometry, channel, keyswitches, missing layers and notes from another thread.
namespace
{
using Orvane::SVGMidiKeyboard;
using Orvane::Testing::array;
using Orvane::Testing::LogCapture;

// The layer named in leaveOut becomes empty text, so the document stays valid but has no such
// group. The sizes are those the expected positions rest on: a 1 px border, white keys of 20 x 100
// and black keys of 12 x 60.
juce::String keyboardDocument(const juce::String& leaveOut = {})
{
    auto layer = [&](const juce::String& name, int width, int height) -> juce::String {
        if (name == leaveOut)
            return {};
        return "<g id=\"" + name + "\"><rect width=\"" + juce::String(width) + "\" height=\"" + juce::String(height)
               + "\" fill=\"#ffffff\"/></g>";
    };
    juce::String body = layer("whiteLeftBorder", 1, 100);
    for (auto name : { "keyC", "keyD", "keyE", "keyF", "keyG", "keyA", "keyB", "keyWhiteAlone" })
        body << layer(name, 20, 100);
    body << layer("keyBlack", 12, 60);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\">" + body + "</svg>";
}

std::shared_ptr<juce::XmlElement> parse(const juce::String& text)
{
    return std::shared_ptr<juce::XmlElement>(juce::XmlDocument::parse(text).release());
}

struct KeyboardView : Orvane::Testing::ControlView
{
    // The base class is built first, so its manager already exists when the keyboard member is
    // made from it.
    KeyboardView() : keyboard(manager, parse(keyboardDocument()), nullptr)
    {
        keyboard.setComponentID("kb");
        view.addAndMakeVisible(keyboard);
    }

    void press(int x, int y)
    {
        keyboard.mouseDown(Orvane::Testing::mouseEvent(keyboard, { float(x), float(y) }, { float(x), float(y) }));
    }

    SVGMidiKeyboard keyboard;
};

TEST(MidiKeyboard, KeyGeometryAndRangeEndOnWhiteKeys)
{
    struct Case
    {
        juce::var range;
        int lowest, highest, width;
    };
    // Width is the 1 px border plus 20 px per white key. The second range uses the lowest and
    // highest of its values, 37 and 70. Both are black keys, so it widens to 36 and 71, three
    // octaves with 21 white keys, and 421 px.
    const Case cases[] = {
        { juce::var(), 36, 96, 1 + 36 * 20 },           // the default range: 36 white keys
        { array({ 37, 50, 70 }), 36, 71, 1 + 21 * 20 }, // black ends widen to the white keys around them
        { array({ 0, 127 }), 0, 127, 1 + 75 * 20 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::JSON::toString(c.range, true));
        KeyboardView v;
        if (!c.range.isVoid())
            v.keyboard.setProperty("range", c.range);
        EXPECT_EQ(v.keyboard.lowestNote, c.lowest);
        EXPECT_EQ(v.keyboard.highestNote, c.highest);
        EXPECT_EQ(v.keyboard.getWidth(), c.width);
        EXPECT_EQ(v.keyboard.getHeight(), 100);
        // There is one button per note, black keys included, so the default range has 61 buttons
        // for its 36 white keys.
        EXPECT_EQ(v.keyboard.keyButtons.size(), c.highest - c.lowest + 1);
    }

    KeyboardView v;
    EXPECT_EQ(v.keyboard.keyX(37) - v.keyboard.keyX(36), 13); // 20 - 12/2 - 1
    EXPECT_EQ(v.keyboard.keyButtons[1]->getX(), 1 + 13);
    float velocity = 0.0f;
    // The point is 30 px down a black key 60 px high, and the velocity is that share, 0.5.
    EXPECT_EQ(v.keyboard.noteAtPosition(13, 30, velocity), 37);
    EXPECT_FLOAT_EQ(velocity, 0.5f);
    EXPECT_EQ(v.keyboard.noteAtPosition(13, 80, velocity), 36); // below the black keys
    // Beyond the last key there is no note, and the answer is -1.
    EXPECT_EQ(v.keyboard.noteAtPosition(1000, 80, velocity), -1);
}

// The channel is clamped to 1..16; a change first releases the held mouse note on the old channel.
TEST(MidiKeyboard, MidiChannelIsClampedAndAChangeReleasesHeldNotes)
{
    struct Case
    {
        int given, used;
    };
    // No case ends on channel 5, where the note is pressed, so each one is a real change of
    // channel.
    for (const auto& c : { Case{ 20, 16 }, Case{ 0, 1 }, Case{ -4, 1 }, Case{ 9, 9 } })
    {
        SCOPED_TRACE(c.given);
        KeyboardView v;
        auto& state = *v.keyboard.keyboardState;
        v.keyboard.setProperty("midiChannel", 5);
        // At y 80 the press is below the 60 px black keys and lands on the first white key.
        v.press(5, 80); // note 36
        ASSERT_TRUE(state.isNoteOn(5, 36));

        v.keyboard.setProperty("midiChannel", c.given);
        EXPECT_EQ(v.keyboard.midiChannel, c.used);
        EXPECT_FALSE(state.isNoteOn(5, 36));
        EXPECT_EQ(v.keyboard.mouseDownNotes[0], -1);
    }
}

TEST(MidiKeyboard, KeyswitchShiftMovesTheListByOneStepAndSendsIt)
{
    KeyboardView v;
    v.keyboard.setProperty("cmd", "ks");
    v.registerAll();
    Orvane::Testing::CommandLog log(*v.tree, "ks");

    v.keyboard.setProperty("keyswitches", array({ 24, 25 }));
    // The size of the shift does not count: 5 moves {24, 25} up by one, and the value sent is 1.
    v.keyboard.setProperty("keyswitchShift", 5);
    Orvane::Testing::runMessageLoopFor(20);
    EXPECT_EQ(v.keyboard.keyswitchNotes, juce::Array<int>({ 25, 26 }));
    EXPECT_EQ(log.values, juce::StringArray({ "1" }));

    v.keyboard.setProperty("keyswitches", array({ 127 }));
    // One step up from 127 would leave the MIDI range of 0 to 127, so the list stays as it is and
    // the log gains no second entry.
    v.keyboard.setProperty("keyswitchShift", 2);
    Orvane::Testing::runMessageLoopFor(20);
    EXPECT_EQ(v.keyboard.keyswitchNotes, juce::Array<int>({ 127 }));
    EXPECT_EQ(log.values.size(), 1);
}

// Each missing layer is logged by name; without all of them no key is built.
TEST(MidiKeyboard, AMissingLayerIsLoggedAndNoKeysAreBuilt)
{
    for (auto missing : { "whiteLeftBorder", "keyD", "keyBlack" })
    {
        SCOPED_TRACE(missing);
        Orvane::SVGManager manager;
        LogCapture log;
        // The log capture is already in place here, because the layers are checked while the
        // keyboard is being constructed.
        SVGMidiKeyboard keyboard(manager, parse(keyboardDocument(missing)), nullptr);
        EXPECT_TRUE(
            log.contains("Error: " + juce::String(missing) + " is required and must not be nullptr in this case"));
        EXPECT_EQ(keyboard.keyButtons.size(), 0);
        EXPECT_EQ(keyboard.getNumChildComponents(), 0);
        float velocity = 0.0f;
        // With no keys built, asking for a note must still be harmless and give -1.
        EXPECT_EQ(keyboard.noteAtPosition(5, 80, velocity), -1);
    }
}

// Notes switched on and off by another thread reach the keys through the timer only.
TEST(MidiKeyboard, NotesFromAnotherThreadAreDrawnByTheTimer)
{
    KeyboardView v;
    auto state = v.keyboard.keyboardState;
    // The default range starts at note 36, so the button of note 60 has index 24.
    auto& key = dynamic_cast<juce::Button&>(*v.keyboard.keyButtons[60 - 36]);

    // The lambda holds its own shared pointer to the state, and join() makes sure the note is in
    // before the key is looked at. The message loop is not running meanwhile, so no timer tick can
    // slip in between.
    std::thread([state] { state->noteOn(3, 60, 1.0f); }).join();
    EXPECT_EQ(key.getState(), juce::Button::buttonNormal); // nothing drawn from the other thread
    v.keyboard.timerCallback();
    EXPECT_EQ(key.getState(), juce::Button::buttonDown);
    EXPECT_TRUE(v.keyboard.keysDrawnDown[60]);

    std::thread([state] { state->noteOff(3, 60, 0.0f); }).join();
    // At 30 Hz a tick comes about every 33 ms, so 80 ms leaves room for two.
    Orvane::Testing::runMessageLoopFor(80); // the real 30 Hz timer
    EXPECT_EQ(key.getState(), juce::Button::buttonNormal);
    EXPECT_FALSE(v.keyboard.keysDrawnDown[60]);
}

// A named state that cannot be looked up (no control tree yet) leaves the keyboard listening to its own.
TEST(MidiKeyboard, AnUnresolvedKeyboardNameKeepsTheCurrentStateHeard)
{
    KeyboardView v;
    auto state = v.keyboard.keyboardState;
    v.keyboard.setProperty("keyboard", "shared");
    EXPECT_EQ(v.keyboard.keyboardState, state);

    // The pointer check above shows that the state was not replaced. This note shows that the
    // keyboard still hears it too.
    state->noteOn(1, 40, 1.0f);
    v.keyboard.timerCallback();
    EXPECT_TRUE(v.keyboard.keysDrawnDown[40]);
}
} // namespace
