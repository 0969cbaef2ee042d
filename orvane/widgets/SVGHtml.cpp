/*
 * Turns a string of simple markup into laid-out text with clickable links. A new value is
 * size-checked, normalised and parsed, then walked into runs of one font and colour, joined into
 * one attributed string and laid out; link areas are placed last, from the finished layout. A link
 * is found again in the layout only by its colour, so linkTargets and linkColours must keep the
 * same order and length. Markup that is refused or does not parse leaves the shown text as it was.
 * Fonts, colours and alignment must be set before the text is built, because the build copies them
 * in.
 */
#include "orvane/widgets/SVGHtml.h"

#include "orvane/foundation/BoundedXml.h"
#include "orvane/svg/SVGDocument.h"
#include "orvane/svg/SVGManager.h"
#include "orvane/svg/SVGNames.h"
#include "orvane/widgets/FindDrawableText.h"
#include "orvane/widgets/LinkOpener.h"

#include <vector>

namespace Orvane
{
namespace
{
namespace Html = SVGNames::Html;
namespace Label = SVGNames::Label;

const juce::String infoPanelText("This is an information panel. As you rollover widgets with your mouse, information "
                                 "related to their usage will show up here.");
const juce::String textLayer("text");
const juce::String headingTags[] = { Html::h1, Html::h2, Html::h3, Html::h4 };

// The invisible area over a link's text. It opens the link itself, without JUCE's browser launch (which hands
// the address to a shell).
class LinkArea : public juce::HyperlinkButton
{
public:
    // The button text is empty, so the button draws nothing over the text that the widget paints.
    explicit LinkArea(const juce::URL& target) : juce::HyperlinkButton({}, target) {}

protected:
    void clicked() override { openLinkInBrowser(getURL().toString(true)); }
};

bool isHeading(const juce::String& tag)
{
    for (const auto& heading : headingTags)
        if (tag == heading)
            return true;
    return false;
}

// The runs from..to joined into one attributed string. The framework's append looks at every range already
// held, so the halves are joined pairwise: each run is looked at once per level, not once per later run.
juce::AttributedString joinRuns(const std::vector<SVGHtml::TextRun>& runs, std::size_t from, std::size_t to)
{
    // The range is half open: "to" is not included, and an empty range gives an empty string. Five
    // runs split into 0..2 and 2..5, then each half splits again until one run is left.
    juce::AttributedString joined;
    if (to - from == 1)
    {
        joined.append(runs[from].text, runs[from].font, runs[from].colour);
        return joined;
    }
    if (to > from)
    {
        const auto middle = from + (to - from) / 2;
        joined = joinRuns(runs, from, middle);
        joined.append(joinRuns(runs, middle, to));
    }
    return joined;
}

// The "font" element's size attribute as a height: a cubic fit of the browser's seven font sizes.
float fontSizeToHeight(float s) { return 0.306f * s * s * s - 2.5f * s * s + 8.91f * s + 3.14f; }
} // namespace

SVGHtml::SVGHtml(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
                 const juce::XmlElement* placingElement)
    : SVGControl(manager),
      ResizeToFitContent<SVGHtml>(this)
{
    initialise(*this, manager, templateDocument, placingElement);
    // Set without notifying this object, so its own handler does not run for it before the fonts
    // and colours below have been read.
    SVGClass::properties.setPropertyExcludingListener(this, SVGNames::ObjectBase::click,
                                                      juce::Array<juce::var>{ false, true }, nullptr);

    if (varToBool(SVGClass::properties[Label::infoPanel]))
        SVGClass::properties.setProperty(Label::value, infoPanelText, nullptr);

    if (placingElement != nullptr)
    {
        if (const auto layer = manager.createLayerDrawable(*placingElement, textLayer))
        {
            if (const auto* text = findDrawableText(*layer))
            {
                baseFont = text->getFont();
                baseColour = text->getColour();
                // Almost the same colour as the text, but not equal to it: findLinkRuns() tells
                // links from plain text by comparing colours, so with an opaque base colour this
                // small difference in alpha is what sets them apart.
                linkColour = baseColour.withAlpha(0.99f);
            }
        }
        for (const auto& heading : headingTags)
            if (const auto layer = manager.createLayerDrawable(*placingElement, heading))
                if (const auto* text = findDrawableText(*layer))
                    headingStyles.set(heading, { text->getFont(), text->getColour() });
    }

    valueTreePropertyChanged(SVGClass::properties, {});
    createHitArea(templateDocument);
}

SVGHtml::~SVGHtml() { linkButtons.clear(); }

void SVGHtml::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree != SVGClass::properties)
        return;
    const auto& values = SVGClass::properties;

    // The alignment and kerning steps stay above the value step, because rebuildText() puts them
    // into the new text. With the value first, a call that covers several properties would build
    // the text with the old settings.
    if (isProperty(Label::hAlign, property))
    {
        const auto text = values[Label::hAlign].toString();
        horizontalFlags = text.contains(Label::centre)  ? juce::Justification::centred
                          : text.contains(Label::right) ? juce::Justification::right
                                                        : juce::Justification::left;
    }
    if (isProperty(Label::vAlign, property))
    {
        const auto text = values[Label::vAlign].toString();
        verticalFlags = text.contains(Label::middle)   ? juce::Justification::verticallyCentred
                        : text.contains(Label::bottom) ? juce::Justification::bottom
                                                       : juce::Justification::top;
    }
    if (isContentFitProperty(property))
        refreshContentFit();
    if (isProperty(Label::kerning, property))
        baseFont = baseFont.withExtraKerningFactor(static_cast<float>(values[Label::kerning]));
    if (isProperty(Label::underlineGap, property))
        underlineGap = static_cast<int>(values[Label::underlineGap]);
    if (isProperty(Label::value, property))
        rebuildText();

    applyProperty(*this, property, true);
}

