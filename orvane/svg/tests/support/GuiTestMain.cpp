// Test main for suites that run real JUCE components: a private Xvfb on a display number it picks itself (so
// suites can run side by side), JUCE's GUI initialised for the whole run, and an embedded free font registered
// as the default sans-serif face so text measures the same everywhere. With VA_GUI_TEST_OPENGL set (a suite's
// ctest environment), the display offers GLX and OpenGL draws with Mesa's software renderer.
#include "orvane/svg/tests/support/GuiTest.h"
#include "orvane/svg/tests/support/PrivateDisplay.h"

#include "TestFonts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace
{
void registerTestFonts()
{
    juce::Typeface::createSystemTypefaceFor(TestFonts::DejaVuSans_ttf, TestFonts::DejaVuSans_ttfSize);
    juce::Typeface::createSystemTypefaceFor(TestFonts::DejaVuSansBold_ttf, TestFonts::DejaVuSansBold_ttfSize);
    juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypefaceName("DejaVu Sans");
}
} // namespace

namespace Orvane::Testing
{
void runMessageLoopFor(int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds); }
} // namespace Orvane::Testing

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
#ifdef GTEST_FLAG_GET
    if (GTEST_FLAG_GET(list_tests))
#else
    if (testing::GTEST_FLAG(list_tests))
#endif
        return RUN_ALL_TESTS();

    const bool openGL = std::getenv("VA_GUI_TEST_OPENGL") != nullptr;
    if (openGL)
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    const Orvane::Testing::PrivateDisplay display(openGL);
    if (!display.started())
    {
        const char* existing = std::getenv("DISPLAY");
        std::fprintf(stderr, "GuiTestMain: no private Xvfb, using DISPLAY=%s\n",
                     existing != nullptr ? existing : "(none)");
    }
    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI gui;
        registerTestFonts();
        result = RUN_ALL_TESTS();
    }
    return result;
}
