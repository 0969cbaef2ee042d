/*
 * Shows a property-tree value as label text and turns edits, drags and MIDI input back into that
 * value. From tree to screen, valueTreePropertyChanged leads to updateTextFromValue, which formats
 * the value and hands it to showText. In the other direction, commitText validates the text, shows
 * it and writes the value between two gesture flags. Mouse events can also be passed on to another
 * control found by its URL. Listeners of the shared tree may delete the label during a write, so
 * methods that go on afterwards check a SafePointer first. The input filter at the end limits what
 * can be typed.
 */
#include "orvane/widgets/SVGLabel.h"

#include "orvane/foundation/LogLine.h"
#include "orvane/foundation/NoteNames.h"
#include "orvane/svg/SVGControlTree.h"
#include "orvane/svg/SVGDocument.h"
#include "orvane/svg/SVGManager.h"
#include "orvane/svg/SVGNames.h"
#include "orvane/widgets/FindDrawableText.h"

#include <cmath>

namespace Orvane
{
namespace
{
namespace Names = SVGNames;
namespace LabelKeys = SVGNames::Label;
using Names::Addressing::absoluteURL;
using Names::Control::value;
using MouseAction = LabelClickTarget::MouseAction;

const juce::String labelTextLayer("text");
const juce::Identifier dragKey(Names::Button::drag);

// The "restrict" array [type, length, start, end], or null.
const juce::Array<juce::var>* restrictOf(const juce::ValueTree& tree) { return tree[LabelKeys::restrict].getArray(); }

juce::String restrictType(const juce::Array<juce::var>& restrict)
{
    return restrict.isEmpty() ? juce::String() : restrict.getReference(0).toString();
}

// The length entry of "restrict": 0 when it is missing.
int restrictLength(const juce::Array<juce::var>& restrict)
{
    return restrict.size() >= 2 ? static_cast<int>(restrict.getReference(1)) : 0;
}
} // namespace

SVGLabel::SVGLabel(const SVGManager& managerToUse, const std::shared_ptr<juce::XmlElement>& templateDocument,
                   const juce::XmlElement* placingElement)
    : SVGControl(managerToUse),
      // The converter may make script engines and open script resources through the manager, which widgets
      // otherwise hold as const.
      units(const_cast<SVGManager&>(managerToUse), const_cast<SVGManager&>(managerToUse))
{
    initialise(*this, managerToUse, templateDocument, placingElement);

    // These defaults are written with the label excluded as listener, so they do not set off its
    // own handler one by one. The single call with an empty key further down applies the
    // properties together.
    tree().setPropertyExcludingListener(this, LabelKeys::editSingleClick, false, nullptr);
    tree().setPropertyExcludingListener(this, LabelKeys::editDoubleClick, false, nullptr);
    tree().setPropertyExcludingListener(this, LabelKeys::passwordChar, juce::String(), nullptr);
    tree().setPropertyExcludingListener(this, Names::Generic::resizeToFitContent, false, nullptr);
    tree().setPropertyExcludingListener(this, LabelKeys::autoResizeEditor, true, nullptr);
    tree().setPropertyExcludingListener(this, Names::ObjectBase::click, juce::Array<juce::var>{ false, false },
                                        nullptr);

    // Has to come before the first property pass below. That pass reaches updatePropertyListeners
    // before it comes to restrict, and the listen groups added here are written without notifying
    // this label.
    updateRestrictBindings();

    if (placingElement != nullptr)
    {
        // A placed label takes font, colour and size from its text layer. Without a placing
        // element the text starts out white.
        if (const auto layer = managerToUse.createLayerDrawable(*placingElement, labelTextLayer))
        {
            if (const auto* text = findDrawableText(*layer))
            {
                setLabelFont(text->getFont());
                setColour(juce::Label::textColourId, text->getColour());
            }
            setSize(layer->getWidth(), layer->getHeight());
        }
    }
    else
    {
        setColour(juce::Label::textColourId, juce::Colour(0xffffffff));
    }

    // Both parts need a value before the first pass, because setHAlign and setVAlign each combine
    // their own part with the other one.
    hJustification = juce::Justification::left;
    vJustification = juce::Justification::bottom;
    valueTreePropertyChanged(tree(), {});

    setMinimumHorizontalScale(1.0f);
    createHitArea(templateDocument);
}

SVGLabel::~SVGLabel() = default;

void SVGLabel::valueTreePropertyChanged(juce::ValueTree& changed, const juce::Identifier& key)
{
    if (changed != tree())
        return;
    // A MIDI number is input rather than a display setting, so it is handled alone and skips all
    // the steps below.
    if (key == Names::ObjectBase::midiValue)
    {
        handleMidiValue();
        return;
    }

    // Several steps run listeners of the tree, which may delete this label.
    const juce::Component::SafePointer<juce::Component> alive(this);

    if (isProperty(LabelKeys::hAlign, key))
        setHAlign(tree()[LabelKeys::hAlign].toString());
    if (isProperty(LabelKeys::vAlign, key))
        setVAlign(tree()[LabelKeys::vAlign].toString());

    // setConvert refreshes the text itself, so the other branch is not needed in the same call.
    if (isProperty(LabelKeys::convert, key))
        setConvert(tree()[LabelKeys::convert].toString());
    else if (key == value || key == LabelKeys::suffix || key == LabelKeys::omitSuffix
             || key == Names::Generic::resizeToFitContent)
        updateTextFromValue();
    if (alive == nullptr)
        return;

    if (isProperty(LabelKeys::textColour, key))
        setTextColour(tree()[LabelKeys::textColour].toString());
    if (isProperty(LabelKeys::kerning, key))
        setKerning(static_cast<float>(tree()[LabelKeys::kerning]));
    if (isProperty(LabelKeys::autoResizeEditor, key))
        setAutoResizeEditor(varToBool(tree()[LabelKeys::autoResizeEditor]));
    if (isProperty(LabelKeys::passwordChar, key) && tree()[LabelKeys::passwordChar].isString())
        setPasswordChar(tree()[LabelKeys::passwordChar].toString());
    if (isProperty(LabelKeys::hScale, key))
        setMinimumHorizontalScale(static_cast<float>(tree()[LabelKeys::hScale]));

    // updateEditability writes the click property with full notification, which is why the label's
    // survival is checked right after it.
    if (key.isNull() || key == LabelKeys::editSingleClick || key == LabelKeys::editDoubleClick)
        updateEditability();
    if (alive == nullptr)
        return;

    if (isProperty(Names::Control::listen, key))
        updatePropertyListeners();
    if (isProperty(LabelKeys::restrict, key))
        updateRestrictBindings();
    if (isProperty(Names::Generic::forwardClicksToUrl, key) || isProperty(Names::Control::tree, key))
        updateClickForwarding();

    // The limits are enforced after updateRestrictBindings, so when one call handles both, fixed
    // limits from restrict are already stored in the tree.
    if (isProperty(LabelKeys::restrictStart, key))
        clampToRestrictLimit(LabelKeys::restrictStart, true);
    if (alive == nullptr)
        return;
    if (isProperty(LabelKeys::restrictEnd, key))
        clampToRestrictLimit(LabelKeys::restrictEnd, false);
    if (alive == nullptr)
        return;

    if (isProperty(Names::ComboBox::forceUpdate, key))
    {
        // Resets the flag so that it works as a one-shot trigger: the tree reports changes only,
        // and a later true counts as a change again. Excluding this label keeps the reset from
        // re-entering this method.
        tree().setPropertyExcludingListener(this, Names::ComboBox::forceUpdate, false, nullptr);
        updateTextFromValue();
        if (alive == nullptr)
            return;
    }

    applyProperty(*this, key, true);
}

// Matches by substring, testing centre before right; any other text, including an empty one, means
// left.
void SVGLabel::setHAlign(const juce::String& text)
{
    // "centre" centres vertically as well.
    hJustification = text.contains(LabelKeys::centre)  ? juce::Justification::centred
                     : text.contains(LabelKeys::right) ? juce::Justification::right
                                                       : juce::Justification::left;
    updateJustification();
}

// Works like setHAlign with middle tested before top; any other text, including an empty one,
// means bottom.
void SVGLabel::setVAlign(const juce::String& text)
{
    vJustification = text.contains(LabelKeys::middle) ? juce::Justification::verticallyCentred
                     : text.contains(LabelKeys::top)  ? juce::Justification::top
                                                      : juce::Justification::bottom;
    updateJustification();
}

void SVGLabel::updateJustification() { setJustificationType(juce::Justification(hJustification | vJustification)); }

void SVGLabel::setTextColour(const juce::String& text)
{
    if (text.isNotEmpty())
        setColour(juce::Label::textColourId, manager->parseColour(text));
}

void SVGLabel::setKerning(float factor)
{
    // Remembered so that setLabelFont can put the same kerning on a font that is set later.
    kerningFactor = factor;
    setFont(getFont().withExtraKerningFactor(factor));
}

void SVGLabel::setLabelFont(const juce::Font& font) { setFont(font.withExtraKerningFactor(kerningFactor)); }

void SVGLabel::setAutoResizeEditor(bool shouldResize) { resizeEditor = shouldResize; }

void SVGLabel::setPasswordChar(const juce::String& text)
{
    if (text == passwordText)
        return;
    passwordText = text;
    repaint();
}

void SVGLabel::setConvert(const juce::String& type)
{
    // The converter has to change first, because showText uses it to produce the new text.
    units.setConversionType(type);
    updateTextFromValue();
}

void SVGLabel::updateEditability()
{
    // Nothing is set up until both flags exist, since setEditable takes them together.
    if (!tree().hasProperty(LabelKeys::editSingleClick) || !tree().hasProperty(LabelKeys::editDoubleClick))
        return;
    const bool single = varToBool(tree()[LabelKeys::editSingleClick]);
    const bool twice = varToBool(tree()[LabelKeys::editDoubleClick]);
    setEditable(single, twice, false);

    // Set on the label for the editor to copy when it is made.
    setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x00000000));
    setColour(juce::TextEditor::highlightColourId, juce::Colours::white);
    setColour(juce::TextEditor::highlightedTextColourId, juce::Colour(0xff000000));
    setColour(juce::TextEditor::focusedOutlineColourId, juce::Colour(0x00000000));
    const auto editorText = tree().hasProperty(LabelKeys::editorTextColour)
                                ? manager->parseColour(tree()[LabelKeys::editorTextColour].toString())
                                : juce::Colours::white;
    setColour(juce::TextEditor::textColourId, editorText);
    setColour(juce::CaretComponent::caretColourId, editorText);

    // The first entry tells listeners whether a single or a double click opens an editor. This
    // label is not excluded, so its own handler may run from here.
    tree().setProperty(Names::ObjectBase::click, juce::Array<juce::var>{ single || twice, false }, nullptr);
}

