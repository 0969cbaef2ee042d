#pragma once

#include "app/shell/QWViewControllerBase.h"

namespace Orvane
{
class ExpressionDial;
}

// The busy indicator shown while a long operation runs: a dial that swells and fades once per period, and the
// version label. Stopping keeps the phase, so a later start continues the pulse where it stopped.
class LoadingDialogue : public QWViewControllerBase, private juce::Timer
{
public:
    explicit LoadingDialogue(QuarrowContext& context);
    ~LoadingDialogue() override;

    // Ticks at the frequency (whole ticks per second), each advancing the phase by 1 / frequency seconds.
    void startAnimation(double frequencyHz, double periodSeconds);
    void stopAnimation();
    bool isAnimating() const { return isTimerRunning(); }

    // One tick: sets the dial to sin²(2π · elapsed / period), starting a new pulse once a period has passed.
    void timerCallback() override;

private:
    Orvane::ExpressionDial* loadingDial = nullptr;
    double elapsed = 0.0;
    double step = 0.0;
    double period = 0.0;
};
