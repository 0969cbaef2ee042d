#pragma once

#include "orvane/svg/SVGControl.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

namespace Orvane
{
// A code editor over a document whose whole text is "value", or filled by the application (log panes append
// and scroll themselves). "readOnly" true stops the user from editing the text.
class SVGCodeEditor : public juce::Component, public SVGControl
{
public:
    static constexpr const char* classKeyword = "CodeEditor";

    SVGCodeEditor(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
                  const juce::XmlElement* placingElement);
    ~SVGCodeEditor() override;

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& name) override;
    void resized() override;

    void setText(const juce::String& text);
    // Adds the text at the end as it is: callers pass their own line breaks.
    void appendText(const juce::String& text);
    // Shows the last lines: line (number of lines - 3) at the top.
    void scrollToEnd();
    void setReadOnly(bool readOnly);

    juce::CodeDocument document;
    std::unique_ptr<juce::CodeTokeniser> tokeniser;
    std::unique_ptr<juce::CodeEditorComponent> editor;
};
} // namespace Orvane
