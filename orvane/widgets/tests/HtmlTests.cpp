/*
 * Checks how SVGHtml turns markup into formatted text, clickable link areas and bounds, and how it
 * treats markup it refuses. The fixture's make and show build a view with bounds, the "value"
 * property gives it markup, and the tests read attributedText, textLayout, linkTargets and
 * linkButtons straight from it. Properties that steer the layout are set before "value". Refusal
 * tests show good markup first, so that the old text staying proves the refusal. Tests that open a
 * link put a stub browser in front of PATH and run the message loop until the stub has left its
 * record.
 */
#include "orvane/svg/SVGManager.h"
#include "orvane/widgets/LinkOpener.h"
#include "orvane/widgets/SVGHtml.h"

#include "orvane/svg/tests/support/ControlView.h"
#include "orvane/svg/tests/support/GuiTest.h"
#include "orvane/widgets/tests/WidgetTestSupport.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
using Orvane::SVGHtml;
using Orvane::SVGManager;
using Orvane::Testing::parseElement;
using Orvane::Testing::placingWithTextLayer;

// The red of the text layer. Finding it on a character means that no formatting from the markup
// reached that character.
const auto baseColour = juce::Colour(0xffff0000);

// The height of a DejaVu Sans font of the point size, as an SVG text element gives it.
float heightOfPoints(float points)
{
    // JUCE's font height covers ascent and descent, which differs from the point size, so
    // withPointHeight converts by the typeface's own ratio. The 10.0f is replaced and has no
    // effect.
    return juce::Font("DejaVu Sans", 10.0f, juce::Font::plain).withPointHeight(points).getHeight();
}

// The attribute that covers the character.
const juce::AttributedString::Attribute* attributeAt(const juce::AttributedString& text, int index)
{
    // The result points into the given text, so it must not be used once that text changes. An
    // index past the last character gives null.
    for (int i = 0; i < text.getNumAttributes(); ++i)
        if (text.getAttribute(i).range.contains(index))
            return &text.getAttribute(i);
    return nullptr;
}

struct Html : ::testing::Test
{
    // An HTML view 400 x 200 whose "text" layer is 14 px DejaVu Sans in red.
    std::unique_ptr<SVGHtml> make(const juce::XmlElement* placing = nullptr, int width = 400)
    {
        auto html = std::make_unique<SVGHtml>(manager, nullptr, placing != nullptr ? placing : textLayer.get());
        html->setBounds(0, 0, width, 200);
        return html;
    }

    std::unique_ptr<SVGHtml> show(const juce::String& markup, int width = 400)
    {
        // The width is fixed before the markup arrives, so lines wrap at it. A narrow width is how
        // a test forces a link onto several lines.
        auto html = make(nullptr, width);
        html->setProperty("value", markup);
        return html;
    }

    SVGManager manager;
    std::unique_ptr<juce::XmlElement> textLayer = placingWithTextLayer("about::genre:Html");
};

TEST_F(Html, TheTextLayerGivesFontAndColourAndLinksAMarkerColour)
{
    auto html = make();
    EXPECT_EQ(html->baseFont.getTypefaceName(), "DejaVu Sans");
    EXPECT_NEAR(html->baseFont.getHeight(), heightOfPoints(14.0f), 0.01f);
    EXPECT_EQ(html->baseColour, baseColour);
    // Slightly below full alpha looks almost the same as the base colour but compares unequal to
    // it, so link text can be told from base text by colour alone.
    EXPECT_EQ(html->linkColour, baseColour.withAlpha(0.99f));
    EXPECT_EQ(html->SVGClass::properties["click"], juce::var(juce::Array<juce::var>{ false, true }));
}

TEST_F(Html, FontSizesFollowTheCubicFit)
{
    // Height does not grow in proportion to size: 1 gives 9.856, but 2 gives 13.408 instead of
    // twice that. The fractional sizes show that values between whole sizes are computed too.
    const std::pair<const char*, float> sizes[] = {
        { "3.2", 16.079f }, { "1", 9.856f }, { "2", 13.408f }, { "2.5", 14.571f }, { "7", 47.968f }
    };
    for (const auto& [size, height] : sizes)
    {
        auto html = show(juce::String("<html><font size=\"") + size + "\">x</font></html>");
        ASSERT_EQ(html->attributedText.getText(), "x");
        EXPECT_NEAR(html->attributedText.getAttribute(0).font.getHeight(), height, 0.001f) << size;
    }
}

