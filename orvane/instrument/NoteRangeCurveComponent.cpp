/*
 * Draws and edits a curve over a note axis that rises from the first of four nodes to the second,
 * runs to the third and falls to the fourth. Drags of a node or label, typed note names and
 * property changes end in a node's applyLimits, which settles the note and has the owning curve
 * lay itself out and repaint. Nodes and labels point back to the curve through pointers that clear
 * when it goes, while a label reaches its node through a reference to the curve's own slot.
 * Painting recomputes the node points first; the path and label positions follow from them.
 */
#include "orvane/instrument/NoteRangeCurveComponent.h"

#include "orvane/foundation/NoteNames.h"
#include "orvane/svg/SVGControlTree.h"

#include <cmath>

namespace Orvane
{
namespace
{
const juce::Identifier valueKey{ "value" };
const juce::Identifier defaultValueKey{ "defaultValue" };
const juce::Identifier minKey{ "min" };
const juce::Identifier maxKey{ "max" };

constexpr float highestNote = 127.0f;
constexpr float straightRampLimit = 0.2f;
// Curvature change per pixel of drag, 0.1 in all, so the default span from -10 to 10 takes 200
// pixels.
constexpr float curvatureDragScale = 0.01f * 10.0f;

// The proposed note moved into [lower, upper], the lower bound winning when the two cross.
float clampNote(float value, float lower, float upper) { return value < lower ? lower : juce::jmin(value, upper); }

// (1 + x / 256) to the power 256 by eight squarings, an exponential that stays cheap per point.
float rampPower(float x)
{
    // Squaring doubles the exponent each time, 2, 4, 8 and so on up to 256. For x = 1 the result
    // is about 2.713, close to e.
    float v = 1.0f + x / 256.0f;
    for (int i = 0; i < 8; ++i)
        v *= v;
    return v;
}

// The share of the height covered is s = (1 - e^(g t)) / (1 - e^g), which runs from 0 to 1 along
// with t. Halfway along, g = -1.76 gives about 0.71 and g = 1.76 about 0.29, so a negative g moves
// early and a positive one late.
void addRamp(juce::Path& path, juce::Point<float> a, juce::Point<float> b, float g)
{
    // At g = 0 the divisor d below would be 0, so a ramp this close to flat becomes one straight
    // line.
    if (std::abs(g) < straightRampLimit)
    {
        path.lineTo(b);
        return;
    }
    const float d = 1.0f - rampPower(g);
    for (float t = 0.0f; t <= 1.0f; t += 0.01f)
    {
        const float s = (1.0f - rampPower(g * t)) / d;
        path.lineTo(a.x + t * (b.x - a.x), a.y + s * (b.y - a.y));
    }
}

// The drag of a node or a label, as a note: the horizontal travel over the curve's width spans the note range.
// Nothing while the curve has no width to measure against.
bool dragNote(const juce::MouseEvent& event, const NoteRangeCurveComponent* curve,
              const NoteRangeCurveNodeComponent& node, float dragStartNote, float& result)
{
    if (curve == nullptr || curve->getWidth() <= 0)
        return false;
    const auto travel = (event.position.x - event.mouseDownPosition.x) / static_cast<float>(curve->getWidth());
    // Over a curve 200 pixels wide with notes from 20 to 110, a move of 20 pixels to the right
    // gives 90 * 0.1 = 9 notes, so a start at 24 proposes 33. The result is neither rounded nor
    // limited yet.
    result = (node.noteRange.getEnd() - node.noteRange.getStart()) * travel + dragStartNote;
    return true;
}
} // namespace

//==============================================================================
NoteRangeCurveNodeComponent::NoteRangeCurveNodeComponent(const SVGManager& managerToUse, const juce::String& nodeName,
                                                         NoteRangeCurveComponent* owner, float initialLevel,
                                                         float initialNote, juce::Range<float> levels,
                                                         juce::Range<float> notes)
    : SVGControl(managerToUse),
      parent(owner),
      name(nodeName)
{
    setName(name);
    setComponentID(name);
    // An empty range would make the normalised getters divide by zero, so 0 to 1 stands in for it.
    levelRange = levels.isEmpty() ? juce::Range<float>(0.0f, 1.0f) : levels;
    noteRange = notes.isEmpty() ? juce::Range<float>(0.0f, 1.0f) : notes;
    // The limits start as wide as the note range; the "min" and "max" properties move them later
    // without touching the range that sets the scale of the axis.
    lowerLimit = noteRange.getStart();
    upperLimit = noteRange.getEnd();
    level = levelRange.clipValue(initialLevel);
    note = juce::jlimit(noteRange.getStart(), noteRange.getEnd(), initialNote);
    createHitArea({});
}

NoteRangeCurveNodeComponent::~NoteRangeCurveNodeComponent() = default;

// The limits come after the constraint and so win when the two disagree. The bypass flag is read
// here but not cleared; setNote and a change of "value" clear it, so other calls leave the one
// free pass intact.
void NoteRangeCurveNodeComponent::applyLimits()
{
    level = juce::jlimit(levelRange.getStart(), levelRange.getEnd(), level);
    if (constraint && !bypassConstraint)
        note = constraint(note);
    // Notes are whole numbers from here on: 30.5 becomes 31. A fractional limit can still pull the
    // result off a whole number, as it is applied last.
    note = std::round(note); // halves away from zero
    // The upper bound is raised to the lower one if they cross, since jlimit needs them in order.
    note = juce::jlimit(lowerLimit, juce::jmax(lowerLimit, upperLimit), note);
    relayoutParent();
}

// The flag is cleared after the limits have run, so a request to bypass the constraint covers just
// this one value.
void NoteRangeCurveNodeComponent::setNote(float value)
{
    note = value;
    applyLimits();
    bypassConstraint = false;
    writeNoteBack();
}

void NoteRangeCurveNodeComponent::writeNoteBack()
{
    // Leaving this node out of the notification keeps the write from coming back through
    // valueTreePropertyChanged, while other listeners still hear of the settled note.
    SVGClass::properties.setPropertyExcludingListener(this, valueKey, static_cast<double>(note), nullptr);
}

juce::String NoteRangeCurveNodeComponent::getNoteText() const
{
    return textFunction ? textFunction(note) : juce::String(note);
}

float NoteRangeCurveNodeComponent::getNormalisedLevel() const
{
    return (level - levelRange.getStart()) / (levelRange.getEnd() - levelRange.getStart());
}

float NoteRangeCurveNodeComponent::getNormalisedNote() const
{
    // Note 65 in the range 20 to 110 gives 45 / 90 = 0.5. A note outside the range, which wider
    // limits allow, falls outside 0 to 1.
    return (note - noteRange.getStart()) / (noteRange.getEnd() - noteRange.getStart());
}

// The centre of the box that setBoundsInArea gives the node, hence the added half size. With an
// area starting at x = 24 and 180 wide, a node of size 16 at the middle note has its box at 114
// and its centre at 122. Level 1 lies at the top, because y grows downwards.
juce::Point<float> NoteRangeCurveNodeComponent::getPointInArea(juce::Rectangle<int> area, int size) const
{
    const auto half = static_cast<float>(size) / 2.0f;
    return { static_cast<float>(area.getX()) + half + static_cast<float>(area.getWidth()) * getNormalisedNote(),
             static_cast<float>(area.getY()) + half
                 + static_cast<float>(area.getHeight()) * (1.0f - getNormalisedLevel()) };
}

// Places the top left corner, not the centre, so the area passed in must leave one node size free
// at its right and bottom; the curve's resized takes that off first.
void NoteRangeCurveNodeComponent::setBoundsInArea(juce::Rectangle<int> area, int size)
{
    setBounds(
        juce::roundToInt(static_cast<float>(area.getX()) + static_cast<float>(area.getWidth()) * getNormalisedNote()),
        juce::roundToInt(static_cast<float>(area.getY())
                         + static_cast<float>(area.getHeight()) * (1.0f - getNormalisedLevel())),
        size, size);
}

// The resize moves all four node boxes, and the repaint is needed as well because the labels are
// positioned while painting. It runs on hover too, where the repaint refreshes the node's outline.
void NoteRangeCurveNodeComponent::relayoutParent()
{
    if (parent != nullptr)
    {
        parent->resized();
        parent->repaint();
    }
}

void NoteRangeCurveNodeComponent::mouseEnter(const juce::MouseEvent&) { relayoutParent(); }

void NoteRangeCurveNodeComponent::mouseExit(const juce::MouseEvent&) { relayoutParent(); }

void NoteRangeCurveNodeComponent::mouseDown(const juce::MouseEvent&)
{
    toFront(false);
    // The whole drag is measured from this note, so the rounding of one step does not add up over
    // the next ones.
    dragStartNote = note;
    relayoutParent();
}

void NoteRangeCurveNodeComponent::mouseDrag(const juce::MouseEvent& event)
{
    float proposed = 0.0f;
    if (!dragNote(event, parent.getComponent(), *this, dragStartNote, proposed))
        return;
    // A drag is the user's own move: it always keeps the node between its neighbours, even as the first change
    // after construction, when the constraint would otherwise be skipped once.
    bypassConstraint = false;
    note = proposed;
    applyLimits();
    writeNoteBack();
}

void NoteRangeCurveNodeComponent::paint(juce::Graphics& g)
{
    // The circle is inset by 5 pixels on each side: a node of size 16 shows a dot 6 wide inside a
    // larger box that is easier to hit.
    const auto area = juce::Rectangle<float>(5.0f, 5.0f, static_cast<float>(juce::jmax(getWidth() - 10, 0)),
                                             static_cast<float>(juce::jmax(getHeight() - 10, 0)));
    g.setColour(juce::Colour(0xffffffff));
    g.fillEllipse(area);
    const bool active = isMouseOverOrDragging();
    g.setColour(juce::Colour(active ? 0xff000000 : 0xff808080));
    g.drawEllipse(area, 1.5f);
}

void NoteRangeCurveNodeComponent::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    // A tree listener also hears changes in child trees, and those are not this node's properties.
    if (tree != SVGClass::properties)
        return;
    const auto& props = SVGClass::properties;

