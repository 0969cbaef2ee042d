#pragma once

// What a level meter shows for a stream of linear levels (1.0 = full scale): a bar on a decibel-shaped
// meter scale that jumps up at once, holds, then falls; a peak marker above it with its own hold and fall;
// and a clip flag that lights for levels above full scale. Time passes only through update(), in whatever
// unit the producer of the levels uses for rates and hold times alike.
//
// The record has no lock: process, update, resetClip and the widget's reads of bar and marker must run on
// one thread or be serialised by the owner.
namespace Orvane
{
class MeterBallistics
{
public:
    // Meter-scale position 0..1 of a linear level, interpolated in a table shared by all meters.
    static float levelToPosition(float level);

    // Takes one new level; the bar follows the largest of it and the two levels before it.
    void process(float level);
    // Lets the holds run down and then the bar and marker fall.
    void update(float elapsed);

    bool isPeakHeld() const;
    void resetClip();
    // Clears levels, positions, holds and clip; rates and hold times stay.
    void reset();

    // Rates must be above 0 and times at least 0; other values are ignored.
    void setBarFallRate(float rate);
    void setMarkerFallRate(float rate);
    void setBarHoldTime(float time);
    void setMarkerHoldTime(float time);
    void setClipHoldTime(float time);

    float olderLevel = 0.0f;
    float newerLevel = 0.0f;
    float bar = 0.0f;
    float barFallRate = 0.0f;
    float barHoldTime = 0.0f;
    float barHoldLeft = 0.0f;
    float marker = 0.0f;
    float markerFallRate = 0.0f;
    float markerHoldTime = 0.0f;
    float markerHoldLeft = 0.0f;
    bool clip = false;
    float clipHoldTime = 0.0f; // negative: the flag stays until resetClip
    float clipHoldLeft = 0.0f;
};
} // namespace Orvane
