/*
 * Builds a piano keyboard from SVG key shapes and links it to a shared MidiKeyboardState. The
 * constructor extracts the shapes and measures them; rebuildKeys then reads the properties and
 * lays out one button and one colour overlay for each note. Mouse events are mapped to notes by
 * position and sent to the state as note-on and note-off. Drawing goes the other way: a timer
 * compares the state with what is drawn and updates the keys that differ. The layout in addKey and
 * the lookups through keyX must agree, since both rely on the same offsets.
 */
#include "orvane/widgets/SVGMidiKeyboard.h"

#include "orvane/foundation/DebugLog.h"
#include "orvane/svg/SVGControlTree.h"
#include "orvane/svg/SVGDocument.h"
#include "orvane/svg/SVGManager.h"
#include "orvane/svg/SVGNames.h"

namespace Orvane
{
namespace
{
namespace Keys = SVGNames::MidiKeyboard;
namespace Layers = SVGNames::StateLayers;

const juce::Identifier clickKey{ "click" };
const juce::Identifier treeKey{ "tree" };
const juce::Identifier infoKey{ "info" };

// Layer order: the border, then the nine key shapes (the prototypes' order).
const juce::String layerNames[] = { Layers::whiteLeftBorder,
                                    Layers::keyC,
                                    Layers::keyD,
                                    Layers::keyE,
                                    Layers::keyF,
                                    Layers::keyG,
                                    Layers::keyA,
                                    Layers::keyB,
                                    Layers::keyWhiteAlone,
                                    Layers::keyBlack };
// The order must match layerNames after its first entry: shape i uses keyPrototypes[i] and
// layerDocuments[i + 1].
enum Shape
{
    keyC,
    keyD,
    keyE,
    keyF,
    keyG,
    keyA,
    keyB,
    keyWhiteAlone,
    keyBlack
};

bool isBlack(int note)
{
    // Adding 12 before the second modulo keeps the pitch within 0 to 11 for negative notes too: -1
    // becomes 11, a white B.
    const int pitch = ((note % 12) + 12) % 12;
    return pitch == 1 || pitch == 3 || pitch == 6 || pitch == 8 || pitch == 10;
}

// Rounds down where plain integer division rounds towards zero, so -1 / 12 gives -1 and -13 / 12
// gives -2. This puts negative notes in the right octave; b must be positive.
int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

int pitchOf(int note) { return ((note % 12) + 12) % 12; }
} // namespace

ColourComponent::ColourComponent(juce::Colour colourToUse) : colour(colourToUse)
{
    setInterceptsMouseClicks(false, false);
}

void ColourComponent::paint(juce::Graphics& g) { g.fillAll(colour); }

SVGMidiKeyboard::SVGMidiKeyboard(const SVGManager& managerToUse, const std::shared_ptr<juce::XmlElement>& document,
                                 const juce::XmlElement* placingElement)
    : SVGControl(managerToUse),
      keyboardState(std::make_shared<juce::MidiKeyboardState>()),
      templateDocument(document)
{
    // The keyboard starts with a state of its own, so it can be played before a named state is
    // found. attachKeyboardState may replace it later.
    keyboardState->addListener(this);
    // Without a template there is neither layout nor timer, and mouseDownNotes stays empty, which
    // makes updateMouseNote ignore the mouse.
    if (templateDocument == nullptr)
    {
        debugLog("Error: svgClassElement is required and must not be nullptr in this case");
        return;
    }
    initialise(*this, managerToUse, templateDocument, placingElement);

    for (size_t i = 0; i < layerDocuments.size(); ++i)
        if (!extractSVGLayer(layerDocuments[i], *templateDocument, layerNames[i]))
        {
            debugLog("Error: " + layerNames[i] + " is required and must not be nullptr in this case");
            break;
        }

    if (hasAllLayers())
    {
        if (auto border = manager->createLayerDrawable(*layerDocuments[0], layerNames[0]))
            borderWidth = border->getWidth();
        // Keys are placed from x = borderWidth on, while keyX counts from 0 at the lowest note.
        // Adding this offset to a mouse position converts it: with a border of 2, x = 2 becomes 0.
        xOffset = -borderWidth;
        if (auto white = manager->createLayerDrawable(*layerDocuments[1], layerNames[1]))
        {
            whiteKeyHeight = white->getHeight();
            whiteKeyWidth = white->getWidth();
        }
        if (auto black = manager->createLayerDrawable(*layerDocuments[9], layerNames[9]))
        {
            blackKeyHeight = black->getHeight();
            blackKeyWidth = black->getWidth();
        }
        // Document 0 is the border, so the key shapes start one further on.
        for (size_t i = 0; i < keyPrototypes.size(); ++i)
            keyPrototypes[i] = std::make_unique<SVGButton>(managerToUse, layerDocuments[i + 1], nullptr);
    }

    // These defaults are written without calling this listener back; the pass over the properties
    // below picks up what it needs.
    tree().setPropertyExcludingListener(this, clickKey, juce::Array<juce::var>{ true, false }, nullptr);
    tree().setPropertyExcludingListener(this, Keys::midiChannel, 1, nullptr);

    // The empty name stands for all properties. It takes the geometry branch, so this call builds
    // the keys.
    valueTreePropertyChanged(tree(), {});
    createHitArea(templateDocument);

    // The state can be null by now, because building the keys runs attachKeyboardState, which
    // drops the current state when the tree has none under the given name.
    if (keyboardState != nullptr)
    {
        // There is one slot for each of 32 mouse sources, holding the note it presses or -1 for
        // none.
        mouseDownNotes.insertMultiple(0, -1, 32);
        needsStateCheck = true;
        startTimerHz(30);
    }
    else
        debugLog("Error: keyboard (MidiKeyboardState id) is required and must not be nullptr in this case");
}

SVGMidiKeyboard::~SVGMidiKeyboard()
{
    // The timer and the listener go first, so that neither can call into a half-destroyed
    // keyboard. The state is shared and may live on.
    stopTimer();
    if (keyboardState != nullptr)
        keyboardState->removeListener(this);
    for (auto& prototype : keyPrototypes)
        prototype.reset();
    keyOverlays.clear();
    keyButtons.clear();
    borderComponents.clear();
}

bool SVGMidiKeyboard::hasAllLayers() const
{
    for (const auto& layer : layerDocuments)
        if (layer == nullptr)
            return false;
    return true;
}

bool SVGMidiKeyboard::isNoteOn(int note) const
{
    return keyboardState != nullptr && note >= 0 && note <= 127
           && keyboardState->isNoteOnForChannels(channelMask, note);
}

// The left edge relative to the lowest note. With white keys 20 wide and lowest note 48, note 62
// gives 20 + 140 * 5 = 720, minus 140 * 4 = 560, so 160: eight white keys to the right.
int SVGMidiKeyboard::keyX(int note) const
{
    return keyOffsets[static_cast<size_t>(pitchOf(note))] + 7 * whiteKeyWidth * floorDiv(note, 12)
           - (keyOffsets[static_cast<size_t>(pitchOf(lowestNote))] + 7 * whiteKeyWidth * floorDiv(lowestNote, 12));
}

void SVGMidiKeyboard::readColours()
{
    auto colour = [this](const juce::Identifier& key, juce::Colour current) {
        // A colour without a property keeps its current value.
        return tree().hasProperty(key) ? manager->parseColour(tree()[key].toString()) : current;
    };
    activeKeyColour = colour(Keys::activeColour, activeKeyColour);
    inactiveKeyColour = colour(Keys::inactiveColour, inactiveKeyColour);
    disabledKeyColour = colour(Keys::disabledColour, disabledKeyColour);
}

namespace
{
// Accepts a single number or an array and drops notes outside 0 to 127. A single number out of
// range leaves the list empty, whereas a value of another type leaves it as it was.
void readNoteList(const juce::var& value, juce::Array<int>& list)
{
    if (value.isInt() || value.isInt64() || value.isDouble())
    {
        list.clear();
        const int note = value;
        if (note >= 0 && note <= 127)
            list.add(note);
    }
    else if (auto* array = value.getArray())
    {
        list.clear();
        for (const auto& element : *array)
            if (const int note = element; note >= 0 && note <= 127)
                list.add(note);
    }
}

juce::var listOrEmpty(const juce::ValueTree& tree, const juce::Identifier& key)
{
    // A removed property has to read as an empty array, because readNoteList would ignore a void
    // value and keep the old notes.
    return tree.hasProperty(key) ? tree[key] : juce::var(juce::Array<juce::var>());
}
} // namespace

void SVGMidiKeyboard::readLists(const juce::Identifier& name)
{
    if (isProperty(Keys::disabled, name))
        readNoteList(listOrEmpty(tree(), Keys::disabled), disabledNotes);
    if (isProperty(Keys::keyswitches, name))
        readNoteList(listOrEmpty(tree(), Keys::keyswitches), keyswitchNotes);
    if (isProperty(Keys::activeKeyswitches, name))
        readNoteList(listOrEmpty(tree(), Keys::activeKeyswitches), activeKeyswitchNotes);
}

void SVGMidiKeyboard::readRange()
{
    // Without the property the current range stays. An empty array gives 0 to 0, and an array with
    // one element uses it for both ends.
    const auto range = tree().getProperty(Keys::range, juce::Array<juce::var>{ lowestNote, highestNote });
    if (auto* array = range.getArray())
    {
        lowestNote = array->isEmpty() ? 0 : static_cast<int>(array->getFirst());
        highestNote = array->isEmpty() ? 0 : static_cast<int>(array->getLast());
    }
    // Black end notes are widened outwards to the next white key, so 61 to 70 becomes 60 to 71.
    // The edge shapes in addKey exist for white keys, so the range has to end on them.
    if (isBlack(lowestNote) && lowestNote > 0)
        --lowestNote;
    if (isBlack(highestNote) && highestNote <= 126)
        ++highestNote;
}

void SVGMidiKeyboard::readColourKeys()
{
    const auto& value = tree()[Keys::colourKeys];
    auto* array = value.getArray();
    if (array == nullptr)
    {
        keyColours.clear();
        return;
    }
    // The array holds triples of first note, last note and colour. An empty or incomplete list
    // leaves the colours untouched; a value that is no array has cleared them above.
    if (array->isEmpty() || array->size() % 3 != 0)
        return;
    for (int i = 0; i < array->size(); i += 3)
    {
        const int from = (*array)[i];
        const int to = (*array)[i + 1];
        const auto colour = manager->parseColour((*array)[i + 2].toString());
        // Where ranges overlap the later triple wins: 48 to 59 in red followed by 55 to 60 in blue
        // leaves 48 to 54 red.
        for (int note = from; note <= to; ++note)
            keyColours.set(note, colour);
    }
}

void SVGMidiKeyboard::attachKeyboardState()
{
    const auto name = tree()[Keys::keyboard].toString();
    if (name.isEmpty())
        return;
    auto controlTree = getControlTree();
    if (controlTree == nullptr || controlTree->keyboardStates == nullptr)
        return; // keep hearing the current state until another is found
    auto found = controlTree->keyboardStates->contains(name) ? (*controlTree->keyboardStates)[name] : nullptr;
    // Stopping here keeps the listener registered once and avoids a needless check.
    if (found == keyboardState)
        return;
    if (keyboardState != nullptr)
        keyboardState->removeListener(this);
    keyboardState = found;
    if (keyboardState != nullptr)
        keyboardState->addListener(this);
    // The keys still show the old state, so the next timer tick compares them with the new one.
    needsStateCheck = true;
}

// A colour from the colourKeys list comes first, then the keyswitch colours, then the disabled
// colour. Disabling a note overrides its listed colour but not a visible keyswitch colour. The
// result is transparent when nothing applies, which lets the key drawing show through.
juce::Colour SVGMidiKeyboard::keyColourFor(int note) const
{
    const juce::Colour transparent(0x00ffffff);
    if (note >= 128)
        return transparent;
    const bool disabled = disabledNotes.contains(note);
    if (keyColours.contains(note))
        return disabled ? disabledKeyColour : keyColours[note];
    if (keyswitchNotes.contains(note))
    {
        const auto candidate =
            activeKeyswitchNotes.contains(note) || isNoteOn(note) ? activeKeyColour : inactiveKeyColour;
        const auto& show = SVGClass::properties[Keys::showKeyswitches];
        // A missing property counts as showing the keyswitches.
        if (show.isVoid() || varToBool(show))
            return candidate;
    }
    return disabled ? disabledKeyColour : transparent;
}

void SVGMidiKeyboard::refreshKeyColours()
{
    for (int i = 0; i < keyOverlays.size(); ++i)
        if (auto* overlay = dynamic_cast<ColourComponent*>(keyOverlays[i]))
            overlay->colour = keyColourFor(lowestNote + i);
    repaint();
}

void SVGMidiKeyboard::rebuildKeys()
{
    borderComponents.clear();
    keyButtons.clear();
    keyOverlays.clear();

    // Colours, lists and range are read before the keys are made, because addKey asks keyColourFor
    // for the colour of each new overlay.
    readColours();
    readLists({});
    readColourKeys();
    readRange();
    whiteKeyWidth = tree().getProperty(Keys::whiteWidth, whiteKeyWidth);
    blackKeyWidth = tree().getProperty(Keys::blackWidth, blackKeyWidth);

    const int w = whiteKeyWidth;
    // The offsets of the black keys count from the left edge of the white key before them. With
    // white 20, black 12 and border 1, C sharp sits at 13, and D sharp at 40 - (12 + 13 + 1) = 14
    // from D. The D and A offsets depend on those of C and F and so are read after them.
    const int e = w - (blackKeyWidth / 2) - 1;
    auto& [bC, bD, bF, bG, bA] = blackOffsets;
    bC = tree().getProperty(Keys::blackOffsetC, e);
    bF = tree().getProperty(Keys::blackOffsetF, e);
    bG = tree().getProperty(Keys::blackOffsetG, e);
    bD = tree().getProperty(Keys::blackOffsetD, 2 * w - (blackKeyWidth + bC + borderWidth));
    bA = tree().getProperty(Keys::blackOffsetA, 2 * w - (blackKeyWidth + bF + borderWidth));
    bG = tree().getProperty(Keys::blackOffsetG, bG);
    // The left edge of each pitch from C, in pitch order; keyX and addKey both build on it.
    keyOffsets = { 0, bC, w, w + bD, 2 * w, 3 * w, 3 * w + bF, 4 * w, 4 * w + bG, 5 * w, 5 * w + bA, 6 * w };

    // Done before the check for the shapes, so that the state is attached even when no keys can be
    // laid out.
    attachKeyboardState();
    if (!hasAllLayers())
        return; // the layout needs every key shape

    if (auto border = manager->createLayerDrawable(*layerDocuments[0], layerNames[0]))
    {
        border->setBounds(0, 0, borderWidth, border->getHeight());
        addAndMakeVisible(*borderComponents.add(border.release()));
    }
    // addKey moves x on to the next key, so after the loop it is the total width: an octave of
    // 20-wide white keys with a border of 1 ends at 141.
    int x = borderWidth;
    for (int note = lowestNote; note <= juce::jmin(highestNote, 127); ++note)
        addKey(note, x);
    setSize(x, whiteKeyHeight);
}

void SVGMidiKeyboard::addKey(int n, int& x)
{
    const int h = highestNote;
    const int l = lowestNote;
    Shape shape = keyBlack;
    // The shape depends on which sides have a black neighbour. At the ends of the range a
    // neighbour is missing, so another shape steps in: a D at the top uses the E shape, a D at the
    // bottom the C shape, and a C at the top the plain one. Black notes keep the initial value.
    switch (pitchOf(n))
    {
    case 0: shape = n == h ? keyWhiteAlone : keyC; break;
    case 2: shape = n == h ? keyE : n == l ? keyC : keyD; break;
    case 4: shape = n == l ? keyWhiteAlone : keyE; break;
    case 5: shape = n == h ? keyWhiteAlone : keyF; break;
    case 7: shape = n == h ? keyE : n == l ? keyC : keyG; break;
    case 9: shape = n == h ? keyE : n == l ? keyC : keyA; break;
    case 11: shape = n == l ? keyWhiteAlone : keyB; break;
    default: break;
    }

    const auto index = static_cast<size_t>(shape);
    auto* key = new SVGButton(keyPrototypes[index].get(), *manager, layerDocuments[index + 1]);
    keyButtons.add(key);
    auto* overlay = new ColourComponent(keyColourFor(n));
    keyOverlays.add(overlay);

    if (!isBlack(n))
    {
        key->setBounds(x, 0, whiteKeyWidth, whiteKeyHeight);
        addAndMakeVisible(key);
        overlay->setBounds(x, 0, whiteKeyWidth - borderWidth, whiteKeyHeight);
        addAndMakeVisible(overlay);
        // The overlay goes back first and the key after it, which leaves the key just behind its
        // overlay. Sending white keys to the back also keeps them from covering the black key
        // added before them.
        overlay->toBack();
        key->toBack();
    }
    else
    {
        key->setBounds(x, 0, blackKeyWidth, blackKeyHeight);
        addAndMakeVisible(key);
        key->toFront(false);
        overlay->setBounds(x + borderWidth, 0, blackKeyWidth - 2 * borderWidth, blackKeyHeight);
        addAndMakeVisible(overlay);
        overlay->toFront(false);
    }

    key->setComponentID(juce::String(n));
    key->setName(juce::String(n));
    // The mouse has to reach the keyboard itself, which works out the note from the position.
    key->setInterceptsMouseClicks(false, false);
    key->setEnabled(true);
    key->setToggleState(false, juce::dontSendNotification);

    const int pitch = pitchOf(n);
    // The step is the distance between neighbouring left edges: with C sharp at 13 and D at 20, x
    // moves by 13 and then by 7. B and the last key have no next offset to use and advance by a
    // full white key.
    if (pitch == 11 || n == highestNote)
        x += whiteKeyWidth;
    else
        x += keyOffsets[static_cast<size_t>(pitch + 1)] - keyOffsets[static_cast<size_t>(pitch)];
    // A note that is already sounding is drawn pressed straight after a rebuild.
    updateKeyDisplay(n);
}

// Finds the button by the left edge that addKey gave it. The height tells black keys from white
// ones, in case custom offsets put two keys at the same edge.
SVGButton* SVGMidiKeyboard::findKeyButton(int note) const
{
    const int x = keyX(note) + borderWidth;
    for (auto* key : keyButtons)
        if (key->getX() == x
            && isBlack(note) == (key->getHeight() == blackKeyHeight && blackKeyHeight != whiteKeyHeight))
            return dynamic_cast<SVGButton*>(key);
    return nullptr;
}

// Brings one key in line with the state and records the result in keysDrawnDown, which the timer
// compares against. The toggle state of the next white key follows a white note, so the two keys
// have to be updated together.
void SVGMidiKeyboard::updateKeyDisplay(int note)
{
    if (note < lowestNote || note > juce::jmin(highestNote, 127))
        return;
    auto* key = findKeyButton(note);
    if (key == nullptr)
        return;

    auto nextWhite = [this, note]() -> SVGButton* {
        // From 60 the next white key is 62, because 61 is black; from 64 it is 65.
        const int next = isBlack(note + 1) ? note + 2 : note + 1;
        auto* button = next <= juce::jmin(highestNote, 127) ? findKeyButton(next) : nullptr;
        return button != nullptr && button->isEnabled() ? button : nullptr;
    };

    if (isNoteOn(note))
    {
        keysDrawnDown.setBit(note);
        key->setState(juce::Button::buttonDown);
        if (!isBlack(note) && note < 127 && key->isEnabled())
            if (auto* next = nextWhite())
                next->setToggleState(true, juce::dontSendNotification);
    }
    else
    {
        keysDrawnDown.clearBit(note);
        key->setState(juce::Button::buttonNormal);
        if (!isBlack(note) && note < 127)
            if (auto* next = nextWhite())
                next->setToggleState(false, juce::dontSendNotification);
    }
}

// Takes x already shifted by xOffset. The velocity grows with the distance from the top of the
// key: y = 30 on a key 60 high gives 0.5. The search tests x but not y, so the velocity can leave
// 0 to 1 and the caller has to limit it.
int SVGMidiKeyboard::noteAtPosition(int x, int y, float& velocity) const
{
    const int top = juce::jmin(highestNote, 127);
    auto search = [&](std::initializer_list<int> pitches, int width, int height) {
        // Starts at the C at or below the lowest note, for example 48 for 50; notes outside the
        // range are skipped.
        for (int octave = floorDiv(lowestNote, 12) * 12; octave <= highestNote; octave += 12)
            for (int pitch : pitches)
            {
                const int note = octave + pitch;
                if (note < lowestNote || note > top)
                    continue;
                const int left = keyX(note);
                if (left <= x && x < left + width)
                {
                    velocity = height > 0 ? static_cast<float>(y) / static_cast<float>(height) : 0.0f;
                    return note;
                }
            }
        return -1;
    };

    // Black keys lie over the white ones, so they are tried first as long as y is within their
    // height.
    if (y < blackKeyHeight)
        if (const int note = search({ 1, 3, 6, 8, 10 }, blackKeyWidth, blackKeyHeight); note >= 0)
            return note;
    if (const int note = search({ 0, 2, 4, 5, 7, 9, 11 }, whiteKeyWidth, whiteKeyHeight); note >= 0)
        return note;
    velocity = 0.0f;
    return -1;
}

void SVGMidiKeyboard::updateMouseNote(juce::Point<int> position, bool down, int sourceIndex)
{
    if (sourceIndex < 0 || sourceIndex >= mouseDownNotes.size())
        return;
    float velocity = 0.0f;
    const int newNote = noteAtPosition(position.x + xOffset, position.y, velocity);
    velocity = juce::jlimit(0.0f, 1.0f, velocity);
    const int oldNote = mouseDownNotes[sourceIndex];
    auto valid = [](int note) { return note >= 0 && note <= 127; };

    // The slot is cleared before the search, so that contains finds only other sources. The
    // note-off is held back while another finger or pointer still presses the same note.
    auto release = [&] {
        mouseDownNotes.set(sourceIndex, -1);
        if (!mouseDownNotes.contains(oldNote) && keyboardState != nullptr)
            keyboardState->noteOff(midiChannel, oldNote, velocity);
    };

    if (down)
    {
        // Moving within one key must not strike it again. On a drag from 60 to 62, the code below
        // first releases 60 and then starts 62.
        if (newNote == oldNote)
            return;
        if (valid(oldNote))
            release();
        // A note held by another source is not started twice, and this source's slot then stays at
        // -1.
        if (valid(newNote) && !mouseDownNotes.contains(newNote))
        {
            if (keyboardState != nullptr)
                keyboardState->noteOn(midiChannel, newNote, velocity);
            mouseDownNotes.set(sourceIndex, newNote);
        }
        return;
    }

    if (valid(oldNote))
        release();
    // The info text is the name and the note, with -1 when the pointer is over no key.
    tree().setProperty(infoKey, getName() + "/" + juce::String(newNote), nullptr);
}

void SVGMidiKeyboard::mouseMove(const juce::MouseEvent& event)
{
    updateMouseNote(event.getEventRelativeTo(this).getPosition(), false, event.source.getIndex());
    trackMouse = false;
    if (auto controlTree = getControlTree())
        controlTree->showInfo(getName());
}

void SVGMidiKeyboard::mouseEnter(const juce::MouseEvent& event)
{
    updateMouseNote(event.getEventRelativeTo(this).getPosition(), false, event.source.getIndex());
}

void SVGMidiKeyboard::mouseExit(const juce::MouseEvent& event)
{
    updateMouseNote(event.getEventRelativeTo(this).getPosition(), false, event.source.getIndex());
    // Must follow updateMouseNote, which has just written this property.
    tree().removeProperty(infoKey, nullptr);
}

void SVGMidiKeyboard::mouseDown(const juce::MouseEvent& event)
{
    const auto position = event.getEventRelativeTo(this).getPosition();
    float velocity = 0.0f;
    // Presses beside the keys or with the command modifier start no note and no tracking.
    if (noteAtPosition(position.x + xOffset, position.y, velocity) < 0 || event.mods.isCommandDown())
        return;
    updateMouseNote(position, true, event.source.getIndex());
    trackMouse = true;
}

void SVGMidiKeyboard::mouseDrag(const juce::MouseEvent& event)
{
    updateMouseNote(event.getEventRelativeTo(this).getPosition(), true, event.source.getIndex());
}

void SVGMidiKeyboard::mouseUp(const juce::MouseEvent& event)
{
    updateMouseNote(event.getEventRelativeTo(this).getPosition(), false, event.source.getIndex());
    trackMouse = false;
}

void SVGMidiKeyboard::timerCallback()
{
    // Checking here instead of redrawing on every note change gathers many changes into one pass
    // per tick. With no state the flag stays set, so the check waits until there is one.
    if (needsStateCheck)
    {
        if (keyboardState == nullptr)
            return;
        needsStateCheck = false;
        bool refresh = false;
        // Keyswitches not listed as active are coloured by whether their note sounds, so the
        // overlays need a refresh when the range contains such a note.
        for (int note : keyswitchNotes)
            if (note >= lowestNote && note <= juce::jmin(highestNote, 127)
                && (activeKeyswitchNotes.isEmpty() || !activeKeyswitchNotes.contains(note)))
                refresh = true;
        if (refresh)
            refreshKeyColours();
        for (int note = juce::jmax(0, lowestNote); note <= juce::jmin(highestNote, 127); ++note)
            if (keysDrawnDown[note] != isNoteOn(note))
                updateKeyDisplay(note);
    }

    // While a press is tracked, the position is also polled, so a source that no longer holds its
    // button gets its note released here.
    if (trackMouse)
        for (auto& source : juce::Desktop::getInstance().getMouseSources())
        {
            auto* under = source.getComponentUnderMouse();
            if (under == this || isParentOf(under))
                updateMouseNote(getLocalPoint(nullptr, source.getScreenPosition()).roundToInt(), source.isDragging(),
                                source.getIndex());
        }
}

void SVGMidiKeyboard::shiftKeyswitches()
{
    const int value = tree()[Keys::keyswitchShift];
    // Only the sign counts: 5 moves the keyswitches up by one, just like 1.
    const int step = (value > 0) - (value < 0);
    const auto before = keyswitchNotes;
    for (auto& note : keyswitchNotes)
    {
        note += step;
        if (note < 0 || note > 127)
        {
            // The shift applies to the whole list or not at all: with 126 and 127, a step up would
            // reach 128, so both notes go back and the active ones stay put.
            keyswitchNotes = before;
            return;
        }
    }
    for (auto& note : activeKeyswitchNotes)
        note += step;
    sendCommand(step);
    refreshKeyColours();
}

// Sends the note-offs on the current channel, so it has to run before midiChannel changes.
void SVGMidiKeyboard::releaseAllNotes()
{
    for (int i = mouseDownNotes.size(); --i >= 0;)
        if (const int note = mouseDownNotes[i]; note >= 0)
        {
            if (keyboardState != nullptr)
                keyboardState->noteOff(midiChannel, note, 0.0f);
            mouseDownNotes.set(i, -1);
        }
}

void SVGMidiKeyboard::valueTreePropertyChanged(juce::ValueTree& changed, const juce::Identifier& name)
{
    if (changed != SVGClass::properties)
        return;
    applyProperty(*this, name, true);

    // rebuildKeys reads the other lists, colours and the range again, so nothing is left to do
    // after it.
    if (isProperty(Keys::whiteWidth, name) || isProperty(Keys::blackWidth, name) || isProperty(Keys::blackOffsetC, name)
        || isProperty(Keys::blackOffsetD, name) || isProperty(Keys::blackOffsetF, name)
        || isProperty(Keys::blackOffsetG, name) || isProperty(Keys::blackOffsetA, name))
    {
        rebuildKeys();
        return;
    }
    if (name == Keys::keyboard || name == treeKey)
        attachKeyboardState();
    if (name == Keys::range)
        rebuildKeys(); // reads the range
    if (name == Keys::disabled || name == Keys::keyswitches || name == Keys::activeKeyswitches)
    {
        readLists(name);
        refreshKeyColours();
    }
    if (name == Keys::activeColour || name == Keys::inactiveColour || name == Keys::disabledColour)
    {
        readColours();
        refreshKeyColours();
    }
    if (name == Keys::colourKeys)
    {
        readColourKeys();
        refreshKeyColours();
    }
    if (name == Keys::keyswitchShift)
        shiftKeyswitches();
    if (name == Keys::midiChannel)
    {
        const int value = tree()[Keys::midiChannel];
        if (value != midiChannel)
        {
            // Held notes must end on the channel they started on. A note-off on the new channel
            // would leave them sounding.
            releaseAllNotes();
            midiChannel = juce::jlimit(1, 16, value);
        }
    }
    if (name == Keys::showKeyswitches)
    {
        const bool show = varToBool(tree()[Keys::showKeyswitches]);
        // Both writes replace whatever colours were set before. They call back into this method,
        // which reads the new colours before the refresh below.
        tree().setProperty(Keys::activeColour, show ? Keys::defaultActiveColour : Keys::defaultDisabledColour, nullptr);
        tree().setProperty(Keys::inactiveColour, show ? Keys::defaultInactiveColour : Keys::defaultDisabledColour,
                           nullptr);
        refreshKeyColours();
        repaint();
    }
}
} // namespace Orvane
