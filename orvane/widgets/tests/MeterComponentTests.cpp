/*
 * Feeds a meter component by writing straight into a ballistics record and then looks at the
 * effect. Painting is checked by taking a snapshot and reading single pixels, change detection by
 * calling hasChanged after each write, and clip resets by passing mouse events in directly. The
 * component keeps reading the record it was given, so a test changes the record and needs no
 * further call to the component before painting.
 */
#include "orvane/widgets/MeterComponent.h"

#include "orvane/foundation/MeterBallistics.h"
#include "orvane/widgets/tests/WidgetTestSupport.h"

#include <gtest/gtest.h>

// The meter component: segments and bar painted from the record, the change signature and clip resets by click.
namespace
{
using Orvane::MeterBallistics;
using Orvane::MeterComponent;

struct Meter : ::testing::Test
{
    Meter()
    {
        // The component gets a plain pointer. The record is declared first and so is destroyed
        // after the component that points to it.
        component.setMeter(&record);
        component.setColour(MeterComponent::levelColourId, juce::Colour(0xffff0000));
        component.setColour(MeterComponent::noClipColourId, juce::Colour(0xff0000ff));
    }

    juce::Image snapshot() { return component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f); }

    MeterBallistics record;
    MeterComponent component;
};

TEST_F(Meter, SegmentsLitUpToTheLevelWithTheNextOneFaded)
{
    component.setBounds(0, 0, 100, 10);
    component.setNumSegments(10);
    // Each segment is 10 px wide. A level of 0.35 over ten segments is 3.5, so three are fully lit
    // and the fourth, from x 30 to 39, is faded.
    record.bar = 0.35f;
    const auto image = snapshot();
    EXPECT_EQ(image.getPixelAt(5, 5), juce::Colour(0xffff0000));
    EXPECT_EQ(image.getPixelAt(25, 5), juce::Colour(0xffff0000));
    const auto faded = image.getPixelAt(35, 5); // half the level colour over the unlit white
    EXPECT_GE(faded.getRed(), 250);
    EXPECT_NEAR(faded.getGreen(), 128, 2);
    EXPECT_EQ(image.getPixelAt(55, 5), juce::Colour(0xffffffff));
    EXPECT_EQ(image.getPixelAt(95, 5), juce::Colour(0xff0000ff)); // the last segment shows the clip indicator
}

TEST_F(Meter, ContinuousBarTakesTheLevelsShareOfTheLengthLessFour)
{
    component.setBounds(0, 0, 104, 10);
    // The usable length is 104 - 4 = 100 px, and half of it lights x 0 to 49, which makes x 50 the
    // first unlit pixel.
    record.bar = 0.5f;
    const auto image = snapshot();
    EXPECT_EQ(image.getPixelAt(49, 5), juce::Colour(0xffff0000));
    EXPECT_EQ(image.getPixelAt(50, 5), juce::Colour(0xffffffff));
    // Without a peak there is no clip indicator either.
    EXPECT_EQ(image.getPixelAt(102, 5), juce::Colour(0xffffffff));

    record.marker = 0.5f;
    EXPECT_EQ(snapshot().getPixelAt(102, 5), juce::Colour(0xff0000ff));
}

TEST_F(Meter, ShapesAndSegmentCountsOutsideTheirRangeAreIgnored)
{
    component.setShape(2);
    component.setNumSegments(-1);
    EXPECT_EQ(component.shape, 0);
    EXPECT_EQ(component.numSegments, 0);
}

TEST_F(Meter, ChangeSignatureSeesLevelPeakAndClip)
{
    // The result of the first call is left unchecked, as it depends on the state before any
    // signature was taken.
    component.hasChanged(); // settles the first signature
    EXPECT_FALSE(component.hasChanged());
    record.bar = 0.25f;
    EXPECT_TRUE(component.hasChanged());
    EXPECT_FALSE(component.hasChanged());
    record.marker = 0.75f;
    EXPECT_TRUE(component.hasChanged());
    record.clip = true;
    EXPECT_TRUE(component.hasChanged());
    // Clearing the clip counts as a change too, so a reset gets noticed as well as a new clip.
    record.clip = false;
    EXPECT_TRUE(component.hasChanged());

    MeterComponent withoutMeter;
    EXPECT_FALSE(withoutMeter.hasChanged());
}

TEST_F(Meter, ClickInsideResetsTheClipOfItselfAndLiveLinkedMeters)
{
    component.setBounds(0, 0, 100, 10);
    MeterBallistics otherRecord;
    MeterComponent other;
    other.setMeter(&otherRecord);
    auto gone = std::make_unique<MeterComponent>();
    component.addLinkedComponent(&other);
    component.addLinkedComponent(gone.get());
    // Destroyed while still linked: the clicks below must pass over it and still reach the other
    // meter.
    gone.reset();

    record.clip = otherRecord.clip = true;
    // The position x 150 lies outside the 100 px component, so neither clip is reset.
    component.mouseUp(Orvane::Testing::mouseEvent(component, { 150.0f, 5.0f }, { 5.0f, 5.0f }));
    EXPECT_TRUE(record.clip);
    EXPECT_TRUE(otherRecord.clip);

    component.mouseUp(Orvane::Testing::mouseEvent(component, { 50.0f, 5.0f }, { 50.0f, 5.0f }));
    EXPECT_FALSE(record.clip);
    EXPECT_FALSE(otherRecord.clip);

    component.removeLinkedComponent(nullptr);
    // Of the two links added, just the one to the living meter is left at this point.
    EXPECT_EQ(component.linkedComponents.size(), 1);
}
} // namespace
