#pragma once

#include "orvane/svg/SVGControl.h"
#include "orvane/widgets/ResizeToFitContent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace Orvane
{
// Shows a small subset of HTML held in "value": "b", "i", "u", "font" (size, color, face), "p" and "br" line
// breaks, headings "h1" to "h4" styled by the placing element's layers of those names or by a "style" sheet in
// "head", and "a" links. The markup is read as XML and laid out as attributed text; each link gets an invisible
// clickable area over its text. Only http, https and mailto links become links; other targets show as plain
// text. Plain text takes its font and colour from the placing element's "text" layer.
class SVGHtml : public SVGControl, public juce::Component, public ResizeToFitContent<SVGHtml>
{
public:
    static constexpr const char* classKeyword = "Html";

    // The font and colour of a heading or a style-sheet selector.
    struct HeadingStyle
    {
        juce::Font font;
        juce::Colour colour;
    };

    // One stretch of the converted text in one font and colour.
    struct TextRun
    {
        juce::String text;
        juce::Font font;
        juce::Colour colour;
    };

    SVGHtml(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
            const juce::XmlElement* placingElement);
    ~SVGHtml() override;

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void enablementChanged() override;
    // The laid-out text's size when there is text; else the widget's own size when it has no children; else
    // the children's extent.
    std::pair<int, int> getContentExtent() override;

    // Removes line ends and tabs, and turns "<p>", "<br>" and "<br/>" into empty elements (ignoring case), so
    // that they only break lines and the markup stays well-formed.
    static void normaliseMarkup(juce::String& text);
    // Markup from outside as one document. Store texts are mostly fragments ("<h2>Title</h2>Text<p>..."), of
    // which only the first element would be read: they get an "html" root. A whole "html" document keeps its
    // own, which as the only child of another root would show all its text in one style. Markup beyond
    // maxMarkupBytes gives empty text, which does not parse either.
    static juce::String wrapFragment(const juce::String& markup);
    // The bounds within which markup is parsed (UTF-8 bytes, elements open at once); anything beyond, and
    // markup with declarations or entities, is treated as markup that does not parse. The size is checked
    // first, on the markup as given.
    static constexpr std::size_t maxMarkupBytes = 256 * 1024;
    static constexpr int maxMarkupDepth = 64;
    static bool isBeyondMarkupSize(const juce::String& markup);
    juce::AttributedString convertElements(const juce::XmlElement& parent, juce::Font font, juce::Colour colour);
    void createLinkButtons();
    void parseStyleSheet(const juce::String& styleSheet);

    juce::Font baseFont;
    juce::Colour baseColour;
    juce::Colour linkColour;
    juce::AttributedString attributedText;
    juce::Array<juce::URL> linkTargets;
    // The colour each entry of linkTargets is drawn in, by which its runs are found in the layout.
    juce::Array<juce::Colour> linkColours;
    juce::HashMap<juce::String, HeadingStyle> headingStyles{ 101 };
    juce::TextLayout textLayout;
    juce::OwnedArray<juce::HyperlinkButton> linkButtons;
    int horizontalFlags = juce::Justification::left;
    int verticalFlags = juce::Justification::top;
    int underlineGap = 0;

private:
    // One run of a link's glyphs on one line, in the widget's coordinates.
    struct LinkRun
    {
        juce::Rectangle<int> box;
        int link = 0; // index into linkTargets
    };

    void rebuildText();
    void collectRuns(const juce::XmlElement& parent, const juce::Font& font, juce::Colour colour,
                     std::vector<TextRun>& runs);
    juce::Array<LinkRun> findLinkRuns() const;
};
} // namespace Orvane
