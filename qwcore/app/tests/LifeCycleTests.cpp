/*
 * Checks how a core starts, keeps its settings and stops, working through the facade on a
 * throwaway harness. Each test first prepares the settings folder or leaves it absent, then makes
 * the core, and compares what the core reports with the file on disk. The order matters: settings
 * and secrets placed by a test have to exist before makeApp, and the written file is read only
 * after a save or a stop.
 */
#include "qwcore/app/App.h"
#include "qwcore/app/tests/support/CoreHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace qwcore;
using testing::HasSubstr;

namespace
{
nlohmann::json settingsJson(const testsupport::CoreHarness& harness)
{
    // Throws when the text is not JSON, which is how the malformed-settings test below proves that
    // the file was replaced.
    return nlohmann::json::parse(harness.settingsText());
}
} // namespace

TEST(LifeCycle, AFirstStartCreatesTheSettingsAndTheLastStopWritesThem)
{
    testsupport::CoreHarness harness;
    ASSERT_FALSE(std::filesystem::exists(harness.settingsFolder()));
    auto app = harness.makeApp();
    EXPECT_TRUE(std::filesystem::exists(harness.settingsFolder() / "qw.conf"));
    EXPECT_TRUE(harness.logShows("Core application started"));
    EXPECT_EQ(app->getConfig().uiVersion, "2.0.0");

    // Changed without a save: only the stop writes it.
    app->getConfig().setContentPath("/srv/Libraries");
    EXPECT_THAT(harness.settingsText(), testing::Not(HasSubstr("/srv/Libraries")));
    app.reset();
    EXPECT_TRUE(harness.logShows("Core application stopping"));
    EXPECT_EQ(settingsJson(harness)["data"]["user"]["content_path"], "/srv/Libraries");
}

TEST(LifeCycle, SettingsThatAreNotJsonGiveDefaultsAndAreReplacedAtTheNextSave)
{
    testsupport::CoreHarness harness;
    testsupport::writeFile(harness.settingsFolder() / "qw.conf", "{ not json");
    auto app = harness.makeApp();
    EXPECT_EQ(app->getConfig().cdn, 2);
    EXPECT_FALSE(app->getConfig().getContentPath().has_value());
    app->saveConfig();
    EXPECT_NO_THROW(settingsJson(harness));
    EXPECT_TRUE(std::filesystem::exists(harness.settingsFolder() / "qw.conf.bad"));
}

TEST(LifeCycle, TheDownloadNetworkChoiceIsKeptEvenWhenTheGuardRefuses)
{
    testsupport::CoreHarness harness;
    auto app = harness.makeApp();
    struct Case
    {
        std::int32_t index;
        bool cloudFront;
    };
    // The index is stored one higher: 0 gives cdn 1 and 1 gives cdn 2. Going back to 0 shows that
    // the choice can also be undone.
    for (const auto& c : { Case{ 0, false }, Case{ 1, true }, Case{ 0, false } })
    {
        try
        {
            app->setCdn(c.index);
            ADD_FAILURE() << "the logged-out core rebuilt its downloaders";
        }
        catch (const std::logic_error& e)
        {
            EXPECT_STREQ(e.what(), "Say hello first");
        }
        EXPECT_EQ(app->isCloudFrontCdn(), c.cloudFront) << c.index;
        EXPECT_EQ(app->getConfig().cdn, c.index + 1);
    }
}

TEST(LifeCycle, TheFacadeAnswersSettingsQueriesItself)
{
    testsupport::CoreHarness harness;
    testsupport::writeFile(harness.settingsFolder() / "qw.conf",
                           R"({"data": {"user": {"email_address": "someone@example.com"}}})");
    harness.secrets->write(SecretAccounts::loginToken, "  \t ");
    auto app = harness.makeApp();
    EXPECT_EQ(app->getEmailAddress(), "someone@example.com");
    EXPECT_FALSE(app->hasLoginToken()); // white space only
    app->getConfig().loginToken = "token";
    EXPECT_TRUE(app->hasLoginToken());
    // Both calls have to give the same object, or the token set through the reference above would
    // be lost.
    EXPECT_EQ(&app->getConfig(), &app->getConfig());
    EXPECT_FALSE(app->getStaticContentUrl().empty());
}