void SVGHtml::rebuildText()
{
    auto text = SVGClass::properties[Label::value].toString();
    // Refused before anything is copied: normalising megabytes takes seconds on the message thread.
    if (isBeyondMarkupSize(text))
        return;
    normaliseMarkup(text);
    // The markup may come from the store: read within bounds, without declarations or entities.
    const auto document = BoundedXml::parse(text, { maxMarkupBytes, maxMarkupDepth });
    if (document == nullptr)
        return; // refused or not well-formed: what is shown stays

    // Both lists are filled again by convertElements(), which only appends. They are cleared only
    // once the markup has parsed, so refused markup leaves the links in step with the text still
    // shown.
    linkTargets.clear();
    linkColours.clear();
    attributedText = convertElements(*document, baseFont, baseColour);
    attributedText.setJustification(horizontalFlags | verticalFlags);
    if (SVGClass::properties.hasProperty(Label::leading))
        attributedText.setLineSpacing(static_cast<float>(SVGClass::properties[Label::leading]));
    textLayout.createLayout(attributedText, static_cast<float>(getWidth()));

    createLinkButtons();
    resized();
    refreshContentFit();
    repaint();
}

void SVGHtml::normaliseMarkup(juce::String& text)
{
    // The order matters. Closing tags are removed first, or the ones added here would be removed
    // again. The self-closing form comes last, or the opening tag made from it would be given a
    // second closing tag.
    text = text.removeCharacters("\r\n\t")
               .replace(Html::pCloseTag, {}, true)
               .replace(Html::pOpenTag, Html::pOpenTag + Html::pCloseTag, true)
               .replace(Html::brCloseTag, {}, true)
               .replace(Html::brOpenTag, Html::brOpenTag + Html::brCloseTag, true)
               .replace(Html::brSelfClosingTag, Html::brOpenTag + Html::brCloseTag, true);
}

// Counts bytes, not characters, so an accented letter such as é counts as two; markup of exactly
// 262144 bytes still passes.
bool SVGHtml::isBeyondMarkupSize(const juce::String& markup) { return markup.getNumBytesAsUTF8() > maxMarkupBytes; }

juce::String SVGHtml::wrapFragment(const juce::String& markup)
{
    // Markup that would be refused anyway is not copied (it may be megabytes): nothing reads as refused too.
    if (isBeyondMarkupSize(markup))
        return {};
    if (markup.trimStart().startsWithIgnoreCase("<html"))
        return markup;
    return "<html>" + markup + "</html>";
}

juce::AttributedString SVGHtml::convertElements(const juce::XmlElement& parent, juce::Font font, juce::Colour colour)
{
    std::vector<TextRun> runs;
    collectRuns(parent, font, colour, runs);
    return joinRuns(runs, 0, runs.size());
}

