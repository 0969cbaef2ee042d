/*
 * Keeps shared objects in a list of entries and lets a timer on the message loop drop those nobody
 * else uses. Adding an object starts the timer, each sweep renews or removes entries by reference
 * count and age, and the sweep that finds the list empty stops it. A read-write lock guards the
 * list.
 */
#include "orvane/svg/DrawableCache.h"

namespace
{
constexpr int sweepPeriodMs = 2000;
// A last-use time this far in the future means the counter wrapped or stepped back.
constexpr juce::uint32 backStepToleranceMs = 1000;

struct Entry
{
    DrawableCache::ObjectPtr object;
    std::uint64_t key;
    juce::uint32 lastUsed;
};
} // namespace

class DrawableCache::Pimpl : public juce::Timer
{
public:
    ~Pimpl() override
    {
        // Stopped before the entries go, so that no sweep can run on an object that is being
        // destroyed.
        stopTimer();
        const juce::ScopedWriteLock scope(lock);
        entries.clear();
    }

    void timerCallback() override
    {
        const auto now = juce::Time::getApproximateMillisecondCounter();
        {
            const juce::ScopedWriteLock scope(lock);
            for (int i = entries.size(); --i >= 0;)
            {
                auto* entry = entries.getUnchecked(i);
                // The entry's own pointer counts as one, so more than 1 means someone else holds
                // the object. With the default expiry, an object released just after a sweep at 0
                // ms outlasts those at 2000 and 4000 and goes at 6000.
                if (entry->object->getReferenceCount() > 1)
                    entry->lastUsed = now;
                // Unsigned on purpose: the first test also catches a counter that wrapped.
                else if (now < entry->lastUsed - backStepToleranceMs
                         || now > entry->lastUsed + static_cast<juce::uint32>(expiryTimeMs))
                    entries.remove(i);
            }
        }
        const juce::ScopedWriteLock scope(lock);
        if (entries.isEmpty())
            stopTimer();
    }

    int expiryTimeMs = 5000;
    juce::OwnedArray<Entry> entries;
    juce::ReadWriteLock lock;
};

DrawableCache::DrawableCache() : pimpl(std::make_unique<Pimpl>()) {}

DrawableCache::~DrawableCache() = default;

DrawableCache::ObjectPtr DrawableCache::getFromHashCode(std::uint64_t key) const
{
    const juce::ScopedReadLock scope(pimpl->lock);
    // Searches from the end, so the newest of several entries under one key wins.
    for (int i = pimpl->entries.size(); --i >= 0;)
        if (const auto* entry = pimpl->entries.getUnchecked(i); entry->key == key)
            return entry->object;
    return nullptr;
}

void DrawableCache::addToCacheWithHashCode(ObjectPtr object, std::uint64_t key)
{
    if (object == nullptr)
        return;
    if (!pimpl->isTimerRunning())
        pimpl->startTimer(sweepPeriodMs);
    const juce::ScopedWriteLock scope(pimpl->lock);
    pimpl->entries.add(new Entry{ std::move(object), key, juce::Time::getApproximateMillisecondCounter() });
}

void DrawableCache::setExpiryTime(int milliseconds) { pimpl->expiryTimeMs = milliseconds; }

void DrawableCache::releaseUnused()
{
    const juce::ScopedWriteLock scope(pimpl->lock);
    // Walks backwards because a removal shifts the entries behind it.
    for (int i = pimpl->entries.size(); --i >= 0;)
        if (pimpl->entries.getUnchecked(i)->object->getReferenceCount() <= 1)
            pimpl->entries.remove(i);
}

bool DrawableCache::isTimerRunning() const { return pimpl->isTimerRunning(); }
