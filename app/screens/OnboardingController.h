#pragma once

#include "app/shell/QWViewControllerBase.h"

#include <functional>
#include <memory>
#include <vector>

#include "app/screens/OnboardingPage.h"

namespace Orvane
{
class SVGButton;
class SVGFlexBox;
class SVGLabel;
class SVGPageSwitcher;
} // namespace Orvane

// The first-run sequence: its pages side by side in a sliding area, a dot per page, BACK and NEXT (FINISH on
// the last page). The customer moves forwards only from a page that is complete, and finishing needs every
// page complete; the presenter hears of it through the completion handler.
class OnboardingController : public QWViewControllerBase
{
public:
    OnboardingController(QuarrowContext& context, std::vector<std::shared_ptr<OnboardingPage>> pages);
    ~OnboardingController() override;

    void setCompletionHandler(std::function<void()> handler);
    void resetView() override {}

private:
    void setupBackButton();
    void setupForwardButton();
    void stepForward();
    void updatePage();
    void setNextButtonLabel(const juce::String& text);
    juce::String getNextButtonLabel() const;

    std::function<void()> onComplete;
    Orvane::SVGLabel* titleLabel = nullptr;
    Orvane::SVGButton* previousButton = nullptr;
    Orvane::SVGButton* nextButton = nullptr;
    Orvane::SVGFlexBox* dynamicArea = nullptr;
    Orvane::SVGPageSwitcher* progressSelector = nullptr;
    juce::Component* currentPageView = nullptr;
    std::vector<std::shared_ptr<OnboardingPage>> pages;
    size_t currentPage = 0;
};
