#include "qwcore/tasks/DownloadPercentageNotifier.h"

#include "qwcore/tasks/tests/support/RecordingClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{
using qwcore::Tasks::DownloadPercentageNotifier;
using testsupport::RecordingClient;
using Report = RecordingClient::Report;
using testing::UnorderedElementsAreArray;

TEST(DownloadPercentageNotifier, WholePercentOfTheTotal)
{
    struct Case
    {
        std::uint64_t bytes, total, percent;
    };
    const std::vector<Case> cases{
        { 0, 1000, 0 },
        { 370, 1000, 37 },
        { 379, 1000, 37 },
        { 380, 1000, 38 },
        { 999, 1000, 99 },
        { 1000, 1000, 100 },
        { 1200, 1000, 120 }, // beyond the total, sent as it is
        { 0, 0, 100 },       // the bytes reach a total of 0
        { 5, 0, 100 },       // a total of 0 with bytes: no division by zero
        { (1ull << 62) + 7, (1ull << 62) + 8, 99 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DownloadPercentageNotifier::wholePercent(c.bytes, c.total), c.percent)
            << c.bytes << " of " << c.total;
}

TEST(DownloadPercentageNotifier, ReportsEachChangeOfTheWholePercentOnce)
{
    // Each step: the map id and total of a reset, the byte counts given to update, and what reaches the store.
    struct Step
    {
        std::uint64_t mapId, total;
        std::vector<std::uint64_t> updates;
        std::vector<Report> reported;
    };
    const std::vector<Step> steps{
        { 7, 1000, { 370 }, { { 7, 37 } } }, // 0 % to 37 %: one report
        { 7, 1000, { 372, 379 }, {} },       // within 37 %: none
        { 7, 1000, { 380 }, { { 7, 38 } } }, // 38 %: one
        { 8, 1000, { 1000, 1200 }, { { 8, 100 }, { 8, 120 } } },
        { 9, 0, { 0, 5 }, {} }, // a total of 0 stays at 100 %: nothing to report
        { 10, 10, { 5 }, { { 10, 50 } } },
    };
    RecordingClient client;
    DownloadPercentageNotifier notifier(client);
    std::vector<Report> expected;
    std::uint64_t lastMap = 0;
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.mapId);
        if (step.mapId != lastMap)
            notifier.reset(step.mapId, step.total);
        lastMap = step.mapId;
        for (const auto bytes : step.updates)
            notifier.update(bytes);
        expected.insert(expected.end(), step.reported.begin(), step.reported.end());
        // Reports go out from threads of their own and may arrive in any order.
        ASSERT_TRUE(client.waitForReports(expected.size()));
        EXPECT_THAT(client.reports(), UnorderedElementsAreArray(expected));
    }
}
} // namespace