// Makes the limits in restrict available as the properties restrictStart and restrictEnd, which
// the clamping and validation code reads. A fixed limit is copied there at once; one containing a
// slash is bound through listen. Arrays with fewer than four entries and types other than int and
// float are left alone.
void SVGLabel::updateRestrictBindings()
{
    const auto* restrict = restrictOf(tree());
    if (restrict == nullptr || restrict->size() < 4)
        return;
    const auto type = restrictType(*restrict);
    if (type != LabelKeys::intType && type != LabelKeys::floatType)
        return;

    const std::pair<int, const juce::Identifier*> limits[] = { { 2, &LabelKeys::restrictStart },
                                                               { 3, &LabelKeys::restrictEnd } };
    for (const auto& [index, key] : limits)
    {
        const auto& limit = restrict->getReference(index);
        if (!limit.toString().containsChar('/'))
        {
            tree().setPropertyExcludingListener(this, *key, limit, nullptr);
            continue;
        }

        // A limit that names a control follows that control's "value".
        juce::Array<juce::var> listen;
        // Works on a copy, so the array held by the tree stays as it is until the extended one is
        // written back.
        if (const auto* existing = tree()[Names::Control::listen].getArray())
            listen = *existing;
        // A group is three consecutive entries: source URL, source property and the property to
        // fill here. For a start limit these are the URL, value and restrictStart.
        const juce::var group[] = { limit, value.toString(), key->toString() };
        bool present = false;
        for (int i = 0; i + 2 < listen.size() && !present; ++i)
            present = listen[i] == group[0] && listen[i + 1] == group[1] && listen[i + 2] == group[2];
        if (present)
            continue; // set up before: bound once
        listen.addArray(group, 3);
        tree().setPropertyExcludingListener(this, Names::Control::listen, listen, nullptr);
    }
}

