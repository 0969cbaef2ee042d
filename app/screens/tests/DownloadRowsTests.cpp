#include "app/screens/DownloadRows.h"

#include <gtest/gtest.h>

// The downloads page's model: which libraries show under which title, and what each row's controls are set to.
namespace
{
using DownloadRows::Group;

qwcore::OwnedLibrary library(std::uint64_t id, std::int32_t phase, std::int32_t runState, double percent = 40.0)
{
    qwcore::OwnedLibrary record;
    record.library_version_id = id;
    record.display_group = "Group " + juce::String(static_cast<juce::int64>(id));
    record.title_without_version_number = "Library " + juce::String(static_cast<juce::int64>(id));
    record.version_number = "1.2." + juce::String(static_cast<juce::int64>(id));
    record.image_url_pack_shot_2x = "https://img.example/" + juce::String(static_cast<juce::int64>(id)) + "@2x.png";
    record.status.phase = phase;
    record.status.runState = runState;
    record.status.shortText = "Paused at 40%";
    record.status.longText = "Downloading 40 of 100 MB";
    record.status.estimateText = "2 minutes left";
    record.status.downloadPercent = percent;
    record.status.installPercent = 25.0;
    return record;
}

const DownloadRows::Texts texts{ "Installing", "Downloading", "Preparing product download…",
                                 "FAILED! <a href=\"/x\">log</a>" };

// The value of the last change of that control and property in a row's targets; void when none.
juce::var lastChange(const juce::var& row, const juce::String& control, const juce::String& property)
{
    juce::var found;
    for (const auto& change : *row["targets"].getArray())
        if (change["target"].toString() == control && change["property"].toString() == property)
            found = change["value"];
    return found;
}

juce::StringArray describe(const juce::Array<juce::var>& rows)
{
    juce::StringArray lines;
    for (const auto& row : rows)
        lines.add(row["genre"].toString() == "DownloadsTitleRow"
                      ? "title " + lastChange(row, "label", "value").toString()
                      : "row " + row["library_version_id"].toString());
    return lines;
}
} // namespace

TEST(DownloadRows, EachStatusFallsIntoAtMostOneGroup)
{
    struct Case
    {
        std::int32_t phase, runState;
        Group group;
    };
    const Case cases[] = {
        { 6, 0, Group::installing },  { 6, 2, Group::installing },  { 8, 1, Group::failed },
        { 5, 1, Group::downloading }, { 5, 2, Group::downloading }, { 3, 1, Group::downloading },
        { 5, 4, Group::none },        { 7, 0, Group::none },        { 0, 0, Group::none },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DownloadRows::groupOf(library(1, c.phase, c.runState).status), c.group)
            << c.phase << "/" << c.runState;
}

TEST(DownloadRows, GroupsAreOrderedInstallingDownloadingThenUntitledFailedRows)
{
    const std::vector<qwcore::OwnedLibrary> all{ library(1, 5, 1), library(2, 8, 0), library(3, 7, 0),
                                                 library(4, 6, 1), library(5, 5, 2), library(6, 6, 1) };
    const auto groups = DownloadRows::sortIntoGroups(all);
    const auto rows = DownloadRows::makeRows(groups, texts);
    EXPECT_EQ(describe(rows).joinIntoString(", "),
              "title Installing, row 4, row 6, title Downloading, row 1, row 5, row 2");
    EXPECT_TRUE(groups.workInProgress());

    std::vector<std::uint64_t> shown;
    for (const auto& l : groups.shownInOrder(all))
        shown.push_back(l.library_version_id);
    EXPECT_EQ(shown, (std::vector<std::uint64_t>{ 1, 2, 4, 5, 6 }));

    EXPECT_EQ(DownloadRows::findRow(rows, "library_version_id", juce::var(static_cast<juce::int64>(5))), 5);
    EXPECT_EQ(DownloadRows::findRow(rows, "url", "https://img.example/2@2x.png"), 6);
    EXPECT_EQ(DownloadRows::findRow(rows, "library_version_id", juce::var(static_cast<juce::int64>(3))), -1);
}

