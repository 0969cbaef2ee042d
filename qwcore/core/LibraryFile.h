#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace qwcore
{
// One file of a library as far as the core's install-folder decision reads it: where it is installed
// (0 library content; 1 AAX, 2 AU, 3 VST, 4 VST3 for macOS plug-ins; other codes for plug-ins of other
// operating systems) and the folder inside the library it goes to.
struct LibraryFile
{
    std::int32_t installation_target = 0;
    juce::String installation_path;

    bool isContent() const { return installation_target == 0; }
    bool isMacTarget() const { return installation_target >= 1 && installation_target <= 4; }
    bool isAaxTarget() const { return is(1, 32, 64); }
    bool isAuTarget() const { return installation_target == 2; }
    bool isVstTarget() const { return is(3, 33, 65); }
    bool isVst3Target() const { return is(4, 34, 66); }

private:
    bool is(std::int32_t a, std::int32_t b, std::int32_t c) const
    {
        return installation_target == a || installation_target == b || installation_target == c;
    }
};
} // namespace qwcore
