#include "orvane/foundation/DebugLog.h"
#include "orvane/svg/SVGManager.h"

#include "orvane/svg/tests/support/GuiTest.h"

#include <gtest/gtest.h>

namespace
{
using Orvane::SVGManager;

TEST(ColourTexts, ParsedWithoutReplacements)
{
    const std::pair<const char*, juce::uint32> cases[] = {
        { "", 0x00000000 },
        { "argb#80ff0000", 0x80ff0000 },
        { "rgba#ff000080", 0x80ff0000 },
        { "rgba#2b2b2b80", 0x802b2b2b },
        { "argb#ff2b2b2b", 0xff2b2b2b },
        { "rgb#2b2b2b", 0xff2b2b2b },
        { "argb#ff7F7F7F", 0xff7f7f7f },
        { "ff0000", 0xffff0000 },
        { "#ff0000", 0xffff0000 },
        { "#12345", 0xff012345 },
        { "#ffff", 0xff00ffff },
        { "#fff", 0x00000000 },
        { "abc", 0x00000000 },
        { "red", 0xffff0000 },
        { "white", 0xffffffff },
        { "#80ff0000", 0x80ff0000 },
        { "0x7fff0000", 0x7fff0000 },
        { "xrgb#112233", 0xff112233 },   // the prefix may stand anywhere in the first four characters
        { "RGBA#11223344", 0x11223344 }, // prefixes are case-sensitive: plain hexadecimal digits
        { "argb#zz", 0x00000000 },
    };
    const SVGManager manager;
    for (const auto& [text, argb] : cases)
        EXPECT_EQ(manager.parseColour(text).getARGB(), argb) << text;
}

TEST(ColourTexts, ShortRGBAIsReportedAndReadAsItStands)
{
    juce::StringArray logged;
    const Orvane::ScopedDebugLogSink sink([&](const juce::String& text) { logged.add(text); });
    const SVGManager manager;
    EXPECT_EQ(manager.parseColour("rgba#ff00").getARGB(), 0x0000ff00u);
    EXPECT_EQ(logged, juce::StringArray("Colour property RGBA format too short : '#ff00)"));
}

TEST(ColourTexts, ReplacementMapIgnoresAlphaOfHexadecimalColours)
{
    SVGManager manager;
    manager.colourMap.set(juce::Colour(0xffff0000), juce::Colour(0xff0000ff)); // opaque replacement
    manager.colourMap.set(juce::Colour(0xff00ff00), juce::Colour(0x40ffffff)); // translucent replacement

    const std::pair<const char*, juce::uint32> cases[] = {
        { "argb#ffff0000", 0xff0000ff },
        { "argb#80ff0000", 0x800000ff }, // same colour at half alpha: the opaque replacement keeps that alpha
        { "red", 0xff0000ff },           // names match exactly
        { "argb#8000ff00", 0x40ffffff }, // a translucent replacement stays as it is
        { "argb#80123456", 0x80123456 }, // no key: unchanged
        { "", 0x00000000 },
    };
    for (const auto& [text, argb] : cases)
        EXPECT_EQ(manager.parseColour(text).getARGB(), argb) << text;
}
} // namespace
