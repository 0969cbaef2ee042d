/*
 * Checks three services of the SVG look and feel: finding typefaces by name and style, taking
 * colours from embedded tables, and drawing its own scrollbar. Typefaces are added from font data
 * and looked up again through JUCE fonts. The colour tests compare ids and values for table sets
 * chosen by a prefix. The scrollbar tests draw once into a transparent image and then probe the
 * alpha of single pixels.
 */
#include "orvane/svg/SVGLookAndFeel.h"

#include "orvane/svg/tests/support/GuiTest.h"

#include "TestFonts.h"

#include <gtest/gtest.h>

namespace
{
using Orvane::SVGLookAndFeel;

// Reads the colour tables of another prefix.
struct PrefixedLookAndFeel : SVGLookAndFeel
{
    // Hands the prefix on to the base class, which reads its tables while it is being constructed.
    explicit PrefixedLookAndFeel(const juce::String& prefix) : SVGLookAndFeel(prefix) {}
};

TEST(LookAndFeelTypefaces, AreFoundByNameAndStyle)
{
    SVGLookAndFeel lookAndFeel;
    // Style 3 is bold (1) plus italic (2), and each set bit adds its word to the key, hence
    // "Face{BOLD}{ITALIC}" in the lookup below.
    lookAndFeel.addTypeface(TestFonts::DejaVuSans_ttf, TestFonts::DejaVuSans_ttfSize, "Face", 3);
    const auto stored = lookAndFeel.typefaces["Face{BOLD}{ITALIC}"];
    ASSERT_NE(stored, nullptr);

    EXPECT_EQ(lookAndFeel.getTypefaceForFont(juce::Font("Face", 12.0f, juce::Font::bold | juce::Font::italic)), stored);
    // Underlining is no part of the key: flags 3 and 4 together still find the face stored for 3.
    EXPECT_EQ(lookAndFeel.getTypefaceForFont(juce::Font("Face", 12.0f, 3 | juce::Font::underlined)), stored);
    EXPECT_NE(lookAndFeel.getTypefaceForFont(juce::Font("Face", 12.0f, juce::Font::bold)), stored);
    // With no face stored for this style the lookup falls back to another typeface instead of
    // returning null.
    EXPECT_NE(lookAndFeel.getTypefaceForFont(juce::Font("Face", 12.0f, juce::Font::plain)), nullptr);
}

TEST(LookAndFeelTypefaces, ASecondTypefaceUnderTheSameKeyReplacesTheFirst)
{
    SVGLookAndFeel lookAndFeel;
    lookAndFeel.addTypeface(TestFonts::DejaVuSans_ttf, TestFonts::DejaVuSans_ttfSize, "Face", 0);
    lookAndFeel.addTypeface(TestFonts::DejaVuSansBold_ttf, TestFonts::DejaVuSansBold_ttfSize, "Face", 0);
    EXPECT_EQ(lookAndFeel.typefaces.size(), 1);
    // The style name comes from the font data itself, so it shows that the second face is the one
    // now held.
    EXPECT_EQ(lookAndFeel.getTypefaceForFont(juce::Font("Face", 12.0f, juce::Font::plain))->getStyle(), "Bold");
}

TEST(LookAndFeelColours, ComeFromTheKeyAndProductTables)
{
    SVGLookAndFeel lookAndFeel; // UISVGLib tables: two of the four names, one of them without a product colour
    // The id has its top bit set and turns negative as an int, -16776961; the same cast on the
    // expected side keeps the comparison exact.
    EXPECT_EQ(lookAndFeel.activeHighlightColourId, static_cast<int>(0xff0000ffu));
    EXPECT_EQ(lookAndFeel.getActiveHighlightColour(), "ff112233");
    EXPECT_EQ(lookAndFeel.sliderThumbColourId, 0x10002345);
    // "0" and the empty text mean different things: here the id is known but no colour was given,
    // while below the id is 0 and there is nothing to look up.
    EXPECT_EQ(lookAndFeel.getSliderThumbColour(), "0"); // transparent black, as juce::Colour::toString writes it
    EXPECT_EQ(lookAndFeel.iioHighlightsColourId, 0);
    EXPECT_EQ(lookAndFeel.getIioHighlightsColour(), "");

    lookAndFeel.setSliderThumbColour("ff445566");
    EXPECT_EQ(lookAndFeel.findColour(0x10002345), juce::Colour(0xff445566));
    // Without an id the setter has nowhere to store the colour, so the getter still gives the
    // empty text.
    lookAndFeel.setIioHighlightsColour("ff445566");
    EXPECT_EQ(lookAndFeel.getIioHighlightsColour(), "");
}

TEST(LookAndFeelColours, TablesWithoutTheNamesSetNoColour)
{
    const PrefixedLookAndFeel withoutNames("Test");
    const PrefixedLookAndFeel missing("Nowhere");
    // Both pointers are cast to the base class because a braced list needs one element type.
    for (const SVGLookAndFeel* lookAndFeel :
         { static_cast<const SVGLookAndFeel*>(&withoutNames), static_cast<const SVGLookAndFeel*>(&missing) })
    {
        EXPECT_EQ(lookAndFeel->activeHighlightColourId, 0);
        EXPECT_EQ(lookAndFeel->sliderBackgroundColourId, 0);
        EXPECT_EQ(lookAndFeel->getSliderThumbColour(), "");
    }
}

// Alpha of the scrollbar drawn into a transparent image.
struct ScrollbarPicture
{
    ScrollbarPicture(bool vertical, int width, int height, int thumbStart, int thumbSize)
        : image(juce::Image::ARGB, width, height, true),
          scrollbar(vertical)
    {
        // Must be set before the drawing below, since it selects the custom thumb. The background
        // is transparent and the thumb white, so a non-zero alpha in the image can only come from
        // the thumb.
        lookAndFeel.customScrollbar = true;
        scrollbar.setColour(juce::ScrollBar::backgroundColourId, juce::Colours::transparentBlack);
        scrollbar.setColour(juce::ScrollBar::thumbColourId, juce::Colours::white);
        juce::Graphics g(image);
        lookAndFeel.drawScrollbar(g, scrollbar, 0, 0, width, height, vertical, thumbStart, thumbSize, false, false);
    }

