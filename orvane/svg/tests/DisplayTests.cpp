#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{
// The GUI test main gives every suite an X display and a known font; later widget suites rely on both.
TEST(GuiTestMain, ProvidesADisplayAndTheTestFont)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE(display, nullptr);
    EXPECT_GT(display->totalArea.getWidth(), 0);

    const juce::Font font(juce::Font::getDefaultSansSerifFontName(), 14.0f, juce::Font::plain);
    EXPECT_EQ(font.getTypefacePtr()->getName(), "DejaVu Sans");
}
} // namespace
