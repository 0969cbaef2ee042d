#pragma once

#include <juce_core/juce_core.h>

// Stand-ins for the plug-in's preset browser documents: the preset cell genre "PresetListBoxRow" (180 x 20,
// with its play button), the instrument icon, and a row whose icon sits at (10, 10), whose 100 x 20 title
// sits at (10, 55) and whose preset list runs down the right side from the top; a badge built as a button and
// an ornament that no class builds lie beside them.
namespace Orvane::Testing
{
inline constexpr const char* presetRowGenres[] = {
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20" id="PresetPlayButton::class:Button">
  <g id="normal"><rect width="20" height="20" fill="#ffffff"/></g></svg>)",
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="180" height="20" id="PresetListBoxRow::class:Generic">
  <rect width="180" height="20" fill="#202020"/>
  <g id="btnPlay::genre:PresetPlayButton"><rect x="160" width="20" height="20"/></g></svg>)",
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" id="PresetIcon::class:DynamicIcon">
  <g id="piano"><rect width="40" height="40" fill="#ffffff"/></g>
  <g id="cello"><rect width="40" height="40" fill="#ff0000"/></g></svg>)",
};

inline juce::String presetRowDocument(int listHeight = 60)
{
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width="300" height="120" id="pianoRow::class:PresetInstrumentRow">
  <rect width="300" height="120" fill="#101010"/>
  <g id="presetInstrumentIcon::genre:PresetIcon"><rect x="10" y="10" width="40" height="40"/></g>
  <g id="titleLabel::genre:Label"><g id="text"><rect x="10" y="55" width="100" height="20" fill="none"/>
    <text x="10" y="70" font-family="DejaVu Sans" font-size="14" fill="#ffffff">T</text></g></g>
  <g id="presetList::genre:CachedFlexBox::vBars:false"><rect x="120" y="0" width="180" height=")"
           + juce::String(listHeight) + R"("/></g>
  <g id="badge::genre:PresetPlayButton"><rect x="60" y="90" width="20" height="20"/></g>
  <g id="ornament::genre:Nowhere"><rect x="90" y="90" width="20" height="20" fill="#ff0000"/></g>
</svg>)";
}
} // namespace Orvane::Testing
