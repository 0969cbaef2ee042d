/*
 * Tests the functions that pick, find and rename layers in an SVG's XML, and the conversions of
 * property values. Most layer tests parse an embedded slider drawing, apply one function and
 * compare the result as a single line of XML, so attribute order and element order count. An id
 * can carry declarations after its name, as in "thumb::class:X"; with compareNames on, only the
 * decoded part before the first ":" is compared, otherwise the whole id. The layer filter and
 * extraction return new documents, while adoptLayerID(), replaceTextInSVG() and
 * keepSVGElementsWithIDs() change the one they are given.
 */
#include "orvane/svg/SVGDocument.h"

#include "BinaryData.h"

#include "orvane/svg/tests/support/GuiTest.h"

#include <gtest/gtest.h>

namespace
{
std::unique_ptr<juce::XmlElement> parse(const juce::String& text) { return juce::XmlDocument::parse(text); }

// The embedded fixture: a slider whose "thumb" sits inside two unnamed groups, with style elements at two levels.
std::unique_ptr<juce::XmlElement> sliderDocument()
{
    // An unknown resource name gives a null pointer and size 0, which ends as a null document.
    int size = 0;
    const char* data = BinaryData::getNamedResource("SliderLayers_svg", size);
    return parse(juce::String::fromUTF8(data, size));
}

juce::String compact(const juce::XmlElement& element)
{
    return element.toString(juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

// A null result becomes the text "null", so a comparison fails with a readable message and nothing
// is dereferenced.
juce::String compact(const std::unique_ptr<juce::XmlElement>& element)
{
    return element != nullptr ? compact(*element) : juce::String("null");
}

TEST(LayerFilter, KeepingOneLayerKeepsItsAncestorsAndEveryStyle)
{
    const auto document = sliderDocument();
    ASSERT_NE(document, nullptr);
    const auto before = compact(*document);

    // The kept layer brings its whole subtree along, here the circle and "inner". Its siblings go,
    // but the two unnamed groups around it stay because they lead to it.
    const auto kept =
        Orvane::filterSVGLayers(*document, Orvane::keepListedLayers, juce::StringArray("thumb"), true, true);
    EXPECT_EQ(compact(kept),
              "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"Slider::class:Generic\" viewBox=\"0 0 100 20\">"
              "<style>.a{fill:red}</style>"
              "<g><g><g id=\"thumb::class:X\"><circle r=\"5\"/><g id=\"inner\"/></g></g>"
              "<style>.b{fill:blue}</style></g></svg>");
    EXPECT_EQ(compact(*document), before); // the document itself is left alone
}

TEST(LayerFilter, DroppingLayersLooksTwoLevelsBelowTheRoot)
{
    // "b" occurs at three depths. Those directly under the root and inside "a" are dropped, as is
    // "c"; the one inside "keep" is three levels down, out of reach, and survives.
    const auto document = parse("<svg><g id=\"a\"><g id=\"b\"/><g id=\"keep\"><g id=\"b\"/></g></g>"
                                "<g id=\"b\"/><rect id=\"c\"/></svg>");
    const juce::StringArray dropped{ "b", "c" };
    EXPECT_EQ(compact(Orvane::filterSVGLayers(*document, Orvane::dropListedLayers, dropped, true, true)),
              "<svg><g id=\"a\"><g id=\"keep\"><g id=\"b\"/></g></g></svg>");
}

TEST(LayerFilter, RootsThatAreNoSVG)
{
    // In the filtered result "y" is gone while "root" stays as the ancestor of "x", which tells it
    // apart from the plain copy.
    const auto group = parse("<g id=\"root\"><g id=\"x\"/><g id=\"y\"/></g>");
    const juce::StringArray names("x");
    // With the wrap flag: copied whole, unfiltered.
    EXPECT_EQ(compact(Orvane::filterSVGLayers(*group, Orvane::keepListedLayers, names, true, true)), compact(*group));
    // Without it: wrapped in a new svg element and filtered.
    EXPECT_EQ(compact(Orvane::filterSVGLayers(*group, Orvane::keepListedLayers, names, false, true)),
              "<svg><g id=\"root\"><g id=\"x\"/></g></svg>");
    // A namespace prefix and upper case still make an svg root.
    const auto prefixed = parse("<s:SVG xmlns:s=\"http://www.w3.org/2000/svg\"><g id=\"x\"/><g id=\"y\"/></s:SVG>");
    EXPECT_EQ(compact(Orvane::filterSVGLayers(*prefixed, Orvane::keepListedLayers, names, true, true)),
              "<s:SVG xmlns:s=\"http://www.w3.org/2000/svg\"><g id=\"x\"/></s:SVG>");
}

TEST(LayerFilter, NamesAreWholeIdsWithoutCompareNames)
{
    const auto document = sliderDocument();
    // Without compareNames the listed text must equal the entire id, so "thumb::class:X" keeps the
    // layer and plain "thumb" matches nothing.
    const auto byWholeID =
        Orvane::filterSVGLayers(*document, Orvane::keepListedLayers, juce::StringArray("thumb::class:X"), true, false);
    EXPECT_NE(Orvane::findSVGElementByName(byWholeID.get(), "thumb::class:X", false), nullptr);
    const auto byName =
        Orvane::filterSVGLayers(*document, Orvane::keepListedLayers, juce::StringArray("thumb"), true, false);
    EXPECT_EQ(Orvane::findSVGElementByName(byName.get(), "thumb", true), nullptr);
}

TEST(ElementByName, FindsByDecodedNamePart)
{
    const auto document = sliderDocument();
    // Decoding turns "_x30_" into "0", the character with hex code 30, and a lone underscore into
    // a space, so "background_1_" has the name "background 1 ". "text:_1_" is cut at its colon and
    // leaves "text".
    struct Case
    {
        const char* name;
        bool compareNames;
        const char* idFound; // nullptr: not found
    };
    const Case cases[] = {
        { "thumb", true, "thumb::class:X" },
        { "thumb:whatever", true, "thumb::class:X" }, // the name is cut before its first ":"
        { "text", true, "text:_1_" },
        { "background", true, nullptr }, // its name part is "background 1 "
        { "0", true, "_x30_" },
        { "_x30_", true, nullptr },                  // the name looked for is not decoded
        { "Thumb", true, nullptr },                  // case-sensitive
        { "Slider", true, "Slider::class:Generic" }, // the element itself comes first
        { "thumb", false, nullptr },
        { "thumb::class:X", false, "thumb::class:X" },
        { "", true, nullptr },
    };
    for (const auto& c : cases)
    {
        // A marker value shows that the id output is written on a hit and left as it was on a
        // miss.
        juce::String id = "untouched";
        const auto* found = Orvane::findSVGElementByName(document.get(), c.name, c.compareNames, &id);
        if (c.idFound == nullptr)
        {
            EXPECT_EQ(found, nullptr) << c.name;
            EXPECT_EQ(id, "untouched") << c.name;
        }
        else
        {
            ASSERT_NE(found, nullptr) << c.name;
            EXPECT_EQ(found->getStringAttribute("id"), c.idFound);
            EXPECT_EQ(id, c.idFound);
        }
    }
    // A null element is accepted and finds nothing.
    EXPECT_EQ(Orvane::findSVGElementByName(static_cast<const juce::XmlElement*>(nullptr), "thumb", true), nullptr);
}

TEST(ElementByName, ExtractingALayer)
{
    const auto document = sliderDocument();
    std::shared_ptr<juce::XmlElement> shared;
    juce::String id;
    // The result is a complete svg document holding the one layer. The id output receives the full
    // id even though the search was by name.
    ASSERT_TRUE(Orvane::extractSVGLayer(shared, *document, "thumb", &id));
    EXPECT_EQ(id, "thumb::class:X");
    EXPECT_EQ(shared->getTagName(), "svg");
    EXPECT_EQ(Orvane::findSVGElementByName(shared.get(), "track", true), nullptr);

    // A failed extraction clears the output pointer, so a caller does not go on with the earlier
    // document.
    std::unique_ptr<juce::XmlElement> owned = std::make_unique<juce::XmlElement>("stale");
    EXPECT_FALSE(Orvane::extractSVGLayer(owned, *document, "missing"));
    EXPECT_EQ(owned, nullptr);
    ASSERT_TRUE(Orvane::extractSVGLayer(owned, *document, "track"));
    EXPECT_NE(Orvane::findSVGElementByName(owned.get(), "0", true), nullptr);
}

TEST(LayerIDs, AdoptedFromTheMatchingChildElseTheLast)
{
    // The child's name must match as a whole: "listItemX::a:1" is passed over for "listItem:b",
    // although "other" comes last. Where no name matches, the last child's id is taken. A root
    // without children loses its own id, so "old" becomes empty.
    const std::pair<const char*, const char*> cases[] = {
        { "<svg><g id=\"listItem::class:Button::toggle:true::front:label::triggerDown:true::op\"/></svg>",
          "listItem::class:Button::toggle:true::front:label::triggerDown:true::op" },
        { "<svg><g id=\"listItemX::a:1\"/><g id=\"listItem:b\"/><g id=\"other\"/></svg>", "listItem:b" },
        { "<svg><g id=\"first\"/><g id=\"last\"/></svg>", "last" },
        { "<svg id=\"old\"/>", "" },
    };
    for (const auto& [text, expected] : cases)
    {
        auto root = parse(text);
        Orvane::adoptLayerID(*root, "listItem");
        EXPECT_EQ(root->getStringAttribute("id"), expected) << text;
    }
}

TEST(LayerIDs, GenreAndClassDeclarations)
{
    const auto document = sliderDocument();
    // The flag chooses between the name part and the full id. Results come in document order, and
    // the root counts as well.
    EXPECT_EQ(Orvane::collectClassIDs(*document, true), juce::StringArray("Slider", "thumb"));
    EXPECT_EQ(Orvane::collectClassIDs(*document, false), juce::StringArray("Slider::class:Generic", "thumb::class:X"));
    EXPECT_EQ(Orvane::collectGenreIDs(*document, true), juce::StringArray("track"));
    EXPECT_EQ(Orvane::collectGenreIDs(*document, false), juce::StringArray("track::genre:Label"));
}

TEST(LayerIDs, EditorSuffixesAndKeptIds)
{
    auto document = sliderDocument();
    // The ids are returned undecoded, and the underscore may end any part of them, as in
    // "text:_1_".
    EXPECT_EQ(Orvane::collectIDsEndingWithUnderscore(*document),
              juce::StringArray("background_1_", "_x30_", "text:_1_"));
    EXPECT_EQ(Orvane::findFirstIDEndingWithUnderscore(*document), "background_1_");
    EXPECT_EQ(Orvane::findFirstIDEndingWithUnderscore(*parse("<svg><g id=\"a\"/></svg>")), "");

    Orvane::replaceTextInSVG(*document, "Hello", "Bye");
    // Works on whole ids and edits the document in place. Unlike the layer filter it also removes
    // the style elements, and "thumb::class:X" stays only as the ancestor of "inner", without its
    // circle.
    Orvane::keepSVGElementsWithIDs({ "inner", "text:_1_" }, *document);
    EXPECT_EQ(compact(*document),
              "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"Slider::class:Generic\" viewBox=\"0 0 100 20\">"
              "<g><g><g id=\"thumb::class:X\"><g id=\"inner\"/></g></g></g><text id=\"text:_1_\">Bye</text></svg>");
}

TEST(PropertyValues, BoolAndClampedFloat)
{
    // Among texts, "true" and "1" count as true but "yes" does not. Any non-zero number is true; 1
    // << 32 has 32 zero low bits, so cutting it down to an int would make it false.
    const std::pair<juce::var, bool> bools[] = {
        { "true", true },
        { "false", false },
        { true, true },
        { false, false },
        { 2, true },
        { 0, false },
        { juce::var(juce::int64(1) << 32), true },
        { "1", true },
        { "0", false },
        { "yes", false },
        { juce::var(), false },
    };
    for (const auto& [value, expected] : bools)
        EXPECT_EQ(Orvane::varToBool(value), expected) << value.toString();

    // Numbers outside 0 to 1 move to the nearer end, so -3 gives 0 and 7 gives 1. Text is read as
    // a number, and an empty var counts as 0.
    const std::pair<juce::var, float> floats[] = {
        { -3, 0.0f }, { 0.25, 0.25f }, { 7, 1.0f }, { "0.5", 0.5f }, { juce::var(), 0.0f },
    };
    for (const auto& [value, expected] : floats)
        EXPECT_FLOAT_EQ(Orvane::varToFloatClamped(value, 0.0f, 1.0f), expected) << value.toString();
}
} // namespace