    // Follows the same steps as setNote. The write back matters because the incoming value may
    // have been rounded or limited, and the tree should hold what the node really uses.
    if (isProperty(valueKey, property) && props.hasProperty(valueKey))
    {
        note = static_cast<float>(props[valueKey]);
        applyLimits();
        bypassConstraint = false;
        writeNoteBack();
    }
    if (isProperty(minKey, property) && props.hasProperty(minKey))
    {
        lowerLimit = static_cast<float>(props[minKey]);
        // The limit set last wins: with limits 20 to 110, a "min" of 115 pushes the upper one to
        // 115 as well. A new "max" below the lower limit pulls that down in the same way. Neither
        // change uses up the constraint bypass.
        upperLimit = juce::jmax(upperLimit, lowerLimit);
        applyLimits();
    }
    if (isProperty(maxKey, property) && props.hasProperty(maxKey))
    {
        upperLimit = static_cast<float>(props[maxKey]);
        lowerLimit = juce::jmin(lowerLimit, upperLimit);
        applyLimits();
    }
    applyProperty(*this, property, true);
}

//==============================================================================
juce::String NoteRangeCurveLabelComponent::nodeLabelInputFilter::filterNewText(juce::TextEditor& editor,
                                                                               const juce::String& newInput)
{
    return filterNoteNameInput(editor.getText(), newInput);
}

