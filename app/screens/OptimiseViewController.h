#pragma once

#include "app/screens/QWInstallerBase.h"
#include "app/shell/QuarrowInterface.h"

#include <functional>

// The optimise screen as its presenters drive it: a first display with action and cancel buttons, the running
// display with its progress, and the result. The screen itself lives with the other install screens.
class OptimiseViewController : public QWInstallerBase
{
public:
    using QWInstallerBase::QWInstallerBase;

    // Title, subtitle, action and cancel buttons; no progress.
    virtual void setupDefaultState() = 0;
    virtual void setActionHandler(std::function<void()> handler) = 0;
    // The running message (the free line's own when true) with the progress; hides the buttons and sets the
    // context's quit guard.
    virtual void showInProgressState(bool freeLine) = 0;
    // Any thread; shown on the message thread.
    virtual void updateProgress(int done, int total) = 0;
    // Message thread. Clears the quit guard and shows success or the error of the result's code.
    virtual void showResult(const qwcore::Orvane::VeltraneOptimiseResult& result) = 0;
};
