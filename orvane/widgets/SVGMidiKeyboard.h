#pragma once

#include "orvane/svg/SVGControl.h"
#include "orvane/widgets/SVGButton.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>

namespace Orvane
{
// Fills itself with one colour and never takes the mouse.
class ColourComponent : public juce::Component
{
public:
    explicit ColourComponent(juce::Colour colourToUse);
    void paint(juce::Graphics& g) override;

    juce::Colour colour;
};

// A piano keyboard whose keys are buttons copied from nine key layers, each with a colour overlay marking
// keyswitches, disabled notes and coloured ranges. Mouse presses play notes into a keyboard state on one
// channel; notes on in that state (set from any thread) are drawn pressed by a 30 Hz timer.
class SVGMidiKeyboard : public juce::Component,
                        public SVGControl,
                        private juce::MidiKeyboardState::Listener,
                        private juce::Timer
{
public:
    static constexpr const char* classKeyword = "MidiKeyboard";

    SVGMidiKeyboard(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
                    const juce::XmlElement* placingElement);
    ~SVGMidiKeyboard() override;

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

    // The note under the point (x already shifted by xOffset), -1 for none; velocity receives 0..1.
    int noteAtPosition(int x, int y, float& velocity) const;
    int keyX(int note) const;
    juce::Colour keyColourFor(int note) const;
    // The timer's work, callable on the message thread.
    void timerCallback() override;

    std::array<int, 12> keyOffsets{};
    int lowestNote = 36;
    int highestNote = 96;
    int blackKeyWidth = 0;
    int whiteKeyWidth = 0;
    int borderWidth = 1;
    int blackKeyHeight = 0;
    int whiteKeyHeight = 0;
    std::array<int, 5> blackOffsets{};
    std::shared_ptr<juce::MidiKeyboardState> keyboardState;
    int xOffset = 0;
    int midiChannel = 1;
    int channelMask = 0xffff;
    juce::Array<int> mouseDownNotes;
    juce::BigInteger keysDrawnDown;
    // Written by whichever thread changes the keyboard state.
    std::atomic<bool> needsStateCheck{ false };
    bool trackMouse = false;
    juce::Array<int> activeKeyswitchNotes, keyswitchNotes, disabledNotes;
    juce::HashMap<int, juce::Colour> keyColours{ 101 };
    juce::Colour activeKeyColour{ 0x55ff0000 };
    juce::Colour inactiveKeyColour{ 0x88ff0000 };
    juce::Colour disabledKeyColour{ 0x88000000 };
    juce::OwnedArray<juce::Component> borderComponents;
    juce::OwnedArray<juce::Component> keyButtons;
    juce::OwnedArray<juce::Component> keyOverlays;
    std::shared_ptr<juce::XmlElement> templateDocument;
    std::array<std::shared_ptr<juce::XmlElement>, 10> layerDocuments;
    std::array<std::unique_ptr<SVGButton>, 9> keyPrototypes;

private:
    void handleNoteOn(juce::MidiKeyboardState*, int, int, float) override { needsStateCheck = true; }
    void handleNoteOff(juce::MidiKeyboardState*, int, int, float) override { needsStateCheck = true; }

    bool hasAllLayers() const;
    bool isNoteOn(int note) const;
    void rebuildKeys();
    void addKey(int note, int& x);
    void readColours();
    void readLists(const juce::Identifier& name);
    void readRange();
    void readColourKeys();
    void attachKeyboardState();
    void updateKeyDisplay(int note);
    SVGButton* findKeyButton(int note) const;
    void refreshKeyColours();
    void updateMouseNote(juce::Point<int> position, bool down, int sourceIndex);
    void shiftKeyswitches();
    void releaseAllNotes();
    juce::ValueTree& tree() { return SVGClass::properties; }
};
} // namespace Orvane