// The label keeps a reference to the owner's slot rather than a pointer to the node, so it sees
// null once the node is reset. The slot itself must outlive the label.
NoteRangeCurveLabelComponent::NoteRangeCurveLabelComponent(const SVGManager& managerToUse,
                                                           const juce::String& componentID,
                                                           NoteRangeCurveComponent* owner,
                                                           std::unique_ptr<NoteRangeCurveNodeComponent>& nodeSlot)
    : SVGControl(managerToUse),
      parent(owner),
      node(nodeSlot)
{
    setComponentID(componentID);
    label.setEditable(true, false, false);
    // Clicks pass through the inner label to this component, so that a press can start a drag and
    // only a double click opens the editor.
    label.setInterceptsMouseClicks(false, false);
    // showText sets the text without a notification, so the curve's own refreshes do not come back
    // here as if they had been typed.
    label.onTextChange = [this] { labelTextChanged(); };
    addAndMakeVisible(label);
}

NoteRangeCurveLabelComponent::~NoteRangeCurveLabelComponent()
{
    // The editor may still be open at this point and would otherwise keep a pointer to a listener
    // that is going away.
    if (auto* editor = label.getCurrentTextEditor())
        editor->removeListener(this);
}

void NoteRangeCurveLabelComponent::showText(const juce::String& text, juce::Justification justification)
{
    // Labels are refreshed on every paint of a selected curve, and setting the text would close
    // the editor and lose what is being typed.
    if (label.isBeingEdited())
        return;
    label.setText(text, juce::dontSendNotification);
    label.setJustificationType(justification);
}

