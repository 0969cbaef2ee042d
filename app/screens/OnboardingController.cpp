/*
 * Moves the customer through a list of pages by one index, currentPage. BACK and NEXT change the
 * index, and updatePage then brings the buttons, the sliding area and the dots in line with it; a
 * page that reports a change causes the same refresh. The views move out of the pages into the
 * sliding area, while the page objects stay shared with whoever made them.
 */
#include "app/screens/OnboardingController.h"

#include "orvane/svg/SVGClass.h"
#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGFlexBox.h"
#include "orvane/widgets/SVGLabel.h"
#include "orvane/widgets/SVGPageSwitcher.h"

#include <algorithm>
#include <utility>

namespace
{
constexpr int backFadeMs = 300;
constexpr float pageScrollSeconds = 0.65f;
// stepForward compares the button's label with this text to decide whether to finish, so the last
// page's label must be written from this same constant.
const juce::String finishText = "FINISH";
const juce::String nextText = "NEXT";
} // namespace

OnboardingController::OnboardingController(QuarrowContext& contextToUse,
                                           std::vector<std::shared_ptr<OnboardingPage>> pagesToShow)
    : QWViewControllerBase(contextToUse),
      pages(std::move(pagesToShow))
{
    setView("OnBoardingView");
    currentPage = 0;

    titleLabel = findControl<Orvane::SVGLabel>("titleLabel");
    if (titleLabel != nullptr)
        titleLabel->setProperty("value", getString("ON_BOARDING_TITLE_TEXT"));

    previousButton = findControl<Orvane::SVGButton>("previousButton");
    nextButton = findControl<Orvane::SVGButton>("nextButton");
    dynamicArea = findControl<Orvane::SVGFlexBox>("dynamicArea");
    progressSelector = findControl<Orvane::SVGPageSwitcher>("progressSelector");
    setupBackButton();
    setupForwardButton();

    // The dots only show where the customer is; moving is done with BACK and NEXT.
    if (progressSelector != nullptr)
        progressSelector->setInterceptsMouseClicks(false, false);
    // The pages' controls stay with their own pages' handlers.
    if (dynamicArea != nullptr)
        dynamicArea->setAutoRegisterCells(false);

    // Cells are later addressed by page index, so the order of the pages is kept here, and indexes
    // agree only while each page gives up a view.
    juce::Array<juce::Component*> views;
    for (auto& page : pages)
    {
        // The reported flag is ignored; updatePage asks the current page itself, since the page
        // that reports need not be the one on show.
        page->onPageChanged = [this](bool) { updatePage(); };
        if (auto view = page->releaseView())
            views.add(view.release());
    }
    // After release() the views have no owner, so without an area to take them they are deleted
    // here.
    if (dynamicArea != nullptr)
        dynamicArea->setCellComponents(views);
    else
        for (auto* view : views)
            delete view;

    updatePage();
}

OnboardingController::~OnboardingController()
{
    // The pages may outlive this screen (the presenter shares them); they must not call back into it.
    for (auto& page : pages)
        page->onPageChanged = nullptr;
}

void OnboardingController::setCompletionHandler(std::function<void()> handler) { onComplete = std::move(handler); }

void OnboardingController::setupBackButton()
{
    if (previousButton == nullptr)
        return;
    previousButton->setProperty("label", "BACK");
    previousButton->setAlpha(0.0f);
    handleClickOf(previousButton, [this] {
        // The index is unsigned: without this test a press on the first page, where the button is
        // merely faded out, would wrap it to a huge value.
        if (currentPage > 0)
            --currentPage;
        updatePage();
    });
}

void OnboardingController::setupForwardButton()
{
    handleClickOf(nextButton, [this] { stepForward(); });
}

void OnboardingController::stepForward()
{
    // With three pages and the second on show, the index goes from 1 to 2 and stays at 2 on later
    // presses. The empty test keeps size() - 1 from wrapping.
    if (!pages.empty())
        currentPage = std::min(currentPage + 1, pages.size() - 1);

    // The label still reads what the last update wrote: the press that reaches the last page only turns it
    // into FINISH, and the next press finishes.
    if (onComplete)
    {
        // With no pages this is true and the label is already FINISH, so the first press completes
        // the sequence. The completion handler must leave this controller alive, because
        // updatePage still runs after it.
        const bool allComplete =
            std::all_of(pages.begin(), pages.end(), [](const auto& page) { return page->canProceed(); });
        if (allComplete && getNextButtonLabel() == finishText)
            onComplete();
    }
    updatePage();
}

void OnboardingController::setNextButtonLabel(const juce::String& text)
{
    if (nextButton != nullptr)
        nextButton->setProperty("label", text);
}

juce::String OnboardingController::getNextButtonLabel() const
{
    return nextButton != nullptr ? nextButton->SVGClass::properties["label"].toString() : juce::String();
}

void OnboardingController::updatePage()
{
    if (nextButton != nullptr)
    {
        // Adding to the index rather than subtracting from the size avoids unsigned wrap-around:
        // with two pages, index 1 gives 2 >= 2 and is the last.
        const bool onLastPage = pages.empty() || currentPage + 1 >= pages.size();
        if (onLastPage)
        {
            setNextButtonLabel(finishText);
        }
        else
        {
            setNextButtonLabel(nextText);
            // Written only for pages before the last. FINISH keeps the state the button had, and
            // stepForward does the completeness check at the press.
            nextButton->setProperty("enable", pages[currentPage]->canProceed());
        }
    }

    if (previousButton != nullptr)
    {
        const float alpha = !pages.empty() && currentPage != 0 ? 1.0f : 0.0f;
        animateComponent(previousButton, previousButton->getBounds(), backFadeMs, false, nullptr, alpha, 1.0, 0.1);
    }

    // The steps below need a cell at currentPage; the button code above handles an empty list by
    // itself.
    if (pages.empty())
        return;
    if (dynamicArea != nullptr)
    {
        dynamicArea->scrollToCell(static_cast<int>(currentPage), pageScrollSeconds);
        currentPageView = dynamicArea->getCell(static_cast<int>(currentPage));
    }
    if (progressSelector != nullptr)
    {
        getControlTree().getRadioGroup(Orvane::SVGClass::getURL(*progressSelector) + "/pageGroup");
        if (auto* dot = dynamic_cast<Orvane::SVGClass*>(progressSelector->getCell(static_cast<int>(currentPage))))
            dot->setProperty("value", true);
    }
}