TEST_F(Html, MixedContentKeepsEachPartsFormatting)
{
    // The last break stands outside the font element and gives the body a second child, so the
    // parts are formatted one by one. Without it the body would have one child and show "AB" in
    // base formatting, as the next test has it. Characters 0 and 2 are A and B; character 3 is
    // that outer break, back in the base font.
    auto html = show("<html><body><font size=\"3.2\" color=\"#cccccc\">A<br/>B</font><br/></body></html>");
    const auto& text = html->attributedText;
    ASSERT_EQ(text.getText(), "A\nB\n");
    for (int index : { 0, 2 })
    {
        const auto* attribute = attributeAt(text, index);
        ASSERT_NE(attribute, nullptr);
        EXPECT_NEAR(attribute->font.getHeight(), 16.079f, 0.001f);
        EXPECT_EQ(attribute->colour, juce::Colour(0xffcccccc));
    }
    EXPECT_NEAR(attributeAt(text, 3)->font.getHeight(), html->baseFont.getHeight(), 0.01f);
    EXPECT_EQ(attributeAt(text, 3)->colour, baseColour);
}

TEST_F(Html, AnElementWithOneChildShowsItsWholeTextInItsOwnFormatting)
{
    // In the third case the opening P and the BR each give one line break and the closing P gives
    // none, hence "\nx\ny". In the last, an a element without href drops out together with its
    // text.
    const std::pair<const char*, const char*> cases[] = {
        // The body has one child: the font element's text, break lost, in the base font and colour.
        { "<html><body><font size=\"3.2\" color=\"#cccccc\">A<br/>B</font></body></html>", "AB" },
        // A paragraph becomes an empty element that breaks the line before what follows it.
        { "<html><body><p>x</body></html>", "\nx" },
        { "<html><body><P>x</P><BR>y</body></html>", "\nx\ny" },
        // Line ends and tabs in the source never show.
        { "<html><body>a\r\n\tb<br/>c</body></html>", "ab\nc" },
        { "<html><body>x<a>gone</a>y</body></html>", "xy" },
    };
    for (const auto& [markup, shown] : cases)
    {
        auto html = show(markup);
        EXPECT_EQ(html->attributedText.getText(), shown) << markup;
        EXPECT_EQ(attributeAt(html->attributedText, 0)->colour, baseColour) << markup;
    }
}

TEST_F(Html, InvalidMarkupKeepsWhatIsShown)
{
    auto html = show("<html><body>old <a href=\"https://example.com/\">link</a></body></html>");
    ASSERT_EQ(html->linkButtons.size(), 1);
    // One view takes all three in turn, so a refused value must leave text, link areas and layout
    // as they were, not merely the text.
    for (const auto* invalid : { "<b>unclosed", "plain text", "" })
    {
        html->setProperty("value", invalid);
        EXPECT_EQ(html->attributedText.getText(), "old link") << invalid;
        EXPECT_EQ(html->linkButtons.size(), 1) << invalid;
        EXPECT_EQ(html->textLayout.getNumLines(), 1) << invalid;
    }
}