void NoteRangeCurveLabelComponent::relayoutParent()
{
    if (parent != nullptr)
    {
        parent->resized();
        parent->repaint();
    }
}

void NoteRangeCurveLabelComponent::mouseDown(const juce::MouseEvent&)
{
    if (node != nullptr)
        dragStartNote = node->note;
}

void NoteRangeCurveLabelComponent::mouseDrag(const juce::MouseEvent& event)
{
    float proposed = 0.0f;
    if (node == nullptr || !dragNote(event, parent.getComponent(), *node, dragStartNote, proposed))
        return;
    node->bypassConstraint = false; // the user's own move keeps the node between its neighbours
    node->setNote(proposed);
}

void NoteRangeCurveLabelComponent::mouseDoubleClick(const juce::MouseEvent&)
{
    label.showEditor();
    if (auto* editor = label.getCurrentTextEditor())
    {
        editor->addListener(this);
        editor->clear();
        // The filter is a member of this component, so the editor is told not to own it; with true
        // it would delete the member.
        editor->setInputFilter(&inputFilter, false);
        editor->setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    }
    relayoutParent();
}

void NoteRangeCurveLabelComponent::textEditorTextChanged(juce::TextEditor&) { relayoutParent(); }

void NoteRangeCurveLabelComponent::labelTextChanged()
{
    if (node == nullptr)
        return;
    const auto text = label.getText();
    float value = node->note;
    // A name needs at least a letter and an octave. Shorter text keeps the node's present note,
    // which is still set again so that the label returns to its proper name.
    if (text.length() >= 2)
    {
        // Without a control tree the name is read as if middleCIsC4 were true.
        const auto tree = getControlTree();
        value = static_cast<float>(noteNameToNumber(text, tree == nullptr || tree->middleCIsC4) + 12);
    }
    node->bypassConstraint = false; // a typed note keeps the node between its neighbours too
    // This bounds the typed note to the MIDI range; the node's own limits narrow it further. With
    // limits 20 to 110 and no closer neighbour, 130 becomes 127 here and then 110.
    node->setNote(juce::jlimit(0.0f, highestNote, value));
    relayoutParent();
}

void NoteRangeCurveLabelComponent::paint(juce::Graphics& g)
{
    g.setColour(colour);
    g.drawRoundedRectangle(1.0f, 1.0f, static_cast<float>(juce::jmax(getWidth() - 2, 0)),
                           static_cast<float>(juce::jmax(getHeight() - 2, 0)), 4.0f, 1.5f);
}

void NoteRangeCurveLabelComponent::resized() { label.setBounds(getLocalBounds()); }

//==============================================================================
NoteRangeCurveComponent::CurveValueComponent::CurveValueComponent(const SVGManager& managerToUse,
                                                                  const juce::String& componentID, float initialValue)
    : SVGControl(managerToUse),
      value(initialValue)
{
    setComponentID(componentID);
    // Puts the starting curvature into the properties, so that a reader of the tree finds it
    // before any change is made.
    SVGClass::properties.setPropertyExcludingListener(this, valueKey, static_cast<double>(value), nullptr);
}

NoteRangeCurveComponent::CurveValueComponent::~CurveValueComponent() = default;

void NoteRangeCurveComponent::CurveValueComponent::valueTreePropertyChanged(juce::ValueTree& tree,
                                                                            const juce::Identifier& property)
{
    if (tree != SVGClass::properties)
        return;
    const auto& props = SVGClass::properties;
    // Both keys set the same value and the result is stored under "value", so a default that
    // arrives last replaces an earlier value.
    for (const auto& key : { valueKey, defaultValueKey })
        if (isProperty(key, property) && props.hasProperty(key))
        {
            value = static_cast<float>(props[key]);
            SVGClass::properties.setPropertyExcludingListener(this, valueKey, static_cast<double>(value), nullptr);
        }
    // The bounds are just stored here; the curve's mouseDrag applies them when it changes the
    // curvature.
    if (isProperty(minKey, property) && props.hasProperty(minKey))
        minimum = static_cast<float>(props[minKey]);
    if (isProperty(maxKey, property) && props.hasProperty(maxKey))
        maximum = static_cast<float>(props[maxKey]);
    applyProperty(*this, property, true);
}

