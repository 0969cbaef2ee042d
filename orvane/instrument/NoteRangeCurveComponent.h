#pragma once

#include "orvane/svg/SVGControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace Orvane
{
class NoteRangeCurveComponent;

// One draggable point of a note-range curve. Its "value" is its note; "min" and "max" limit the note. A
// constraint keeps it between its neighbours; it is skipped once after construction or a request, so that an
// owner can load saved values in any order.
class NoteRangeCurveNodeComponent : public juce::Component, public SVGControl
{
public:
    NoteRangeCurveNodeComponent(const SVGManager& manager, const juce::String& name, NoteRangeCurveComponent* parent,
                                float level, float note, juce::Range<float> levelRange, juce::Range<float> noteRange);
    ~NoteRangeCurveNodeComponent() override;

    // Level into its range; note through the constraint (unless bypassed), rounded, then into the limits.
    void applyLimits();
    void setNote(float value);
    juce::String getNoteText() const;
    float getNormalisedLevel() const;
    float getNormalisedNote() const;
    juce::Point<float> getPointInArea(juce::Rectangle<int> area, int size) const;
    void setBoundsInArea(juce::Rectangle<int> area, int size);

    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;

    juce::Component::SafePointer<NoteRangeCurveComponent> parent;
    juce::String name;
    float level = 0.0f;
    float note = 0.0f;
    juce::Range<float> levelRange;
    juce::Range<float> noteRange;
    float lowerLimit = 0.0f;
    float upperLimit = 0.0f;
    std::function<float(float)> constraint;
    std::function<juce::String(float)> textFunction;
    float dragStartNote = -1.0f;
    bool bypassConstraint = true;

private:
    void relayoutParent();
    void writeNoteBack();
};

// The note-name box beside a node: drags move the node, a double click opens an editor for a note name.
class NoteRangeCurveLabelComponent : public juce::Component, public SVGControl, public juce::TextEditor::Listener
{
public:
    // Admits what may be typed into a note name.
    class nodeLabelInputFilter : public juce::TextEditor::InputFilter
    {
    public:
        juce::String filterNewText(juce::TextEditor& editor, const juce::String& newInput) override;
    };

    NoteRangeCurveLabelComponent(const SVGManager& manager, const juce::String& componentID,
                                 NoteRangeCurveComponent* parent, std::unique_ptr<NoteRangeCurveNodeComponent>& node);
    ~NoteRangeCurveLabelComponent() override;

    // Shows the text unless the editor is open.
    void showText(const juce::String& text, juce::Justification justification);

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void textEditorTextChanged(juce::TextEditor& editor) override;
    void textEditorReturnKeyPressed(juce::TextEditor&) override {}
    void textEditorEscapeKeyPressed(juce::TextEditor&) override {}
    void textEditorFocusLost(juce::TextEditor&) override {}

    juce::Component::SafePointer<NoteRangeCurveComponent> parent;
    std::unique_ptr<NoteRangeCurveNodeComponent>& node;
    nodeLabelInputFilter inputFilter;
    juce::Label label;
    juce::Colour colour{ 0xffaea486 };
    float dragStartNote = -1.0f;

private:
    void labelTextChanged();
    void relayoutParent();
};

// Edits the note range of one instrument row: a fade-in ramp and a fade-out ramp over the MIDI note axis with
// four draggable nodes, four note-name labels and two hidden value holders for the ramps' curvatures.
class NoteRangeCurveComponent : public juce::Component, public SVGControl
{
public:
    // Keeps one ramp curvature in its "value" (or "defaultValue"), within "min" and "max".
    class CurveValueComponent : public juce::Component, public SVGControl
    {
    public:
        CurveValueComponent(const SVGManager& manager, const juce::String& componentID, float initialValue);
        ~CurveValueComponent() override;

        void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;

        float value = 0.0f;
        float minimum = -10.0f;
        float maximum = 10.0f;
    };

    enum NodeIndex
    {
        fadeInStart = 0,
        fadeInEnd = 1,
        fadeOutStart = 2,
        fadeOutEnd = 3,
    };

    NoteRangeCurveComponent(const SVGManager& manager, const juce::String& componentID);
    ~NoteRangeCurveComponent() override;

    void setSelected(bool shouldBeSelected);
    // Vertical range edges instead of ramps; the ramp widths are kept while it is on and given back after.
    void setHardRange(bool shouldBeHard);
    void setCurveColour(juce::Colour newColour);
    void setInternalSetup(bool isSetup);
    void refreshNodes();

    // The curve through the node points as they stand (paint recomputes them first).
    juce::Path createCurvePath() const;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDrag(const juce::MouseEvent& event) override;

    std::array<std::unique_ptr<NoteRangeCurveNodeComponent>, 4> nodes;
    juce::Rectangle<int> topArea, bottomArea, leftArea, rightArea, plotArea;
    std::array<juce::Point<float>, 4> nodePoints;
    std::array<std::unique_ptr<NoteRangeCurveLabelComponent>, 4> nodeLabels;
    std::unique_ptr<CurveValueComponent> fadeInCurve;
    std::unique_ptr<CurveValueComponent> fadeOutCurve;
    int lastDragY = 0;
    int nodeSize = 16;
    int stripHeight = 36;
    int sideWidth = 24;
    bool selected = false;
    bool hardRange = false;
    bool internalSetup = false;
    float savedFadeInWidth = -1.0f;
    float savedFadeOutWidth = -1.0f;
    juce::Colour colour{ 0xffaea486 };

private:
    void setConstraints();
    void updateVisibility();
    void layoutLabels();
};
} // namespace Orvane
