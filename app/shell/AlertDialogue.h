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

// A message with an icon and one button. Its owner fills it, presents its view and removes it again from the
// button's handler.
class AlertDialogue : public QWViewControllerBase
{
public:
    explicit AlertDialogue(QuarrowContext& context);

    void setTitle(const juce::String& text);
    // The message as HTML (the application's own texts); every line becomes a link to the target when one is given.
    void setSubtitle(const juce::String& text, const juce::String& link = {});
    // The same for text from outside the application, which shows literally.
    void setSubtitlePlainText(const juce::String& text, const juce::String& link = {});
    // The icon layer by number (0, 1 or 2).
    void setIcon(int icon);
    void setActionButtonText(const juce::String& text);
    void setActionHandler(std::function<void()> handler);

private:
    Orvane::SVGLabel* titleLabel = nullptr;
    Orvane::SVGHtml* subtitleLabel = nullptr;
    Orvane::SVGDynamicIcon* icon = nullptr;
    Orvane::SVGButton* actionButton = nullptr;
};