//==============================================================================
NoteRangeCurveComponent::NoteRangeCurveComponent(const SVGManager& managerToUse, const juce::String& componentID)
    : SVGControl(managerToUse)
{
    setComponentID(componentID);
    createHitArea({});

    struct NodeSpec
    {
        const char* nodeID;
        float level;
        float note;
        const char* labelID;
    };
    // The order must match NodeIndex, because the constraints and the drawing pick nodes by those
    // indices. The levels 0, 1, 1, 0 give the curve its rise, plateau and fall.
    static constexpr NodeSpec specs[] = {
        { "fadeInStartNode", 0.0f, 12.0f, "fadeInStartLabel" },
        { "fadeInEndNode", 1.0f, 24.0f, "fadeInEndLabel" },
        { "fadeOutStartNode", 1.0f, 96.0f, "fadeOutStartLabel" },
        { "fadeOutEndNode", 0.0f, 108.0f, "fadeOutEndLabel" },
    };
    // The nodes come before the labels, which are bound to their slots. Each starting note is
    // clipped to the range 20 to 110, so the first node begins at 20 instead of 12.
    for (size_t i = 0; i < nodes.size(); ++i)
        nodes[i] = std::make_unique<NoteRangeCurveNodeComponent>(managerToUse, specs[i].nodeID, this, specs[i].level,
                                                                 specs[i].note, juce::Range<float>(0.0f, 1.0f),
                                                                 juce::Range<float>(20.0f, 110.0f));
    for (size_t i = 0; i < nodeLabels.size(); ++i)
        nodeLabels[i] = std::make_unique<NoteRangeCurveLabelComponent>(managerToUse, specs[i].labelID, this, nodes[i]);

    setConstraints();
    for (auto& node : nodes)
        node->textFunction = [](float note) {
            // Names use sharps and count middle C as octave 3, so note 60 reads "C3".
            return juce::MidiMessage::getMidiNoteName(static_cast<int>(note), true, true, 3);
        };
    for (auto& node : nodes)
        addAndMakeVisible(*node);
    for (auto& label : nodeLabels)
        addAndMakeVisible(*label);
    // All four nodes must exist by now, since applyLimits makes the curve lay out every one. The
    // bypass from construction is still on and stays on, so the first value loaded later also
    // skips the constraint.
    for (auto& node : nodes)
        node->applyLimits();
    repaint();

    // The opposite signs mirror each other: the fade-in climbs early and the fade-out drops late,
    // so both ramps bulge upwards.
    fadeInCurve = std::make_unique<CurveValueComponent>(managerToUse, "fadeInCurve", -1.76f);
    fadeOutCurve = std::make_unique<CurveValueComponent>(managerToUse, "fadeOutCurve", 1.76f);
    addChildComponent(*fadeInCurve);
    addChildComponent(*fadeOutCurve);
}

NoteRangeCurveComponent::~NoteRangeCurveComponent()
{
    fadeOutCurve.reset();
    fadeInCurve.reset();
    // Labels refer to the node slots, so they go before the nodes.
    for (auto& label : nodeLabels)
        label.reset();
    for (auto& node : nodes)
        node.reset();
}

void NoteRangeCurveComponent::setConstraints()
{
    // Reads the neighbour's note when a constraint runs, not when it is set up, so each clamp
    // follows the nodes as they move.
    auto noteOf = [this](int index) { return nodes[static_cast<size_t>(index)]->note; };
    nodes[fadeInStart]->constraint = [this, noteOf](float v) {
        // With ramps, moving this node to 40 while fadeInEnd is at 24 stops it at 24. In a hard
        // range the inner nodes are hidden and no longer hold it back; the opposite outer node
        // does.
        return clampNote(v, 0.0f, noteOf(hardRange ? fadeOutEnd : fadeInEnd));
    };
    nodes[fadeInEnd]->constraint = [noteOf](float v) {
        return clampNote(v, noteOf(fadeInStart), noteOf(fadeOutStart));
    };
    nodes[fadeOutStart]->constraint = [noteOf](float v) { return clampNote(v, noteOf(fadeInEnd), noteOf(fadeOutEnd)); };
    nodes[fadeOutEnd]->constraint = [this, noteOf](float v) {
        return clampNote(v, noteOf(hardRange ? fadeInStart : fadeOutStart), highestNote);
    };
}

