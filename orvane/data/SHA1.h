#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace Orvane
{
// SHA-1 of the text's UTF-8 bytes as 40 lower-case hex digits; see the block form for numBytes.
juce::String sha1Hex(const juce::String& text, int numBytes);

// SHA-1 of the first numBytes bytes of the block as 40 lower-case hex digits. A negative count means the whole
// block and 0 gives the empty text; a count beyond the block is limited to the block. A block of 2^31 bytes or
// more does not fit the count and gives the empty text when asked for whole.
juce::String sha1Hex(const juce::MemoryBlock& data, int numBytes);

// Writes the 20-byte digest of numBytes bytes at data (a negative count digests nothing).
void sha1Digest(const void* data, int numBytes, std::uint8_t* digest);

// Writes the 40 hex digits of a 20-byte digest and a terminating zero into 41 bytes.
void sha1ToHex(const std::uint8_t* digest, char* hexText);

// Runs the 80 rounds over one block, whose 16 big-endian words are the first entries of the schedule, and
// adds the result into the state. The rest of the schedule is filled on the way.
void sha1ProcessBlock(std::uint32_t* state, std::uint32_t* schedule);
} // namespace Orvane
