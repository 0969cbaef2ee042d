#pragma once

#include "app/shell/QWViewControllerBase.h"

#include <functional>

namespace Orvane
{
class SVGButton;
class SVGDynamicIcon;
class SVGHtml;
class SVGLabel;
} // namespace Orvane

// The full-window question whether crash reports may be sent automatically. It stores nothing: every press of
// ACCEPT or DECLINE reports its answer to the completion handler, which the presenting screen sets.
class SentryConsentController : public QWViewControllerBase
{
public:
    explicit SentryConsentController(QuarrowContext& context);
    ~SentryConsentController() override;

    // Called with true (accept) or false (decline); a press does nothing while it is empty.
    std::function<void(bool)> completionHandler;

private:
    void setupTitle();
    void setupSubtitle();
    void setupIcon();
    void setupButtons();
    void answer(bool consent) const;

    Orvane::SVGLabel* titleLabel = nullptr;
    Orvane::SVGHtml* subtitleLabel = nullptr;
    Orvane::SVGDynamicIcon* icon = nullptr;
    Orvane::SVGButton* giveButton = nullptr;
    Orvane::SVGButton* revokeButton = nullptr;
};
