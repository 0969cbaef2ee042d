/*
 * Checks a level meter with a falling bar, a slower peak marker and a clip flag. process takes in
 * a new level, which can lift the bar and marker and set the flag; update takes the elapsed time,
 * runs down the holds and then lets things fall or clear. Levels become positions from 0 to 1
 * through a shared decibel-shaped scale. Many tests read the meter's public fields between calls,
 * so they depend on exactly which call a hold ends in.
 */
#include "orvane/foundation/MeterBallistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

using Orvane::MeterBallistics;

namespace
{
// A level that lands on scale entry i.
float entryLevel(int i) { return static_cast<float>(i) / 999.0f; }

// Fall rates are in positions per time unit, and the hold times use the same unit as the argument
// of update.
MeterBallistics makeMeter(float barFallRate, float barHold, float markerFallRate, float markerHold)
{
    MeterBallistics meter;
    meter.setBarFallRate(barFallRate);
    meter.setBarHoldTime(barHold);
    meter.setMarkerFallRate(markerFallRate);
    meter.setMarkerHoldTime(markerHold);
    return meter;
}
} // namespace

TEST(MeterScaleTest, LevelsMapOntoTheDecibelShapedScale)
{
    struct Case
    {
        int entry;
        int mark; // the entry's position is mark / 99
    };
    // A mark at d decibels lies at level 10^(d/20), so -10 dB is 0.316228 and -6 dB is 0.501187.
    // An entry takes the highest mark it has reached: entry 315 stays at 58, and entry 316 moves
    // on to 59.
    const Case cases[] = {
        { 0, 0 },    { 1, 8 }, // 0.001001 lies just above the -60 dB mark 0.001
        { 315, 58 },           // 0.315315 is below the -10 dB mark 0.316228
        { 316, 59 },           // 0.316316 is above it
        { 500, 74 },           // 0.5005 is below the -6 dB mark 0.501187
        { 999, 99 },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(MeterBallistics::levelToPosition(entryLevel(c.entry)), c.mark / 99.0f) << c.entry;
}

TEST(MeterScaleTest, EndsAndInterpolation)
{
    EXPECT_EQ(MeterBallistics::levelToPosition(0.0f), 0.0f);
    EXPECT_EQ(MeterBallistics::levelToPosition(-0.5f), 0.0f);
    // NaN must end at 0 like the negative levels, since it has no place on the scale.
    EXPECT_EQ(MeterBallistics::levelToPosition(std::nanf("")), 0.0f);
    EXPECT_EQ(MeterBallistics::levelToPosition(1.0f), 1.0f);
    EXPECT_EQ(MeterBallistics::levelToPosition(7.0f), 1.0f);

    // Halfway between entries 0 and 1 lies halfway between their positions.
    EXPECT_FLOAT_EQ(MeterBallistics::levelToPosition(0.5f / 999.0f), 4.0f / 99.0f);
    // 0.5 lies between entries 499 and 500, which share the -6 dB mark.
    EXPECT_FLOAT_EQ(MeterBallistics::levelToPosition(0.5f), 74.0f / 99.0f);

    float previous = 0.0f;
    // Steps of 1/2000 are about half the spacing of the entries (1/999), so points between entries
    // are covered too. Neighbours may share a position, but it must not drop.
    for (int step = 0; step <= 2000; ++step)
    {
        const float position = MeterBallistics::levelToPosition(static_cast<float>(step) / 2000.0f);
        ASSERT_GE(position, previous) << step;
        previous = position;
    }
}

TEST(MeterScaleTest, ConcurrentFirstUseSeesOneTable)
{
    std::vector<float> seen(8);
    std::vector<std::thread> threads;
    // Each thread writes only its own element, so no lock is needed. The vector must not be
    // resized while the threads hold a reference to it, and t is copied because the loop changes
    // it.
    for (std::size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&seen, t] { seen[t] = MeterBallistics::levelToPosition(0.5f); });
    for (auto& thread : threads)
        thread.join();
    for (float position : seen)
        EXPECT_FLOAT_EQ(position, 74.0f / 99.0f);
}

TEST(MeterBallisticsTest, FullScaleDoesNotClipAndAboveDoes)
{
    MeterBallistics meter;
    // Clipping needs a level strictly above 1.0; exactly 1.0 only fills the bar.
    meter.process(1.0f);
    EXPECT_FALSE(meter.clip);
    EXPECT_EQ(meter.bar, 1.0f);
    meter.process(1.0001f);
    EXPECT_TRUE(meter.clip);
}

