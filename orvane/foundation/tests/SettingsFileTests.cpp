/*
 * Checks how settings options and settings files are laid out on disk, and what happens to a file
 * already under the target name. The fixture points HOME and VA_SETTINGS_DIR into a temporary
 * folder before a test body runs, so the settings paths and the trash both land there. The write
 * tests call writeSettingsFile and then read the result back, as raw bytes or as parsed XML, and
 * look into the trash for the replaced file.
 */
#include "orvane/foundation/SettingsFile.h"

#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

juce::File settingsToFile(const fs::path& p) { return juce::File(juce::String::fromUTF8(p.c_str())); }

struct SettingsFixture : ::testing::Test
{
    void SetUp() override
    {
        // A replaced file goes to the trash under HOME, so HOME must be redirected before a write
        // or the tests would touch the real user's trash.
        setenv("HOME", (temp / "home").c_str(), 1);
        // XDG_DATA_HOME would take precedence over HOME when the trash folder is chosen, so an
        // inherited value has to go.
        unsetenv("XDG_DATA_HOME");
        setenv("VA_SETTINGS_DIR", (temp / "settings").c_str(), 1);
        fs::create_directories(temp / "home");
        fs::create_directories(temp / "settings");
    }
    testsupport::TempFolder temp;
};

TEST_F(SettingsFixture, OptionsPointIntoTheSettingsFolder)
{
    juce::InterProcessLock lock("orvane-settings-test");
    juce::PropertiesFile::Options options;
    Orvane::makeSettingsOptions(options, "Hammers", &lock);
    EXPECT_EQ(options.applicationName, "Hammers");
    EXPECT_EQ(options.filenameSuffix, "settings");
    EXPECT_EQ(options.osxLibrarySubFolder, "Application Support");
    EXPECT_EQ(options.millisecondsBeforeSaving, -1);
    EXPECT_EQ(options.processLock, &lock);
    EXPECT_FALSE(options.commonToAllUsers);
    EXPECT_EQ(options.getDefaultFile(), settingsToFile(temp / "settings/Hammers.settings"));

    juce::ApplicationProperties properties;
    Orvane::setSettingsStorage(properties, "Resonate", nullptr);
    EXPECT_EQ(properties.getStorageParameters().getDefaultFile(), settingsToFile(temp / "settings/Resonate.settings"));
}

TEST_F(SettingsFixture, WritesThePropertiesDocument)
{
    fs::create_directories(temp / "out");
    // The name is given with an extension, which is replaced: Hammers.xml is written as
    // Hammers.settings.
    Orvane::writeSettingsFile({ "/music/a", "/music/b" }, { "/patches" }, "/db/uniq.sqlite", "/db/lib.sqlite",
                              "Hammers.xml", settingsToFile(temp / "out"));
    const auto text = readFile(temp / "out/Hammers.settings");
    ASSERT_FALSE(text.empty());
    // rfind with start position 0 can match only at the very beginning, so this is a prefix test.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", 0), 0u) << "declaration first, no BOM";
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\n')
        {
            // The i > 0 test comes first because the index i - 1 would wrap around at 0.
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare line feed at " << i;
        }
    }

    const auto xml = juce::parseXML(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "PROPERTIES");
    const std::pair<const char*, const char*> expected[] = { { "contentDirs", "/music/a\n/music/b" },
                                                             { "patchDirs", "/patches" },
                                                             { "uniqDatabase", "/db/uniq.sqlite" },
                                                             { "libDatabase", "/db/lib.sqlite" } };
    ASSERT_EQ(xml->getNumChildElements(), 4);
    for (int i = 0; i < 4; ++i)
    {
        const auto* value = xml->getChildElement(i);
        EXPECT_EQ(value->getTagName(), "VALUE");
        EXPECT_EQ(value->getAttributeName(0), "name");
        EXPECT_EQ(value->getAttributeName(1), "val");
        EXPECT_EQ(value->getStringAttribute("name"), expected[i].first);
        EXPECT_EQ(value->getStringAttribute("val"), expected[i].second);
    }
}

TEST_F(SettingsFixture, LeavesOutWhatIsNotGivenAndTrashesTheOldFile)
{
    writeFile(temp / "out/Hammers.settings", "old content");
    // Neither database path ends in lowercase .sqlite, so both entries are dropped just like the
    // empty lists.
    Orvane::writeSettingsFile({}, {}, "/db/uniq.db", "/db/lib.SQLITE", "Hammers", settingsToFile(temp / "out"));

    const auto xml = juce::parseXML(settingsToFile(temp / "out/Hammers.settings"));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "PROPERTIES");
    EXPECT_EQ(xml->getNumChildElements(), 0);
    EXPECT_EQ(readFile(temp / "home/.local/share/Trash/files/Hammers.settings"), "old content");

    // This replaces the file the previous call wrote. Hammers.settings is already taken in the
    // trash, so the second one arrives there as Hammers 2.settings.
    Orvane::writeSettingsFile({}, {}, "", "lib.sqlite", "Hammers", settingsToFile(temp / "out"));
    const auto again = juce::parseXML(settingsToFile(temp / "out/Hammers.settings"));
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->getNumChildElements(), 1);
    EXPECT_EQ(again->getChildElement(0)->getStringAttribute("name"), "libDatabase");
    EXPECT_TRUE(fs::exists(temp / "home/.local/share/Trash/files/Hammers 2.settings"));
}
TEST_F(SettingsFixture, ANameThatLeavesTheFolderWritesNothing)
{
    fs::create_directories(temp / "out/inner");
    writeFile(temp / "out/victim.settings", "keep");
    // From out/inner the first two names both resolve to out/victim, whose settings file exists
    // and would be replaced; the others name a folder or nothing.
    for (const char* name : { "../victim", "inner/../../victim", "..", ".", "" })
        Orvane::writeSettingsFile({ "/music" }, {}, "", "", name, settingsToFile(temp / "out/inner"));
    EXPECT_EQ(readFile(temp / "out/victim.settings"), "keep");
    EXPECT_TRUE(fs::is_empty(temp / "out/inner"));
    EXPECT_FALSE(fs::exists(temp / "home/.local/share/Trash"));
}
} // namespace