void SVGHtml::collectRuns(const juce::XmlElement& parent, const juce::Font& font, juce::Colour colour,
                          std::vector<TextRun>& runs)
{
    // Neighbouring runs in one font and colour become one, as the attributed string would merge them.
    const auto add = [&runs](const juce::String& text, const juce::Font& runFont, juce::Colour runColour) {
        if (!runs.empty() && runs.back().font == runFont && runs.back().colour == runColour)
            runs.back().text += text;
        else
            runs.push_back({ text, runFont, runColour });
    };
    // Plain text is a nameless child element without children, so it counts as whole and is added
    // in the style inherited from its parents. For a bold element holding "a" and an italic "b",
    // there are two children: "a" is added in bold and "b" in bold italic.
    for (const auto* node : parent.getChildIterator())
    {
        const auto& tag = node->getTagName();
        // A node with children of its own is converted child by child: its whole text is not needed.
        const bool whole = node->getNumChildElements() < 2;
        auto text = whole || tag == Html::a ? node->getAllSubText() : juce::String();
        auto nodeFont = font;
        auto nodeColour = colour;

        if (tag == Html::a)
        {
            auto target = node->getStringAttribute(Html::href);
            if (target.isEmpty())
                target = node->getStringAttribute(Html::href.toUpperCase());
            if (target.isEmpty())
                continue; // a link without a target shows nothing
            if (!isOpenableLink(target))
            {
                add(text, nodeFont, nodeColour);
                continue;
            }
            const auto ownColour = node->getStringAttribute(Html::color);
            const auto shownColour = ownColour.isNotEmpty() ? manager->parseColour(ownColour) : linkColour;
            linkTargets.add(juce::URL(target));
            linkColours.add(shownColour);
            // The present style flags are kept and underlining is added; the underline flag alone
            // would drop bold and italic.
            add(text, nodeFont.withStyle(nodeFont.getStyleFlags() | juce::Font::underlined), shownColour);
            continue;
        }
        if (tag == Html::head)
        {
            // A sheet takes effect from here on in the walk, so a heading placed before it in the
            // document is not styled by it.
            if (const auto* style = node->getChildByName(Html::style))
                parseStyleSheet(style->getAllSubText());
            continue;
        }

        if (tag == Html::b)
            nodeFont.setBold(true);
        else if (tag == Html::i)
            nodeFont.setItalic(true);
        else if (tag == Html::u)
            nodeFont.setUnderline(true);
        else if (tag == Html::font)
        {
            for (int i = 0; i < node->getNumAttributes(); ++i)
            {
                const auto name = node->getAttributeName(i);
                const auto value = node->getAttributeValue(i);
                // Size 3 gives 8.262 - 22.5 + 26.73 + 3.14, about 15.6. A value that is not a
                // number reads as 0 and gives 3.14.
                if (name == Html::size)
                    nodeFont.setHeight(fontSizeToHeight(value.getFloatValue()));
                else if (name == Html::color)
                    nodeColour = manager->parseColour(value);
                else if (name == Html::face)
                    nodeFont.setTypefaceName(value);
            }
        }
        else if (tag == Html::br || tag == Html::p)
            text = "\n" + text;
        else if (isHeading(tag))
        {
            text = "\n\n" + text + "\r";
            if (headingStyles.contains(tag))
            {
                // The stored font replaces the inherited one, so italics or a size set around the
                // heading do not reach it.
                const auto style = headingStyles[tag];
                nodeFont = style.font.boldened();
                nodeColour = style.colour;
            }
        }

        // Mixed content keeps each part's formatting; a single child shows the whole text in this node's.
        if (whole)
            add(text, nodeFont, nodeColour);
        else
            collectRuns(*node, nodeFont, nodeColour, runs);
    }
}

void SVGHtml::parseStyleSheet(const juce::String& styleSheet)
{
    juce::StringArray rules;
    rules.addTokens(styleSheet, "}", "\"");
    for (auto rule : rules)
    {
        // The split took the closing brace away, so it is put back before the body is cut out from
        // between the braces. A piece after the last rule has no opening brace and is skipped.
        rule << "}";
        if (!rule.containsChar('{'))
            continue;
        const auto selector = rule.upToFirstOccurrenceOf("{", false, false).removeCharacters(" ");
        if (headingStyles.contains(selector))
            continue; // the layers of the layout, and the first rule for a selector, win

        // Each rule starts from the base font, so with a base height of 16 a size of 1.5em gives
        // 24. Pixel sizes are taken as heights directly, and other units leave the height as it
        // is.
        auto font = baseFont;
        juce::StringArray declarations;
        declarations.addTokens(rule.fromFirstOccurrenceOf("{", false, false).upToLastOccurrenceOf("}", false, false),
                               ";", "\"");
        for (const auto& declaration : declarations)
        {
            juce::StringArray parts;
            parts.addTokens(declaration, ":", "\"");
            const int name = parts.indexOf(Html::fontSize);
            if (name < 0 || name + 1 >= parts.size())
                continue;
            const auto& value = parts[name + 1];
            if (value.endsWith(Html::px))
                font.setHeight(value.dropLastCharacters(2).getFloatValue());
            else if (value.endsWith(Html::em))
                font.setHeight(value.dropLastCharacters(2).getFloatValue() * font.getHeight());
        }
        // Stored even when the rule set no size: the heading then appears in the base font, in
        // bold, and in the base colour.
        headingStyles.set(selector, { font, baseColour });
    }
}

