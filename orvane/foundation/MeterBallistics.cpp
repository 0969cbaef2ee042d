/*
 * Turns a stream of linear levels into meter positions for a bar and a peak marker, plus a clip
 * flag. process() maps levels through a lookup table built once from decibel anchors, and it only
 * raises positions and starts their holds. Time passes in update(), which uses up the holds and
 * then lowers the positions. The marker is raised from the bar, not from the level, so the bar has
 * to be settled first in process().
 */
#include "orvane/foundation/MeterBallistics.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Orvane
{
namespace
{
constexpr int numBreakpoints = 100;
constexpr int numScaleEntries = 1000;

// Linear amplitudes of the meter's 100 scale marks, 6 decimal places; their decibels run linearly between
// the anchors, so the scale is fine near full scale and coarse in the quiet end.
std::array<float, numBreakpoints> makeBreakpoints()
{
    struct Anchor
    {
        int index;
        double decibels;
    };
    constexpr Anchor anchors[] = { { 1, -90.0 },  { 2, -80.0 },  { 4, -70.0 },  { 7, -60.0 },
                                   { 16, -32.0 }, { 28, -22.0 }, { 41, -16.0 }, { 58, -10.0 },
                                   { 74, -6.0 },  { 87, -3.0 },  { 99, 0.0 } };

    std::array<float, numBreakpoints> breakpoints{};
    breakpoints[0] = 0.0f;
    for (std::size_t a = 0; a + 1 < std::size(anchors); ++a)
    {
        const Anchor& low = anchors[a];
        const Anchor& high = anchors[a + 1];
        // Neighbouring segments both write the anchor they share, with the same value. Mark 3 lies
        // halfway between the anchors at -80 and -70 dB, so it becomes -75 dB, stored as 0.000178.
        for (int k = low.index; k <= high.index; ++k)
        {
            const double decibels =
                low.decibels + (high.decibels - low.decibels) * (k - low.index) / (high.index - low.index);
            const double amplitude = std::round(std::pow(10.0, decibels / 20.0) * 1e6) / 1e6;
            breakpoints[static_cast<std::size_t>(k)] = static_cast<float>(amplitude);
        }
    }
    return breakpoints;
}

// Entry i: the scale position k / 99 of the first mark at or above the level i / 999.
const std::array<float, numScaleEntries>& meterScale()
{
    static const std::array<float, numScaleEntries> scale = [] {
        const auto breakpoints = makeBreakpoints();
        std::array<float, numScaleEntries> entries{};
        std::size_t k = 0;
        for (std::size_t i = 0; i < entries.size(); ++i)
        {
            const float x = static_cast<float>(i) / static_cast<float>(numScaleEntries - 1);
            // Levels and marks both rise, so k never has to move back. Entry 1 (level 0.001001)
            // passes mark 7 at 0.001 and stops at mark 8, which gives 8 / 99, about 0.081.
            while (k + 1 < breakpoints.size() && breakpoints[k] < x)
                ++k;
            entries[i] = static_cast<float>(k) / static_cast<float>(numBreakpoints - 1);
        }
        return entries;
    }();
    return scale;
}

// Holds run down first; only once a hold is over does the position fall.
void runDown(float& position, float& holdLeft, float fallRate, float elapsed)
{
    // The call that uses up a hold leaves the position alone even if time is left over: with 0.1
    // held and 0.3 elapsed the hold becomes 0, and the fall starts in the next call.
    if (holdLeft > 0.0f)
        holdLeft -= std::min(holdLeft, elapsed);
    else
        position = std::max(position - fallRate * elapsed, 0.0f);
}
} // namespace

float MeterBallistics::levelToPosition(float level)
{
    const auto& scale = meterScale();
    constexpr float last = static_cast<float>(numScaleEntries - 1);
    const float a = last * level;
    if (!(a > 0.0f)) // also NaN: no signal
        return scale.front();
    if (a >= last)
        return scale.back();
    // Here a lies between 0 and 999, both excluded, so i + 1 stays inside the table. Level 0.5
    // gives a = 499.5, halfway between entries 499 and 500.
    const auto i = static_cast<std::size_t>(a);
    return scale[i] + (a - static_cast<float>(i)) * (scale[i + 1] - scale[i]);
}

void MeterBallistics::process(float level)
{
    const float position = levelToPosition(std::max({ level, newerLevel, olderLevel }));
    olderLevel = newerLevel;
    newerLevel = level;

    if (level > 1.0f)
    {
        clip = true;
        clipHoldLeft = clipHoldTime;
    }
    // A position that merely equals the bar does not restart the hold.
    if (position > bar)
    {
        bar = position;
        barHoldLeft = barHoldTime;
    }
    if (bar > marker)
    {
        marker = bar;
        markerHoldLeft = markerHoldTime;
    }
}

void MeterBallistics::update(float elapsed)
{
    if (bar > 0.0f || marker > 0.0f)
    {
        runDown(bar, barHoldLeft, barFallRate, elapsed);
        runDown(marker, markerHoldLeft, markerFallRate, elapsed);
    }
    if (clip && clipHoldTime >= 0.0f)
    {
        if (clipHoldLeft > 0.0f)
            clipHoldLeft -= std::min(clipHoldLeft, elapsed);
        else
            clip = false;
    }
}

bool MeterBallistics::isPeakHeld() const { return markerHoldLeft > 0.0f; }

void MeterBallistics::resetClip()
{
    clip = false;
    clipHoldLeft = 0.0f;
}

void MeterBallistics::reset()
{
    // The two remembered levels must be cleared too, or the next process() would lift the bar back
    // to an old peak.
    olderLevel = newerLevel = 0.0f;
    bar = barHoldLeft = 0.0f;
    marker = markerHoldLeft = 0.0f;
    clip = false;
    clipHoldLeft = 0.0f;
}

void MeterBallistics::setBarFallRate(float rate)
{
    if (rate > 0.0f)
        barFallRate = rate;
}

void MeterBallistics::setMarkerFallRate(float rate)
{
    if (rate > 0.0f)
        markerFallRate = rate;
}

void MeterBallistics::setBarHoldTime(float time)
{
    if (time >= 0.0f)
    {
        barHoldTime = time;
        // A shorter time also cuts a hold in progress; a longer one counts only from the next
        // hold.
        barHoldLeft = std::min(barHoldLeft, time);
    }
}

void MeterBallistics::setMarkerHoldTime(float time)
{
    if (time >= 0.0f)
    {
        markerHoldTime = time;
        markerHoldLeft = std::min(markerHoldLeft, time);
    }
}

void MeterBallistics::setClipHoldTime(float time)
{
    if (time >= 0.0f)
    {
        clipHoldTime = time;
        clipHoldLeft = std::min(clipHoldLeft, time);
    }
}
} // namespace Orvane