void SVGLabel::updateClickForwarding()
{
    // Cleared first, so that every early return and a failed lookup leave the label without a
    // target.
    clickTarget = nullptr;
    const auto forwardTo = tree()[Names::Generic::forwardClicksToUrl].toString();
    const auto ownURL = tree()[absoluteURL].toString();
    const auto controlTree = getControlTree();
    if (forwardTo.isEmpty() || ownURL.isEmpty() || controlTree == nullptr)
        return;

    // A leading slash marks an absolute URL; anything else is resolved against this label's own
    // URL. The registry is then searched for the entry with exactly that URL.
    const auto url = forwardTo.startsWithChar('/') ? forwardTo : resolveURL(ownURL, forwardTo);
    const auto target = controlTree->registry.getChildWithProperty(absoluteURL, url);
    if (auto* holder = dynamic_cast<SVGControl::Holder*>(target[Names::Control::control].getObject()))
        clickTarget = holder;
}

// Moves the value back inside when a limit has changed. With below set, the limit is a minimum: a
// value of 3 and a new start of 5 give 5. Otherwise it is a maximum. A value already within the
// limit causes no write. Types other than int and float are ignored.
void SVGLabel::clampToRestrictLimit(const juce::Identifier& limit, bool below)
{
    const auto* restrict = restrictOf(tree());
    if (restrict == nullptr || restrict->isEmpty())
        return;
    const auto type = restrictType(*restrict);
    const auto& current = tree()[value];
    const auto& bound = tree()[limit];

    if (type == LabelKeys::intType)
    {
        const int v = static_cast<int>(current);
        const int b = static_cast<int>(bound);
        // No listener is excluded, so this label also hears of the new value and can refresh its
        // text.
        if (below ? v < b : v > b)
            setValueAsGesture(b, nullptr);
    }
    else if (type == LabelKeys::floatType)
    {
        const double v = static_cast<double>(current);
        const double b = static_cast<double>(bound);
        if (below ? v < b : v > b)
            setValueAsGesture(b, nullptr);
    }
}