void NoteRangeCurveComponent::updateVisibility()
{
    for (const int outer : { fadeInStart, fadeOutEnd })
    {
        nodes[static_cast<size_t>(outer)]->setVisible(selected);
        nodeLabels[static_cast<size_t>(outer)]->setVisible(selected);
    }
    for (const int inner : { fadeInEnd, fadeOutStart })
    {
        nodes[static_cast<size_t>(inner)]->setVisible(selected && !hardRange);
        nodeLabels[static_cast<size_t>(inner)]->setVisible(selected && !hardRange);
    }
}

void NoteRangeCurveComponent::setSelected(bool shouldBeSelected)
{
    selected = shouldBeSelected;
    updateVisibility();
}

void NoteRangeCurveComponent::setHardRange(bool shouldBeHard)
{
    // Repeating the current state must not save the ramp widths a second time or restore them
    // again.
    if (shouldBeHard == hardRange)
        return;
    hardRange = shouldBeHard;
    if (selected)
        updateVisibility();
    // During setup the nodes may hold half-loaded notes, so the widths preset by setInternalSetup
    // are kept instead of being measured from them.
    if (internalSetup)
        return;

    auto& inStart = *nodes[fadeInStart];
    auto& inEnd = *nodes[fadeInEnd];
    auto& outStart = *nodes[fadeOutStart];
    auto& outEnd = *nodes[fadeOutEnd];
    if (hardRange)
    {
        savedFadeInWidth = inEnd.note - inStart.note;
        savedFadeOutWidth = outEnd.note - outStart.note;
        return;
    }
    // Negative widths, which the fields start with, mean that there is nothing to restore.
    if (savedFadeInWidth < 0.0f || savedFadeOutWidth < 0.0f)
        return;

    // The ramps come back as wide as they were, shrunk in proportion when the range no longer holds both.
    const float span = outEnd.note - inStart.note;
    const float sum = savedFadeInWidth + savedFadeOutWidth;
    // With outer nodes at 40 and 58 and two saved widths of 12, the sum 24 exceeds the span 18.
    // The scale 0.75 makes both widths 9, and the inner nodes meet at 49.
    if (sum > span)
    {
        const float scale = span / sum;
        savedFadeInWidth *= scale;
        savedFadeOutWidth *= scale;
    }
    // The outer nodes may have moved past the inner ones in the meantime, so a clamp against the
    // other inner node's old note would misplace this one. The final refresh applies the
    // constraints again once both are in position.
    inEnd.bypassConstraint = true;
    inEnd.setNote(inStart.note + savedFadeInWidth);
    outStart.bypassConstraint = true;
    outStart.setNote(outEnd.note - savedFadeOutWidth);
    refreshNodes();
}

void NoteRangeCurveComponent::setCurveColour(juce::Colour newColour)
{
    colour = newColour;
    for (auto& label : nodeLabels)
        label->colour = newColour;
}

void NoteRangeCurveComponent::setInternalSetup(bool isSetup)
{
    internalSetup = isSetup;
    // Turning setup on gives each node one unconstrained value, so saved notes can arrive in any
    // order. Turning it off takes back the passes that were not used.
    for (auto& node : nodes)
        node->bypassConstraint = isSetup;
    if (isSetup)
    {
        // These widths serve if a hard range set during setup is later switched off, as no real
        // ramps were measured for it.
        savedFadeInWidth = 6.0f;
        savedFadeOutWidth = 6.0f;
    }
}

void NoteRangeCurveComponent::refreshNodes()
{
    for (auto& node : nodes)
        node->applyLimits();
    repaint();
}

// Each strip is cut to what is left, so a small component gives empty areas, not negative ones. At
// 400 by 200 the plot area starts at (24, 36) and measures 336 by 112. The node size taken off its
// right and bottom keeps a node at the highest note clear of rightArea.
void NoteRangeCurveComponent::resized()
{
    auto rest = getLocalBounds();
    topArea = rest.removeFromTop(juce::jmin(rest.getHeight(), stripHeight));
    bottomArea = rest.removeFromBottom(juce::jmin(rest.getHeight(), stripHeight));
    leftArea = rest.removeFromLeft(juce::jmin(rest.getWidth(), sideWidth));
    rightArea = rest.removeFromRight(juce::jmin(rest.getWidth(), sideWidth));
    rest.removeFromRight(juce::jmin(rest.getWidth(), nodeSize));
    rest.removeFromBottom(juce::jmin(rest.getHeight(), nodeSize));
    plotArea = rest;
    for (auto& node : nodes)
        node->setBoundsInArea(plotArea, nodeSize);
}