// Markup from the store with elements nested beyond the bound (30,000 tags overflowed the parser's stack; 25 KB
// of nested bold froze the window) or longer than the bound is refused like markup that does not parse.
TEST_F(Html, MarkupBeyondTheDepthOrSizeBoundKeepsWhatIsShown)
{
    // The html element is a level of its own: depth maxMarkupDepth - 1 makes exactly
    // maxMarkupDepth levels, and depth maxMarkupDepth is one too many.
    const auto nested = [](const juce::String& open, const juce::String& close, int depth) {
        juce::String text;
        for (int i = 0; i < depth; ++i)
            text << open;
        for (int i = 0; i < depth; ++i)
            text << close;
        return "<html>" + text + "</html>";
    };
    // Each "<b>a" is 4 characters, so the loop stops at 6,250 open tags, and dividing the length
    // by 4 gives the same number of closing tags.
    juce::String bold;
    for (int i = 0; bold.length() < 25000; ++i)
        bold << "<b>a";
    juce::String boldClosed = bold;
    for (int i = 0; i < bold.length() / 4; ++i)
        boldClosed << "</b>";
    // The repeated piece is 9 bytes. The division loses at most 8 bytes and the html tags add 13,
    // so the whole ends up over the bound whatever its value.
    const juce::String flat =
        "<html>" + juce::String::repeatedString("<b>x</b>y", static_cast<int>(SVGHtml::maxMarkupBytes / 9)) + "</html>";
    // Tags where the parser sees no element do not count.
    const juce::String hiding =
        "<html>" + juce::String::repeatedString("<!-- <b> --><![CDATA[<b>]]><i a=\"<b>\"/>", 100)
        + nested("<b>", "</b>", SVGHtml::maxMarkupDepth - 2).fromFirstOccurrenceOf("<html>", false, false);
    struct Case
    {
        const char* name;
        juce::String markup;
        bool shown;
    };
    // In the last case each of the 100 repetitions hides three b tags that are never closed, so
    // counting them would add 300 levels. The real nesting is html plus maxMarkupDepth - 2, within
    // the bound. There, fromFirstOccurrenceOf drops the inner opening html tag, and the closing
    // one that remains ends the outer element.
    const Case cases[] = {
        { "30,000 nested tags", nested("<i>", "</i>", 30000), false },
        { "25 KB of nested bold, closed", boldClosed, false },
        { "25 KB of nested bold, unclosed", "<html>" + bold + "</html>", false },
        { "over the size bound", flat, false },
        // Measured as given: the line ends normalising drops would bring it under the bound, after seconds.
        { "over the size bound until normalised",
          "<html>x" + juce::String::repeatedString("\n", static_cast<int>(SVGHtml::maxMarkupBytes)) + "</html>",
          false },
        { "nesting one past the bound", nested("<b>", "</b>", SVGHtml::maxMarkupDepth), false },
        { "nesting at the bound", nested("<b>", "</b>", SVGHtml::maxMarkupDepth - 1), true },
        { "tags in comments, CDATA and attribute values", hiding, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto html = show("<html><body>old text</body></html>");
        html->setProperty("value", c.markup);
        // The nested markup has no characters of its own to show, so acceptance is seen by the old
        // text going, not by a particular new text.
        if (c.shown)
            EXPECT_NE(html->attributedText.getText(), "old text");
        else
            EXPECT_EQ(html->attributedText.getText(), "old text");
    }

    // Store texts are wrapped before they are shown: one beyond the bound is not copied into a bigger one.
    const auto atBound = juce::String::repeatedString("x", static_cast<int>(SVGHtml::maxMarkupBytes));
    // The bound is applied to the fragment alone, before the html tags are added. One byte more
    // gives an empty string, which a view refuses like other markup that does not parse.
    EXPECT_EQ(SVGHtml::wrapFragment(atBound), "<html>" + atBound + "</html>");
    EXPECT_EQ(SVGHtml::wrapFragment(atBound + "x"), "");
    auto html = show("<html><body>old text</body></html>");
    // 4 << 20 pieces of 8 bytes make a fragment of 32 MiB.
    html->setProperty("value", SVGHtml::wrapFragment(juce::String::repeatedString("<b>x</b>", 4 << 20)));
    EXPECT_EQ(html->attributedText.getText(), "old text");
}

// Store markup with a document type: an entity that names itself overflowed the parser's stack (50 bytes of
// release notes crashed every start), one holding deep nesting got past the depth bound, an external subset
// names a file to read whole. An instruction followed by text kept the parser busy for ever.
TEST_F(Html, DeclarationsEntitiesAndInstructionsKeepWhatIsShown)
{
    // Even a document type that declares nothing is refused, and so is a bare ampersand, which
    // begins no valid reference.
    const juce::String refused[] = {
        "<!DOCTYPE d [<!ENTITY a \"x&a;\">]><html>&a;</html>",
        "<!DOCTYPE d [<!ENTITY a \"" + juce::String::repeatedString("<b>", 30000) + "\">]><html>&a;</html>",
        "<!DOCTYPE d SYSTEM \"/dev/zero\"><html>&x;</html>",
        "<!DOCTYPE html><html><body>new</body></html>",
        "<html><body><?pi?>new</body></html>",
        "<html><body>Drums & Bass</body></html>",
    };
    auto html = show("<html><body>old <a href=\"https://example.com/\">link</a></body></html>");
    for (const auto& markup : refused)
    {
        SCOPED_TRACE(markup.substring(0, 60));
        html->setProperty("value", markup);
        EXPECT_EQ(html->attributedText.getText(), "old link");
        EXPECT_EQ(html->linkButtons.size(), 1);
    }
    // The same view still takes good markup after six refusals. Predefined and numeric references
    // need no declaration and are resolved: character 33 is the exclamation mark.
    html->setProperty("value", "<html><body>Drums &amp; Bass&#33;</body></html>");
    EXPECT_EQ(html->attributedText.getText(), "Drums & Bass!");
}

TEST_F(Html, HeadingsTakeTheLayerStyleElseTheFirstStyleSheetRule)
{
    auto withHeadingLayer = parseElement(
        "<g id=\"about::genre:Html\"><g id=\"text\"><text x=\"0\" y=\"14\" font-family=\"DejaVu Sans\" "
        "font-size=\"14\" "
        "fill=\"#ff0000\">T</text></g><g id=\"h2\"><text x=\"0\" y=\"20\" font-family=\"DejaVu Sans\" font-size=\"20\" "
        "fill=\"#00ff00\">H</text></g></g>");
    // Both h2 rules match, and the first gives 2 x 14 = 28 where the second would give 70. The h3
    // has no layer in either case, so its 30 px come from the style sheet both times.
    const auto sheet = juce::String("<html><head><style>h2 {font-size:2em} h2 {font-size:5em} h3 {font-size: 30px}"
                                    "</style></head><body><h2>T</h2><h3>U</h3></body></html>");
    struct Case
    {
        const char* name;
        const juce::XmlElement* placing;
        float h2Height;
        juce::Colour h2Colour;
    };
    const Case cases[] = {
        { "style sheet, first rule wins", textLayer.get(), 28.0f, baseColour },
        { "heading layer wins", withHeadingLayer.get(), heightOfPoints(20.0f), juce::Colour(0xff00ff00) },
    };
    for (const auto& c : cases)
    {
        auto html = make(c.placing);
        // Set before the markup so that em sizes multiply a round 14; the layer's own font height
        // is the converted point size.
        html->baseFont.setHeight(14.0f);
        html->setProperty("value", sheet);
        const auto& text = html->attributedText;
        // T is character 2 and U is character 6, the indices used below.
        ASSERT_EQ(text.getText(), "\n\nT\r\n\nU\r") << c.name;
        const auto* h2 = attributeAt(text, 2);
        EXPECT_NEAR(h2->font.getHeight(), c.h2Height, 0.01f) << c.name;
        EXPECT_TRUE(h2->font.isBold()) << c.name;
        EXPECT_EQ(h2->colour, c.h2Colour) << c.name;
        EXPECT_NEAR(attributeAt(text, 6)->font.getHeight(), 30.0f, 0.01f) << c.name;
    }
}

TEST_F(Html, AlignmentWordsSetTheJustificationAtTheNextText)
{
    struct Case
    {
        const char* hAlign;
        const char* vAlign;
        int flags;
    };
    // The flags are JUCE's bits: left 1, right 2, horizontally centred 4, top 8, bottom 16,
    // vertically centred 32. So "centre" with "top" is 4 + 32 + 8 = 44, and "Bottom" is not
    // recognised and falls back to top: 2 + 8 = 10.
    const Case cases[] = {
        { "centre", "top", 44 }, // centred also centres vertically, whatever the vertical flag
        { "right", "bottom", 18 },
        { "left", "middle", 33 },
        { "flushright", "Bottom", 10 }, // containment, case-sensitive
        { "", "", 9 },
    };
    for (const auto& c : cases)
    {
        auto html = make();
        html->setProperty("hAlign", c.hAlign);
        html->setProperty("vAlign", c.vAlign);
        html->setProperty("value", "<html>x</html>");
        EXPECT_EQ(html->attributedText.getJustification().getFlags(), c.flags) << c.hAlign << " " << c.vAlign;
    }
}

TEST_F(Html, ALinkGetsOneInvisibleAreaOverItsText)
{
    auto html = show("<html><body>see <a HREF=\"https://example.com/terms\">terms</a> now</body></html>");
    ASSERT_EQ(html->linkTargets.size(), 1);
    EXPECT_EQ(html->linkTargets[0].toString(false), "https://example.com/terms");
    ASSERT_EQ(html->linkButtons.size(), 1);

    // The area has to be visible to JUCE to receive clicks. It goes unseen because it has no
    // caption, and the view draws the text itself.
    auto* area = html->linkButtons[0];
    EXPECT_EQ(area->getParentComponent(), html.get());
    EXPECT_TRUE(area->isVisible());
    EXPECT_EQ(area->getButtonText(), "");
    EXPECT_EQ(area->getTooltip(), "Open web browser to https://example.com/terms");
    const auto see = html->baseFont.getStringWidthFloat("see");
    EXPECT_GT(area->getX(), static_cast<int>(see));
    EXPECT_NEAR(area->getWidth(), html->baseFont.getStringWidthFloat("terms"), 2.0f);
    EXPECT_TRUE(attributeAt(html->attributedText, 4)->font.isUnderlined());
}

TEST_F(Html, ALinkThatWrapsGetsAnAreaOnEachLine)
{
    auto html = show("<html><body>go <a href=\"https://example.com/x\">one two three four five</a></body></html>", 90);
    // How many lines there are depends on the font's metrics, so only a minimum is asked for.
    ASSERT_GE(html->linkButtons.size(), 2);
    for (const auto* area : html->linkButtons)
        EXPECT_EQ(area->getURL().toString(false), "https://example.com/x");
    EXPECT_LT(html->linkButtons[0]->getY(), html->linkButtons[1]->getY());
}

TEST_F(Html, ALinkInItsOwnColourIsClickableAndLeavesTheNextLinksTheirTargets)
{
    auto html = show("<html><body><a href=\"https://a.example/\" color=\"#00ff00\">first</a> and "
                     "<a href=\"https://b.example/\">second</a></body></html>");
    // This link does not have the marker colour, so its area cannot depend on that colour, and a
    // missed link would shift the second one's target.
    EXPECT_EQ(attributeAt(html->attributedText, 0)->colour, juce::Colour(0xff00ff00));
    ASSERT_EQ(html->linkButtons.size(), 2);
    EXPECT_EQ(html->linkButtons[0]->getURL().toString(false), "https://a.example/");
    EXPECT_EQ(html->linkButtons[1]->getURL().toString(false), "https://b.example/");
    EXPECT_LT(html->linkButtons[0]->getRight(), html->linkButtons[1]->getX());
}

TEST_F(Html, OnlyWebAndMailLinksAreLinksOtherTargetsShowAsPlainText)
{
    for (const auto* target : { "javascript:alert(1)", "file:///etc/passwd", "\";id;\"", "$(touch x)", "/bin/sh" })
    {
        // Single quotes around the attribute let the targets with double quotes through the parser
        // unchanged.
        auto html = show(juce::String("<html><body><a href='") + target + "'>t</a></body></html>");
        EXPECT_EQ(html->attributedText.getText(), "t") << target;
        EXPECT_EQ(attributeAt(html->attributedText, 0)->colour, baseColour) << target;
        EXPECT_TRUE(html->linkTargets.isEmpty()) << target;
        EXPECT_TRUE(html->linkButtons.isEmpty()) << target;
    }
    for (const auto* target : { "http://example.com/", "HTTPS://example.com/", "mailto:someone@example.com" })
        EXPECT_EQ(show(juce::String("<html><a href='") + target + "'>t</a></html>")->linkButtons.size(), 1) << target;
}

TEST_F(Html, ResizingFollowsTheLaidOutText)
{
    auto html = make();
    // The padding is a flat array of edge name and amount. The fitted view gives up its 400 x 200
    // for the text's size, cut to whole pixels, plus 25 at the bottom.
    html->setProperty("resizePadding", Orvane::Testing::array({ "bottom", 25 }));
    html->setProperty("resizeToFitContent", true);
    html->setProperty("value", "<html><body>a <a href=\"https://example.com/\">link</a></body></html>");
    const auto& layout = html->textLayout;
    EXPECT_EQ(html->bottomPadding, 25);
    EXPECT_EQ(html->getBounds(), juce::Rectangle<int>(0, 0, static_cast<int>(layout.getWidth()),
                                                      static_cast<int>(layout.getHeight()) + 25));
}

TEST_F(Html, AnInformationPanelShowsItsText)
{
    auto placing = placingWithTextLayer("info::genre:Html::infoPanel:true");
    auto html = make(placing.get());
    // No value has been set by the test: the id alone makes the view fill in the property.
    EXPECT_TRUE(html->SVGClass::properties["value"].toString().startsWith("This is an information panel. As you"));
}

// A stand-in for "xdg-open" first in PATH that writes its argument count and arguments to a file.
struct BrowserStub
{
    BrowserStub()
    {
        const auto bin = folder / "bin";
        // The script writes to a temporary name and renames it when done, so whoever sees the
        // record sees it complete. Quoting "$@" keeps an argument with spaces whole, on one line
        // of the record.
        testsupport::writeFile(bin / "xdg-open",
                               "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '"
                                   + (folder / "args.tmp").string() + "'\nmv '" + (folder / "args.tmp").string() + "' '"
                                   + record().string() + "'\n");
        std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        // The old PATH stays behind the stub's folder because the script itself needs mv.
        environment.set("PATH", bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
    }

    std::filesystem::path record() const { return folder / "args"; }

    // The stub's arguments once it has run (the count first); empty when it did not run within five seconds.
    juce::StringArray waitForArguments() const
    {
        // 100 turns of 50 ms make the five seconds. The message loop has to run meanwhile, since
        // triggerClick only posts a message.
        for (int i = 0; i < 100 && !std::filesystem::exists(record()); ++i)
            Orvane::Testing::runMessageLoopFor(50);
        // Without the trim, the final newline would add an empty last entry and the comparisons
        // would fail.
        return juce::StringArray::fromLines(juce::String(testsupport::readFile(record())).trimEnd());
    }

    testsupport::TempFolder folder;
    testsupport::ScopedEnvironment environment;
};

TEST_F(Html, AClickedLinkReachesTheBrowserAsOneArgumentAndIsNeverRunByAShell)
{
    // Each string would make a shell run touch, by command substitution or by ending a quoted
    // argument early. MARK becomes a path in this round's own folder, so a file there proves that
    // a shell read the link.
    for (const auto* attack : { "$(touch MARK)", "\";touch MARK;\"", "`touch MARK`", "x' ; touch MARK ; '" })
    {
        BrowserStub stub;
        const auto marker = (stub.folder / "marker").string();
        const auto url = "http://example.invalid/" + juce::String(attack).replace("MARK", marker);
        auto html = make();
        // Building the element in code lets the XML writer escape the quotes in the link.
        auto markup = std::make_unique<juce::XmlElement>("html");
        markup->createNewChildElement("a")->setAttribute("href", url);
        markup->getChildByName("a")->addTextElement("go");
        html->setProperty("value", markup->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader()));
        ASSERT_EQ(html->linkButtons.size(), 1) << attack;

        html->linkButtons[0]->triggerClick();
        EXPECT_EQ(stub.waitForArguments(), juce::StringArray("1", url)) << attack;
        EXPECT_FALSE(std::filesystem::exists(marker)) << attack;
    }
}

TEST(LinkOpener, RefusesEverythingButWebAndMailLinks)
{
    BrowserStub stub;
    for (const auto* target : { "\";id;\"", "file:///etc/passwd", "javascript:x", "-h", "xdg-open", "" })
        EXPECT_FALSE(Orvane::openLinkInBrowser(target)) << target;

    // An ASSERT, so that a refusal ends the test at once instead of after five seconds of waiting.
    ASSERT_TRUE(Orvane::openLinkInBrowser("mailto:someone@example.com"));
    EXPECT_EQ(stub.waitForArguments(), juce::StringArray("1", "mailto:someone@example.com"));
}
} // namespace