// Wraps the value change in gesture true and gesture false, so listeners can tell where a user
// action begins and ends. Keep the order: the value has to change while the flag is set. Pass the
// label itself as the excluded listener when its text is already up to date, or nullptr when it
// should react as well.
void SVGLabel::setValueAsGesture(const juce::var& newValue, juce::ValueTree::Listener* listenerToExclude)
{
    const auto& gesture = Names::Slider::gesture;
    auto properties = tree(); // the tree may outlive this label while its listeners run
    properties.setPropertyExcludingListener(listenerToExclude, gesture, true, nullptr);
    properties.setPropertyExcludingListener(listenerToExclude, value, newValue, nullptr);
    properties.setPropertyExcludingListener(listenerToExclude, gesture, false, nullptr);
}

// Sends the message even if the stored value is unchanged, which setProperty would not do. The
// local copy keeps the tree alive while listeners run.
void SVGLabel::announce(const juce::Identifier& key)
{
    auto properties = tree();
    properties.sendPropertyChangeMessage(key);
}

void SVGLabel::handleMidiValue()
{
    const int number = static_cast<int>(tree()[Names::ObjectBase::midiValue]);
    const auto controlTree = getControlTree();
    // createEditorComponent writes -1 to arm the input, and that write must not be taken for a
    // received number.
    if (number < 0 || controlTree == nullptr)
        return;

    const juce::Component::SafePointer<juce::Component> alive(this);
    // Modes 1 and 2 store the number as it is, while mode 0 stores a note name, whose octave
    // depends on the control tree's middle C setting.
    if (midiSourceMode == 1 || midiSourceMode == 2)
        tree().setProperty(value, number, nullptr);
    else if (midiSourceMode == 0)
        tree().setProperty(value, noteNumberToName(number, controlTree->middleCIsC4), nullptr);

    // One number completes the input, so the focus is given up and an editor that is still open is
    // closed. controlTree is a local, so this works even if the write above deleted the label.
    controlTree->setMidiFocusURL({});
    if (alive != nullptr)
        hideEditor(false);
}

void SVGLabel::updateTextFromValue()
{
    showText(formatValueText(tree()[value].toString()), juce::dontSendNotification);
}

// Fits the value to the length in restrict and applies upper case. It changes the displayed text
// only, not the stored value.
juce::String SVGLabel::formatValueText(juce::String text) const
{
    if (const auto* restrict = restrictOf(tree()))
    {
        const int length = restrictLength(*restrict);
        if (restrictType(*restrict) == LabelKeys::floatType && text.length() > length)
        {
            // The decimals are what remains of the length after the whole part and the point. With
            // length 5, 12.3456 has its point at index 2, leaving 5 - 2 - 1 = 2 decimals, so it
            // becomes 12.35.
            const int point = text.indexOfChar('.');
            if (point < length)
                text = juce::String(text.getFloatValue(), length - point - 1);
        }
        // Still needed after rounding, which can add a digit: with length 4, 9.999 becomes 10.00
        // and is cut to 10.0. For other types this is the whole length limit.
        text = text.substring(0, length);
    }
    if (varToBool(tree()[LabelKeys::upperCase]))
        text = text.toUpperCase();
    return text;
}

// Takes value text, not display text: a converter, if set, turns it into a number with a unit, and
// the unit goes into suffix. setText also closes an open editor and drops its contents, so callers
// must not rely on the editor afterwards.
void SVGLabel::showText(const juce::String& text, juce::NotificationType notification)
{
    auto shown = text;
    if (units.valueToText)
    {
        const auto converted = units.valueToText(text.getFloatValue(), units.decimals);
        shown = converted.value;
        const juce::Component::SafePointer<juce::Component> alive(this);
        // A changed suffix notifies this label too, and its handler calls updateTextFromValue, so
        // this method can be entered again from here. An unchanged suffix sends nothing.
        tree().setProperty(LabelKeys::suffix, converted.unit, nullptr);
        if (alive == nullptr)
            return;
    }

    const auto labelText =
        varToBool(tree()[LabelKeys::omitSuffix]) ? shown : shown + tree()[LabelKeys::suffix].toString();
    setText(labelText, notification);

    if (varToBool(tree()[Names::Generic::resizeToFitContent]))
    {
        // A text 50 px wide gives 60, or 80 if resizeMinimumWidth is 80. The minimum counts only
        // if the property holds an int.
        int width = getTextWidth(labelText) + 10;
        const auto& minimum = tree()[Names::Generic::resizeMinimumWidth];
        if (minimum.isInt())
            width = juce::jmax(width, static_cast<int>(minimum));
        setBounds(getX(), getY(), juce::jmax(width, 0), getHeight());
    }
}

// The font measures a string as a single line, so text with line breaks is split and the widest
// line counts.
int SVGLabel::getTextWidth(const juce::String& text) const
{
    const auto font = getFont();
    if (!text.containsChar('\n'))
        return font.getStringWidth(text);
    int widest = 0;
    for (const auto& line : juce::StringArray::fromLines(text))
        widest = juce::jmax(widest, font.getStringWidth(line));
    return widest;
}

