/*
 * Fills an error view by writing properties on its controls. The constructor sets the view and
 * then looks up the controls, and the setters write straight through the pointers it kept.
 * Messages pass through DialogueText on their way to the HTML control, while the title and button
 * labels are written unchanged.
 */
#include "app/shell/ErrorDialogue.h"

#include "app/shell/DialogueText.h"

#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGDynamicIcon.h"
#include "orvane/widgets/SVGHtml.h"
#include "orvane/widgets/SVGLabel.h"

#include <utility>

ErrorDialogue::ErrorDialogue(QuarrowContext& contextToUse) : QWViewControllerBase(contextToUse)
{
    setView("ErrorDialouge");
    titleLabel = findControl<Orvane::SVGLabel>("TitleLabel");
    subtitleLabel = findControl<Orvane::SVGHtml>("SubTitleLabel");
    icon = findControl<Orvane::SVGDynamicIcon>("DynamicIcon");
    cancelButton = findControl<Orvane::SVGButton>("CancelButton");
    actionButton1 = findControl<Orvane::SVGButton>("ActionButton1");
    actionButton2 = findControl<Orvane::SVGButton>("ActionButton2");
}

void ErrorDialogue::setTitle(const juce::String& text) { titleLabel->setProperty("value", text); }

void ErrorDialogue::setSubtitle(const juce::String& text, const juce::String& link)
{
    // The text goes in as markup, so a "<" in it starts a tag; text that may hold one by chance
    // belongs in setSubtitlePlainText.
    subtitleLabel->setProperty("value", DialogueText::messageHtml(text, link));
}

void ErrorDialogue::setSubtitlePlainText(const juce::String& text, const juce::String& link)
{
    // Escaping leaves "\n" alone, so the message still splits into paragraphs, and "a<b" arrives
    // as "a&lt;b".
    subtitleLabel->setProperty("value", DialogueText::plainMessageHtml(text, link));
}

void ErrorDialogue::setIcon(int number)
{
    // "icon" is what the icon widget follows, so the error's icon changes as the alert's does.
    icon->setProperty("icon", juce::String(number));
}

void ErrorDialogue::setAction1Text(const juce::String& text) { actionButton1->setProperty("label", text); }

void ErrorDialogue::setAction2Text(const juce::String& text) { actionButton2->setProperty("label", text); }

void ErrorDialogue::setCancelHandler(std::function<void()> handler) { handleClickOf(cancelButton, std::move(handler)); }

void ErrorDialogue::setAction1Handler(std::function<void()> handler)
{
    handleOptionalClickOf(actionButton1, std::move(handler));
}

void ErrorDialogue::setAction2Handler(std::function<void()> handler)
{
    handleOptionalClickOf(actionButton2, std::move(handler));
}

// Writes the property directly, without looking at whether a handler is set.
void ErrorDialogue::setAction2Visible(bool visible) { actionButton2->setProperty("visible", visible); }
