#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

namespace qwcore
{
// One file of a library version being staged: its path relative to the library folder ("/" separators),
// sizes, MD5 digest (32 lower-case hexadecimal digits) and whether it is a ".zip" archive.
struct ManifestFile
{
    juce::String path;
    std::uint64_t sizeCompressed = 0;
    std::uint64_t sizeUncompressed = 0;
    std::string checksum;
    bool isCompressed = false;
};
} // namespace qwcore
