/*
 * Checks where debug texts go: to the installed sink if there is one, otherwise to std::cerr in
 * debug builds and nowhere in release builds. A scoped sink takes over for its lifetime and then
 * puts back the one before it, so the tests leave no sink behind. The sinks capture local
 * variables by reference, so those locals are declared first and outlive them.
 */
#include "orvane/foundation/DebugLog.h"

#include "orvane/foundation/tests/CaptureLogger.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
TEST(DebugLog, AnInstalledSinkReceivesEveryText)
{
    juce::StringArray texts;
    {
        Orvane::ScopedDebugLogSink sink([&texts](const juce::String& t) { texts.add(t); });
        Orvane::debugLog("Error: svgClassElement is required and must not be nullptr in this case");
        Orvane::debugLog("Control registered: /home/button");
        // An empty text is still passed on, as the third entry expected below.
        Orvane::debugLog({});
    }
    Orvane::debugLog("after the sink");
    EXPECT_EQ(texts, (juce::StringArray{ "Error: svgClassElement is required and must not be nullptr in this case",
                                         "Control registered: /home/button", "" }));
}

TEST(DebugLog, ScopedSinksNestAndRestore)
{
    juce::StringArray outer, inner;
    Orvane::ScopedDebugLogSink first([&outer](const juce::String& t) { outer.add(t); });
    {
        Orvane::ScopedDebugLogSink second([&inner](const juce::String& t) { inner.add(t); });
        Orvane::debugLog("inner");
    }
    Orvane::debugLog("outer");
    EXPECT_EQ(inner, juce::StringArray{ "inner" });
    EXPECT_EQ(outer, juce::StringArray{ "outer" });
}

TEST(DebugLog, ASinkMayLogAndReplaceItself)
{
    juce::StringArray texts;
    // Remembers the sink in place on entry, so the ones set directly below are removed before
    // texts is destroyed.
    Orvane::ScopedDebugLogSink restore(nullptr);
    Orvane::setDebugLogSink([&texts](const juce::String& t) {
        texts.add(t);
        // The replacement takes effect at once: the nested text reaches the new sink and gains
        // "second: ". A logger that held a plain mutex while calling its sink would deadlock here.
        Orvane::setDebugLogSink([&texts](const juce::String& again) { texts.add("second: " + again); });
        Orvane::debugLog("from the sink");
    });
    Orvane::debugLog("first");
    EXPECT_EQ(texts, (juce::StringArray{ "first", "second: from the sink" }));
}

TEST(DebugLog, SinkTakesTextsFromManyThreads)
{
    std::mutex mutex;
    int count = 0;
    // The sink does its own locking, so the count is right even if texts arrive at the same time:
    // 4 threads of 250 make 1000.
    Orvane::ScopedDebugLogSink sink([&](const juce::String&) {
        std::lock_guard<std::mutex> lock(mutex);
        ++count;
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 250; ++i)
                Orvane::debugLog("Warning: " + juce::String(i));
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(count, 1000);
}

TEST(DebugLog, WithoutASinkOnlyDebugBuildsWrite)
{
    Orvane::ScopedDebugLogSink none(nullptr);
    testsupport::CaptureStandardError captured;
    Orvane::debugLog("Error: dropped in release builds");
#if JUCE_DEBUG
    EXPECT_EQ(captured.text(), "Error: dropped in release builds\n");
#else
    EXPECT_EQ(captured.text(), "");
#endif
}

TEST(DumpFloatArray, WritesTheTitledValuesBetweenSeparators)
{
    const std::string separator(80, '=');
    const float gains[] = { 0.5f, 0.25f };
    testsupport::CaptureStandardError captured;
    Orvane::dumpFloatArray("gains", 2, gains, 2);
    // With a count of 0 the null pointer is not read, and just the title and separators appear.
    // Unlike the test above, this one expects output in release builds too.
    Orvane::dumpFloatArray("none", 0, nullptr, 3);
    // The debug output adds its own line end after each text.
    EXPECT_EQ(captured.text(), separator + "\ngains\n0,0.50\n1,0.25\n" + separator + "\n\n" + separator + "\nnone\n"
                                   + separator + "\n\n");
}
} // namespace
