#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// Ids that staff type into the admin screens: leading white space, an optional sign and the leading digits,
// read as a signed 64-bit number (a number too large for it reads as the largest one of its sign); text
// without digits reads as 0, so "12x" is 12 and "abc" is 0.
std::int64_t readTypedId(const juce::String& text);
