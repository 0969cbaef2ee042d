#pragma once

#include "app/shell/QWViewControllerBase.h"

#include <functional>

namespace Orvane
{
class SVGButton;
class SVGHtml;
class SVGLabel;
} // namespace Orvane

// A question with a cancel button and up to two action buttons; an action button shows only while it has a
// handler. Its owner fills it, presents its view and removes it again from the handlers.
class ConfirmationDialog : public QWViewControllerBase
{
public:
    explicit ConfirmationDialog(QuarrowContext& context);

    void setTitle(const juce::String& text);
    // The message as HTML (the application's own texts).
    void setSubtitle(const juce::String& text);
    // The same for text from outside the application, which shows literally.
    void setSubtitlePlainText(const juce::String& text);
    void setAction1Text(const juce::String& text);
    void setAction2Text(const juce::String& text);
    void setCancelHandler(std::function<void()> handler);
    void setAction1Handler(std::function<void()> handler);
    void setAction2Handler(std::function<void()> handler);

private:
    Orvane::SVGLabel* titleLabel = nullptr;
    Orvane::SVGHtml* subtitleLabel = nullptr;
    Orvane::SVGButton* cancelButton = nullptr;
    Orvane::SVGButton* actionButton1 = nullptr;
    Orvane::SVGButton* actionButton2 = nullptr;
};
