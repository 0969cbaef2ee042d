/*
 * Drives one screen through its offer, running and result states by changing the properties of
 * controls that may be missing from the view. Worker threads touch only the two atomic counts and
 * trigger an asynchronous update, which writes them to the controls on the message thread.
 * showInProgressState and showResult, or deliverResult once the screen has gone, form a pair
 * around the quit guard. Whatever may show or hide the action button also repositions the cancel
 * button.
 */
#include "app/screens/OptimiseViewController.h"

#include "app/shell/DialogueText.h"
#include "app/shell/QuarrowContext.h"

#include "orvane/widgets/PathSlider.h"
#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGDynamicIcon.h"
#include "orvane/widgets/SVGHtml.h"
#include "orvane/widgets/SVGLabel.h"

#include <utility>

namespace
{
// Lets the rest of the class write properties without testing each pointer, so a view that lacks a
// control loses that display and nothing else.
template <typename Control>
void setIfPresent(Control* control, const juce::Identifier& property, const juce::var& value)
{
    if (control != nullptr)
        control->setProperty(property, value);
}

// Zero means success and is handled by showResult before it gets here; a code outside 1 to 4 falls
// back to the general error title.
const char* errorKey(std::int32_t code)
{
    switch (code)
    {
    case 1: return "OPTIMISE_LIBRARY_ERROR_NO_FILES";
    case 2: return "OPTIMISE_LIBRARY_ERROR_UNABLE_TO_OPEN";
    case 3: return "OPTIMISE_LIBRARY_ERROR_CORRUPT_FOUND";
    case 4: return "OPTIMISE_LIBRARY_ERROR_UNABLE_TO_SAVE";
    default: return "OPTIMISE_LIBRARY_ERROR_TITLE";
    }
}
} // namespace

OptimiseViewController::OptimiseViewController(QuarrowContext& contextToUse, const qwcore::OwnedLibrary&)
    : QWInstallerBase(contextToUse)
{
    setView("OptimiseLocationView");
    titleLabel = findControl<Orvane::SVGLabel>("TitleLabel");
    subTitleLabel = findControl<Orvane::SVGHtml>("SubTitleLabel");
    dynamicIcon = findControl<Orvane::SVGDynamicIcon>("DynamicIcon");
    cancelButton = findControl<Orvane::SVGButton>("CancelButton");
    actionButton1 = findControl<Orvane::SVGButton>("ActionButton1");
    optimiseProgress = findControl<Orvane::PathSlider>("OptimiseProgress");
    progressLabel = findControl<Orvane::SVGLabel>("ProgressLabel");
    // Read before anything moves the button, since placeCancelButton later changes its position
    // and getX would then no longer give the home place.
    if (cancelButton != nullptr)
        cancelHomeX = cancelButton->getX();
    if (optimiseProgress != nullptr)
    {
        optimiseProgress->setVisible(false);
        optimiseProgress->setAlwaysOnTop(true);
    }
    setIfPresent(progressLabel, "value", juce::String());
    // Called from a constructor, so this class's own version runs even when a derived class
    // overrides it.
    setupDefaultState();
}

// Drops an update that is still queued, so that handleAsyncUpdate is not called on an object being
// destroyed. The worker must have no further updateProgress call under way by then.
OptimiseViewController::~OptimiseViewController() { cancelPendingUpdate(); }

void OptimiseViewController::setupDefaultState()
{
    setTitle(getString("OPTIMISE_LIBRARY_TITLE"));
    setSubtitle(getString("OPTIMISE_LIBRARY_SUBTITLE"));
    setIcon(0);
    setProgressVisible(false);
    setActionButtonVisible(true);
    setCancelButtonVisible(true);
    setActionButtonText(getString("OPTIMISE_LIBRARY_BUTTON_TITLE"));
}

void OptimiseViewController::setCancelHandler(CancelHandler handler)
{
    QWInstallerBase::setCancelHandler(std::move(handler));
    // The press runs whatever cancelHandler holds at that moment and does nothing when it is
    // empty.
    handleClickOf(cancelButton, [this] {
        if (cancelHandler)
            cancelHandler();
    });
}

void OptimiseViewController::setActionHandler(std::function<void()> handler)
{
    // The handler decides whether the action button shows, so the cancel button has to be placed
    // again afterwards.
    handleOptionalClickOf(actionButton1, std::move(handler));
    placeCancelButton();
}

void OptimiseViewController::showInProgressState(bool freeLine)
{
    setSubtitle(getString(freeLine ? "OPTIMISE_LIBRARY_KILN_MESSAGE" : "OPTIMISE_LIBRARY_RUNNING_MESSAGE"));
    setProgressVisible(true);
    setProgressLabelVisible(true);
    setActionButtonVisible(false);
    setCancelButtonVisible(false);
    // The guard is counted and showResult gives back one count, so a repeated call during the same
    // run must not take a second.
    if (!holdsQuitGuard)
        context.setQuitGuard(QuarrowContext::QuitGuardHolder::optimisation, true,
                             getString("OPTIMISE_LIBRARY_IN_PROGRESS_TITLE"));
    holdsQuitGuard = true;
}

