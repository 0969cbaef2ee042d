#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Orvane
{
// The framework's look and feel, which the application subclasses: typefaces registered from font data and
// found again by name and style, four key colours whose colour identifiers and colours come from the embedded
// colour tables ("UISVGLibKeyColours_json" gives the identifiers, "UISVGLibProductColours_json" the colours),
// and an outlined rounded scrollbar thumb when customScrollbar is on. Message thread only.
class SVGLookAndFeel : public juce::LookAndFeel_V3
{
public:
    SVGLookAndFeel();
    ~SVGLookAndFeel() override;

    // Stores a typeface made from the font data under the name and the style flags (bold 1, italic 2),
    // replacing one stored under the same name and style.
    void addTypeface(const void* data, size_t size, const juce::String& name, int styleFlags);
    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override;

    void drawScrollbar(juce::Graphics& g, juce::ScrollBar& scrollbar, int x, int y, int width, int height,
                       bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                       bool isMouseDown) override;

    // Each does nothing (or gives an empty text) while the colour tables named no identifier for its colour.
    void setActiveHighlightColour(const juce::String& colourText);
    void setIioHighlightsColour(const juce::String& colourText);
    void setSliderThumbColour(const juce::String& colourText);
    void setSliderBackgroundColour(const juce::String& colourText);
    juce::String getActiveHighlightColour() const;
    juce::String getIioHighlightsColour() const;
    juce::String getSliderThumbColour() const;
    juce::String getSliderBackgroundColour() const;

    // The key under which a typeface of that name and style is stored.
    static juce::String getTypefaceKey(const juce::String& name, int styleFlags);

    juce::HashMap<juce::String, juce::Typeface::Ptr> typefaces{ 101 };
    bool customScrollbar = false;
    int activeHighlightColourId = 0;
    int iioHighlightsColourId = 0;
    int sliderThumbColourId = 0;
    int sliderBackgroundColourId = 0;

protected:
    // Reads the colour tables named by the prefix instead of "UISVGLib".
    explicit SVGLookAndFeel(const juce::String& colourTablePrefix);

private:
    void loadColourTables(const juce::String& prefix);
    void setKeyColour(int colourId, const juce::String& colourText);
    juce::String getKeyColour(int colourId) const;
};
} // namespace Orvane
