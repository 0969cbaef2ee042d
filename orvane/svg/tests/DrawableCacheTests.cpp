/*
 * Tests a cache that maps 64-bit hash codes to reference-counted pictures. Adding a picture starts
 * a timer whose sweeps drop entries that nobody else has held for a while, and releaseUnused()
 * drops such entries at once. Destruction flags and reference counts show that the cache gives up
 * its own reference and no one else's.
 */
#include "orvane/svg/DrawableCache.h"
#include "orvane/svg/ReferenceCountedDrawablePointer.h"
#include "orvane/svg/tests/support/GuiTest.h"

#include <gtest/gtest.h>

namespace
{
// A picture that notes when it is destroyed.
struct TrackedPicture : ReferenceCountedDrawablePointer
{
    // Keeps a reference to the caller's flag and writes to it on destruction, so the flag must
    // outlive the picture.
    explicit TrackedPicture(bool& destroyedFlag)
        : ReferenceCountedDrawablePointer(std::make_unique<juce::DrawableRectangle>()),
          destroyed(destroyedFlag)
    {}
    ~TrackedPicture() override { destroyed = true; }
    bool& destroyed;
};

TEST(DrawableCache, AddingAndLookingUp)
{
    DrawableCache cache;
    // A null picture is not stored and does not start the timer.
    cache.addToCacheWithHashCode(nullptr, 1);
    EXPECT_FALSE(cache.isTimerRunning());
    EXPECT_EQ(cache.getFromHashCode(1), nullptr);

    const auto key = juce::String("Button:normal::textColour:red:").hashCode64();
    DrawableCache::ObjectPtr older = new ReferenceCountedDrawablePointer();
    DrawableCache::ObjectPtr newer = new ReferenceCountedDrawablePointer();
    cache.addToCacheWithHashCode(older, static_cast<std::uint64_t>(key));
    EXPECT_TRUE(cache.isTimerRunning());
    // Adding under a used key is allowed, and lookups then return the newer picture.
    cache.addToCacheWithHashCode(newer, static_cast<std::uint64_t>(key));
    EXPECT_EQ(cache.getFromHashCode(static_cast<std::uint64_t>(key)), newer);
    EXPECT_EQ(cache.getFromHashCode(static_cast<std::uint64_t>(key) + 1), nullptr);
}

TEST(DrawableCache, ReleasingUnusedAndDestroyingDropOnlyTheCachesReferences)
{
    bool heldDestroyed = false, unheldDestroyed = false;
    DrawableCache::ObjectPtr held = new TrackedPicture(heldDestroyed);
    {
        DrawableCache cache;
        cache.addToCacheWithHashCode(held, 1);
        cache.addToCacheWithHashCode(new TrackedPicture(unheldDestroyed), 2);
        cache.releaseUnused();
        EXPECT_TRUE(unheldDestroyed);
        EXPECT_EQ(cache.getFromHashCode(2), nullptr);
        EXPECT_EQ(cache.getFromHashCode(1), held);
    }
    EXPECT_FALSE(heldDestroyed);
    // Only the local pointer is left: the cache's reference went when its scope ended.
    EXPECT_EQ(held->getReferenceCount(), 1);
}

// Runs on real time: sweeps come every 2 s, and an entry nobody else holds lasts 5 to about 7 s.
TEST(DrawableCache, SweepsExpireUnheldEntriesAndStopWhenEmpty)
{
    DrawableCache cache;
    bool unheldDestroyed = false, heldDestroyed = false;
    DrawableCache::ObjectPtr held = new TrackedPicture(heldDestroyed);
    cache.addToCacheWithHashCode(new TrackedPicture(unheldDestroyed), 1);
    cache.addToCacheWithHashCode(held, 2);

    // Sweeps at about 2 and 4 s find the entry younger than 5 s; the one at about 6 s removes it.
    // The lookup at 4.2 s does not renew it, or it would last beyond 9 s.
    Orvane::Testing::runMessageLoopFor(4200);
    EXPECT_NE(cache.getFromHashCode(1), nullptr);
    EXPECT_FALSE(unheldDestroyed);

    Orvane::Testing::runMessageLoopFor(3000); // 7.2 s
    EXPECT_EQ(cache.getFromHashCode(1), nullptr);
    EXPECT_TRUE(unheldDestroyed);
    EXPECT_EQ(cache.getFromHashCode(2), held); // held by someone else: never expires
    EXPECT_TRUE(cache.isTimerRunning());

    held = nullptr;
    EXPECT_FALSE(heldDestroyed); // the sweep has only just seen it in use
    // Does not look at the age, so the picture goes although it was in use a moment ago.
    cache.releaseUnused();
    EXPECT_TRUE(heldDestroyed);
    // Longer than one sweep interval, so a sweep finds the cache empty and stops the timer.
    Orvane::Testing::runMessageLoopFor(2200);
    EXPECT_FALSE(cache.isTimerRunning());

    cache.addToCacheWithHashCode(new ReferenceCountedDrawablePointer(), 3);
    EXPECT_TRUE(cache.isTimerRunning());
}
} // namespace