// Gets an editor opened by a mouse click ready for typing. The click may not have opened one, so a
// missing editor is accepted. The input filter is handed over to the editor, which deletes it.
void SVGLabel::prepareEditor()
{
    auto* editor = getCurrentTextEditor();
    if (editor == nullptr)
        return;
    editor->setCaretVisible(true);
    editor->setText(getText(), true);
    editor->setInputFilter(new SVGLabelInputFilter(this), true);
    // Fitting needs both conditions: with left or top alignment the editor keeps the bounds it
    // already has.
    if (tree()[LabelKeys::hAlign].toString() != LabelKeys::left
        && tree()[LabelKeys::vAlign].toString() != LabelKeys::top)
        layoutEditor(editor);
}

// Places the editor around its text in line with the label's alignment. It runs again while the
// user types, so the box grows and moves with the text. With resizeEditor off, the editor simply
// fills the label.
void SVGLabel::layoutEditor(juce::TextEditor* editor)
{
    if (editor == nullptr)
        return;
    if (!resizeEditor)
    {
        editor->setBounds(getLocalBounds());
        return;
    }

    const auto font = editor->getFont();
    const float textWidth = font.getStringWidthFloat(editor->getText());
    const float labelWidth = static_cast<float>(getWidth());
    const float labelHeight = static_cast<float>(getHeight());
    // Once the text comes within 10 px of the label's width the editor keeps its last bounds. In a
    // label 100 px wide that happens above 90.
    if (textWidth > labelWidth - 10.0f)
        return;

    // For a label of 100 x 20, a text width of 40 and 3 for the extra string, w is 43. Centred, x
    // is 50 - 21.5, cut to 28, and the editor is 45 wide. A font height of 14.5 gives h = 16, so y
    // is 2 in the middle.
    const float w = textWidth + font.getStringWidthFloat(LabelKeys::i);
    const auto hAlign = tree()[LabelKeys::hAlign].toString();
    const auto vAlign = tree()[LabelKeys::vAlign].toString();
    const float x = hAlign == LabelKeys::centre  ? std::trunc(labelWidth * 0.5f - w * 0.5f)
                    : hAlign == LabelKeys::right ? labelWidth - w
                                                 : static_cast<float>(editor->getX());
    const float h = std::trunc(font.getHeight()) + 2.0f;
    const float y = vAlign == LabelKeys::middle   ? std::trunc(labelHeight * 0.5f - h * 0.5f)
                    : vAlign == LabelKeys::bottom ? labelHeight - h
                                                  : static_cast<float>(editor->getY());
    editor->setBounds(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w + 2.0f), static_cast<int>(h));
}

// Adds two things to the standard editor: the mask character, taken from the first character of
// passwordText, and MIDI input. With a midiSource set, the label asks for the MIDI focus while it
// is being edited, and a number that arrives ends up in handleMidiValue.
juce::TextEditor* SVGLabel::createEditorComponent()
{
    auto* editor = juce::Label::createEditorComponent();
    if (passwordText.isNotEmpty())
        editor->setPasswordCharacter(passwordText[0]);

    const auto controlTree = getControlTree();
    const auto source = tree()[Names::ObjectBase::midiSource].toString();
    if (controlTree != nullptr && source.isNotEmpty())
    {
        midiSourceMode = source == Names::ObjectBase::note       ? 0
                         : source == Names::ObjectBase::ccNumber ? 1
                         : source == Names::ObjectBase::ccValue  ? 2
                                                                 : -1;
        // Written before the focus is requested, so that receiving the same number as last time
        // still counts as a change. An unknown source gives mode -1 and requests no focus.
        tree().setProperty(Names::ObjectBase::midiValue, -1, nullptr);
        if (midiSourceMode != -1)
            controlTree->setMidiFocusURL(tree()[absoluteURL].toString());
    }
    return editor;
}

// Runs whenever the label shows an editor, so one opened by a double click, which does not go
// through prepareEditor, has the filter as well.
void SVGLabel::editorShown(juce::TextEditor* editor) { editor->setInputFilter(new SVGLabelInputFilter(this), true); }

void SVGLabel::textEditorTextChanged(juce::TextEditor& editor)
{
    // Losing the keyboard focus alone neither commits nor closes the editor here.
    if (tree()[LabelKeys::hAlign].toString() != LabelKeys::left
        && tree()[LabelKeys::vAlign].toString() != LabelKeys::top)
        layoutEditor(&editor);
    // Publishes the text while it is being typed. The value itself stays as it is until the edit
    // is committed.
    tree().setPropertyExcludingListener(this, LabelKeys::textChange, editor.getText(), nullptr);
    announce(LabelKeys::textChange);
}

void SVGLabel::textEditorReturnKeyPressed(juce::TextEditor& editor)
{
    const juce::Component::SafePointer<juce::Component> alive(this);
    auto properties = tree();
    commitText(editor.getText(), &editor);
    // The editor may be gone now; the label's own handling looks at its editor before it touches this one.
    if (alive != nullptr)
        juce::Label::textEditorReturnKeyPressed(editor);
    // inputAttemptWhenModal also arrives here, through the base class, when the user clicks
    // elsewhere. The flag keeps that from being reported as a press of the return key.
    if (alive != nullptr && !committingWithoutReturn)
        properties.sendPropertyChangeMessage(LabelKeys::enterPressed);
}

