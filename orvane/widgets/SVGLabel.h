#pragma once

#include "orvane/foundation/Units.h"
#include "orvane/svg/SVGControl.h"
#include "orvane/widgets/LabelAccessibilityWrapper.h"
#include "orvane/widgets/LabelClickTarget.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Orvane
{
// The text widget: a juce::Label whose font, colour and size come from the placing element's "text" layer and
// which is driven by properties. It shows "value" (through the "convert" conversion, with "suffix"), opens its
// editor on the configured click, checks and limits typed text ("restrict", "chars", "upperCase"), writes
// what was committed back to "value" as a gesture ("gesture" true, "value", "gesture" false), steps a number
// when dragged, takes a MIDI note or controller number while editing ("midiSource"), masks a password
// ("passwordChar") and can pass its mouse events on to a slider ("forwardClicksToUrl").
class SVGLabel : public SVGControl, public AccessibilityWrapper<juce::Label, SVGLabel>
{
public:
    static constexpr const char* classKeyword = "Label";

    SVGLabel(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
             const juce::XmlElement* placingElement);
    ~SVGLabel() override;

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;

    // When the editor is open: shows the caret, refills the editor with the label's text, gives it the input
    // filter and lays it out (unless "hAlign" is "left" or "vAlign" is "top").
    void prepareEditor();
    // Sizes the editor to its text within the label (or to the whole label without "autoResizeEditor").
    void layoutEditor(juce::TextEditor* editor);

    // Direct setters with the effect of the matching property.
    void setHAlign(const juce::String& text);
    void setVAlign(const juce::String& text);
    void setTextColour(const juce::String& text);
    void setKerning(float factor);
    void setAutoResizeEditor(bool shouldResize);
    void setPasswordChar(const juce::String& text);
    void setConvert(const juce::String& type);
    // The font with the label's kerning factor applied.
    void setLabelFont(const juce::Font& font);

    void paint(juce::Graphics& g) override;
    bool hitTest(int x, int y) override;
    juce::TextEditor* createEditorComponent() override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void editorShown(juce::TextEditor* editor) override;
    void textEditorTextChanged(juce::TextEditor& editor) override;
    void textEditorReturnKeyPressed(juce::TextEditor& editor) override;
    void textWasChanged() override {}
    void textWasEdited() override;
    void editorAboutToBeHidden(juce::TextEditor* editor) override;
    void enablementChanged() override;
    // A click elsewhere while the editor is open takes the typed text but is no Return: "enterPressed" stays quiet.
    void inputAttemptWhenModal() override;

    juce::String passwordText;
    float kerningFactor = 0.0f;
    int hJustification = juce::Justification::left;
    int vJustification = juce::Justification::bottom;
    int lastDragDistance = 0;
    bool resizeEditor = true;
    SVGControl::Holder::Ptr clickTarget;
    int midiSourceMode = -1;
    Units units;

private:
    bool committingWithoutReturn = false;

    void handleMidiValue();
    void updateJustification();
    void updateEditability();
    void updateRestrictBindings();
    void updateClickForwarding();
    void updateTextFromValue();
    void showText(const juce::String& text, juce::NotificationType notification);
    juce::String formatValueText(juce::String text) const;
    int getTextWidth(const juce::String& text) const;
    void commitText(const juce::String& text, juce::TextEditor* editor);
    juce::String validateText(juce::String text, juce::TextEditor* editor);
    // The text through the "convert" conversion's way back, when there is one.
    juce::String textToValueText(const juce::String& text) const;
    void setValueAsGesture(const juce::var& value, juce::ValueTree::Listener* listenerToExclude);
    void clampToRestrictLimit(const juce::Identifier& limit, bool below);
    void stepByDrag(const juce::MouseEvent& event);
    // Passes the event to the click target when that is a slider; false when there is none.
    bool forwardToSlider(LabelClickTarget::MouseAction action, const juce::MouseEvent& event, bool repaintAfter);
    void announce(const juce::Identifier& key);
    void paintText(juce::Graphics& g, const juce::String& text, juce::Colour colour, float lineSpacing);
    void paintMasked(juce::Graphics& g);

    juce::ValueTree& tree() { return SVGClass::properties; }
    const juce::ValueTree& tree() const { return SVGClass::properties; }
};
} // namespace Orvane

// Restricts what may be typed into a label's editor, by the label's "chars", "restrict" and "upperCase".
class SVGLabelInputFilter : public juce::TextEditor::InputFilter
{
public:
    explicit SVGLabelInputFilter(Orvane::SVGLabel* ownerLabel) : owner(ownerLabel) {}

    juce::String filterNewText(juce::TextEditor& editor, const juce::String& newInput) override;

    Orvane::SVGLabel* owner;
};