juce::Path NoteRangeCurveComponent::createCurvePath() const
{
    const auto& p = nodePoints;
    juce::Path path;
    path.startNewSubPath(p[0]);
    if (hardRange)
    {
        // The edges rise and fall straight above the outer nodes. The inner nodes lend their
        // height alone, so their hidden notes do not affect the shape.
        path.lineTo(p[0].x, p[1].y);
        path.lineTo(p[3].x, p[2].y);
        path.lineTo(p[3]);
        return path;
    }
    addRamp(path, p[0], p[1], fadeInCurve->value);
    path.lineTo(p[2]);
    addRamp(path, p[2], p[3], fadeOutCurve->value);
    return path;
}

void NoteRangeCurveComponent::paint(juce::Graphics& g)
{
    // Nodes may have moved since the last paint. The refreshed points are kept, and mouseDrag uses
    // them to tell the two ramps apart.
    for (size_t i = 0; i < nodes.size(); ++i)
        nodePoints[i] = nodes[i]->getPointInArea(plotArea, nodeSize);
    g.setColour(colour);
    g.strokePath(createCurvePath(),
                 juce::PathStrokeType(1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    if (selected)
        layoutLabels();
}

void NoteRangeCurveComponent::layoutLabels()
{
    const auto strip = static_cast<float>(stripHeight);
    const auto half = static_cast<float>(nodeSize) / 2.0f;
    const int width = juce::jmax(stripHeight, 0);
    const int height = juce::jmax(stripHeight - 8, 0);
    auto place = [&](int index, float x, float y) {
        auto& label = *nodeLabels[static_cast<size_t>(index)];
        label.setBounds(juce::roundToInt(x), juce::roundToInt(y), width, height);
        label.showText(nodes[static_cast<size_t>(index)]->getNoteText(), juce::Justification::centred);
    };
    const auto& p = nodePoints;
    // Outer labels sit below their nodes and inner ones above, to the left for the fade-in and to
    // the right for the fade-out. With a strip of 36 and nodes of 16, labels are 36 by 28 and
    // leave a gap of 4 pixels to the node box both ways.
    place(fadeInStart, p[0].x - strip - 2.0f, p[0].y + half + 4.0f);
    place(fadeOutEnd, p[3].x + 2.0f, p[3].y + half + 4.0f);
    if (!hardRange)
    {
        place(fadeInEnd, p[1].x - strip - 2.0f, p[1].y - strip - half + 4.0f);
        place(fadeOutStart, p[2].x + 2.0f, p[2].y - strip - half + 4.0f);
    }
}

void NoteRangeCurveComponent::mouseDrag(const juce::MouseEvent& event)
{
    if (!event.mods.isAltDown())
        return;
    if (event.y == event.getMouseDownY())
        lastDragY = event.y;
    // The press position relative to the middle of the plateau picks the ramp: left of it the
    // fade-in, otherwise the fade-out.
    const float mid = (nodePoints[fadeInEnd].x + nodePoints[fadeOutStart].x) / 2.0f;
    auto& holder = mid > event.mouseDownPosition.x ? *fadeInCurve : *fadeOutCurve;
    // The signs differ because the ramps mirror each other, so moving down makes either one sag
    // and moving up makes it bulge. Five pixels down take the fade-in from -1.76 to -1.26 and the
    // fade-out from 1.76 to 1.26.
    const int step = &holder == fadeInCurve.get() ? event.y - lastDragY : lastDragY - event.y;
    holder.value =
        juce::jlimit(holder.minimum, holder.maximum, holder.value + static_cast<float>(step) * curvatureDragScale);
    // The holder is left out of the notification since it already has the value; other listeners
    // of its tree are told.
    holder.SVGClass::properties.setPropertyExcludingListener(&holder, valueKey, static_cast<double>(holder.value),
                                                             nullptr);
    lastDragY = event.y;
    repaint();
}
} // namespace Orvane
