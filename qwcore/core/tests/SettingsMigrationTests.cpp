/*
 * Checks how a user's own copies of the settings files are brought up to date from the shared
 * ones. The tests lay out a settings folder with a user folder below it, shift file times to force
 * a decision, run migrateSettings, and then read both the log and the resulting files. One
 * settings file is replaced as a whole, while the properties file is merged. A copy that fails
 * must be logged and leave the user's file as it was.
 */
#include "qwcore/core/SettingsMigration.h"
#include "qwcore/library/PropertiesMap.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

namespace
{
juce::File migrationFile(const fs::path& p) { return juce::File(juce::String(p.string())); }

// Moves a file's time into the past. Files written one after the other have nearly equal times, so
// the tests use an hour's gap to make clear which is older.
void ageMigrationFile(const fs::path& file, int seconds)
{
    fs::last_write_time(file, fs::last_write_time(file) - std::chrono::seconds(seconds));
}
} // namespace

TEST(SettingsMigration, ReasonTexts)
{
    // Codes outside 0 to 3 give "Unknown" on both sides of the range and don't throw.
    const std::pair<int, const char*> texts[] = {
        { 0, "No Copy" },
        { 1, "User path file doesn't exist" },
        { 2, "User path file is older than Admin path file" },
        { 3, "User path file does not match size of Admin path file" },
        { 4, "Unknown" },
        { -1, "Unknown" },
    };
    for (const auto& [code, text] : texts)
        EXPECT_EQ(qwcore::migrationReason(code), juce::String(text)) << code;
}

TEST(SettingsMigration, TheUsersCopyOfTheSettingsFileIsBroughtUpToDate)
{
    struct Case
    {
        const char* what;
        // Called after the shared file is written, so it can age that file or read its size.
        std::function<void(const fs::path& admin, const fs::path& user)> prepare;
        const char* reason; // empty: nothing copied
    };
    // The older copy also differs in size, 10 bytes against 41, yet the age is the reason logged,
    // so age is judged before size. The last copy is all blanks of equal length and stays, which
    // shows that contents aren't compared.
    const Case cases[] = {
        { "no copy yet", [](const fs::path&, const fs::path&) {}, "User path file doesn't exist" },
        { "an older copy",
          [](const fs::path&, const fs::path& user) {
              writeFile(user, "{\"old\": 1}");
              ageMigrationFile(user, 3600);
          },
          "User path file is older than Admin path file" },
        { "a newer copy of another size",
          [](const fs::path& admin, const fs::path& user) {
              writeFile(user, "{}");
              ageMigrationFile(admin, 3600);
          },
          "User path file does not match size of Admin path file" },
        { "a newer copy of the same size",
          [](const fs::path& admin, const fs::path& user) {
              writeFile(user, std::string(readFile(admin).size(), ' '));
              ageMigrationFile(admin, 3600);
          },
          "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        testsupport::TempFolder tmp;
        const auto admin = tmp / "Settings" / "qw.conf";
        const auto user = tmp / "Settings" / "Users" / "ada" / "qw.conf";
        writeFile(admin, "{\"data\": {\"user\": {\"log_level\": \"warn\"}}}");
        fs::create_directories(user.parent_path());
        c.prepare(admin, user);
        const auto userBefore = fs::exists(user) ? readFile(user) : std::string();

        // The pattern leaves only the level letter and the message, so lines can be compared
        // without their times.
        testsupport::LogCapture log("%L %v");
        qwcore::migrateSettings(migrationFile(tmp / "Settings"), "ada");
        const auto copying = "I Copying " + admin.string() + " to " + user.string() + " - ";
        if (*c.reason == '\0')
        {
            // Without the reason at the end, this rejects a copy made for whatever reason.
            EXPECT_FALSE(log.contains(copying)) << log.text();
            EXPECT_EQ(readFile(user), userBefore);
            continue;
        }
        EXPECT_TRUE(log.hasLine(copying + c.reason)) << log.text();
        // The path is part of the search, so a complaint about another settings file doesn't fail
        // this case.
        EXPECT_FALSE(log.contains("Unable to copy properties file from: " + admin.string())) << log.text();
        EXPECT_EQ(readFile(user), readFile(admin));
        // The time must not be taken over from the source. Only the case with a different size
        // proves this, because there the shared file is an hour old. A copy carrying an old time
        // could look outdated again at the next start.
        EXPECT_GT(fs::last_write_time(user), fs::file_time_type::clock::now() - std::chrono::minutes(1))
            << "the copy is stamped now";
    }
}

TEST(SettingsMigration, ThePropertiesFileIsMergedIntoTheUsersCopy)
{
    testsupport::TempFolder tmp;
    const auto admin = tmp / "Settings" / "Veltrane.properties";
    const auto user = tmp / "Settings" / "Users" / "ada" / "Veltrane.properties";
    // Entry "a" exists only here and must be added. Entry "b" is in both files, and the user's
    // version stays whole: the shared samples aren't mixed into it.
    writeFile(admin, R"({"a": {"samples": ["/admin/a"]}, "b": {"samples": ["/admin/b"]}})");
    writeFile(user, R"({"b": {"presets": ["/user/b"]}})");
    // Makes the user's copy outdated, which is what triggers the merge.
    ageMigrationFile(user, 3600);

    testsupport::LogCapture log("%L %v");
    qwcore::migrateSettings(migrationFile(tmp / "Settings"), "ada");
    EXPECT_TRUE(log.hasLine("I Copying " + admin.string() + " to " + user.string()
                            + " - User path file is older than Admin path file"))
        << log.text();
    qwcore::PropertiesMap merged(readFile(user));
    EXPECT_EQ(merged.getPaths("a", "samples"), std::vector<std::string>{ "/admin/a" });
    EXPECT_EQ(merged.getPaths("b", "presets"), std::vector<std::string>{ "/user/b" }) << "the copy's own entry wins";
    EXPECT_TRUE(merged.getPaths("b", "samples").empty());
}

TEST(SettingsMigration, AFailedCopyIsLoggedAndLeavesTheCopyAlone)
{
    struct Case
    {
        const char* what;
        const char* fileName;
        const char* adminText; // null: no file in the settings folder
        const char* userName;
    };
    // The three cases fail at different points: the source is missing, its text can't be parsed,
    // or the user name is refused. With "..", the path Users/.. would be the settings folder
    // itself.
    const Case cases[] = {
        { "nothing to copy", "qw.conf", nullptr, "ada" },
        { "a properties file that does not parse", "Veltrane.properties", "{", "ada" },
        { "a user name that is no folder name", "qw.conf", "{}", ".." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        testsupport::TempFolder tmp;
        const auto admin = tmp / "Settings" / c.fileName;
        fs::create_directories(admin.parent_path());
        if (c.adminText != nullptr)
            writeFile(admin, c.adminText);
        const auto user = tmp / "Settings" / "Users" / "ada" / c.fileName;
        writeFile(user, "{\"kept\": {}}");
        // The copy has to look outdated. Otherwise, it could stay unchanged simply because no copy
        // was due.
        ageMigrationFile(user, 3600);

        testsupport::LogCapture log("%L %v");
        qwcore::migrateSettings(migrationFile(tmp / "Settings"), c.userName);
        // The search stops before the target path, so the test doesn't fix how that is written for
        // a bad user name.
        EXPECT_TRUE(log.contains("E Unable to copy properties file from: " + admin.string() + " to ")) << log.text();
        EXPECT_EQ(readFile(user), "{\"kept\": {}}");
        EXPECT_FALSE(fs::exists(tmp / "Settings" / "Users" / c.fileName)) << "nothing lands beside the user folders";
    }
}