// Failed rows alone have nothing in progress: quitting loses nothing, so the guard stays off.
TEST(DownloadRows, OnlyInstallingOrDownloadingWorkCountsAsInProgress)
{
    const auto failedOnly = DownloadRows::sortIntoGroups({ library(2, 8, 0), library(3, 7, 0) });
    EXPECT_FALSE(failedOnly.empty());
    EXPECT_FALSE(failedOnly.workInProgress());
    const auto rows = DownloadRows::makeRows(failedOnly, texts);
    EXPECT_EQ(describe(rows).joinIntoString(", "), "row 2");

    const auto nothing = DownloadRows::sortIntoGroups({ library(3, 7, 0) });
    EXPECT_TRUE(nothing.empty());
    EXPECT_TRUE(DownloadRows::makeRows(nothing, texts).isEmpty());
}

TEST(DownloadRows, RowChangesFollowTheStatus)
{
    struct Case
    {
        const char* name;
        qwcore::OwnedLibrary library;
        juce::var toggleValue, toggleVisible, info, bar, estimate;
    };
    const juce::var none;
    const Case cases[] = {
        { "running", library(1, 5, 1), true, true, "<html><body>Downloading 40 of 100 MB</body></html>", 0.4,
          "2 minutes left" },
        { "paused", library(1, 5, 2), false, none, "<html><body>Paused at 40%</body></html>", 0.4, none },
        { "at 0", library(1, 5, 1, 0.0), true, true, "<html><body>Preparing product download…</body></html>", 0.0,
          "2 minutes left" },
        { "installing", library(1, 6, 1), true, none, "<html><body>Downloading 40 of 100 MB</body></html>", 0.25,
          none },
        { "failed", library(1, 8, 0), true, false, "<html><body>FAILED! <a href=\"/x\">log</a></body></html>", 0.0,
          none },
        { "starting", library(1, 2, 1), true, false, "<html><body>Downloading 40 of 100 MB</body></html>", 0.4, none },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto row = DownloadRows::makeLibraryRow(c.library, texts);
        EXPECT_EQ(row["genre"].toString(), "DownloadRow");
        EXPECT_EQ(row["display_group"].toString(), "Group 1");
        EXPECT_EQ(row["title"].toString(), "Library 1");
        EXPECT_EQ(row["url"].toString(), "https://img.example/1@2x.png");
        EXPECT_EQ(lastChange(row, "productName", "value").toString(), "Library 1");
        EXPECT_EQ(lastChange(row, "versionNumber", "value").toString(), "1.2.1");
        EXPECT_EQ(lastChange(row, "close", "visible"), juce::var(false));
        EXPECT_EQ(lastChange(row, "pauseResume", "value"), c.toggleValue);
        EXPECT_EQ(lastChange(row, "pauseResume", "visible"), c.toggleVisible);
        EXPECT_EQ(lastChange(row, "downloadInfo", "value"), c.info);
        EXPECT_DOUBLE_EQ(static_cast<double>(lastChange(row, "downloadProgress", "value")), static_cast<double>(c.bar));
        EXPECT_EQ(lastChange(row, "timeEstimate", "value"), c.estimate);
    }
    auto withOneX = library(1, 5, 1);
    withOneX.image_url_pack_shot_1x = "https://img.example/1.png";
    EXPECT_EQ(DownloadRows::packShotUrl(withOneX), "https://img.example/1.png");
}

TEST(DownloadRows, ToggleDescriptionsAndRebuildDecision)
{
    EXPECT_EQ(DownloadRows::toggleDescription(true, "Strings"), "Pause download - Strings");
    EXPECT_EQ(DownloadRows::toggleDescription(false, "Strings"), "Resume download - Strings");
    EXPECT_EQ(DownloadRows::flipToggleDescription("Pause download - Strings", false), "Resume download - Strings");
    EXPECT_EQ(DownloadRows::flipToggleDescription("Resume download - Strings", true), "Pause download - Strings");

    auto before = library(1, 5, 1).status;
    auto after = before;
    after.downloadPercent = 80.0;
    EXPECT_FALSE(DownloadRows::changesGroupOrRunState(before, after));
    after.runState = 2;
    EXPECT_TRUE(DownloadRows::changesGroupOrRunState(before, after));
    after = before;
    after.phase = 6;
    EXPECT_TRUE(DownloadRows::changesGroupOrRunState(before, after));
}