void SVGLabel::inputAttemptWhenModal()
{
    const juce::Component::SafePointer<juce::Component> alive(this);
    // The label's edits are set not to be discarded on losing focus, so the base class treats a
    // click outside as a return. The flag marks that case for the duration of the call.
    committingWithoutReturn = true;
    juce::Label::inputAttemptWhenModal();
    if (alive != nullptr)
        committingWithoutReturn = false;
}

// Common end of typing and dragging. An empty result from validateText means that there is nothing
// to commit, and the value stays untouched. Otherwise the text is shown first and the value
// written after it, with this label excluded because it already shows the result.
void SVGLabel::commitText(const juce::String& text, juce::TextEditor* editor)
{
    const auto valid = validateText(text, editor);
    if (valid.isEmpty())
        return;

    const juce::Component::SafePointer<juce::Component> alive(this);
    showText(valid, juce::dontSendNotification);
    if (alive == nullptr)
        return;
    setValueAsGesture(valid, this);
    // The command gets the text as displayed, including a suffix if one is shown, rather than the
    // bare value.
    if (alive != nullptr && tree().hasProperty(Names::Control::cmd))
        sendCommand(getText());
}

juce::String SVGLabel::textToValueText(const juce::String& text) const
{
    // Without a converter the text itself is the value. Otherwise the text is read together with
    // the current suffix, since the number alone does not tell its unit.
    if (!units.textToValue)
        return text;
    return juce::String(units.textToValue(ValueUnit{ text, tree()[LabelKeys::suffix].toString() }));
}

// Returns the value text to store, or an empty string if the input is refused. The editor decides
// what happens outside the limits: typed input is cancelled, while input without an editor is
// clamped. With limits 0 and 127, a typed 200 restores the old text, but dragging to 200 gives
// 127.
juce::String SVGLabel::validateText(juce::String text, juce::TextEditor* editor)
{
    text = textToValueText(text);
    const auto* restrict = restrictOf(tree());
    if (restrict == nullptr || restrict->size() < 4)
        return text;

    // Uses the editor without a check, so call it only where editor is known not to be null.
    const auto cancel = [this, editor] {
        textEditorEscapeKeyPressed(*editor); // restores the label's text and closes the editor
        return juce::String();
    };

    const auto type = restrictType(*restrict);
    if (type == LabelKeys::intType)
    {
        const int start = static_cast<int>(tree()[LabelKeys::restrictStart]);
        const int end = static_cast<int>(tree()[LabelKeys::restrictEnd]);
        const int v = text.getIntValue();
        // A lone minus sign would read as 0 and could pass the range check, so it is refused
        // separately. containsOnly is also true for empty text, which is therefore cancelled too.
        if (editor != nullptr && (text.containsOnly("-") || v < start || v > end))
            return cancel();
        return juce::String(v < start ? start : juce::jmin(v, end));
    }
    if (type == LabelKeys::floatType)
    {
        const double start = static_cast<double>(tree()[LabelKeys::restrictStart]);
        const double end = static_cast<double>(tree()[LabelKeys::restrictEnd]);
        const double v = text.getDoubleValue();
        if (editor != nullptr && (text.containsOnly("-.") || start > v || v > end))
            return cancel();
        const double clamped = v < start ? start : juce::jmin(end, v);
        // Keeps as many decimals as were entered: 1.50 within the limits stays 1.50, and 7 is
        // written without a point.
        const int point = text.indexOfChar('.');
        const int decimals = point < 0 ? 0 : text.length() - point - 1;
        return decimals > 0 ? juce::String(clamped, decimals) : juce::String(static_cast<juce::int64>(clamped));
    }
    return text;
}

// Called by the base class after it has taken changed text over from a closing editor. The text is
// converted to a value here, but not checked against the limits in restrict.
void SVGLabel::textWasEdited()
{
    const auto text = textToValueText(getText());
    const juce::Component::SafePointer<juce::Component> alive(this);
    setValueAsGesture(text, nullptr);
    if (alive == nullptr)
        return;
    // If the value comes out the same as before, the tree reports no change, yet the label still
    // shows the raw input. This puts the formatted text back in either case.
    updateTextFromValue();
    if (alive == nullptr)
        return;
    tree().setPropertyExcludingListener(this, LabelKeys::textChange, text, nullptr);
    announce(LabelKeys::textChange);
}

void SVGLabel::editorAboutToBeHidden(juce::TextEditor* editor)
{
    // Covers every way of closing the editor, so that MIDI numbers are no longer directed at a
    // label that is not being edited.
    if (const auto controlTree = getControlTree())
        controlTree->setMidiFocusURL({});
    midiSourceMode = -1;
    juce::Label::editorAboutToBeHidden(editor);
}

