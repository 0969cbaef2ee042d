/*
 * Wraps a JUCE code editor around a document that can be filled from a property or by direct
 * calls. Text goes into the document, which the editor displays, while the read-only state goes to
 * the editor itself. The document exists from the start but the editor only from the end of the
 * constructor, so methods that use the editor check for it.
 */
#include "orvane/widgets/SVGCodeEditor.h"

#include "orvane/svg/SVGNames.h"

namespace Orvane
{
namespace Names = SVGNames;

namespace
{
const juce::Identifier editorValueKey{ "value" };
const juce::Identifier readOnlyKey{ "readOnly" };

std::unique_ptr<juce::CodeTokeniser> tokeniserNamed(const juce::String& name)
{
    if (name == Names::CodeEditor::cpp)
        return std::make_unique<juce::CPlusPlusCodeTokeniser>();
    if (name == Names::CodeEditor::xml)
        return std::make_unique<juce::XmlTokeniser>();
    if (name == Names::CodeEditor::lua)
        return std::make_unique<juce::LuaTokeniser>();
    return {};
}
} // namespace

SVGCodeEditor::SVGCodeEditor(const SVGManager& managerToUse, const std::shared_ptr<juce::XmlElement>& templateDocument,
                             const juce::XmlElement* placingElement)
    : SVGControl(managerToUse)
{
    initialise(*this, managerToUse, templateDocument, placingElement);
    createHitArea(templateDocument);
    // Fills the document before the editor exists; the read-only state needs the editor and is
    // therefore applied at the end.
    valueTreePropertyChanged(SVGClass::properties, {});
    // Made without a tokeniser: the editor takes its tokeniser only when it is made, so the text stays plain.
    editor = std::make_unique<juce::CodeEditorComponent>(document, nullptr);
    addAndMakeVisible(*editor);
    setReadOnly(static_cast<bool>(SVGClass::properties[readOnlyKey]));
}

SVGCodeEditor::~SVGCodeEditor()
{
    // The editor refers to the document and tokeniser, so it goes first.
    editor.reset();
    tokeniser.reset();
}

void SVGCodeEditor::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& name)
{
    if (tree != SVGClass::properties)
        return;
    if (name == Names::CodeEditor::codeTokeniser && tokeniser != nullptr)
        if (auto chosen = tokeniserNamed(SVGClass::properties[name].toString()))
            tokeniser = std::move(chosen);
    if (isProperty(editorValueKey, name))
        document.replaceAllContent(SVGClass::properties[editorValueKey].toString());
    if (name == readOnlyKey)
        setReadOnly(static_cast<bool>(SVGClass::properties[readOnlyKey]));
}

void SVGCodeEditor::resized()
{
    if (editor != nullptr)
        editor->setBounds(getLocalBounds());
}

// Changes the document only; the "value" property keeps its old text.
void SVGCodeEditor::setText(const juce::String& text) { document.replaceAllContent(text); }

void SVGCodeEditor::appendText(const juce::String& text)
{
    // A line past the last one is limited to the end of the document.
    document.insertText(juce::CodeDocument::Position(document, document.getNumLines(), 0x7fffffff), text);
}

void SVGCodeEditor::scrollToEnd()
{
    if (editor != nullptr)
        editor->scrollToLine(document.getNumLines() - 3);
}

void SVGCodeEditor::setReadOnly(bool readOnly)
{
    if (editor != nullptr)
        editor->setReadOnly(readOnly);
}
} // namespace Orvane
