// The embedded resources as their readers see them: the look and feel's typefaces and colour tables, the SVG
// manager's streams and the binding scripts in the script engine.
#include "BinaryData.h"

#include "orvane/foundation/ScriptEngine.h"
#include "orvane/svg/SVGLookAndFeel.h"
#include "orvane/svg/SVGManager.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>

namespace
{
// Registers both embedded fonts under names chosen here and asks for them by those names. The
// names inside the font data are different, so the registered name has to be the key.
TEST(EmbeddedTypefaces, AreServedByTheLookAndFeelUnderTheirNames)
{
    Orvane::SVGLookAndFeel lookAndFeel;
    lookAndFeel.addTypeface(BinaryData::ProximaNovaRegular_otf, BinaryData::ProximaNovaRegular_otfSize,
                            "ProximaNova-Regular", 0);
    lookAndFeel.addTypeface(BinaryData::OxygenMonoRegular_ttf, BinaryData::OxygenMonoRegular_ttfSize,
                            "OxygenMono-Regular", 0);

    const auto text = lookAndFeel.getTypefaceForFont(juce::Font("ProximaNova-Regular", 12.0f, juce::Font::plain));
    const auto mono = lookAndFeel.getTypefaceForFont(juce::Font("OxygenMono-Regular", 12.0f, juce::Font::plain));
    ASSERT_NE(text, nullptr);
    ASSERT_NE(mono, nullptr);
    // The same object must come back, not a second typeface made from the same data.
    EXPECT_EQ(text, lookAndFeel.typefaces["ProximaNova-Regular"]);
    EXPECT_EQ(mono, lookAndFeel.typefaces["OxygenMono-Regular"]);

    // The faces the data hold: the free stand-in for the text face, and a monospaced face for the other.
    EXPECT_EQ(text->getName(), "Manrope");
    EXPECT_EQ(mono->getName(), "Oxygen Mono");
    // Rules out two widths of zero, which would let the equality on the next line pass for a face
    // without glyphs.
    EXPECT_GT(mono->getStringWidth("W"), 0.0f);
    EXPECT_FLOAT_EQ(mono->getStringWidth("i"), mono->getStringWidth("W"));
    // In a proportional face the narrow letter takes less room, which tells it apart from the
    // monospaced one.
    EXPECT_LT(text->getStringWidth("i"), text->getStringWidth("W"));
}

TEST(EmbeddedColourSets, GiveTheLookAndFeelItsFourKeyColours)
{
    Orvane::SVGLookAndFeel lookAndFeel;
    const int identifiers[] = { lookAndFeel.activeHighlightColourId, lookAndFeel.iioHighlightsColourId,
                                lookAndFeel.sliderThumbColourId, lookAndFeel.sliderBackgroundColourId };
    for (const int identifier : identifiers)
        EXPECT_NE(identifier, 0);
    // The set drops duplicates, so four entries mean four different identifiers. The first two
    // colours below have the same value, so comparing colours alone would not notice if those two
    // shared an identifier.
    EXPECT_EQ(std::set<int>(std::begin(identifiers), std::end(identifiers)).size(), 4u);
    EXPECT_EQ(lookAndFeel.getActiveHighlightColour(), "ffe8a33d");
    EXPECT_EQ(lookAndFeel.getIioHighlightsColour(), "ffe8a33d");
    EXPECT_EQ(lookAndFeel.getSliderThumbColour(), "ffffffff");
    EXPECT_EQ(lookAndFeel.getSliderBackgroundColour(), "ff3a3a3a");
}

TEST(EmbeddedResourceStreams, ReadTheBlocksInPlace)
{
    const Orvane::SVGManager manager;
    // The folder in front of the file name must not keep the block from being found.
    const auto stream = manager.getResourceStream("scripts/UISVGLibExpressionDialOverFunction.js");
    ASSERT_NE(stream, nullptr);
    // The cast gives access to the stream's data pointer. That pointer equals the address of the
    // embedded block only if the stream reads it directly; a private copy would lie elsewhere.
    const auto* memory = dynamic_cast<juce::MemoryInputStream*>(stream.get());
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->getData(), static_cast<const void*>(BinaryData::UISVGLibExpressionDialOverFunction_js));
    EXPECT_EQ(memory->getDataSize(), static_cast<size_t>(BinaryData::UISVGLibExpressionDialOverFunction_jsSize));

    EXPECT_NE(manager.getResourceStream("QWLocalStrings.csv"), nullptr);
    // An unknown name gives null and not an empty stream.
    EXPECT_EQ(manager.getResourceStream("QWSVGLibNoSuchView.svg"), nullptr);
}

// Runs the script's property function on each value.
juce::Array<juce::var> runProperty(const char* script, int scriptSize, const juce::Array<juce::var>& values,
                                   const juce::var& context)
{
    // One engine serves all values of a call, so the script is loaded once and anything it keeps
    // in globals carries over from one value to the next.
    Orvane::ScriptEngine engine;
    // The length is passed along, so reading does not depend on the closing zero byte.
    const auto loaded = engine.execute(juce::String::fromUTF8(script, scriptSize));
    EXPECT_TRUE(loaded.wasOk()) << loaded.getErrorMessage();
    juce::Array<juce::var> results;
    for (const auto& value : values)
    {
        const juce::var arguments[] = { value, context };
        // Begins as ok and is handed to the call to receive an error. The checks here are EXPECT
        // because ASSERT needs a function returning void; after a failure the loop goes on, and
        // there is still one result per value.
        juce::Result result = juce::Result::ok();
        results.add(engine.callFunction("property", arguments, 2, &result));
        EXPECT_TRUE(result.wasOk()) << result.getErrorMessage();
    }
    return results;
}

TEST(EmbeddedScripts, RunInTheScriptEngine)
{
    // The loading dial is "over" while its button is over (1) or down (2).
    const auto over = runProperty(BinaryData::UISVGLibExpressionDialOverFunction_js,
                                  BinaryData::UISVGLibExpressionDialOverFunction_jsSize, { 0, 1, 2 }, {});
    // Checked before indexing, since a juce::Array answers an index out of range with an empty
    // value, which would pass as false.
    ASSERT_EQ(over.size(), 3);
    EXPECT_FALSE(static_cast<bool>(over[0]));
    EXPECT_TRUE(static_cast<bool>(over[1]));
    EXPECT_TRUE(static_cast<bool>(over[2]));

    // A page becomes its first cell: the context gives the cells per page, nothing or nonsense gives one.
    const char* scrolling = BinaryData::QWSVGLibConversionFunctionPageScrolling_js;
    const int scrollingSize = BinaryData::QWSVGLibConversionFunctionPageScrolling_jsSize;
    // With "4" cells per page, page 0 starts at cell 0 and page 3 at 3 * 4 = 12. The number
    // arrives as text.
    EXPECT_EQ(runProperty(scrolling, scrollingSize, { 0, 3 }, "4"), juce::Array<juce::var>({ 0, 12 }));
    // Without a usable count the factor is 1, so page 3 stays 3 * 1 = 3.
    EXPECT_EQ(runProperty(scrolling, scrollingSize, { 3 }, juce::var()), juce::Array<juce::var>({ 3 }));
    EXPECT_EQ(runProperty(scrolling, scrollingSize, { 3 }, "none"), juce::Array<juce::var>({ 3 }));
}
} // namespace
