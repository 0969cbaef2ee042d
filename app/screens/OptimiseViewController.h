#pragma once

#include "app/screens/QWInstallerBase.h"
#include "app/shell/QuarrowInterface.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace Orvane
{
class PathSlider;
class SVGButton;
class SVGDynamicIcon;
class SVGHtml;
class SVGLabel;
} // namespace Orvane

// The screen through which the customer optimises an installed library's sample containers and follows the
// run file by file. It is passive: the presenter (product grid or product page) gives it an action handler
// that starts the core's optimisation, moves it to the running display and hands it the progress and the
// result. Progress comes on the core's worker threads and is shown on the message thread; everything else is
// message-thread only. The presenters' five operations are virtual so that their tests can record them.
class OptimiseViewController : public QWInstallerBase, private juce::AsyncUpdater
{
public:
    OptimiseViewController(QuarrowContext& context, const qwcore::OwnedLibrary& library);
    ~OptimiseViewController() override;

    // Title, subtitle, action and cancel buttons; no progress.
    virtual void setupDefaultState();
    // Binds the cancel button to the handler.
    void setCancelHandler(CancelHandler handler) override;
    // The action button shows only while it has a handler.
    virtual void setActionHandler(std::function<void()> handler);
    // The running message (the free line's own when true) with the progress; hides the buttons and sets the
    // context's quit guard.
    virtual void showInProgressState(bool freeLine);
    // Any thread; shown on the message thread. Calls that come before the message thread gets to them are
    // shown once, with the latest counts.
    virtual void updateProgress(int done, int total);
    // Message thread. Clears the quit guard and hides the screen on success, or shows the error of the
    // result's code with the file's name and leaves only the cancel button.
    virtual void showResult(const qwcore::Orvane::VeltraneOptimiseResult& result);

    // What a presenter runs on the message thread when the optimisation's result comes back: the screen's
    // own result display while it exists; once it has gone, the quit guard it set is still cleared, since
    // the run it guarded is over.
    static void deliverResult(QuarrowContext& context, const std::weak_ptr<OptimiseViewController>& screen,
                              const qwcore::Orvane::VeltraneOptimiseResult& result);

    void setTitle(const juce::String& text);
    // The text is the application's own HTML ("<br>", links); it goes inside the subtitle's document.
    void setSubtitle(const juce::String& text);
    void setIcon(int number);
    void setActionButtonText(const juce::String& text);
    void setProgressVisible(bool visible);
    void setProgressLabelVisible(bool visible);
    void setActionButtonVisible(bool visible);
    void setCancelButtonVisible(bool visible);

private:
    void placeCancelButton();
    void handleAsyncUpdate() override;

    Orvane::SVGHtml* subTitleLabel = nullptr;
    Orvane::SVGDynamicIcon* dynamicIcon = nullptr;
    Orvane::SVGButton* actionButton1 = nullptr;
    Orvane::PathSlider* optimiseProgress = nullptr;
    Orvane::SVGLabel* progressLabel = nullptr;
    std::atomic<int> done{ 0 };
    std::atomic<int> total{ 0 };
    // This screen's run holds one count of the quit guard from its start until its result.
    bool holdsQuitGuard = false;
    int cancelHomeX = 0; // where the document places CANCEL beside the action button
};