// Returns true if the target took the event. Handling it may delete this label, so after the call
// this method uses just the local target, and callers have to check before touching the label
// again.
bool SVGLabel::forwardToSlider(MouseAction action, const juce::MouseEvent& event, bool repaintAfter)
{
    if (clickTarget == nullptr)
        return false;
    auto* slider = dynamic_cast<LabelClickTarget*>(clickTarget->control.get());
    if (slider == nullptr)
        return false;
    const auto target = clickTarget; // the slider may change this label's forwarding
    slider->labelMouseEvent(action, event);
    if (repaintAfter && target->component != nullptr)
        target->component->repaint();
    return true;
}

void SVGLabel::mouseDown(const juce::MouseEvent& event)
{
    if (!forwardToSlider(MouseAction::down, event, false))
        juce::Label::mouseDown(event);
}

void SVGLabel::mouseDrag(const juce::MouseEvent& event)
{
    if (clickTarget != nullptr)
        forwardToSlider(MouseAction::drag, event, false); // anything else ignores the drag
    else
        stepByDrag(event);
}

// Changes the number in steps while the mouse is dragged vertically. It needs the drag property
// and a complete restrict array of type int or float.
void SVGLabel::stepByDrag(const juce::MouseEvent& event)
{
    const auto* restrict = restrictOf(tree());
    if (!varToBool(tree()[dragKey]) || restrict == nullptr || restrict->size() < 4)
        return;

    // A step takes at least 6 px since the last one, and a longer jump still counts once. From 0,
    // a move to -8 steps up, -12 does nothing, and -14 steps again. The threshold also rules out a
    // division by zero below.
    const int distance = event.getDistanceFromDragStartY();
    const int diff = distance - lastDragDistance;
    if (std::abs(diff) < 6)
        return;
    lastDragDistance = distance;
    const int step = -diff / std::abs(diff); // upward is up

    const auto type = restrictType(*restrict);
    const bool hasUnit = tree().hasProperty(LabelKeys::dragUnit);
    juce::String stepped;
    // Counts from the displayed text, so a drag moves in the unit shown and commitText converts
    // the result back. With a dragUnit of 5, one step up from 40 gives 45.
    if (type == LabelKeys::intType)
        stepped = juce::String(getText().getIntValue()
                               + step * (hasUnit ? static_cast<int>(tree()[LabelKeys::dragUnit]) : 1));
    else if (type == LabelKeys::floatType)
        stepped = juce::String(getText().getFloatValue()
                               + static_cast<float>(step)
                                     * (hasUnit ? static_cast<float>(tree()[LabelKeys::dragUnit]) : 1.0f));
    else
        return;
    // Without an editor, a step past a limit is clamped to it instead of being cancelled.
    commitText(stepped, nullptr);
}

void SVGLabel::mouseUp(const juce::MouseEvent& event)
{
    const juce::Component::SafePointer<juce::Component> alive(this);
    // The result is ignored on purpose here: a label that forwards its clicks can still open its
    // own editor when the button is released.
    forwardToSlider(MouseAction::up, event, true);
    if (alive == nullptr || !(isEditableOnSingleClick() || isEditableOnDoubleClick()))
        return;
    juce::Label::mouseUp(event);
    if (alive != nullptr)
        prepareEditor();
}

void SVGLabel::mouseDoubleClick(const juce::MouseEvent& event)
{
    if (!isEditableOnDoubleClick())
        return;
    const juce::Component::SafePointer<juce::Component> alive(this);
    juce::Label::mouseDoubleClick(event);
    // The double click may not have opened an editor; layoutEditor accepts null.
    if (alive != nullptr)
        layoutEditor(getCurrentTextEditor());
}

void SVGLabel::mouseEnter(const juce::MouseEvent& event)
{
    const juce::Component::SafePointer<juce::Component> alive(this);
    forwardToSlider(MouseAction::enter, event, false);
    if (alive != nullptr)
        tree().setProperty(Names::LedSlider::isOver, true, nullptr);
}

void SVGLabel::mouseExit(const juce::MouseEvent& event)
{
    const juce::Component::SafePointer<juce::Component> alive(this);
    forwardToSlider(MouseAction::exit, event, true);
    if (alive != nullptr)
        tree().setProperty(Names::LedSlider::isOver, false, nullptr);
}

// Narrows the clickable area on the left and right. With reduceClickWidth at 10, a label 100 px
// wide reacts from x = 10 to x = 90, both included.
bool SVGLabel::hitTest(int x, int y)
{
    if (!tree().hasProperty(LabelKeys::reduceClickWidth))
        return juce::Label::hitTest(x, y);
    const int margin = static_cast<int>(tree()[LabelKeys::reduceClickWidth]);
    return juce::Label::hitTest(x, y) && margin <= x && x <= getWidth() - margin;
}

void SVGLabel::enablementChanged()
{
    juce::Label::enablementChanged();
    updateDisabledAlpha(*this);
}

