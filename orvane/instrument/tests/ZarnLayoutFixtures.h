#pragma once

#include <juce_core/juce_core.h>

// Stand-ins for the plug-in's Zarn layout documents: the grid's own genre and a layout holding a grid of eight
// rows at x 120 and the "styleLabel" layer the bracket labels are made from. The variants lack one of the two.
namespace Orvane::Testing
{
inline constexpr const char* zarnGridGenre = R"(<svg xmlns="http://www.w3.org/2000/svg" width="60" height="200"
    id="ZarnGrid::class:ZarnGrid"><rect width="60" height="200" fill="none"/></svg>)";

inline juce::String zarnLayoutDocument(bool withGrid, bool withStyleLabel)
{
    juce::String text = R"(<svg xmlns="http://www.w3.org/2000/svg" width="400" height="300" id="zarnLayout">
  <rect width="400" height="300" fill="#000000"/>)";
    if (withGrid)
        text << R"(<g id="zarnGrid::genre:ZarnGrid::numRows:8"><rect x="120" y="10" width="60" height="200"/></g>)";
    if (withStyleLabel)
        text << R"(<g id="styleLabel"><g id="text"><rect x="0" y="0" width="80" height="14" fill="none"/>
      <text x="0" y="12" font-family="DejaVu Sans" font-size="12" fill="#ffffff">T</text></g></g>)";
    return text + "</svg>";
}
} // namespace Orvane::Testing
