/*
 * Shows the crash-report question and passes the answer on. The constructor builds the view, then
 * fills its title, text, icon and two buttons with localised strings; both buttons lead to one
 * method that calls the completion handler.
 */
#include "app/shell/SentryConsentController.h"

#include "app/shell/DialogueText.h"

#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGDynamicIcon.h"
#include "orvane/widgets/SVGHtml.h"
#include "orvane/widgets/SVGLabel.h"

SentryConsentController::SentryConsentController(QuarrowContext& contextToUse) : QWViewControllerBase(contextToUse)
{
    // The view has to be installed first, because the setup methods below look up their controls
    // in it.
    setView("SentryConsent");
    setupTitle();
    setupSubtitle();
    setupIcon();
    setupButtons();
}

SentryConsentController::~SentryConsentController() = default;

void SentryConsentController::setupTitle()
{
    titleLabel = findControl<Orvane::SVGLabel>("TitleLabel");
    titleLabel->setProperty("value", getString("SENTRY_CONSENT_TITLE_TEXT"));
}

void SentryConsentController::setupSubtitle()
{
    // The application's own text, with its link to the privacy policy.
    subtitleLabel = findControl<Orvane::SVGHtml>("SubTitleLabel");
    subtitleLabel->setProperty("value", DialogueText::messageHtml(getString("SENTRY_CONSENT_SUBTITLE_TEXT")));
}

void SentryConsentController::setupIcon()
{
    icon = findControl<Orvane::SVGDynamicIcon>("DynamicIcon");
    icon->setProperty("icon", 0);
}

void SentryConsentController::setupButtons()
{
    giveButton = findControl<Orvane::SVGButton>("GiveButton");
    giveButton->setProperty("label", getString("SENTRY_CONSENT_GIVE_BUTTON_TEXT"));
    // The two buttons differ only in the value they pass: true here, false for the revoke button.
    handleClickOf(giveButton, [this] { answer(true); });

    revokeButton = findControl<Orvane::SVGButton>("RevokeButton");
    revokeButton->setProperty("label", getString("SENTRY_CONSENT_REVOKE_BUTTON_TEXT"));
    handleClickOf(revokeButton, [this] { answer(false); });
}

void SentryConsentController::answer(bool consent) const
{
    // The handler is looked up at the moment of the press, so the presenting screen can set it
    // after construction.
    if (completionHandler)
        completionHandler(consent);
}
