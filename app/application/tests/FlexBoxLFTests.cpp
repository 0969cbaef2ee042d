/*
 * Checks where the look-and-feel puts a scroll bar's thumb and that a bar painted into an image
 * has paint in that place and not beside it.
 */
#include "app/application/FlexBoxLF.h"

#include <gtest/gtest.h>

// The breadth is the width of a vertical bar and the height of a horizontal one. A thumb at 40 and
// 100 long, inset by 3, runs from 43 for 94.
TEST(FlexBoxLF, TheThumbIsInsetByAQuarterOfTheBarsBreadth)
{
    // vertical bar 12 wide: inset 3
    EXPECT_EQ(FlexBoxLF::thumbArea(0, 0, 12, 300, true, 40, 100), juce::Rectangle<float>(3.0f, 43.0f, 6.0f, 94.0f));
    // horizontal bar 8 high at y 20: inset 2
    EXPECT_EQ(FlexBoxLF::thumbArea(0, 20, 400, 8, false, 10, 50), juce::Rectangle<float>(12.0f, 22.0f, 46.0f, 4.0f));
}

TEST(FlexBoxLF, OnlyAThumbWithSizeIsDrawn)
{
    FlexBoxLF lookAndFeel;
    juce::ScrollBar bar(true);
    bar.setColour(juce::ScrollBar::thumbColourId, juce::Colours::white);
    juce::Image image(juce::Image::ARGB, 12, 100, true);
    {
        juce::Graphics g(image);
        lookAndFeel.drawScrollbar(g, bar, 0, 0, 12, 100, true, 10, 0, false, false);
    }
    EXPECT_EQ(image.getPixelAt(6, 15).getAlpha(), 0);
    {
        juce::Graphics g(image);
        lookAndFeel.drawScrollbar(g, bar, 0, 0, 12, 100, true, 10, 40, false, false);
    }
    // The thumb runs from 10 to 50; with the inset of 3 it covers x 3 to 9 and y 13 to 47.
    EXPECT_GT(image.getPixelAt(6, 30).getAlpha(), 0); // inside the thumb
    EXPECT_EQ(image.getPixelAt(1, 30).getAlpha(), 0); // in the inset beside it
    EXPECT_EQ(image.getPixelAt(6, 70).getAlpha(), 0); // below it
}
