#pragma once

#include <cstdint>

namespace qwcore
{
// Plug-in formats: 1 AAX, 2 AU, 3 VST, 4 VST3.
using PluginType = std::int32_t;

namespace PluginTypes
{
inline constexpr PluginType aax = 1;
inline constexpr PluginType au = 2;
inline constexpr PluginType vst = 3;
inline constexpr PluginType vst3 = 4;
} // namespace PluginTypes

inline bool isVstOrVst3(PluginType type) { return type == PluginTypes::vst || type == PluginTypes::vst3; }
} // namespace qwcore
