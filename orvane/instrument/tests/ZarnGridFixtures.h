#pragma once

#include <juce_core/juce_core.h>

// Stand-ins for the plug-in's documents of the Zarn grid: a toggle step button, and the row genre
// "ZarnGridRow" (a generic container 12 px high with a row icon and a given number of step buttons
// "zarnRowButton1", "zarnRowButton2", ... 10 px apart).
namespace Orvane::Testing
{
inline constexpr const char* zarnStepButtonGenre = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"
    id="ZarnStepButton::class:Button::toggle:true">
  <g id="normal"><rect width="10" height="10" fill="#404040"/></g>
  <g id="normalOn"><rect width="10" height="10" fill="#00e1b2"/></g>
</svg>)";

inline constexpr const char* zarnRowIconGenre = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"
    id="ZarnRowIcon::class:DynamicIcon">
  <g id="violin"><rect width="10" height="10" fill="#ffffff"/></g>
  <g id="cello"><rect width="10" height="10" fill="#ff0000"/></g>
</svg>)";

inline juce::String zarnGridRowGenre(int buttonCount)
{
    juce::String buttons;
    for (int k = 1; k <= buttonCount; ++k)
        buttons << "<g id=\"zarnRowButton" << k << "::genre:ZarnStepButton\"><rect x=\"" << 20 + (k - 1) * 10
                << "\" y=\"1\" width=\"10\" height=\"10\"/></g>\n";
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width=")" + juce::String(20 + buttonCount * 10)
           + R"(" height="12" id="ZarnGridRow::class:Generic">
  <rect width=")"
           + juce::String(20 + buttonCount * 10) + R"(" height="12" fill="#101010"/>
  <g id="zarnRowIcon::genre:ZarnRowIcon"><rect x="5" y="1" width="10" height="10"/></g>
)" + buttons
           + "</svg>";
}
} // namespace Orvane::Testing