juce::Array<SVGHtml::LinkRun> SVGHtml::findLinkRuns() const
{
    juce::Array<LinkRun> runs;
    const int flags = horizontalFlags | verticalFlags;
    // The space left over around the text block decides its offset, which has to agree with where
    // paint() draws the layout. In a widget 200 wide, text 120 wide leaves 80: blockX is 40 when
    // centred and 80 when right-aligned.
    const float widthLeft = static_cast<float>(getWidth()) - textLayout.getWidth();
    const float heightLeft = static_cast<float>(getHeight()) - textLayout.getHeight();
    const float blockX = (flags & juce::Justification::horizontallyCentred) != 0 ? widthLeft * 0.5f
                         : (flags & juce::Justification::right) != 0             ? widthLeft
                                                                                 : 0.0f;
    const float blockY = (flags & juce::Justification::verticallyCentred) != 0 ? heightLeft * 0.5f
                         : (flags & juce::Justification::bottom) != 0          ? heightLeft
                                                                               : 0.0f;

    // Runs take the links in text order; a link's colour finds its runs, and a link that ends a line and goes on
    // at the start of the next has one run on each.
    int nextLink = 0;
    int continuing = -1;
    for (int i = 0; i < textLayout.getNumLines(); ++i)
    {
        const auto& line = textLayout.getLine(i);
        for (int r = 0; r < line.runs.size(); ++r)
        {
            const auto& run = *line.runs.getUnchecked(r);
            int link = continuing;
            continuing = -1;
            if (link < 0)
            {
                // The search starts after the last link found, so two links in one colour stay
                // apart: the first matching run takes link 0, the next one link 1. A run that
                // matches none is ordinary text.
                for (int j = nextLink; j < linkColours.size() && link < 0; ++j)
                    if (run.colour == linkColours.getReference(j))
                        link = j;
                if (link < 0)
                    continue;
                nextLink = link + 1;
            }

            const float fontHeight = run.font.getHeight();
            juce::Rectangle<int> box;
            for (const auto& glyph : run.glyphs)
            {
                // The anchor lies on the baseline, so the box reaches up from there by the font
                // height, moved down by one pixel: baseline 20 and height 16 give a box from 5 to
                // 21.
                const juce::Rectangle<int> glyphBox(
                    juce::roundToInt(glyph.anchor.x + line.lineOrigin.x + blockX),
                    juce::roundToInt(glyph.anchor.y + line.lineOrigin.y + blockY - fontHeight + 1.0f),
                    juce::roundToInt(glyph.width), juce::roundToInt(fontHeight));
                if (glyphBox.getWidth() != 0 && glyphBox.getHeight() != 0)
                    box = box.getUnion(glyphBox);
            }
            runs.add({ box, link });

            const bool lastOfLine = r == line.runs.size() - 1;
            if (lastOfLine && i + 1 < textLayout.getNumLines())
            {
                const auto& next = textLayout.getLine(i + 1);
                // The same colour at the start of the next line is read as the same link going on,
                // so a link broken over two lines gets two boxes with one index.
                if (!next.runs.isEmpty() && next.runs.getFirst()->colour == linkColours.getReference(link))
                    continuing = link;
            }
        }
    }
    return runs;
}

void SVGHtml::createLinkButtons()
{
    for (auto* button : linkButtons)
        removeChildComponent(button);
    linkButtons.clear();

    // One button is made per run, not per link. Its place in linkButtons is the run's place in
    // findLinkRuns(), which resized() relies on.
    for (const auto& run : findLinkRuns())
    {
        const auto& target = linkTargets.getReference(run.link);
        auto* button = linkButtons.add(new LinkArea(target));
        button->setBounds(run.box);
        button->setTooltip("Open web browser to " + target.toString(false));
        addAndMakeVisible(button);
    }
}

void SVGHtml::resized()
{
    const auto runs = findLinkRuns();
    for (int i = 0; i < juce::jmin(runs.size(), linkButtons.size()); ++i)
        linkButtons.getUnchecked(i)->setBounds(runs.getReference(i).box);
}

void SVGHtml::paint(juce::Graphics& g)
{
    textLayout.draw(g, getLocalBounds().toFloat());
    g.setColour(linkColour);
    // Each button covers one stretch on one line, so a wrapped link gets a line under each part.
    // The gap is counted from the bottom of the area.
    for (const auto* button : linkButtons)
    {
        const auto y = static_cast<float>(button->getBottom() + underlineGap);
        g.drawLine(static_cast<float>(button->getX()), y, static_cast<float>(button->getRight()), y, 1.0f);
    }
}

void SVGHtml::enablementChanged() { updateDisabledAlpha(*this); }

std::pair<int, int> SVGHtml::getContentExtent()
{
    // Checked before the children, because link areas are children too and the text's size has to
    // win over theirs.
    if (textLayout.getNumLines() > 0)
        return { static_cast<int>(textLayout.getWidth()), static_cast<int>(textLayout.getHeight()) };
    if (getNumChildComponents() == 0)
        return { getWidth(), getHeight() };
    return ResizeToFitContent<SVGHtml>::getContentExtent();
}
} // namespace Orvane
