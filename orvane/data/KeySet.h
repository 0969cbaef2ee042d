#pragma once

#include <juce_core/juce_core.h>

#include <bitset>

namespace Orvane
{
// A set of up to 128 keys, one bit per key. The searches look at keys 1 to 127 only and give -1 for none.
using KeySet = std::bitset<128>;

int lowestKey(const KeySet& keys);
int highestKey(const KeySet& keys);
// highestKey - 1, or -1 when the set has no key.
int keyBelowHighest(const KeySet& keys);
// Sets holding only the key that lowestKey or highestKey finds; empty when there is none.
KeySet lowestKeyOnly(const KeySet& keys);
KeySet highestKeyOnly(const KeySet& keys);
// Adds key k + 1 when that is 127 or below.
void addKeyAbove(KeySet& keys, int k);
// 128 booleans, bit 0 first.
juce::var toBoolArray(const KeySet& keys);
} // namespace Orvane
