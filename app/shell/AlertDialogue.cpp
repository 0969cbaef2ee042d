/*
 * Fills a one-button message by writing properties into the controls of its SVG view. The
 * constructor builds the view and keeps a pointer to each control, and every setter goes through
 * those pointers.
 */
#include "app/shell/AlertDialogue.h"

#include "app/shell/DialogueText.h"

#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGDynamicIcon.h"
#include "orvane/widgets/SVGHtml.h"
#include "orvane/widgets/SVGLabel.h"

#include <utility>

AlertDialogue::AlertDialogue(QuarrowContext& contextToUse) : QWViewControllerBase(contextToUse)
{
    // Has to come first, because the lookups below search the view built here. The setters use the
    // results without a null check.
    setView("AlertDialouge");
    titleLabel = findControl<Orvane::SVGLabel>("TitleLabel");
    subtitleLabel = findControl<Orvane::SVGHtml>("SubTitleLabel");
    icon = findControl<Orvane::SVGDynamicIcon>("DynamicIcon");
    actionButton = findControl<Orvane::SVGButton>("ActionButton");
}

void AlertDialogue::setTitle(const juce::String& text) { titleLabel->setProperty("value", text); }

void AlertDialogue::setSubtitle(const juce::String& text, const juce::String& link)
{
    subtitleLabel->setProperty("value", DialogueText::messageHtml(text, link));
}

void AlertDialogue::setSubtitlePlainText(const juce::String& text, const juce::String& link)
{
    subtitleLabel->setProperty("value", DialogueText::plainMessageHtml(text, link));
}

// The property is written as text, so 2 becomes "2"; the range is not checked here.
void AlertDialogue::setIcon(int number) { icon->setProperty("icon", juce::String(number)); }

void AlertDialogue::setActionButtonText(const juce::String& text) { actionButton->setProperty("label", text); }

void AlertDialogue::setActionHandler(std::function<void()> handler) { handleClickOf(actionButton, std::move(handler)); }
