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

// An error with an icon, a cancel button and up to two action buttons; an action button shows only while it has
// a handler. Its owner fills it, presents its view and removes it again from the handlers.
class ErrorDialogue : public QWViewControllerBase
{
public:
    explicit ErrorDialogue(QuarrowContext& context);

    void setTitle(const juce::String& text);
    // The message as HTML (the application's own texts); every line becomes a link to the target when one is given.
    void setSubtitle(const juce::String& text, const juce::String& link = {});
    // The same for text from outside the application (exception texts, store replies, paths), which shows literally.
    void setSubtitlePlainText(const juce::String& text, const juce::String& link = {});
    // The icon layer by number (0, 1 or 2).
    void setIcon(int icon);
    void setAction1Text(const juce::String& text);
    void setAction2Text(const juce::String& text);
    void setCancelHandler(std::function<void()> handler);
    void setAction1Handler(std::function<void()> handler);
    void setAction2Handler(std::function<void()> handler);
    void setAction2Visible(bool visible);

private:
    Orvane::SVGLabel* titleLabel = nullptr;
    Orvane::SVGHtml* subtitleLabel = nullptr;
    Orvane::SVGDynamicIcon* icon = nullptr;
    Orvane::SVGButton* cancelButton = nullptr;
    Orvane::SVGButton* actionButton1 = nullptr;
    Orvane::SVGButton* actionButton2 = nullptr;
};
