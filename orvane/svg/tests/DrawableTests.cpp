/*
 * Checks how SVG text becomes a tree of JUCE drawables, how the tree is recoloured, and how
 * drawables read from one document are shared. The tests parse a short document, hand its root
 * element to the reader, then flatten the result with collect so that colours, ids and bounds can
 * be compared as plain lists in document order. The recolouring tests change one drawable in
 * several steps, so each step starts from the colours the step before it left. The sharing test
 * counts calls of a reader callback and compares pixels, which tells a copied drawable from a
 * newly read one.
 */
#include "orvane/svg/SVGDrawable.h"

#include "orvane/svg/tests/support/GuiTest.h"

#include <gtest/gtest.h>

namespace
{
// Gives null for text that is not well-formed XML. The tests dereference the result at once, so
// the texts passed in have to parse, even where the SVG content itself is meant to be refused.
std::unique_ptr<juce::XmlElement> drawableParse(const juce::String& text) { return juce::XmlDocument::parse(text); }

TEST(SVGReader, ReportsTheViewBox)
{
    const std::pair<const char*, juce::Rectangle<float>> cases[] = {
        { "<svg viewBox=\"10 20 300 400\" width=\"30\" height=\"40\"><rect width=\"5\" height=\"5\"/></svg>",
          { 10.0f, 20.0f, 300.0f, 400.0f } },
        { "<svg viewBox=\"0,0, 50.5,60\"/>", { 0.0f, 0.0f, 50.5f, 60.0f } },
        { "<svg width=\"120px\" height=\"80\"/>", { 0.0f, 0.0f, 120.0f, 80.0f } },
        { "<svg viewBox=\"1 2\" width=\"7\" height=\"8\"/>", { 0.0f, 0.0f, 7.0f, 8.0f } }, // incomplete view box
        { "<svg/>", {} },                                                                  // no size: empty
    };
    for (const auto& [text, expected] : cases)
    {
        // Starts from a rectangle that none of the cases expects. For "<svg/>" the expected value
        // is the empty default rectangle, so a start value of zeros would hide a reader that
        // leaves its output untouched.
        juce::Rectangle<float> viewBox{ -1.0f, -1.0f, -1.0f, -1.0f };
        const auto drawable = Orvane::createDrawableFromSVG(*drawableParse(text), &viewBox);
        EXPECT_NE(drawable, nullptr) << text;
        EXPECT_EQ(viewBox, expected) << text;
    }
    // The view box argument can be left out, and the drawable is made all the same.
    EXPECT_NE(Orvane::createDrawableFromSVG(*drawableParse("<svg width=\"1\" height=\"1\"/>")),
              nullptr); // no view box asked
}

TEST(SVGReader, RootThatIsNoSVGGivesNothing)
{
    // Four non-zero numbers, so the checks below can tell that the refused root also resets the
    // output. The view box "0 0 10 10" written on the group must not come through either.
    juce::Rectangle<float> viewBox{ 1.0f, 2.0f, 3.0f, 4.0f };
    EXPECT_EQ(Orvane::createDrawableFromSVG(
                  *drawableParse("<g viewBox=\"0 0 10 10\"><rect width=\"5\" height=\"5\"/></g>"), &viewBox),
              nullptr);
    EXPECT_TRUE(viewBox.isEmpty());
    // A rectangle counts as empty as soon as its width or height is zero, so the position is
    // compared separately to see that 1 and 2 were cleared as well.
    EXPECT_EQ(viewBox.getPosition(), juce::Point<float>());
}

// Every drawable of the tree, depth first.
void collect(juce::Drawable& drawable, juce::Array<juce::Drawable*>& out)
{
    // The parent goes in before its children, which keeps the list in document order and lets two
    // trees of equal shape be compared index by index.
    out.add(&drawable);
    // Children are plain components to JUCE; one that is no drawable is skipped together with
    // whatever lies below it.
    for (auto* child : drawable.getChildren())
        if (auto* d = dynamic_cast<juce::Drawable*>(child))
            collect(*d, out);
}

// Colours as the hexadecimal text of juce::Colour::toString, alpha first and without leading
// zeros: half transparent red is "80ff0000", transparent black is just "0".
struct Colours
{
    juce::StringArray fills, strokes, texts;
};

// The lists have separate indices. Each shape adds a fill, even an invisible one, but a stroke is
// added only when it has a thickness and a visible colour, so strokes[1] need not belong to the
// shape of fills[1].
Colours coloursOf(juce::Drawable& drawable)
{
    juce::Array<juce::Drawable*> all;
    collect(drawable, all);
    Colours result;
    for (auto* d : all)
    {
        if (auto* shape = dynamic_cast<juce::DrawableShape*>(d))
        {
            result.fills.add(shape->getFill().colour.toString());
            if (shape->getStrokeType().getStrokeThickness() > 0.0f && !shape->getStrokeFill().isInvisible())
                result.strokes.add(shape->getStrokeFill().colour.toString());
        }
        if (auto* text = dynamic_cast<juce::DrawableText*>(d))
            result.texts.add(text->getColour().toString());
    }
    return result;
}

// One red at three alphas, plus a blue that must survive. An opacity of 0.5 gives alpha 80 and
// 0.25 gives 40, so the path's fill reads 80ff0000, its stroke ffff0000 and the text 40ff0000. The
// path sits two groups deep, so recolouring has to descend through nested composites to reach it.
const char* const recolourDocument =
    "<svg width=\"100\" height=\"100\">"
    "<g><g><path d=\"M0 0 L10 0 L10 10 Z\" fill=\"#ff0000\" fill-opacity=\"0.5\" stroke=\"#ff0000\"/></g>"
    "<rect width=\"4\" height=\"4\" fill=\"#0000ff\"/></g>"
    "<text x=\"1\" y=\"20\" fill=\"#ff0000\" fill-opacity=\"0.25\" font-size=\"10\">Hi</text>"
    "</svg>";

// The content hash stands in for the document's text in cache keys: any change of what the text would show
// changes it, an equal tree does not.
TEST(SVGReader, ContentHashFollowsEveryPartOfTheTree)
{
    // Each text in the table below differs from this one in a single respect, so a failure names
    // the part of the tree that the hash passes over.
    const auto base = juce::String("<svg id=\"a\" w=\"1\"><g id=\"b\"><rect x=\"2\"/>t</g></svg>");
    const auto hashOf = [](const juce::String& text) { return Orvane::hashXmlContent(*juce::parseXML(text)); };
    // Each call parses the text anew, so equal hashes cannot come from comparing the same element
    // object.
    EXPECT_EQ(hashOf(base), hashOf(base));
    const char* const changed[] = {
        "<svg id=\"a\" w=\"2\"><g id=\"b\"><rect x=\"2\"/>t</g></svg>", // an attribute's value
        "<svg w=\"1\" id=\"a\"><g id=\"b\"><rect x=\"2\"/>t</g></svg>", // the attributes' order
        "<svg id=\"a\" w=\"1\"><g id=\"b\"><rect x=\"2\"/>u</g></svg>", // a text
        "<svg id=\"a\" w=\"1\"><g id=\"b\"><path x=\"2\"/>t</g></svg>", // a tag name
        "<svg id=\"a\" w=\"1\"><g id=\"b\"/><rect x=\"2\"/>t</svg>",    // the nesting
    };
    for (const auto* text : changed)
        EXPECT_NE(hashOf(text), hashOf(base)) << text;
}

TEST(Recolouring, IgnoresAlphaThroughCompositesFillsStrokesAndText)
{
    auto drawable = Orvane::createDrawableFromSVG(*drawableParse(recolourDocument));
    ASSERT_NE(drawable, nullptr);
    const auto before = coloursOf(*drawable);
    // Assertions rather than expectations: the later steps make sense only if the document was
    // read with exactly these colours.
    ASSERT_EQ(before.fills, juce::StringArray("80ff0000", "ff0000ff"));
    ASSERT_EQ(before.strokes, juce::StringArray("ffff0000"));
    ASSERT_EQ(before.texts, juce::StringArray("40ff0000"));

    // An opaque replacement keeps the alpha of each colour it replaces.
    EXPECT_TRUE(Orvane::replaceColourIgnoringAlpha(*drawable, juce::Colour(0xffff0000), juce::Colour(0xff00ff00)));
    // The searched red is opaque but matches at each alpha, and only the colour part changes:
    // 80ff0000 becomes 8000ff00 and 40ff0000 becomes 4000ff00. Blue does not match and stays.
    const auto opaque = coloursOf(*drawable);
    EXPECT_EQ(opaque.fills, juce::StringArray("8000ff00", "ff0000ff"));
    EXPECT_EQ(opaque.strokes, juce::StringArray("ff00ff00"));
    EXPECT_EQ(opaque.texts, juce::StringArray("4000ff00"));

    // A translucent replacement is used as it is, whatever the alpha of the colour it matches.
    EXPECT_TRUE(Orvane::replaceColourIgnoringAlpha(*drawable, juce::Colour(0x2000ff00), juce::Colour(0x11223344)));
    // The searched green has alpha 20, which occurs nowhere in the tree, so these matches rest on
    // the colour part alone. The alphas 80, ff and 40 are all lost to the replacement's 11.
    const auto translucent = coloursOf(*drawable);
    EXPECT_EQ(translucent.fills, juce::StringArray("11223344", "ff0000ff"));
    EXPECT_EQ(translucent.strokes, juce::StringArray("11223344"));
    EXPECT_EQ(translucent.texts, juce::StringArray("11223344"));

    // An exact match wins even against an opaque replacement: it becomes the replacement as it is.
    EXPECT_TRUE(Orvane::replaceColourIgnoringAlpha(*drawable, juce::Colour(0x11223344), juce::Colour(0xffabcdef)));
    // Had the alpha been kept as in the first step, 11223344 would have turned into 11abcdef. The
    // searched colour equals the stored one in alpha too, and that case is decided first.
    EXPECT_EQ(coloursOf(*drawable).strokes, juce::StringArray("ffabcdef"));

    // The result tells whether something matched. With no 123456 in the tree it is false, and the
    // fills below are still those of the step before.
    EXPECT_FALSE(Orvane::replaceColourIgnoringAlpha(*drawable, juce::Colour(0xff123456), juce::Colour(0xffffffff)));
    EXPECT_EQ(coloursOf(*drawable).fills, juce::StringArray("ffabcdef", "ff0000ff"));
}

TEST(Recolouring, ReplacingOnPathsLeavesTextAndSkipsTransparentBlack)
{
    auto drawable = Orvane::createDrawableFromSVG(*drawableParse(recolourDocument));
    ASSERT_NE(drawable, nullptr);

    // Two calls that must change nothing: transparent black as the searched colour, and no
    // drawable at all. The check after them would show both a changed colour and a null pointer
    // that was followed.
    Orvane::replaceDrawableColour(juce::Colour(), juce::Colour(0xff00ff00), drawable.get());
    Orvane::replaceDrawableColour(juce::Colour(0xffff0000), juce::Colour(0xff00ff00), nullptr);
    EXPECT_EQ(coloursOf(*drawable).fills, juce::StringArray("80ff0000", "ff0000ff"));

    // The same replacement as in the test above, but text is outside the reach of this function:
    // its 40ff0000 stays while the path's fill and stroke turn green.
    Orvane::replaceDrawableColour(juce::Colour(0xffff0000), juce::Colour(0xff00ff00), drawable.get());
    const auto after = coloursOf(*drawable);
    EXPECT_EQ(after.fills, juce::StringArray("8000ff00", "ff0000ff"));
    EXPECT_EQ(after.strokes, juce::StringArray("ff00ff00"));
    EXPECT_EQ(after.texts, juce::StringArray("40ff0000"));
}

TEST(Recolouring, RecolouringPaintsVisibleFillsAndStrokesOfPaths)
{
    const auto document =
        drawableParse("<svg width=\"10\" height=\"10\">"
                      "<path d=\"M0 0 L5 0 L5 5 Z\" fill=\"#ff0000\" fill-opacity=\"0.5\" stroke=\"#0000ff\"/>"
                      "<path d=\"M0 0 L5 0 L5 5 Z\" fill=\"none\" stroke=\"#0000ff\"/>"
                      "<text x=\"1\" y=\"8\" fill=\"#ff0000\" font-size=\"5\">T</text></svg>");
    auto drawable = Orvane::createDrawableFromSVG(*document);
    ASSERT_NE(drawable, nullptr);
    // A fill of "none" is still listed, as transparent black, so the second path holds index 1 in
    // the fills throughout this test.
    ASSERT_EQ(coloursOf(*drawable).fills, juce::StringArray("80ff0000", "0"));

    Orvane::recolourDrawable(juce::Colour(0xff00ff00), *drawable); // opaque: each fill keeps its alpha
    auto colours = coloursOf(*drawable);
    EXPECT_EQ(colours.fills, juce::StringArray("8000ff00", "0")); // an invisible fill stays so
    EXPECT_EQ(colours.strokes, juce::StringArray("ff00ff00", "ff00ff00"));
    // Text is passed over here too. It has no fill-opacity, hence the alpha ff.
    EXPECT_EQ(colours.texts, juce::StringArray("ffff0000"));

    // Works on what the first call left: 8000ff00 becomes 40123456, so a translucent colour brings
    // its own alpha along instead of taking over the 80.
    Orvane::recolourDrawable(juce::Colour(0x40123456), *drawable); // translucent: used as it is
    colours = coloursOf(*drawable);
    EXPECT_EQ(colours.fills, juce::StringArray("40123456", "0"));
    EXPECT_EQ(colours.strokes, juce::StringArray("40123456", "40123456"));
}
} // namespace

