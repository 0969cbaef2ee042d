#pragma once

#include "app/screens/OnboardingPage.h"

#include <functional>

namespace Orvane
{
class SVGButton;
class SVGLabel;
} // namespace Orvane

// The first-run page that asks for one folder: chosen with the folder button or taken from the default. The
// page is complete once an existing folder has been given, and stays complete: choosing a missing folder later
// is shown on the button but changes neither the folder in force nor the page.
class OB_LocationSelector : public OnboardingPage
{
public:
    OB_LocationSelector(QuarrowContext& context, const juce::String& title, const juce::String& subtitle,
                        const juce::String& locationText, const juce::String& folderPath);

    void setLocationChangedHandler(std::function<void(const juce::String&)> handler);
    void setDefaultButtonHandler(std::function<void()> handler);
    // Binds and fills the controls; call it once both handlers are set.
    void setupView();

    // Where the folder chooser opens.
    void setInitialPath(const juce::File& folder);
    // As if the customer had chosen that folder.
    void setSelectedFilePath(const juce::String& path);
    void setLocationText(const juce::String& text);

    bool canProceed() override { return isValid; }

private:
    void setupLocationSelector();
    void setupDefaultButton();
    void selectedPathChanged(const juce::String& path);

    Orvane::SVGButton* locationSelector = nullptr;
    Orvane::SVGButton* defaultButton = nullptr;
    Orvane::SVGLabel* titleLabel = nullptr;
    Orvane::SVGLabel* subtitleLabel = nullptr;
    Orvane::SVGLabel* locationLabel = nullptr;
    std::function<void(const juce::String&)> onLocationChanged;
    std::function<void()> onDefaultButtonPressed;
    juce::String currentPath;
    bool isValid = false;
    juce::String title, subtitle, locationText;
};