    int alpha(int x, int y) const { return image.getPixelAt(x, y).getAlpha(); }

    SVGLookAndFeel lookAndFeel;
    juce::Image image;
    juce::ScrollBar scrollbar;
};

TEST(LookAndFeelScrollbar, TheCustomThumbIsAnOutlinedRoundedRectangleInset)
{
    // Horizontal, 12 high, thumb at 20 of size 100: the rectangle (23, 3) 94 x 6 with corner size 3.
    const ScrollbarPicture horizontal(false, 140, 12, 20, 100);
    EXPECT_GT(horizontal.alpha(60, 3), 0);  // top edge
    EXPECT_GT(horizontal.alpha(60, 8), 0);  // bottom edge at 9
    EXPECT_GT(horizontal.alpha(23, 6), 0);  // left edge
    EXPECT_GT(horizontal.alpha(116, 6), 0); // right edge at 117
    EXPECT_EQ(horizontal.alpha(60, 6), 0);  // outlined, not filled
    EXPECT_EQ(horizontal.alpha(60, 1), 0);
    EXPECT_EQ(horizontal.alpha(60, 11), 0);
    EXPECT_EQ(horizontal.alpha(21, 6), 0);
    EXPECT_EQ(horizontal.alpha(119, 6), 0);
    EXPECT_EQ(horizontal.alpha(22, 2), 0);             // the corners are rounded
    EXPECT_LE(horizontal.alpha(60, 3), 0.6 * 255 + 1); // the thumb colour at 60 % while the mouse is away

    // The same picture with the axes exchanged: the rectangle is now (3, 23), 6 x 94.
    const ScrollbarPicture vertical(true, 12, 140, 20, 100);
    EXPECT_GT(vertical.alpha(3, 60), 0);
    EXPECT_GT(vertical.alpha(6, 23), 0);
    EXPECT_EQ(vertical.alpha(6, 60), 0);
    EXPECT_EQ(vertical.alpha(6, 21), 0);

    // A thumb of size 0 must leave no trace, not even an outline of negative width after the
    // inset.
    const ScrollbarPicture empty(false, 140, 12, 20, 0);
    for (int x = 0; x < 140; ++x)
        ASSERT_EQ(empty.alpha(x, 6), 0) << x;
}
} // namespace