TEST(MeterBallisticsTest, BarFollowsTheLargestOfTheLastThreeLevels)
{
    // With no hold and a rate of 100, one update of 1.0 empties the bar, so whatever it shows
    // afterwards comes from the next process call alone.
    auto meter = makeMeter(100.0f, 0.0f, 100.0f, 0.0f);
    const float loud = MeterBallistics::levelToPosition(0.5f);
    const float quiet = MeterBallistics::levelToPosition(0.1f);

    meter.process(0.5f);
    EXPECT_EQ(meter.bar, loud);
    // The bar uses the new level and the two before it. After 0.5, the first two calls with 0.1
    // still see the 0.5; the third one pushes it out.
    for (int call = 0; call < 2; ++call)
    {
        meter.update(1.0f);
        ASSERT_EQ(meter.bar, 0.0f);
        meter.process(0.1f);
        EXPECT_EQ(meter.bar, loud) << "the loud level is still among the last three";
    }
    meter.update(1.0f);
    meter.process(0.1f);
    EXPECT_EQ(meter.bar, quiet);
    EXPECT_EQ(meter.olderLevel, 0.1f);
    EXPECT_EQ(meter.newerLevel, 0.1f);
}

TEST(MeterBallisticsTest, BarHoldsThenFalls)
{
    auto meter = makeMeter(0.5f, 0.5f, 0.1f, 2.0f);
    meter.process(1.0f);
    ASSERT_EQ(meter.bar, 1.0f);

    // A hold of 0.5 runs down by 0.2 per call and stops at 0. The third call overshoots by 0.1,
    // but that rest is not spent on falling; the bar first moves in the fourth call, by 0.5 * 0.2
    // = 0.1.
    const float holdLeft[] = { 0.3f, 0.1f, 0.0f };
    for (float expected : holdLeft)
    {
        meter.update(0.2f);
        EXPECT_NEAR(meter.barHoldLeft, expected, 1e-6f);
        EXPECT_EQ(meter.bar, 1.0f) << "holding";
    }
    meter.update(0.2f);
    EXPECT_FLOAT_EQ(meter.bar, 0.9f) << "falls from the fourth call at 0.5 per time unit";
    // Nine calls take the bar from 0.9 to about 0, and the tenth shows that it stops there.
    for (int call = 0; call < 10; ++call)
        meter.update(0.2f);
    EXPECT_EQ(meter.bar, 0.0f) << "never below 0";

    // A new peak lifts the bar at once and restarts its hold.
    meter.process(0.5f);
    // The bar returns to the position of 1.0 and not of 0.5, because only process ages the
    // remembered levels. However many updates pass, the earlier 1.0 is still among the last three.
    EXPECT_EQ(meter.bar, MeterBallistics::levelToPosition(1.0f));
    EXPECT_EQ(meter.barHoldLeft, 0.5f);
}

TEST(MeterBallisticsTest, MarkerHoldsAboveTheBarWithItsOwnTimes)
{
    auto meter = makeMeter(1.0f, 0.0f, 0.25f, 1.0f);
    meter.process(0.5f);
    const float peak = MeterBallistics::levelToPosition(0.5f);
    EXPECT_EQ(meter.marker, peak);
    EXPECT_TRUE(meter.isPeakHeld());

    // The bar has no hold and drops by 0.5 from about 0.747, while the marker uses up half of its
    // own hold of 1.0.
    meter.update(0.5f);
    EXPECT_LT(meter.bar, peak);
    EXPECT_EQ(meter.marker, peak);
    EXPECT_TRUE(meter.isPeakHeld());

    meter.update(0.5f); // the hold runs out in this call; the marker has not moved yet
    EXPECT_FALSE(meter.isPeakHeld());
    EXPECT_EQ(meter.marker, peak);

    // The marker falls by 0.25 * 0.4 = 0.1, now that its hold ended in the call before.
    meter.update(0.4f);
    EXPECT_FLOAT_EQ(meter.marker, peak - 0.1f);
    EXPECT_EQ(meter.bar, 0.0f);
}

