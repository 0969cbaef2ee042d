/*
 * Asks a question by writing texts into the controls of its SVG view and attaching the owner's
 * handlers to its three buttons. The constructor builds the view and looks the controls up once;
 * every setter relies on those pointers. Both subtitle setters write the same property, so the
 * later call wins.
 */
#include "app/shell/ConfirmationDialog.h"

#include "app/shell/DialogueText.h"

#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGHtml.h"
#include "orvane/widgets/SVGLabel.h"

#include <utility>

ConfirmationDialog::ConfirmationDialog(QuarrowContext& contextToUse) : QWViewControllerBase(contextToUse)
{
    // The view must be built before its controls can be looked up by name.
    setView("ConfirmationDialog");
    titleLabel = findControl<Orvane::SVGLabel>("titleLabel");
    subtitleLabel = findControl<Orvane::SVGHtml>("subtitleLabel");
    cancelButton = findControl<Orvane::SVGButton>("cancelButton");
    actionButton1 = findControl<Orvane::SVGButton>("actionButton1");
    actionButton2 = findControl<Orvane::SVGButton>("actionButton2");
}

void ConfirmationDialog::setTitle(const juce::String& text) { titleLabel->setProperty("value", text); }

void ConfirmationDialog::setSubtitle(const juce::String& text)
{
    subtitleLabel->setProperty("value", DialogueText::messageHtml(text));
}

void ConfirmationDialog::setSubtitlePlainText(const juce::String& text)
{
    subtitleLabel->setProperty("value", DialogueText::plainMessageHtml(text));
}

void ConfirmationDialog::setAction1Text(const juce::String& text) { actionButton1->setProperty("label", text); }

void ConfirmationDialog::setAction2Text(const juce::String& text) { actionButton2->setProperty("label", text); }

void ConfirmationDialog::setCancelHandler(std::function<void()> handler)
{
    handleClickOf(cancelButton, std::move(handler));
}

// Takes the optional route, unlike the cancel button, because a question may have fewer than two
// actions. Setting only the button's text does not make it show.
void ConfirmationDialog::setAction1Handler(std::function<void()> handler)
{
    handleOptionalClickOf(actionButton1, std::move(handler));
}

void ConfirmationDialog::setAction2Handler(std::function<void()> handler)
{
    handleOptionalClickOf(actionButton2, std::move(handler));
}