void OptimiseViewController::updateProgress(int doneCount, int totalCount)
{
    // Both counts are stored before the trigger, so the update it causes finds them in place.
    done = doneCount;
    total = totalCount;
    triggerAsyncUpdate();
}

void OptimiseViewController::handleAsyncUpdate()
{
    // Each count is read once, so the text and the bar agree even if a worker writes new values
    // meanwhile.
    const int doneCount = done;
    const int totalCount = total;
    setIfPresent(
        progressLabel, "value",
        getString("OPTIMISE_LIBRARY_LIBRARY_PROGRESS_TEXT", { juce::String(doneCount), juce::String(totalCount) }));
    // A run that has not counted its files yet shows an empty bar rather than a fraction of nothing.
    const double fraction = totalCount > 0 ? static_cast<double>(doneCount) / static_cast<double>(totalCount) : 0.0;
    // With 3 of 12 files done the bar gets 0.25.
    setIfPresent(optimiseProgress, "value", fraction);
}

void OptimiseViewController::showResult(const qwcore::Orvane::VeltraneOptimiseResult& result)
{
    // Releases the guard for success and failure alike, but only when this screen took it, so a
    // result without a running state does not give back someone else's count.
    if (holdsQuitGuard)
        context.setQuitGuard(QuarrowContext::QuitGuardHolder::optimisation, false);
    holdsQuitGuard = false;
    if (result.code == 0)
    {
        // On success the controls keep their running state behind the hidden view.
        if (auto* view = getView())
            view->setVisible(false);
        return;
    }
    // The file name comes from the disk and may hold markup characters; it is shown as text.
    const auto fileName = juce::File(result.text).getFileName();
    setSubtitle(getString(errorKey(result.code), { DialogueText::escapeHtml(fileName) }));
    // After a run the action button is still hidden, so this call also centres the cancel button.
    setCancelButtonVisible(true);
    setProgressVisible(false);
    setProgressLabelVisible(false);
}

void OptimiseViewController::deliverResult(QuarrowContext& context, const std::weak_ptr<OptimiseViewController>& screen,
                                           const qwcore::Orvane::VeltraneOptimiseResult& result)
{
    // The locked pointer keeps the screen alive until showResult returns.
    if (const auto alive = screen.lock())
    {
        alive->showResult(result);
        return;
    }
    // The screen's holdsQuitGuard flag is gone with it, so this clears unconditionally: call it
    // once per run, and only for a run whose screen had entered the running state.
    context.setQuitGuard(QuarrowContext::QuitGuardHolder::optimisation, false);
}

void OptimiseViewController::setTitle(const juce::String& text) { setIfPresent(titleLabel, "value", text); }

void OptimiseViewController::setSubtitle(const juce::String& text)
{
    // The text is inserted unescaped so that its markup works; a caller that adds outside text,
    // such as a file name, must escape it first.
    setIfPresent(subTitleLabel, "value", "<html>\n<body>\n<p>" + text + "</body>\n</html>");
}

void OptimiseViewController::setIcon(int number) { setIfPresent(dynamicIcon, "icon", juce::String(number)); }

void OptimiseViewController::setActionButtonText(const juce::String& text)
{
    setIfPresent(actionButton1, "label", text);
}

void OptimiseViewController::setProgressVisible(bool visible) { setIfPresent(optimiseProgress, "visible", visible); }

void OptimiseViewController::setProgressLabelVisible(bool visible) { setIfPresent(progressLabel, "visible", visible); }

void OptimiseViewController::setActionButtonVisible(bool visible)
{
    setIfPresent(actionButton1, "visible", visible);
    placeCancelButton();
}

void OptimiseViewController::setCancelButtonVisible(bool visible)
{
    setIfPresent(cancelButton, "visible", visible);
    placeCancelButton();
}

void OptimiseViewController::placeCancelButton()
{
    if (cancelButton == nullptr || actionButton1 == nullptr)
        return;
    // The document places CANCEL beside the action; shown alone it takes the middle of the pair's place.
    const int pairCentre = (cancelHomeX + actionButton1->getRight()) / 2;
    // With the cancel button's home at 100, its width 120 and the action button's right edge at
    // 400, the centre is 250 and the lone button goes to 190. Visibility is read from the control,
    // so it must be changed before this runs.
    const int x = actionButton1->isVisible() ? cancelHomeX : pairCentre - cancelButton->getWidth() / 2;
    cancelButton->setTopLeftPosition(x, cancelButton->getY());
}
