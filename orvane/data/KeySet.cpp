/*
 * Searches a 128-bit key set from either end, cuts it down to the key found, and adds or exports
 * keys. Bit 0 is invisible to the searches, although addKeyAbove() can set it and toBoolArray()
 * exports it.
 */
#include "orvane/data/KeySet.h"

namespace Orvane
{
int lowestKey(const KeySet& keys)
{
    for (int i = 1; i < 128; ++i)
        if (keys.test(static_cast<std::size_t>(i)))
            return i;
    return -1;
}

int highestKey(const KeySet& keys)
{
    for (int i = 127; i >= 1; --i)
        if (keys.test(static_cast<std::size_t>(i)))
            return i;
    return -1;
}

int keyBelowHighest(const KeySet& keys)
{
    const int highest = highestKey(keys);
    // A highest key of 1 gives 0, so only -1 means an empty result.
    return highest < 0 ? -1 : highest - 1;
}

namespace
{
KeySet only(int key)
{
    KeySet result;
    if (key >= 0)
        result.set(static_cast<std::size_t>(key));
    return result;
}
} // namespace

KeySet lowestKeyOnly(const KeySet& keys) { return only(lowestKey(keys)); }

KeySet highestKeyOnly(const KeySet& keys) { return only(highestKey(keys)); }

void addKeyAbove(KeySet& keys, int k)
{
    // Written without k + 1 so that the largest int cannot overflow; below -1 there is no bit to set.
    if (k >= -1 && k < 127)
        keys.set(static_cast<std::size_t>(k + 1));
}

juce::var toBoolArray(const KeySet& keys)
{
    // The first append turns the void var into an array.
    juce::var result;
    for (std::size_t i = 0; i < 128; ++i)
        result.append(keys.test(i));
    return result;
}
} // namespace Orvane
