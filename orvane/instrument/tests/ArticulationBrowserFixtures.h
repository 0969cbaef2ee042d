/*
 * Builds the SVG texts from which the browser tests create their widgets. An element's id carries
 * its name followed by "::"-separated settings, such as the class or genre to use. The button and
 * cell genres are meant to be registered with the manager before the layout is loaded, because the
 * layout and the cells refer to them by name. Names therefore have to agree between the functions
 * here and with the tests that look the children up.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>

// Stand-ins for the plug-in's articulation browser documents: the browser's layout (three panels each
// holding a scrolling box, and the save button) and the genres of its cells, each a generic container with
// the controls the browser's cell targets address that the tests look at.
namespace Orvane::Testing
{
// The toggle has a second layer, "normalOn", and both genres are used by name below: the toggle in
// list rows, the plain button in matrix items and as the save button.
inline constexpr const char* articulationButtonGenres[] = {
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20" id="ArticButton::class:Button">
  <g id="normal"><rect width="20" height="20" fill="#ffffff"/></g></svg>)",
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20" id="ArticToggle::class:Button::toggle:true">
  <g id="normal"><rect width="20" height="20" fill="#404040"/></g>
  <g id="normalOn"><rect width="20" height="20" fill="#00ff00"/></g></svg>)",
};

// A generic container genre of the given size holding the given layers.
inline juce::String articulationGenre(const char* name, int width, int height, const juce::String& layers = {})
{
    // The layers come after the background rectangle, so they are drawn over it.
    // ("TechniquesFilterTag", 60, 20) gives a 60 x 20 document with the id
    // "TechniquesFilterTag::class:Generic".
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + juce::String(width) + "\" height=\""
           + juce::String(height) + "\" id=\"" + name + "::class:Generic\"><rect width=\"" + juce::String(width)
           + "\" height=\"" + juce::String(height) + "\" fill=\"#202020\"/>" + layers + "</svg>";
}

// A box layer to place inside a genre; its rectangle states the size, which the callers set equal
// to that of the surrounding genre.
inline juce::String articulationBox(const char* id, int width, int height)
{
    return "<g id=\"" + juce::String(id) + "::genre:FlexBox::vBars:false::hBars:false\"><rect width=\""
           + juce::String(width) + "\" height=\"" + juce::String(height) + "\"/></g>";
}

inline juce::StringArray articulationCellGenres()
{
    // The genre names are matched as text, including "TechniquesMatrixIntsrumentHeader", which a
    // test expects in this spelling. Each panel holds one scroll box, reached by a path such as
    // "techniquesListPanel/techniquesListScroll".
    return {
        articulationGenre("ArticFilterPanel", 200, 100, articulationBox("techniquesFilterScroll", 200, 100)),
        articulationGenre("ArticListPanel", 200, 300, articulationBox("techniquesListScroll", 200, 300)),
        articulationGenre("ArticEditorPanel", 200, 300, articulationBox("techniquesEditorScroll", 200, 300)),
        articulationGenre("TechniquesLabelHeader", 200, 20),
        articulationGenre("TechniquesFilterTagsListLayout", 200, 40,
                          articulationBox("TechniquesFilterTagsList", 200, 40)),
        articulationGenre("TechniquesFilterTag", 60, 20),
        articulationGenre("TechniquesListRowItem", 200, 20,
                          R"(<g id="btnToggle::genre:ArticToggle"><rect x="170" width="20" height="20"/></g>)"),
        articulationGenre("TechniquesMatrixIntsrumentHeader", 200, 20),
        articulationGenre("TechniquesEditorMatrixLayout", 200, 60, articulationBox("TechniquesEditorMatrix", 200, 60)),
        articulationGenre("TechniquesMatrixItem", 40, 40,
                          R"(<g id="deleteButton::genre:ArticButton"><rect width="20" height="20"/></g>)"),
    };
}

// The browser's layout; the panels left out are missing from it.
inline juce::String articulationBrowserLayout(std::initializer_list<const char*> leftOut = {})
{
    // Wrapping in juce::String compares the characters; comparing the two const char* values would
    // compare addresses.
    const auto wanted = [&leftOut](const char* id) {
        for (const auto* missing : leftOut)
            if (juce::String(missing) == id)
                return false;
        return true;
    };
    juce::String text = R"(<svg xmlns="http://www.w3.org/2000/svg" width="640" height="400" id="browser">
  <rect width="640" height="400" fill="#000000"/>)";
    // Each part has its own absolute position, so leaving one out does not shift the others.
    if (wanted("techniquesFilterPanel"))
        text << R"(<g id="techniquesFilterPanel::genre:ArticFilterPanel"><rect width="200" height="100"/></g>)";
    if (wanted("techniquesListPanel"))
        text << R"(<g id="techniquesListPanel::genre:ArticListPanel"><rect y="100" width="200" height="300"/></g>)";
    if (wanted("techniquesEditorPanel"))
        text << R"(<g id="techniquesEditorPanel::genre:ArticEditorPanel"><rect x="220" width="200" height="300"/></g>)";
    if (wanted("articSaveButton"))
        text << R"(<g id="articSaveButton::genre:ArticButton"><rect x="440" width="20" height="20"/></g>)";
    return text + "</svg>";
}
} // namespace Orvane::Testing
