/*
 * A JUCE look and feel that takes four role colours from embedded JSON tables, serves registered
 * typefaces and can draw its own scrollbar thumb. The constructor loads two tables found by a
 * common prefix: the key table gives each role its colour id, the product table the colour stored
 * under that id. The setters and getters for the roles work through those ids, so they depend on
 * the tables having been loaded. Typefaces are stored and looked up under one text key made of
 * name and style.
 */
#include "orvane/svg/SVGLookAndFeel.h"

#include "orvane/svg/EmbeddedResources.h"
#include "orvane/svg/SVGNames.h"

namespace Orvane
{
namespace
{
namespace Colours = SVGNames::LookAndFeelColours;

// A missing or empty resource gives a void var, as does text that is not valid JSON.
// loadColourTables recognises both by the isObject test.
juce::var readColourTable(const juce::String& name)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource(name.toRawUTF8(), size);
    if (data == nullptr || size <= 0)
        return {};
    return juce::JSON::parse(juce::String::createStringFromData(data, size));
}
} // namespace

SVGLookAndFeel::SVGLookAndFeel() : SVGLookAndFeel("UISVGLib") {}

SVGLookAndFeel::SVGLookAndFeel(const juce::String& colourTablePrefix) { loadColourTables(colourTablePrefix); }

SVGLookAndFeel::~SVGLookAndFeel() { typefaces.clear(); }

void SVGLookAndFeel::loadColourTables(const juce::String& prefix)
{
    const auto keys = readColourTable(prefix + "KeyColours_json");
    const auto products = readColourTable(prefix + "ProductColours_json");
    // Both tables are needed, so if either one fails no id and no colour is changed.
    if (!keys.isObject() || !products.isObject())
        return;

    // Each role name is the property looked up in both tables, paired with the member that
    // receives its id.
    const std::pair<const juce::String*, int*> roles[] = {
        { &Colours::activeHighlightColour, &activeHighlightColourId },
        { &Colours::iioHighlightsColour, &iioHighlightsColourId },
        { &Colours::sliderThumbColour, &sliderThumbColourId },
        { &Colours::sliderBackgroundColour, &sliderBackgroundColourId },
    };
    for (const auto& [name, colourId] : roles)
    {
        const juce::Identifier key(*name);
        if (!keys.hasProperty(key))
            continue;
        *colourId = static_cast<int>(juce::Colour::fromString(keys[key].toString()).getARGB());
        // The key colour's ARGB value serves as the colour id, so the key text "ff00aaff" makes
        // 0xff00aaff the id, a negative number as an int. Roles with the same key colour share one
        // id, and the later one in the list sets its colour.
        setColour(*colourId, juce::Colour::fromString(products[key].toString()));
    }
}

// Bold comes before italic, so "Sans" with both gives "Sans{BOLD}{ITALIC}". Other flags, such as
// underline, do not affect the key.
juce::String SVGLookAndFeel::getTypefaceKey(const juce::String& name, int styleFlags)
{
    auto key = name;
    if ((styleFlags & juce::Font::bold) != 0)
        key << "{BOLD}";
    if ((styleFlags & juce::Font::italic) != 0)
        key << "{ITALIC}";
    return key;
}

// Adding a second typeface with the same name and style replaces the first.
void SVGLookAndFeel::addTypeface(const void* data, size_t size, const juce::String& name, int styleFlags)
{
    typefaces.set(getTypefaceKey(name, styleFlags), juce::Typeface::createSystemTypefaceFor(data, size));
}

juce::Typeface::Ptr SVGLookAndFeel::getTypefaceForFont(const juce::Font& font)
{
    // Name and style must both match what addTypeface was given. A bold font whose bold face was
    // not added goes to JUCE's own lookup, even if the plain face is registered.
    const auto key = getTypefaceKey(font.getTypefaceName(), font.getStyleFlags());
    if (typefaces.contains(key))
        return typefaces[key];
    return juce::LookAndFeel::getTypefaceForFont(font);
}

