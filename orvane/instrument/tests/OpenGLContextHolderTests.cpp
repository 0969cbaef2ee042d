/*
 * Follows OpenGL context holders from creation for a top-level window, through the pixel test, to
 * detaching by failure, switch-off, detachAll or the window's deletion. Contexts start and draw in
 * their own time, so the tests wait on conditions, often repainting while they do. Most keep a
 * shared pointer to the holder, which lets them inspect it after the lookup table has let it go. A
 * detached holder may be parked for a while, and isParked tells whether it is.
 */
#include "orvane/instrument/OpenGLContextHolder.h"
#include "orvane/instrument/tests/support/OpenGLSurfaceFixture.h"

#include <gtest/gtest.h>

namespace Orvane::Testing
{
namespace
{
using HolderTest = OpenGLSurfaceFixture;

// Asks for the deleter without creating it, so the check itself does not bring the singleton to
// life; no deleter means nothing is parked.
bool isParked(const std::shared_ptr<OpenGLContextHolder>& holder)
{
    const auto* deleter = OpenGLContextDeleter::getInstanceWithoutCreating();
    return deleter != nullptr && deleter->parkedHolders.contains(holder);
}

TEST_F(HolderTest, SurfacesOfOneWindowShareItsHolderAndNestedChildrenFindIt)
{
    juce::Component outer;
    juce::Component inner;
    juce::Component deepest;
    outer.setBounds(0, 0, 200, 150);
    inner.setBounds(0, 0, 200, 150);
    deepest.setBounds(0, 0, 10, 10);
    window->addAndMakeVisible(outer);
    outer.addAndMakeVisible(inner);
    inner.addAndMakeVisible(deepest);

    auto& first = addSurface(surfaceTemplate(redShader), { 0, 0, 50, 50 });
    // This surface sits two levels below the window, yet must end up with the same holder as the
    // one directly in it.
    auto& second = addSurface(surfaceTemplate(redShader), { 60, 0, 50, 50 }, &inner);
    ASSERT_TRUE(waitForActiveHolder(first));
    ASSERT_TRUE(waitForActiveHolder(second));

    EXPECT_EQ(first.holder, second.holder);
    // Has no surface of its own, so the lookup has to climb through its parents to the window.
    EXPECT_EQ(OpenGLContextHolder::findFor(&deepest), first.holder);
    EXPECT_EQ(first.holder->targetComponent, window.get());

    OpenGLTestWindow otherWindow({ 300, 20, 120, 80 });
    auto& third = addSurface(surfaceTemplate(redShader), { 0, 0, 50, 50 }, &otherWindow);
    ASSERT_TRUE(waitForActiveHolder(third));
    EXPECT_NE(third.holder, first.holder);
    EXPECT_NE(&third.holder->context, &first.holder->context);

    // The surfaces belong to the fixture and would outlive this body, while the components and
    // second window they sit in are locals. Clearing them here makes them go before their parents.
    surfaces.clear();
}

TEST_F(HolderTest, PixelTestReadsBackItsColourOnThisRenderer)
{
    auto& surface = addSurface(surfaceTemplate(redShader));
    ASSERT_TRUE(waitForFirstFrame(surface));
    // Red, green and blue all differ, so a reading with swapped channels would not match.
    EXPECT_EQ(lastPixelTestColour.load(), 0xffcc9966u);
    ASSERT_TRUE(waitForActiveHolder(surface));
    EXPECT_TRUE(surface.holder->isActive());
}

TEST_F(HolderTest, FailedPixelTestDetachesParksAndLeavesTheSurfaceOnItsFallback)
{
    // Set before the surface exists, so that its context's pixel test is already the failing one.
    OpenGLContextHolder::setPixelTestSeam([](juce::Colour) { return false; });
    auto& surface = addSurface(surfaceTemplate(redShader, "fps=\"60\" image=\"OpenGLSurfaceGreen.png\""));
    ASSERT_TRUE(waitUntil([&] { return OpenGLContextHolder::findFor(window.get()) != nullptr; }));
    const auto holder = OpenGLContextHolder::findFor(window.get());

    // Repainting on every pass keeps asking for frames while the failure takes effect.
    ASSERT_TRUE(waitUntil([&] {
        window->repaint();
        return holder->targetComponent == nullptr;
    }));
    EXPECT_FALSE(holder->isActive());
    EXPECT_TRUE(isParked(holder));

    // The surface gives up OpenGL for good, stops its clock and shows its fallback image.
    EXPECT_TRUE(waitForScreen(surface, juce::Colours::lime));
    EXPECT_TRUE(surface.useFallback.load());
    EXPECT_FALSE(surface.isTimerRunning());
    EXPECT_EQ(surface.holder, nullptr);

    // Parked until the next lookup, which releases it; then a new holder may be made for the window.
    EXPECT_EQ(OpenGLContextHolder::findFor(window.get()), nullptr);
    EXPECT_FALSE(isParked(holder));
    // Only the local pointer is left: neither the table, the park nor the surface still owns the
    // holder.
    EXPECT_EQ(holder.use_count(), 1);

    OpenGLContextHolder::setPixelTestSeam({});
    const auto fresh = OpenGLContextHolder::getOrCreateFor(window.get());
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, holder);
    EXPECT_EQ(fresh->targetComponent, window.get());
}

TEST_F(HolderTest, SwitchingOpenGLOffRefusesNewHoldersAndDetachesExistingOnes)
{
    auto& surface = addSurface(surfaceTemplate(redShader));
    ASSERT_TRUE(waitForActiveHolder(surface));
    const auto holder = surface.holder;

    // Never had a holder, so the null below shows that creation is refused, not that an old holder
    // was lost.
    juce::Component otherTop;
    OpenGLContextHolder::setOpenGLEnabled(false);
    EXPECT_FALSE(OpenGLContextHolder::isOpenGLEnabled());
    EXPECT_EQ(OpenGLContextHolder::getOrCreateFor(&otherTop), nullptr);
    // Asynchronous: the holder still works until the loop turns.
    EXPECT_TRUE(holder->isActive());

    EXPECT_TRUE(waitUntil([&] { return !holder->isActive(); }));
    EXPECT_EQ(holder->targetComponent, nullptr);
    EXPECT_EQ(OpenGLContextHolder::findFor(window.get()), nullptr);
}

TEST_F(HolderTest, DetachAllEmptiesTheTable)
{
    OpenGLTestWindow otherWindow({ 300, 20, 120, 80 });
    const auto first = OpenGLContextHolder::getOrCreateFor(window.get());
    const auto second = OpenGLContextHolder::getOrCreateFor(&otherWindow);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Detaching a context whose render thread is still making it current crashes inside Mesa's software
    // renderer now and then; the table is what is tested here, so both contexts finish starting first.
    ASSERT_TRUE(waitUntil([&] {
        window->repaint();
        otherWindow.repaint();
        return pixelTests.load() >= 2;
    }));

    // The checks that follow do not wait: unlike switching OpenGL off, this detaches before it
    // returns.
    OpenGLContextHolder::detachAll();

    EXPECT_EQ(OpenGLContextHolder::findFor(window.get()), nullptr);
    EXPECT_EQ(OpenGLContextHolder::findFor(&otherWindow), nullptr);
    for (const auto& holder : { first, second })
    {
        EXPECT_EQ(holder->targetComponent, nullptr);
        EXPECT_FALSE(holder->context.isAttached());
        EXPECT_FALSE(isParked(holder)); // released from the park, kept alive here only
    }
}

// Writes its name into a log shared by reference, so the order of the entries is the order of the
// calls. The log has to outlive the listeners.
struct RecordingListener : OpenGLContextHolder::Listener
{
    RecordingListener(juce::StringArray& logToUse, const juce::String& nameToUse) : log(logToUse), name(nameToUse) {}
    void openGLContextClosing() override { log.add(name); }
    juce::StringArray& log;
    juce::String name;
};

TEST_F(HolderTest, ListenersHearTheClosingInTheOrderAdded)
{
    juce::StringArray log;
    RecordingListener a(log, "a"), b(log, "b"), c(log, "c"), removed(log, "removed");
    const auto holder = OpenGLContextHolder::getOrCreateFor(window.get());
    ASSERT_NE(holder, nullptr);
    holder->addListener(&c);
    // Placed between two that stay, so that removing it also shows the rest keep their order.
    holder->addListener(&removed);
    holder->addListener(&a);
    holder->addListener(&c); // already there: stays in its place
    holder->addListener(nullptr);
    holder->addListener(&b);
    holder->removeListener(&removed);
    ASSERT_TRUE(waitForFirstFrame(*window));

    OpenGLContextHolder::detachAll();
    // The listener added twice is heard once, in its first position, and neither the removed one
    // nor the null leaves a trace.
    EXPECT_EQ(log, juce::StringArray({ "c", "a", "b" }));
}

TEST_F(HolderTest, DeletingTheWindowDetachesAtOnceWhileUsersKeepTheHolder)
{
    const auto holder = OpenGLContextHolder::getOrCreateFor(window.get());
    ASSERT_NE(holder, nullptr);
    ASSERT_TRUE(waitForFirstFrame(*window));
    ASSERT_TRUE(holder->isActive());

    // Nothing waits after this, so the detaching has to happen within the window's destruction.
    // Unlike after detachAll, the holder is still parked afterwards.
    window.reset();
    EXPECT_EQ(holder->targetComponent, nullptr);
    EXPECT_FALSE(holder->isActive());
    EXPECT_TRUE(isParked(holder));
}
} // namespace
} // namespace Orvane::Testing