void SVGLabel::paint(juce::Graphics& g)
{
    const bool editing = isBeingEdited();
    const auto colour = findColour(juce::Label::textColourId);
    // Drawn before the normal painting, which then adds the label's background and outline but no
    // text of its own.
    if (tree().hasProperty(LabelKeys::placeholder) && getText().isEmpty() && !editing)
        paintText(g, tree()[LabelKeys::placeholder].toString(), colour.withAlpha(0.4f), 0.0f);

    if (tree().hasProperty(LabelKeys::leading) && !editing)
    {
        paintText(g, getText(), colour.withAlpha(1.0f), static_cast<float>(tree()[LabelKeys::leading]));
        return;
    }

    if (passwordText.isEmpty())
        juce::Label::paint(g);
    else
        paintMasked(g);
}

// Used where line spacing matters, which the standard label drawing does not offer. The text wraps
// at the label's full width and is then drawn 3 px further to the right.
void SVGLabel::paintText(juce::Graphics& g, const juce::String& text, juce::Colour colour, float lineSpacing)
{
    juce::AttributedString attributed;
    attributed.append(text, getFont(), colour);
    attributed.setJustification(juce::Justification(hJustification | vJustification));
    attributed.setLineSpacing(lineSpacing);
    juce::TextLayout layout;
    layout.createLayout(attributed, static_cast<float>(getWidth()));
    layout.draw(g, getLocalBounds().toFloat().translated(3.0f, 0.0f));
}

void SVGLabel::paintMasked(juce::Graphics& g)
{
    // The look and feel's label drawing with every character shown as the mask character.
    const auto masked = juce::String::repeatedString(juce::String::charToString(passwordText[0]), getText().length());
    g.fillAll(findColour(juce::Label::backgroundColourId));
    // During editing the editor shows the text itself, so just the background and the outline are
    // drawn.
    if (!isBeingEdited())
    {
        const float alpha = isEnabled() ? 1.0f : 0.5f;
        const auto font = getFont();
        g.setColour(findColour(juce::Label::textColourId).withMultipliedAlpha(alpha));
        g.setFont(font);
        const auto area = getBorderSize().subtractedFrom(getLocalBounds());
        // Allows as many lines as fit the height, but at least one: 40 px and a font height of 15
        // give two.
        g.drawFittedText(masked, area, getJustificationType(),
                         juce::jmax(1, static_cast<int>(static_cast<float>(area.getHeight()) / font.getHeight())),
                         getMinimumHorizontalScale());
        g.setColour(findColour(juce::Label::outlineColourId).withMultipliedAlpha(alpha));
    }
    else if (isEnabled())
    {
        g.setColour(findColour(juce::Label::outlineColourId));
    }
    g.drawRect(getLocalBounds());
}
} // namespace Orvane

// Filters typed or pasted text before the editor inserts it. It checks characters and length only;
// the limits of a number are checked by validateText on commit, because a half-typed number may
// still be out of range.
juce::String SVGLabelInputFilter::filterNewText(juce::TextEditor& editor, const juce::String& newInput)
{
    namespace LabelKeys = Orvane::SVGNames::Label;
    const auto& properties = static_cast<Orvane::SVGClass&>(*owner).properties;

    auto allowed = properties[LabelKeys::chars].toString();
    const auto* restrict = properties[LabelKeys::restrict].getArray();
    const bool restricted = restrict != nullptr && !restrict->isEmpty();
    if (allowed.isNotEmpty() && restricted)
        Orvane::writeLogLine(
            "Warning: potentially contradicting input field options in `charId` and `restrictId` settings",
            juce::Thread::getCurrentThreadId(), juce::Time::currentTimeMillis());

    // 0 stands for no limit and also applies when restrict has no length entry.
    int maxLength = 0;
    if (restricted)
    {
        // The three known types replace the characters from chars. Any other type leaves chars in
        // force and adds just the length limit.
        const auto type = restrict->getReference(0).toString();
        if (type == LabelKeys::intType)
            allowed = LabelKeys::signedDigitChars;
        else if (type == LabelKeys::floatType)
            allowed = LabelKeys::numberChars;
        else if (type == LabelKeys::alphanumeric)
            allowed = LabelKeys::identifierChars;
        maxLength = restrict->size() >= 2 ? static_cast<int>(restrict->getReference(1)) : 0;
    }

    // The character set first, then upper case.
    auto text = allowed.isNotEmpty() ? newInput.retainCharacters(allowed) : newInput;
    if (Orvane::varToBool(properties[LabelKeys::upperCase]))
        text = text.toUpperCase();

    if (maxLength > 0)
    {
        // Highlighted characters are about to be replaced, so they do not count. With a maximum of
        // 5 and 4 characters of which 2 are highlighted, 2 remain, and a pasted abcd is cut to the
        // 3 that fit.
        const int remaining = editor.getTotalNumChars() - editor.getHighlightedRegion().getLength();
        if (remaining + text.length() > maxLength)
        {
            const int room = maxLength - remaining;
            text = room <= 0 ? juce::String() : text.substring(0, room);
        }
    }
    return text;
}