void SVGLookAndFeel::drawScrollbar(juce::Graphics& g, juce::ScrollBar& scrollbar, int x, int y, int width, int height,
                                   bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                                   bool isMouseDown)
{
    // Painted before the choice below, so both kinds of scrollbar get the same background.
    g.fillAll(scrollbar.findColour(juce::ScrollBar::backgroundColourId));
    if (!customScrollbar)
    {
        juce::LookAndFeel_V3::drawScrollbar(g, scrollbar, x, y, width, height, isScrollbarVertical, thumbStartPosition,
                                            thumbSize, isMouseOver, isMouseDown);
        return;
    }

    juce::Path thumb;
    // With no thumb the path stays empty and the stroke at the end draws nothing.
    if (thumbSize > 0)
    {
        // A quarter of the bar's thickness is left free on each side. A vertical bar 12 wide has
        // an inset of 3 and a margin of 6, so the thumb is 6 wide with a corner radius of 3, which
        // makes its ends round. The same inset shortens it at both ends.
        const float inset = static_cast<float>(isScrollbarVertical ? width : height) * 0.25f;
        const float margin = inset * 2.0f;
        if (isScrollbarVertical)
            thumb.addRoundedRectangle(static_cast<float>(x) + inset, static_cast<float>(thumbStartPosition) + inset,
                                      static_cast<float>(width) - margin, static_cast<float>(thumbSize) - margin,
                                      (static_cast<float>(width) - margin) * 0.5f);
        else
            thumb.addRoundedRectangle(static_cast<float>(thumbStartPosition) + inset, static_cast<float>(y) + inset,
                                      static_cast<float>(thumbSize) - margin, static_cast<float>(height) - margin,
                                      (static_cast<float>(height) - margin) * 0.5f);
    }

    const auto thumbColour = scrollbar.findColour(juce::ScrollBar::thumbColourId);
    // The factor scales the alpha the colour already has, so an opaque thumb is drawn at 60
    // percent, or at 80 while the mouse is over it or pressed.
    g.setColour(thumbColour.withMultipliedAlpha(isMouseOver || isMouseDown ? 0.8f : 0.6f));
    g.strokePath(thumb, juce::PathStrokeType(1.0f));
}

void SVGLookAndFeel::setKeyColour(int colourId, const juce::String& colourText)
{
    // An id of 0 stands for a role without a key colour, and the call then does nothing.
    if (colourId != 0)
        setColour(colourId, juce::Colour::fromString(colourText));
}

juce::String SVGLookAndFeel::getKeyColour(int colourId) const
{
    // Tested first because findColour expects a colour that has been set. The caller gets an empty
    // text instead of a substitute colour.
    if (colourId == 0 || !isColourSpecified(colourId))
        return {};
    return findColour(colourId).toString();
}

// Each setter and getter pair uses the same id, so a colour set as text is read back as
// hexadecimal ARGB in lower case: "FF00AAFF" returns as "ff00aaff".
void SVGLookAndFeel::setActiveHighlightColour(const juce::String& text) { setKeyColour(activeHighlightColourId, text); }
void SVGLookAndFeel::setIioHighlightsColour(const juce::String& text) { setKeyColour(iioHighlightsColourId, text); }
void SVGLookAndFeel::setSliderThumbColour(const juce::String& text) { setKeyColour(sliderThumbColourId, text); }
void SVGLookAndFeel::setSliderBackgroundColour(const juce::String& text)
{
    setKeyColour(sliderBackgroundColourId, text);
}
juce::String SVGLookAndFeel::getActiveHighlightColour() const { return getKeyColour(activeHighlightColourId); }
juce::String SVGLookAndFeel::getIioHighlightsColour() const { return getKeyColour(iioHighlightsColourId); }
juce::String SVGLookAndFeel::getSliderThumbColour() const { return getKeyColour(sliderThumbColourId); }
juce::String SVGLookAndFeel::getSliderBackgroundColour() const { return getKeyColour(sliderBackgroundColourId); }
} // namespace Orvane
