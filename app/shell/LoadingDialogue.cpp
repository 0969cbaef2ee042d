/*
 * Drives a dial from a timer, keeping the phase in seconds between ticks.
 */
#include "app/shell/LoadingDialogue.h"

#include "orvane/widgets/ExpressionDial.h"

#include <cmath>

LoadingDialogue::LoadingDialogue(QuarrowContext& contextToUse) : QWViewControllerBase(contextToUse)
{
    setView("LoadingDialouge");
    loadingDial = findControl<Orvane::ExpressionDial>("loadingDial");
    setupVersionLabel();
    if (loadingDial != nullptr)
        loadingDial->setAccessible(false);
}

LoadingDialogue::~LoadingDialogue() { stopTimer(); }

void LoadingDialogue::startAnimation(double frequencyHz, double periodSeconds)
{
    step = 1.0 / frequencyHz;
    period = periodSeconds;
    startTimerHz(static_cast<int>(frequencyHz));
}

void LoadingDialogue::stopAnimation() { stopTimer(); }

void LoadingDialogue::timerCallback()
{
    if (elapsed >= period)
        elapsed = 0.0;
    // Squaring keeps the value within 0 to 1 and gives two peaks per period: with a period of 2,
    // the dial is at 1 when elapsed is 0.5 and again at 1.5.
    const double swing = std::sin(juce::MathConstants<double>::twoPi * elapsed / period);
    if (loadingDial != nullptr)
        loadingDial->setValue(swing * swing, juce::sendNotificationAsync);
    elapsed += step;
}
