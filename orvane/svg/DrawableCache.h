#pragma once

#include <juce_events/juce_events.h>

#include <cstdint>
#include <memory>

// Drawables shared under 64-bit keys. An entry that only the cache still holds is dropped between 5 and about
// 7 seconds after its last known use; entries that someone else holds stay.
class DrawableCache
{
public:
    using ObjectPtr = juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject>;

    DrawableCache();
    ~DrawableCache();
    DrawableCache(const DrawableCache&) = delete;
    DrawableCache& operator=(const DrawableCache&) = delete;

    // The object of the newest entry under the key, or null.
    ObjectPtr getFromHashCode(std::uint64_t key) const;

    // Appends an entry (a null object adds nothing); earlier entries under the key stay.
    void addToCacheWithHashCode(ObjectPtr object, std::uint64_t key);

    // How long an entry that only the cache holds survives.
    void setExpiryTime(int milliseconds);

    // Drops at once every entry that only the cache holds.
    void releaseUnused();

    // Whether the sweep timer runs; it runs only while there are entries.
    bool isTimerRunning() const;

private:
    class Pimpl;
    std::unique_ptr<Pimpl> pimpl;
};