TEST(MeterBallisticsTest, ClipHoldsForItsTimeThenClears)
{
    MeterBallistics meter;
    meter.setClipHoldTime(1.0f);
    meter.process(2.0f);
    ASSERT_TRUE(meter.clip);

    // The hold goes from 1.0 to 0.4 and then to 0. As with the bar, what follows the hold happens
    // in the next call.
    meter.update(0.6f);
    EXPECT_TRUE(meter.clip);
    meter.update(0.6f);
    EXPECT_TRUE(meter.clip) << "the call that ends the hold does not clear the flag yet";
    EXPECT_EQ(meter.clipHoldLeft, 0.0f);
    meter.update(0.1f);
    EXPECT_FALSE(meter.clip);
}

TEST(MeterBallisticsTest, NegativeClipHoldKeepsTheFlagUntilReset)
{
    MeterBallistics meter;
    // The field is written directly because setClipHoldTime ignores negative values.
    meter.clipHoldTime = -1.0f;
    meter.process(1.5f);
    for (int call = 0; call < 100; ++call)
        meter.update(10.0f);
    EXPECT_TRUE(meter.clip);
    meter.resetClip();
    EXPECT_FALSE(meter.clip);
    EXPECT_EQ(meter.clipHoldLeft, 0.0f);
}

TEST(MeterBallisticsTest, SettersIgnoreInvalidValuesAndShortenRunningHolds)
{
    auto meter = makeMeter(0.5f, 2.0f, 0.25f, 3.0f);
    meter.setClipHoldTime(4.0f);

    // A fall rate must be above 0 to be accepted. A hold time is refused only when negative, and a
    // refused value leaves the old one in place.
    meter.setBarFallRate(0.0f);
    meter.setBarFallRate(-1.0f);
    meter.setMarkerFallRate(0.0f);
    meter.setBarHoldTime(-1.0f);
    meter.setMarkerHoldTime(-0.1f);
    meter.setClipHoldTime(-2.0f);
    EXPECT_EQ(meter.barFallRate, 0.5f);
    EXPECT_EQ(meter.markerFallRate, 0.25f);
    EXPECT_EQ(meter.barHoldTime, 2.0f);
    EXPECT_EQ(meter.markerHoldTime, 3.0f);
    EXPECT_EQ(meter.clipHoldTime, 4.0f);

    // This level starts all three holds, at 2, 3 and 4. It has to come before the setters below,
    // which can only shorten a hold that is running.
    meter.process(1.5f);
    meter.setBarHoldTime(0.5f);
    meter.setMarkerHoldTime(5.0f);
    meter.setClipHoldTime(1.0f);
    EXPECT_EQ(meter.barHoldLeft, 0.5f) << "lowered to the new time";
    EXPECT_EQ(meter.markerHoldLeft, 3.0f) << "a longer time does not extend a running hold";
    EXPECT_EQ(meter.clipHoldLeft, 1.0f);
}

TEST(MeterBallisticsTest, ResetKeepsRatesAndHoldTimes)
{
    auto meter = makeMeter(0.5f, 2.0f, 0.25f, 3.0f);
    meter.setClipHoldTime(4.0f);
    // Two calls make both remembered levels non-zero, so the zeros after reset really show that
    // they were cleared.
    meter.process(1.5f);
    meter.process(0.7f);
    meter.reset();

    EXPECT_EQ(meter.olderLevel, 0.0f);
    EXPECT_EQ(meter.newerLevel, 0.0f);
    EXPECT_EQ(meter.bar, 0.0f);
    EXPECT_EQ(meter.barHoldLeft, 0.0f);
    EXPECT_EQ(meter.marker, 0.0f);
    EXPECT_EQ(meter.markerHoldLeft, 0.0f);
    EXPECT_FALSE(meter.clip);
    EXPECT_EQ(meter.clipHoldLeft, 0.0f);
    EXPECT_FALSE(meter.isPeakHeld());

    EXPECT_EQ(meter.barFallRate, 0.5f);
    EXPECT_EQ(meter.barHoldTime, 2.0f);
    EXPECT_EQ(meter.markerFallRate, 0.25f);
    EXPECT_EQ(meter.markerHoldTime, 3.0f);
    EXPECT_EQ(meter.clipHoldTime, 4.0f);

    // After a reset the older levels no longer count.
    meter.process(0.1f);
    // If the 1.5 were still remembered, the bar would jump to 1.0 here.
    EXPECT_EQ(meter.bar, MeterBallistics::levelToPosition(0.1f));
}