namespace
{
// Pixels of the drawable drawn at its own size.
juce::Image renderedPixels(juce::Drawable& drawable)
{
    // As large as the shared document below, 60 by 40, and cleared to transparent, so pixels that
    // nothing draws on compare equal between two renderings.
    juce::Image image(juce::Image::ARGB, 60, 40, true);
    juce::Graphics g(image);
    drawable.draw(g, 1.0f);
    return image;
}

// Only the size of the first image is walked, so a true result means equality only for images of
// one size. The callers pass images from renderedPixels, which have a fixed size.
bool samePixels(const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

// A visible group, a group hidden by display="none" and a text, each with an id, so a copy that
// loses visibility, an id or the text gives itself away.
constexpr const char* sharedDocument =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="60" height="40" viewBox="0 0 60 40">
  <g id="shown"><rect x="2" y="2" width="20" height="20" fill="#ff0000"/></g>
  <g id="hidden" display="none"><rect x="30" y="2" width="20" height="20" fill="#00ff00"/></g>
  <text id="label" x="5" y="35" font-size="8" fill="#0000ff">Hi</text>
</svg>)";
} // namespace

TEST(SVGReader, ADocumentIsReadOnceAndEachCopyLooksAndBehavesAsTheFirst)
{
    const auto document = drawableParse(sharedDocument);
    int reads = 0;
    // Stands between the shared cache and the real reader and counts how often the cache has to
    // read. It holds the document and the counter by reference, so both must outlive its last
    // call.
    const Orvane::DrawableReader read = [&](juce::Rectangle<float>* viewBox) {
        ++reads;
        return Orvane::createDrawableFromSVG(*document, viewBox);
    };
    // Read without the counting callback, so the count still stands at zero when the first shared
    // drawable is asked for. This one serves as the reference for all comparisons below.
    const auto direct = Orvane::createDrawableFromSVG(*document);
    juce::Rectangle<float> firstBox, secondBox;
    auto first = Orvane::sharedDrawableFromSVG(*document, 7, &firstBox, read);
    // A second parse of the same text gives a different element object, so finding the first
    // result again has to rest on the content and the variant 7, not on the element's address.
    auto second = Orvane::sharedDrawableFromSVG(*drawableParse(sharedDocument), 7, &secondBox, read);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(reads, 1) << "the same content was read twice";
    // The reader did not run for the second call, so this box must have been kept along with the
    // drawable.
    EXPECT_EQ(secondBox, juce::Rectangle<float>(0.0f, 0.0f, 60.0f, 40.0f));
    EXPECT_NE(first.get(), second.get());

    // The part the document hides stays hidden in every copy; ids, bounds and pixels are those of a fresh read.
    juce::Array<juce::Drawable*> fresh, copied;
    collect(*direct, fresh);
    collect(*second, copied);
    // Guards the loop below, which uses one index for both lists.
    ASSERT_EQ(fresh.size(), copied.size());
    for (int i = 0; i < fresh.size(); ++i)
    {
        EXPECT_EQ(copied[i]->isVisible(), fresh[i]->isVisible()) << fresh[i]->getComponentID();
        EXPECT_EQ(copied[i]->getComponentID(), fresh[i]->getComponentID());
        EXPECT_EQ(copied[i]->getBounds(), fresh[i]->getBounds()) << fresh[i]->getComponentID();
    }
    EXPECT_TRUE(samePixels(renderedPixels(*second), renderedPixels(*direct)));

    // Copies are independent: changing one leaves the next alone.
    for (auto* part : copied)
        part->setVisible(false);
    // Taken after each part of the second copy was hidden. If that copy shared its parts with the
    // stored drawable, this one would render as an empty image. It also shows that the view box
    // pointer may be null.
    auto third = Orvane::sharedDrawableFromSVG(*document, 7, nullptr, read);
    EXPECT_TRUE(samePixels(renderedPixels(*third), renderedPixels(*direct)));

    // Other content, or the same content with another variant (another colour replacement), is read anew.
    auto changed = drawableParse(sharedDocument);
    // Turns the red rectangle of the visible group, the first child named "g", to cyan. This
    // changes the content hash while the variant stays 7.
    changed->getChildByName("g")->getChildByName("rect")->setAttribute("fill", "#00ffff");
    EXPECT_NE(Orvane::sharedDrawableFromSVG(*changed, 7, nullptr, read), nullptr);
    // The third copy did not raise the count, so it goes from 1 to 2 here, and to 3 for variant 8
    // below.
    EXPECT_EQ(reads, 2);
    EXPECT_NE(Orvane::sharedDrawableFromSVG(*document, 8, nullptr, read), nullptr);
    EXPECT_EQ(reads, 3);
}
